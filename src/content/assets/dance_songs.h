// The songs of the six dances, written as note scores: each has drums, a bass line, chords
// and a melody, at the tempo its choreography is keyed on. Song n (from 1) is the music of
// "ESC_" + n and entry n - 1 of the music player.
#pragma once

#include <string>

#include "platform/audio/song_score.h"

namespace bailo::content {

inline constexpr int kDanceCount = 6;

// Dance 1 to kDanceCount; any other number gives an empty score (and a log line).
[[nodiscard]] SongScore danceScore(int dance);
// The synthesiser's cache key of a dance's song ("baile3"); also the clip name that the
// dance sequences' audio tracks ask for.
[[nodiscard]] std::string danceSongKey(int dance);
// Tempo and length in bars of a dance's song (the choreography's beat grid).
[[nodiscard]] double danceBpm(int dance);
[[nodiscard]] int danceBars(int dance);
[[nodiscard]] double danceSeconds(int dance);

} // namespace bailo::content
