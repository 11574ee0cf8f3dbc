// Small pictures drawn in code for the character screens: pills, discs, rings and the boy
// and girl signs. Each is made once per run and shared.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/widgets.h"

namespace bailo::content::pictures {

// A rounded bar (ends are half circles), filled.
[[nodiscard]] std::shared_ptr<Sprite> pill(Color32 fill, const std::string& name);
[[nodiscard]] std::shared_ptr<Sprite> disc(Color32 fill, const std::string& name);
// A circle outline `thickness` (0 to 1 of the radius) wide.
[[nodiscard]] std::shared_ptr<Sprite> ring(Color32 stroke, float thickness, const std::string& name);
// The sign of a boy (♂) or a girl (♀), white on a coloured disc.
[[nodiscard]] std::shared_ptr<Sprite> bodySign(bool boy);

} // namespace bailo::content::pictures
