// Helpers shared by the text tests: a PNG dump to look at what was rendered, and pixel scans.
#pragma once

#include "platform/render/image.h"

#include <string>

namespace bailo::text::testing {

// Writes under $BAILO_BINARY_DIR/test-output/text/ (or the working directory) and returns
// the path, or an empty string when it could not be written.
std::string writePng(const Image& image, const std::string& name);

struct InkBounds {
    int minX = 0, minY = 0, maxX = -1, maxY = -1; // inclusive; maxX < minX when there is no ink
    int count = 0;
    [[nodiscard]] bool empty() const noexcept { return count == 0; }
};

// Pixels whose alpha (RGBA32) or luminance difference from `background` (RGB24) is above zero.
[[nodiscard]] InkBounds inkBounds(const Image& image, Color32 background = {0, 0, 0, 0});

} // namespace bailo::text::testing
