// The face editor's automatic fit: when a photo arrives, the face finder looks for faces and
// the photo is moved, scaled and turned behind the face frame so that the face sits in it
// the way the guide lines show, through the same transform the editor's gestures change, so
// that the user can carry on by hand.
//
// What "fitted" means:
//   - the eyes are level (the photo is turned against the face's roll);
//   - the face is sized from the distance between the eyes (cross-checked by eyes to chin, for
//     a face turned aside) so that brows to chin fill kFill of the frame's height;
//   - the middle of brows and chin is centred across the frame and placed so that the brows
//     fall about 22% and the chin about 90% down it, where the head's face mask expects them
//     (platform/render/face_mask.h), with room above for the forehead; a face whose own chin
//     would fall past 92% (or brows above 20%) is made smaller until it does not, so the chin
//     is never cut;
//   - the photo always covers the frame: where centring the face would uncover part of the
//     frame (a face at the photo's edge), the photo moves, and if need be grows, no more than
//     covering takes.
// No face found: the photo's middle is centred and the photo just covers the frame, and the
// editor says so. A photo with several faces starts with the face nearest the middle; the
// "next face" control steps through the others.
// A face the fit enlarges more than 2x from the shown picture gets its region decoded again
// from the file and laid over the photo (SharpFaceLayer, sharp_face.h).
//
// Spaces: the editor's canvas world is screen pixels, y up; the photo's points are picture
// pixels, y down, as the finder gives them.
// Main thread only, except the pure geometry (any thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "characters/face_points.h"
#include "faces/sharp_face.h"
#include "platform/core/game_object.h"
#include "platform/render/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/widgets.h"
#include "platform/vision/face_finder.h"

namespace bailo {

// A region of a photo in fractions of its size: u to the right, v up from the bottom row.
struct PhotoRegion {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    [[nodiscard]] float width() const noexcept { return u1 - u0; }
    [[nodiscard]] float height() const noexcept { return v1 - v0; }
    [[nodiscard]] Vec2 center() const noexcept { return {(u0 + u1) * 0.5f, (v0 + v1) * 0.5f}; }
};

namespace fit {

inline constexpr float kFill = 0.675f;             // brows to chin, of the frame's height
inline constexpr float kBrowsToChinPerEyes = 2.0f; // in an average face, against the eyes' distance
inline constexpr float kBrowsToChinPerEyesToChin = 1.15f;

// Where the photo is drawn: its picture size, its rectangle on the screen when unscaled and
// unturned, and its own point (what it scales and turns about) on the screen then.
struct PhotoFrame {
    SizeI picture;
    RectF drawn;
    Vec2 origin;
    RectF frame; // the face frame on the screen
};

// The photo's transform: where its own point is on the screen, its uniform scale and its turn
// (degrees, counter-clockwise on the screen).
struct Placement {
    Vec2 position;
    float scale = 1;
    float degrees = 0;
};

// A picture point (pixels, y down) on the screen at a placement.
[[nodiscard]] Vec2 toScreen(const PhotoFrame& f, const Placement& p, Vec2 picturePoint) noexcept;
// The photo at `p` leaves no part of the frame uncovered (within `slack` pixels).
[[nodiscard]] bool covers(const PhotoFrame& f, const Placement& p, float slack = 0.5f) noexcept;
// Moves, and if need be scales up, a placement until the photo covers the frame.
[[nodiscard]] Placement keepCovered(const PhotoFrame& f, Placement p) noexcept;
// The fit of one found face, as described above.
[[nodiscard]] Placement face(const PhotoFrame& f, const FoundFace& face) noexcept;
// No face: the photo's middle centred, just covering the frame.
[[nodiscard]] Placement middle(const PhotoFrame& f) noexcept;
// A known face region (the app's own drawn faces): centred and filling about 85% of the frame's
// height (90% of its width at most), zooming in a little more when that keeps it centred.
[[nodiscard]] Placement region(const PhotoFrame& f, const PhotoRegion& r) noexcept;

// The order faces are offered in: nearest the picture's middle first.
[[nodiscard]] std::vector<FoundFace> byNearestMiddle(std::vector<FoundFace> faces, SizeI picture);
// Left to right (a group photo given to the dancers in order).
[[nodiscard]] std::vector<FoundFace> byLeftToRight(std::vector<FoundFace> faces);
// How much a face stands out in a photo: its size (the eyes' distance, squared), weighed by
// how sure the detector is of it, so that a half-dark bystander in profile or at the back
// counts for less than the people the photo is of.
[[nodiscard]] float prominence(const FoundFace& f) noexcept;
// The `n` most prominent faces, left to right: the faces a group photo gives its dancers.
[[nodiscard]] std::vector<FoundFace> dancers(std::vector<FoundFace> faces, int n);

} // namespace fit

// The editor's part: measures the photo as drawn and applies a placement to it.
namespace fit {
// The photo image's frame for the face frame `frame`; empty without a picture.
[[nodiscard]] std::optional<PhotoFrame> measure(UiImage& photo, RectTransform& frame, SizeI picture);
// Sets the photo's scale, turn and place (a rectangle through its anchored position).
void apply(UiImage& photo, const Placement& p);
// Where a picture point (pixels, y down) of the photo is on the screen now, as drawn with
// everything that moved it (gestures, turns, parents); changes nothing.
[[nodiscard]] std::optional<Vec2> pictureToScreen(UiImage& photo, SizeI picture, Vec2 q);
// A found face's points (picture pixels): none when the finder had only its box.
[[nodiscard]] std::optional<FacePoints> pointsOf(const FoundFace& face);
} // namespace fit

// On the face editor's root, beside the photo components.
class PhotoFaceFit : public Component {
    BAILO_COMPONENT(PhotoFaceFit)
public:
    static constexpr double kNoticeSeconds = 3;

