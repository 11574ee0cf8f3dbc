// The app's music, written as note sequences and rendered by the song synthesiser.
#pragma once

#include "platform/audio/song_score.h"

namespace bailo::content {

[[nodiscard]] SongScore splashScore();

} // namespace bailo::content
