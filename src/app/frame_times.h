// --frame-times FILE: one line per frame with its wall-clock duration and the scene it ran
// in, plus the time from process start to the first rendered frame, for measuring start-up
// and frame spikes (bench/frames.sh reads it). Kept in memory (a few bytes a frame) and
// written when the app closes:
//
//     # bailoteo frame times
//     process_start_to_first_frame_ms 212.4 0_Inicio
//     main_to_first_frame_ms 180.1
//     first_frame_done_unix_ns 1797033617123456789
//     frame 1 180.112 41.250 0.000 0_Inicio
//     frame 2 221.362 16.671 12.020 0_Inicio
//     ...
//
// `frame INDEX START_MS DURATION_MS PACED_MS SCENE [-> LOADED]`: START_MS counts from main();
// PACED_MS is the part of the frame a window slept to hold 60 frames a second (the frame's
// work is DURATION_MS - PACED_MS); LOADED is the scene its end loaded. A frame lasts from
// the start of its first system to the start of the next frame's, so the scene load at the
// end of a frame and the work a script does between frames count in the frame that did them.
// A frame ends once the GPU has finished it: headless, with this option, every frame waits for
// its pixels (a read of one pixel), as a window's swap does; without it, headless draw calls only
// queue up and land on whichever later frame first waits for them, which hides where the time
// goes. The first frame is "rendered" at that point.
#pragma once

#include <functional>
#include <string>

namespace bailo {

class Engine;

// Call first thing in main(): the origin of START_MS and of main_to_first_frame_ms.
void markMainEntered();

// Adds the measuring system; add it before the systems whose frame it measures. The file is
// written when the engine goes.
// `pacingSleepMs` tells how long the frame just ended slept to hold the window's pace.
void installFrameTimes(Engine& engine, const std::string& path, std::function<double()> pacingSleepMs = {});

} // namespace bailo