    enum class Choice { NearestMiddle, Largest, Index }; // Index: `index`-th from the left

    Ref<UiImage> photo;        // the editor's photo
    Ref<RectTransform> frame;  // the face frame
    Ref<Label> notice;         // "no face found", shown for a few seconds
    Ref<GameObject> noticeBox; // what is shown and hidden with it (the label's own object when empty)
    Ref<GameObject> nextFace;  // the control that steps to the next face ("SiguienteCaraButton")
    bool autoFit = true;       // fit each arriving photo (off: left where the reset put it)

    void update() override;
    void onDestroy() override;

    // A decoded photo is now shown: fit it (when autoFit is on). A photo the user has moved,
    // scaled or turned by the time the finder answers is left where they put it.
    void photoArrived(const Image& picture);
    // Looks for faces in `picture` (the one shown) and fits the chosen one. With `among`, an
    // index counts only the `among` most prominent faces (a group photo's dancers).
    void fitPicture(const Image& picture, Choice choice = Choice::NearestMiddle, int index = 0,
                    bool keepHandWork = false, int among = 0);
    // Places the shown photo by a known face region, without the finder; `points` (fractions
    // of the picture, y down) are where that face's features are, when known.
    bool fitRegion(const PhotoRegion& r, std::optional<FacePoints> points = std::nullopt);
    // Bound to the next-face control.
    void NextFace();

    // A photo is shown from `file` as `shown` (a new one, or the same again).
    void photoShown(const std::string& file, std::shared_ptr<Texture> shown);

    // A search, or the face's sharp region, still on its way.
    [[nodiscard]] bool busy() const noexcept;
    [[nodiscard]] const std::vector<FoundFace>& faces() const noexcept { return faces_; }
    // The face the photo is fitted to, its points where they are on the screen now (after any
    // moves by hand): nothing when no face was found in the photo shown.
    [[nodiscard]] std::optional<FoundFace> currentFaceOnScreen() const;
    [[nodiscard]] int current() const noexcept { return current_; }
    // What the last fit did, for logs and scripts.
    [[nodiscard]] const std::string& lastFit() const noexcept { return lastFit_; }
    // The points of the face the photo is placed by, in picture pixels: the found face's, or
    // those given with a region; none for a photo placed without a measured face.
    [[nodiscard]] const std::optional<FacePoints>& points() const noexcept { return points_; }
    // The same points where the photo shows them on the screen now (screen pixels, y up).
    [[nodiscard]] std::optional<FacePoints> pointsOnScreen() const;

private:
    void onFaces(std::vector<FoundFace> faces, Choice choice, int index, bool keepHandWork, int among);
    [[nodiscard]] Mat4 photoMatrix() const;
    void fitCurrent();
    void showNotice(const std::string& text);
    [[nodiscard]] GameObject* noticeObject() const;
    [[nodiscard]] SharpFaceLayer& sharp();

    SizeI picture_{};
    std::vector<FoundFace> faces_;
    int current_ = 0;
    std::uint64_t request_ = 0;
    int pending_ = 0;
    double noticeLeft_ = 0;
    std::string lastFit_;
    std::optional<FacePoints> points_;
    Mat4 askedAt_{}; // the photo's transform when the finder was asked
};

} // namespace bailo
