// The sixteen costumes of each body as materials with procedural pattern textures (stripes,
// dots, stars, ...) in the colours of their theme, and the skin materials: those of positions
// 1 to 3 that the wardrobe loads by path, and the shared ones the scenes give positions 4 to 6.
#pragma once

#include <memory>
#include <string>

#include "platform/render/image.h"
#include "platform/render/texture.h"

namespace bailo::content {

// The pattern picture of costume index j (0 to 15) of a body; also what the wardrobe's cells show.
[[nodiscard]] std::string costumeTexturePath(bool boy, int j);
[[nodiscard]] Image costumeImage(bool boy, int j);
// The theme's main colour (what an accessory cell is painted with).
[[nodiscard]] Color32 themeColor(int j);

// Registers the 32 costume materials and textures and every skin material.
void registerCostumes();

} // namespace bailo::content
