// Fitting a photo behind the face editor's frame the way a person would: find where the face
// probably is, then decide how much to zoom and where to move the photo so that the face fills
// the frame and the photo covers it. The gestures that carry it out are the editor's own
// (fit-photo in photo_script_commands.cpp); this file only measures and plans.
//
// What "fitted" means here:
//   - the photo covers the whole frame, so the captured face has no editor backdrop in it;
//   - the likely face is centred in the frame and fills about 85% of its height (90% of its
//     width at most), zooming in further, within 1.5 times, when that is what keeps the face
//     centred while the photo still covers the frame; past that the face gives way to cover;
//   - with no likely face, the photo's middle is centred and it just covers the frame.
//
// The face estimate is deliberately cheap: skin-coloured cells (YCbCr bounds) of a coarse
// grid, the connected blob that is largest once weighted toward the photo's middle, its box
// trimmed to a face's proportions (a neck below the chin is cut off). It is refused, and the
// photo taken as it is, when the blob is tiny, covers most of the photo (a skin-toned wall) or
// is too ragged to be a face.
#pragma once

#include <optional>

#include "platform/core/math.h"
#include "platform/render/image.h"

namespace bailo {

// A region of a photo in fractions of its size: u to the right, v up from the bottom row.
struct PhotoRegion {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    [[nodiscard]] float width() const noexcept { return u1 - u0; }
    [[nodiscard]] float height() const noexcept { return v1 - v0; }
    [[nodiscard]] Vec2 center() const noexcept { return {(u0 + u1) * 0.5f, (v0 + v1) * 0.5f}; }
};

// The likely face of a photo (rows top first, RGB or RGBA, any size), or none.
[[nodiscard]] std::optional<PhotoRegion> estimateFace(const Image& photo);

namespace fit {
inline constexpr float kFillHeight = 0.85f; // of the frame's height
inline constexpr float kFillWidth = 0.9f;   // of the frame's width, at most
inline constexpr float kMaxExtraZoom = 1.5f;

// How many times larger the photo drawn at `photo` (screen pixels, y up) must become for the
// face `face` (the photo's middle when none) to sit in `frame` as described above.
[[nodiscard]] float zoom(const RectF& photo, const RectF& frame, const std::optional<PhotoRegion>& face);
// How far to move the photo drawn at `photo` to centre `face` in `frame`, kept to movements
// after which the photo still covers the frame (centred on the frame along an axis where the
// photo is smaller than it).
[[nodiscard]] Vec2 move(const RectF& photo, const RectF& frame, const std::optional<PhotoRegion>& face);
// The photo drawn at `photo` leaves no part of `frame` uncovered (within `slack` pixels).
[[nodiscard]] bool covers(const RectF& photo, const RectF& frame, float slack = 0.5f);
} // namespace fit

} // namespace bailo
