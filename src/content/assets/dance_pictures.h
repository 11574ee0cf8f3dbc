// Pictures of the dance screens, drawn in code with baked lettering: the page pictures of
// the selector (chosen or not, in each language), each dance's poster, and the forward
// button of the text screen. Each is made once per run and shared. Main thread only.
//
// Drawing them all takes a few hundred milliseconds: drawDancePicturesInBackground() draws
// them on a worker while the app starts, and each one back is made into its texture and
// uploaded to the GPU a few a frame (RenderSystem::prepareSoon); a picture asked for before
// its drawing is back is drawn there and then, the same.
#pragma once

#include <memory>

#include "platform/ui/widgets.h"

namespace bailo::content::pictures {

// Chosen: a bright tile with the number and the word "BAILE" / "DANCE"; not chosen: a
// dim disc with the number.
[[nodiscard]] std::shared_ptr<Sprite> dancePage(int dance, bool on, bool spanish);
// The dance's name over its backdrop colours, 0.55 wide for 1 high.
[[nodiscard]] std::shared_ptr<Sprite> dancePoster(int dance, bool spanish);
// A rounded arrow button, bright when enabled.
[[nodiscard]] std::shared_ptr<Sprite> nextArrow(bool on);

// Starts drawing every picture above on a worker thread (once per engine).
void drawDancePicturesInBackground();

} // namespace bailo::content::pictures
