// Shared by the recorder backends; not part of the module's interface.
#pragma once

#include "platform/media/video_recorder.h"

#include <optional>

namespace bailo::recorder {

// A usable copy of `in` (odd sizes rounded down, queue size clamped), or nothing when a
// value cannot be used; every change and refusal is logged.
[[nodiscard]] std::optional<RecorderSettings> normalize(const RecorderSettings& in);

// The failure reported by a finish that has no recording to finish.
[[nodiscard]] RecordingResult notRecording();

} // namespace bailo::recorder
