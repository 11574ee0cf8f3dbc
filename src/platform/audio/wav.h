// RIFF/WAVE files, for debugging, tests and small sound effects.
#pragma once

#include "platform/audio/audio_clip.h"

#include <string>

namespace bailo {

// 16-bit PCM at the clip's rate and channel count; samples beyond ±1 are clamped.
// Any thread. Returns false (logged) when the file cannot be written.
[[nodiscard]] bool writeWav(const std::string& path, const AudioClip& clip);

// Reads 8/16/24/32-bit PCM or 32-bit float, mono or stereo. Any thread. Returns nullptr
// (logged) for a missing, truncated or unsupported file.
[[nodiscard]] AudioClipPtr readWav(const std::string& path);

} // namespace bailo
