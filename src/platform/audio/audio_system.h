// Audio in the frame loop: the one mixer, advanced once per frame after rendering (step 9)
// by the frame's unscaled time, so music keeps going when game time is paused and a
// recorder tap hears exactly the frames that were mixed; plus the song synthesiser, whose
// renders land on the main thread. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/mixer.h"
#include "platform/audio/song_synth.h"
#include "platform/core/engine.h"

namespace bailo {

class AudioSystem : public EngineSystem {
public:
    AudioSystem();
    ~AudioSystem() override;

    [[nodiscard]] Mixer& mixer() noexcept { return mixer_; }
    // Created on first use with the cache folder set by setSongCacheDir (if any).
    [[nodiscard]] SongSynth& songs();
    void setSongCacheDir(std::string dir) { cacheDir_ = std::move(dir); }
    // Speakers: SDL in a window; nothing headless (taps still hear the mix).
    void openSpeakers();

    void endFrame() override;

private:
    Mixer mixer_;
    std::unique_ptr<SongSynth> songs_;
    std::string cacheDir_;
};

[[nodiscard]] AudioSystem& audio();

} // namespace bailo
