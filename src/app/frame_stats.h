// --frame-stats FILE: how long every frame took on the wall clock and when, in game time,
// each log line was written, for fault tests and for people chasing a stall. The file is
// written when the app closes:
//
//     frames 3120
//     longest_frame_ms 41.250
//     longest_frame_at_game_s 0.533
//     log 31.533 2.107 warning aaa PubliController-leerDatosApp: ...
//
// Log lines give the game time, then the wall-clock seconds since the app started.
// A frame is measured from the start of one frame to the start of the next, so the work a
// script does between frames is counted too. At most kMaxFrameStatsLogLines log lines are
// kept.
#pragma once

#include <memory>
#include <string>

namespace bailo {

class Engine;

inline constexpr std::size_t kMaxFrameStatsLogLines = 20000;

// Adds the measuring system to the engine; the file is written when the engine goes.
void installFrameStats(Engine& engine, const std::string& path);

} // namespace bailo
