// Script commands for what a person finds on the device after a dance: the videos in the
// app folder and the gallery, what was handed to the share sheet, the stored faces; and a
// photo to pick, so that a script needs no picture file of its own.
//
//   sample-photo FILE 1|2         writes a photo of sample face 1 or 2 (PNG)
//   expect-video WHICH [CHECK...] the video is whole and has each property checked:
//       WHICH  latest (newest recording in the app folder), gallery (newest video in the
//              gallery), shared (the last file handed to the share sheet) or a path
//       CHECK  h264 | aac | size WxH | fps N | duration≈S (also duration~S, duration=S;
//              within half a second, or duration≈S±T)
//   expect-count WHAT N           WHAT: gallery (videos saved), recordings (videos in the
//                                 app folder), faces (stored faces), shares (share requests)
#pragma once

#include <string>
#include <vector>

#include "app/script_runner.h"

namespace bailo {

void addMediaScriptCommands(ScriptRunner& runner);

// The videos (".mp4") of a folder, newest first by name (recordings and saved videos are
// named by local date and time). Empty when the folder is missing.
[[nodiscard]] std::vector<std::string> videosNewestFirst(const std::string& folder);

} // namespace bailo
