// The points of a face picture that its singing needs: the mouth, the jaw, the eyes and the
// brows. They are measured once, when the face is taken from a photo, stored with the face
// file and carried by the face material, whose face shader moves the picture by them (the
// jaw opening, the eyelids closing, the brows lifting).
//
// Coordinates are fractions of the face picture: x to the right, y down from the top row,
// so (0, 0) is the top-left corner and (1, 1) the bottom-right one. "Left" is the picture's
// left, as the face is seen.
//
// In a face file they are a PNG text chunk (kPngKeyword) of at most kMaxTextBytes: a version
// word, named pairs and an end word, "v1 mouthL=0.3512,0.7024 ... end". Anything that does not read back as a
// whole, plausible face is no points at all: such a face keeps still.
// Any thread (plain values); the material helpers are for the main thread.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/math.h"
#include "platform/render/face_warp.h"
#include "platform/render/material.h"

namespace bailo {

struct FacePoints {
    Vec2 mouthLeft, mouthRight; // the lips' corners
    Vec2 lipTop, lipBottom;     // where the lips meet, at the middle: inner edge of each lip
    Vec2 lowerLipBottom;        // the lower lip's outer edge, at the middle
    Vec2 nose;                  // tip
    Vec2 chin;                  // lowest point of the jaw
    Vec2 jawLeft, jawRight;     // the jaw's sides at the mouth's height
    struct Eye {
        Vec2 outer, inner; // corners
        Vec2 top, bottom;  // middle of the upper and lower lid's edges
    };
    Eye eyeLeft, eyeRight;
    struct Brow {
        Vec2 outer, middle, inner;
    };
    Brow browLeft, browRight;

    [[nodiscard]] float noseToChin() const noexcept { return (chin - nose).length(); }
    [[nodiscard]] Vec2 mouthMiddle() const noexcept { return (lipTop + lipBottom) * 0.5f; }
    friend bool operator==(const FacePoints&, const FacePoints&) = default;
};

inline constexpr const char* kPngKeyword = "bailoteo-face-points";
inline constexpr std::size_t kMaxTextBytes = 2048;

// The text of a chunk; always under kMaxTextBytes.
[[nodiscard]] std::string facePointsText(const FacePoints& p);
// Nullopt for any text that is not exactly what facePointsText makes of a plausible face.
[[nodiscard]] std::optional<FacePoints> parseFacePoints(std::string_view text);
// Eyes above the mouth, the mouth above the chin, left left of right, everything in or near
// the picture, the sizes of a face.
[[nodiscard]] bool plausible(const FacePoints& p) noexcept;

// The 68-point layout of the landmark model (jaw 0-16, brows 17-26, nose 27-35, eyes 36-47,
// lips 48-67), in any space: the points the animation keeps.
[[nodiscard]] FacePoints fromLandmarks68(std::span<const Vec2, 68> p) noexcept;

// Where an average face has them, given its eye centres, mouth middle and chin (as the face
// finder's named points give them), in the same space.
[[nodiscard]] FacePoints estimateFromFew(Vec2 leftEye, Vec2 rightEye, Vec2 mouth, Vec2 chin) noexcept;

// Every point through f (a map from one space to another).
template <typename F>
[[nodiscard]] FacePoints mapPoints(const FacePoints& p, F&& f) {
    FacePoints o = p;
    for (Vec2* v : {&o.mouthLeft,
                    &o.mouthRight,
                    &o.lipTop,
                    &o.lipBottom,
                    &o.lowerLipBottom,
                    &o.nose,
                    &o.chin,
                    &o.jawLeft,
                    &o.jawRight,
                    &o.eyeLeft.outer,
                    &o.eyeLeft.inner,
                    &o.eyeLeft.top,
                    &o.eyeLeft.bottom,
                    &o.eyeRight.outer,
                    &o.eyeRight.inner,
                    &o.eyeRight.top,
                    &o.eyeRight.bottom,
                    &o.browLeft.outer,
                    &o.browLeft.middle,
                    &o.browLeft.inner,
                    &o.browRight.outer,
                    &o.browRight.middle,
                    &o.browRight.inner})
        *v = f(*v);
    return o;
}

// ---- on the face material ----

// The properties are those of platform/render/face_warp.h.

// Puts a face's points on its material, or clears them (the face then keeps still).
void putFacePoints(Material& m, const std::optional<FacePoints>& p);
[[nodiscard]] bool hasFacePoints(const Material& m) noexcept;
// This frame's pose: each 0..1, clamped. Changes only uniforms: no texture is touched.
void setFacePose(Material& m, float opening, float blink, float browLift);

} // namespace bailo
