// Two sample faces drawn by code, so that the main job makes a complete video on a machine
// without any photo: a round cartoon face each, with different skin, hair and smile.
#pragma once

#include "characters/face_points.h"
#include "platform/render/image.h"

namespace bailo::content {

// index 0 or 1; size x size pixels (RGBA, a transparent background around the face).
[[nodiscard]] Image sampleFace(int index, int size = 512);
// Where its mouth, jaw, eyes and brows are drawn, in fractions of its size (the same for both).
[[nodiscard]] FacePoints sampleFacePoints(int index);

} // namespace bailo::content
