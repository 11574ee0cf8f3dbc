// The material properties of a face that sings: where its mouth, jaw, eyes and brows are in
// its picture, and this frame's pose. The mesh shaders read them to move what is sampled
// from the picture (the jaw drops, the lips part over a dark mouth, the eyelids close, the
// brows lift); the geometry and the face's bounds never change.
//
// All colours, in fractions of the face picture, x to the right and y down from its top row:
//   _FaceMouth  mouth middle x, y; half the mouth's width; the widest the lips part
//   _FaceJaw    chin y; half the jaw's width; the lower lip's height; w = 1 when the face has points
//   _FaceEyeL   eye middle x; upper lid y; half the eye's width; lower lid y (and _FaceEyeR)
//   _FaceBrows  brows' y; half their span; their middle x; the highest lift
//   _FaceSing   this frame: x opening, y blink, z brow lift, each 0..1
// A material without _FaceJaw.w (every other material) is drawn as it always was.
#pragma once

#include <string_view>

namespace bailo::prop {
inline constexpr std::string_view kFaceMouth = "_FaceMouth";
inline constexpr std::string_view kFaceJaw = "_FaceJaw";
inline constexpr std::string_view kFaceEyeL = "_FaceEyeL";
inline constexpr std::string_view kFaceEyeR = "_FaceEyeR";
inline constexpr std::string_view kFaceBrows = "_FaceBrows";
inline constexpr std::string_view kFaceSing = "_FaceSing";
} // namespace bailo::prop
