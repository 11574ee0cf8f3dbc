// A reference song written with ScoreBuilder: a 128 BPM loop in A minor (Am F C G)
// with drums, bass, chord stabs and a lead hook. It exercises every builder feature and
// is what the tests and the benchmark render.
#pragma once

#include "platform/audio/song_score.h"

namespace bailo {

// `bars` from 1 up; the eight-bar phrase repeats to fill them (16 bars = 30 s).
[[nodiscard]] SongScore demoLoopScore(int bars = 8);

} // namespace bailo
