#include "platform/audio/audio_system.h"

namespace bailo {

namespace {
struct AudioHolder {
    std::shared_ptr<AudioSystem> system;
};
} // namespace

AudioSystem& audio() {
    auto& h = engine().state<AudioHolder>();
    if (!h.system) {
        h.system = std::make_shared<AudioSystem>();
        engine().addSystem(h.system);
    }
    return *h.system;
}

AudioSystem::AudioSystem() = default;

AudioSystem::~AudioSystem() {
    songs_.reset(); // drops pending song callbacks before the mixer goes
    mixer_.setOutput(nullptr);
}

SongSynth& AudioSystem::songs() {
    if (!songs_) {
        SongSynthOptions o;
        o.cacheDir = cacheDir_;
        o.mainQueue = engine().mainQueueHandle();
        // About two songs as 16-bit: the one playing and the one asked for next.
        o.memoryBytes = 16u << 20;
        songs_ = std::make_unique<SongSynth>(o);
    }
    return *songs_;
}

void AudioSystem::openSpeakers() {
    AudioOutputOptions o;
    o.backend = AudioBackend::Sdl;
    mixer_.setOutput(openAudioOutput(o));
}

void AudioSystem::endFrame() { mixer_.advance(engine().time().unscaledDeltaTime); }

} // namespace bailo
