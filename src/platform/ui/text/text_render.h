// Drawing laid-out text on the CPU: for baking textures (stage text is a texture on a quad)
// and for looking at layouts in tests.
#pragma once

#include "platform/render/image.h"
#include "platform/ui/text/text_layout.h"

#include <string_view>

namespace bailo::text {

// Blends `color` (its alpha scales the coverage) over `target` with the layout's box
// top-left at (originX, originY). Straight alpha "over" on RGBA32; a plain mix on RGB24.
// Whatever falls outside the target is clipped.
void drawTextLayout(Image& target, const TextLayout& layout, const GlyphAtlas& atlas, Color32 color,
                    int originX = 0, int originY = 0);

// Lays out and draws into a new transparent RGBA32 image the size of the box, or of the
// measured text on a side the box leaves unbounded.
[[nodiscard]] Image renderTextToImage(std::string_view text, Font& font, int pixelSize,
                                      const LayoutOptions& options, Color32 color);

} // namespace bailo::text
