/*
 * Keeps the wanted clip, loop, volume and mute in the component and applies them to a mixer source
 * created on first need. Setters store the value before forwarding it, so ensure() can bring a new
 * source up to date. play() without a clip leaves wantPlay_ set, and setClip() then starts the
 * sound if the component is active and enabled.
 */
#include "platform/audio/sound_source.h"

#include "platform/audio/audio_system.h"

namespace bailo {

void SoundSource::ensure() {
    if (source_.valid()) return;
    source_ = audio().mixer().createSource(clip_);
    source_.setLoop(loop_);
    source_.setVolume(volume_);
    source_.setMute(mute_);
}

void SoundSource::awake() {
    if (playOnAwake) play();
}

void SoundSource::setClip(AudioClipPtr clip) {
    clip_ = std::move(clip);
    ensure();
    source_.setClip(clip_);
    if (wantPlay_ && clip_ && isActiveAndEnabled()) source_.play();
}

void SoundSource::setLoop(bool on) {
    loop_ = on;
    if (source_.valid()) source_.setLoop(on);
}

void SoundSource::setVolume(float v) {
    volume_ = v;
    if (source_.valid()) source_.setVolume(v);
}

void SoundSource::setMute(bool on) {
    mute_ = on;
    if (source_.valid()) source_.setMute(on);
}

void SoundSource::play() {
    wantPlay_ = true;
    ensure();
    if (clip_) {
        if (!source_.isPlaying()) source_.play();
    }
}

void SoundSource::stop() {
    wantPlay_ = false;
    if (source_.valid()) source_.stop();
}

void SoundSource::pause() {
    wantPlay_ = false;
    if (source_.valid()) source_.pause();
}

bool SoundSource::isPlaying() const { return source_.valid() && source_.isPlaying(); }

double SoundSource::time() const { return source_.valid() ? source_.time() : 0.0; }

void SoundSource::setTime(double seconds) {
    ensure();
    source_.setTime(seconds);
}

// Clearing wantPlay_ as well keeps a clip that arrives after the disable from starting by itself.
void SoundSource::onDisable() {
    if (source_.valid()) source_.stop();
    wantPlay_ = false;
}

void SoundSource::onDestroy() { source_ = AudioSource(); }

} // namespace bailo
