// Shared by the two song renderers (FluidSynth and the built-in fallback): the score
// reduced to sample positions. Internal to platform/audio.
#pragma once

#include "platform/audio/song_score.h"
#include "platform/audio/song_synth.h"

#include <cstdint>
#include <vector>

namespace bailo::song_render {

inline constexpr int kRate = 48000;
inline constexpr double kMaxSongSeconds = 600.0; // longer scores are cut here
// Bump when the renderer changes how a score sounds, so disk caches re-render.
inline constexpr std::uint64_t kRendererVersion = 2;

struct NoteSpan {
    std::int64_t on = 0;
    std::int64_t off = 0;
    int track = 0;
    int key = 60;
    int velocity = 100;
};

struct Plan {
    std::int64_t songFrames = 0;
    std::int64_t tailFrames = 0;
    std::vector<NoteSpan> notes;
};

enum class RenderOutcome { Done, Unavailable, Cancelled };

// Additive tones and noise drums; any thread. Fills `out` with songFrames + tailFrames
// interleaved stereo frames.
[[nodiscard]] RenderOutcome renderFallback(const SongScore& score, const Plan& plan,
                                           const SongRenderOptions& options, std::vector<float>& out);

} // namespace bailo::song_render
