// The skin of a face in its face picture: measured where there is only skin (cheeks,
// forehead, the nose's bridge; never the eyes, brows or mouth), placed from the face's
// landmarks when the finder gave them, else from its eyes, else from where the fit puts an
// average face's eyes. Also how bright the photo is: the brightest hundredth of the face's mask
// tells a dim photo from a dark skin.
// Pixels: x to the right, y down from the top row. Any thread.
#pragma once

#include <array>
#include <optional>

#include "characters/skin_tone.h"
#include "platform/render/image.h"
#include "platform/vision/face_finder.h"

namespace bailo::faces {

struct SkinSpot {
    Vec2 centre;
    float radius = 0;
};
using SkinSpots = std::array<SkinSpot, 4>; // the two cheeks, the forehead, the nose's bridge

// From all 68 landmark points.
[[nodiscard]] SkinSpots skinSpots(const std::array<Vec2, kLandmarkCount>& points);
// From the eyes alone (the picture's left eye first).
[[nodiscard]] SkinSpots skinSpots(Vec2 leftEye, Vec2 rightEye);
// Where the fit puts an average face's eyes in a face picture of `width` x `height`.
[[nodiscard]] std::array<Vec2, 2> fittedEyes(int width, int height);

// The skin's colour (the middle half of the spots' pixels by brightness, averaged; hair, dark
// shadow and shine left out) and the photo's exposure. Nothing when the spots hold too few
// skin pixels.
[[nodiscard]] std::optional<skin::FaceSkin> measureSkin(const Image& face, const SkinSpots& spots);

} // namespace bailo::faces
