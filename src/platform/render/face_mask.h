// The outline a photo face is seen through on a head: the face shader's mask, and the same
// shape on the CPU for the editor's guide outline, the skin measure and tests.
//
// Coordinates are the face picture's own: x across from its left edge, t down from its top
// edge, both 0 to 1. The face fit puts the brows at about 22% and the chin at about 90% of the
// picture's height (faces/face_fit.h), so a forehead, cheeks and a chin sit in fixed places:
// above the cheekbones the outline is an ellipse reaching the picture's top; below them it
// narrows faster toward the chin, so the jaw's corners and the neck's shadows stay outside.
// The edge fades over `kFeather` of the shape's size: no step and no stairs at any scale.
// Any thread.
#pragma once

#include <algorithm>
#include <cmath>

namespace bailo::face_mask {

inline constexpr float kWidestX = 0.5f, kWidestT = 0.42f; // the cheekbones' middle
inline constexpr float kHalfWidth = 0.425f;               // at the widest row, either part
inline constexpr float kUpperHeight = 0.42f;              // above it, to the top edge
inline constexpr float kLowerHeight = 0.565f;             // below it, past the chin
inline constexpr float kTaper = 0.35f;                    // extra narrowing toward the chin
inline constexpr float kFeather = 0.16f; // the fade, in the shape's own units (1 = the outline)

// Where the fit puts the face, as fractions of the picture's height from its top.
inline constexpr float kBrowsT = 0.225f, kChinT = 0.90f;
inline constexpr float kChinNeverBelowT = 0.92f, kBrowsNeverAboveT = 0.20f;

// The outline's own distance of a point: under 1 - kFeather fully inside, 1 and over outside.
[[nodiscard]] inline float shapeDistance(float x, float t) noexcept {
    const float dt = t - kWidestT;
    // As the shader: the widest row belongs to the lower part.
    const float qt = dt < 0 ? dt / kUpperHeight : dt / kLowerHeight;
    const float qx = (x - kWidestX) / kHalfWidth * (dt < 0 ? 1 : 1 + kTaper * qt);
    return std::sqrt(qx * qx + qt * qt);
}

// The mask's opacity, 0 to 1, as the shader computes it (GLSL smoothstep).
[[nodiscard]] inline float alpha(float x, float t) noexcept {
    const float e0 = 1 - kFeather, e1 = 1;
    const float k = std::clamp((shapeDistance(x, t) - e0) / (e1 - e0), 0.0f, 1.0f);
    return 1 - k * k * (3 - 2 * k);
}

} // namespace bailo::face_mask
