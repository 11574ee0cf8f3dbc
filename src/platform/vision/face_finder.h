// Finding faces in a decoded picture: where each face is, how sure the finder is, the few
// landmarks a caller needs to level, centre and size a face (eyes, nose, mouth, chin, brows)
// and all 68 points of the landmark model (for the skin, the mouth and the eyes). Built on dlib's HOG frontal face detector and a 68-point landmark model; nothing
// of dlib shows through this header.
//
// Coordinates are the picture's pixels: x to the right, y down from the top row, as Image
// stores them. Roll is the angle of the line from `leftEye` to `rightEye` against the x axis,
// in degrees, -180 to 180, positive when the right eye is lower (the face turned clockwise as
// seen): about 90 for a face lying on its side, 180 for one upside down.
//
// The landmark model is a file (a setting: another model of the same 68-point layout can be
// named instead). Without it the finder still works from the detector alone: the eyes,
// nose, mouth and chin are then placed where they sit in an average face within the
// detector's box, with no roll, and `landmarks` says so.
//
// The detector needs a face of about 80 pixels where it runs, so the search is a ladder: a
// copy with a long side of about 640 pixels; the whole picture (when nothing, or only a small
// face, was found); the whole picture enlarged 2x (when nothing was found, or in a group or a
// photo taken from afar, whose faces are small enough that people further back would be too
// small for the detector); then, only while nothing is found, copies turned by +-30 degrees
// (faces turned past the detector's +-40 degrees) and by 90, 180 and 270 degrees (a photo on
// its side or upside down without an orientation tag). Landmarks are measured again on copies of the face turned by
// the roll found and by 30 degrees either side, the most upright kept, until under 2 degrees
// are left. False finds are dropped by the detector's score, by their size against the
// largest face, by their landmarks' proportions, and, for finds of the turned copies (where
// scores run low), by the score of the face turned upright (an animal's face fails there).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/image.h"

namespace bailo {

inline constexpr const char* kDefaultLandmarkModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// The landmark model's points, in its own order (the layout other code reads them by; kept
// stable): jaw 0-16 from the face's right side over the chin (8) to its left, brows 17-21
// and 22-26, nose bridge 27-30 (tip 30) and base 31-35, the eye on the picture's left of an
// upright face 36-41 and the other 42-47, lips' outer edge 48-59 and inner edge 60-67.
inline constexpr int kLandmarkCount = 68;
namespace landmark {
inline constexpr int kJawFirst = 0, kJawLast = 16, kChin = 8;
inline constexpr int kLeftBrowFirst = 17, kLeftBrowLast = 21, kRightBrowFirst = 22, kRightBrowLast = 26;
inline constexpr int kNoseFirst = 27, kNoseTip = 30, kNoseLast = 35;
inline constexpr int kLeftEyeFirst = 36, kLeftEyeLast = 41, kRightEyeFirst = 42, kRightEyeLast = 47;
inline constexpr int kOuterLipsFirst = 48, kOuterLipsLast = 59, kInnerLipsFirst = 60, kInnerLipsLast = 67;
} // namespace landmark

struct FoundFace {
    RectF box;              // the detector's box, pixels, y down (x, y = its top-left corner)
    float confidence = 0;   // the detector's score; real faces score about 0.3 and up
    Vec2 leftEye, rightEye; // eye centres: the one on the picture's left when the face is upright first
    Vec2 nose;              // tip
    Vec2 mouth;             // centre
    Vec2 chin;              // lowest point of the jaw
    Vec2 brows;             // middle of the two brows' upper edges
    float rollDegrees = 0;
    bool landmarks = false; // false: the points are estimated from the box, `points` all zero
    // Every point the model placed, in the picture's pixels (mapped back through whichever
    // turned, scaled or cut copy it was measured on), in the order above. Only when
    // `landmarks`; the eyes, nose, mouth, chin and brows above are made from them.
    std::array<Vec2, kLandmarkCount> points{};
    int rung = 0;           // the ladder's rung that found it, 0 the first
    float uprightScore = 0; // the detector's score for the face turned upright, at its best size

    [[nodiscard]] Vec2 eyesMiddle() const noexcept { return (leftEye + rightEye) * 0.5f; }
    [[nodiscard]] float eyeDistance() const noexcept { return (rightEye - leftEye).length(); }
    // Between the eyes and the mouth: the point a fit centres.
    [[nodiscard]] Vec2 centre() const noexcept { return (eyesMiddle() + mouth) * 0.5f; }
};

struct FaceFinderSettings {
    std::string landmarkModel = kDefaultLandmarkModel; // empty: the detector alone
    int firstSize = 640;                               // long side of the first rung's copy
    bool allRungs = false;                             // measuring: run every rung, keep the first finds
};

// What one search did, for logs and benchmarks.
struct FaceSearchStats {
    int rungsTried = 0;
    double seconds = 0;
};

// Main-thread-free: every member blocks for a long time (building the detector takes most of
// a second, the model about as long) and is meant for a worker thread. One object is not for
// two threads at once.
class FaceFinder {
public:
    explicit FaceFinder(FaceFinderSettings settings = {});
    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete; // owns large models
    FaceFinder& operator=(const FaceFinder&) = delete;

    // Builds the detector and loads the model now rather than at the first search. A model
    // that cannot be read is logged once and the finder goes on without landmarks.
    void load();
    [[nodiscard]] bool loaded() const noexcept;
    [[nodiscard]] bool hasLandmarks() const noexcept;

    // The faces of an upright 8-bit RGB or RGBA picture, largest first. An empty picture, or
    // one with a side under 16 pixels, has none.
    [[nodiscard]] std::vector<FoundFace> find(const Image& picture, FaceSearchStats* stats = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The answers of searches already made in this process, so that a picture searched again (the
// make job checks every photo before the editor places it) is answered without building the
// detector and loading the model a second time, which would also hold their memory while the
// stage is loaded. A picture is known by its size and the red, green and blue of every pixel
// (RGB and RGBA copies of the same photo are the same picture), with the settings it was
// searched with. Only the last few are kept. Any thread.
void rememberFaces(const Image& picture, const FaceFinderSettings& settings,
                   const std::vector<FoundFace>& faces);
[[nodiscard]] std::optional<std::vector<FoundFace>> rememberedFaces(const Image& picture,
                                                                    const FaceFinderSettings& settings);
// Forgets every answer (tests).
void forgetRememberedFaces();

// Hands memory freed by the allocator back to the system (after the finder is destroyed, its
// tens of megabytes would otherwise stay with the process). Any thread.
void returnFreedMemory() noexcept;

// A face's proportions make sense: the eyes apart by a share of the box that faces have, the
// mouth below the eyes by a plausible distance. Exposed for tests.
[[nodiscard]] bool plausibleFace(const FoundFace& f) noexcept;

} // namespace bailo
