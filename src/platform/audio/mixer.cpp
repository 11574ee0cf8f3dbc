#include "platform/audio/mixer.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>

namespace bailo {

namespace {
// Gains change by at most this much per output frame: a full 0→1 step takes 240 frames
// (5 ms), short enough to feel instant, long enough not to click. A slew limit rather
// than a per-block ramp keeps the result independent of how time is sliced into blocks.
constexpr float kGainSlewPerFrame = 1.0f / 240.0f;

[[nodiscard]] float slewToward(float current, float target) noexcept {
    const float delta = target - current;
    if (delta > kGainSlewPerFrame) return current + kGainSlewPerFrame;
    if (delta < -kGainSlewPerFrame) return current - kGainSlewPerFrame;
    return target;
}
} // namespace

namespace detail {
struct AudioVoice {
    enum class State { Stopped, Playing, Paused };

    AudioClipPtr clip;
    double position = 0.0; // in clip frames, so resampled clips keep exact positions
    State state = State::Stopped;
    bool loop = false;
    bool mute = false;
    bool warnedNoClip = false;
    float volume = 1.0f;
    float gain = 1.0f; // what was applied to the last frame; slews toward targetGain()

    [[nodiscard]] float targetGain() const noexcept { return mute ? 0.0f : volume; }
};
} // namespace detail

using detail::AudioVoice;

namespace {
const AudioClipPtr kNoClip;
}

// ---- AudioSource ------------------------------------------------------------------

void AudioSource::setClip(AudioClipPtr clip) {
    if (!voice_) return;
    voice_->clip = std::move(clip);
    voice_->state = AudioVoice::State::Stopped;
    voice_->position = 0.0;
    voice_->warnedNoClip = false;
}

const AudioClipPtr& AudioSource::clip() const noexcept { return voice_ ? voice_->clip : kNoClip; }

void AudioSource::play() {
    if (!voice_) return;
    if (!voice_->clip || voice_->clip->empty()) {
        if (!voice_->warnedNoClip)
            log::warn("audio: play() on a source with no clip (or an empty one) is ignored");
        voice_->warnedNoClip = true;
        return;
    }
    // A fresh start takes its level at once: the clip's own attack shapes the onset.
    if (voice_->state == AudioVoice::State::Stopped) voice_->gain = voice_->targetGain();
    voice_->state = AudioVoice::State::Playing;
}

void AudioSource::pause() {
    if (voice_ && voice_->state == AudioVoice::State::Playing) voice_->state = AudioVoice::State::Paused;
}

void AudioSource::stop() {
    if (!voice_) return;
    voice_->state = AudioVoice::State::Stopped;
    voice_->position = 0.0;
}

bool AudioSource::isPlaying() const noexcept { return voice_ && voice_->state == AudioVoice::State::Playing; }
bool AudioSource::isPaused() const noexcept { return voice_ && voice_->state == AudioVoice::State::Paused; }

void AudioSource::setLoop(bool loop) noexcept {
    if (voice_) voice_->loop = loop;
}
bool AudioSource::loop() const noexcept { return voice_ && voice_->loop; }

void AudioSource::setVolume(float volume) noexcept {
    if (!voice_) return;
    voice_->volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 4.0f) : 0.0f;
}
float AudioSource::volume() const noexcept { return voice_ ? voice_->volume : 0.0f; }

void AudioSource::setMute(bool mute) noexcept {
    if (voice_) voice_->mute = mute;
}
bool AudioSource::mute() const noexcept { return voice_ && voice_->mute; }

void AudioSource::setTime(double seconds) noexcept {
    if (!voice_) return;
    if (!voice_->clip || voice_->clip->empty() || !std::isfinite(seconds)) {
        voice_->position = 0.0;
        return;
    }
    const auto frames = static_cast<double>(voice_->clip->frames());
    double p = seconds * voice_->clip->sampleRate();
    if (voice_->loop) {
        p = std::fmod(p, frames);
        if (p < 0.0) p += frames;
    } else {
        p = std::clamp(p, 0.0, frames);
    }
    voice_->position = p;
}

double AudioSource::time() const noexcept {
    if (!voice_ || !voice_->clip || voice_->clip->empty()) return 0.0;
    return voice_->position / voice_->clip->sampleRate();
}

namespace {
// The clip's samples read straight from their storage; the storage is chosen once per
// voice and block, not per sample.
struct FloatReader {
    const float* data;
    int channels;
    [[nodiscard]] float operator()(std::int64_t frame, int c) const noexcept {
        return data[static_cast<std::size_t>(frame * channels + (channels == 2 ? c : 0))];
    }
};
struct Pcm16Reader {
    const std::int16_t* data;
    int channels;
    [[nodiscard]] float operator()(std::int64_t frame, int c) const noexcept {
        return static_cast<float>(
                   data[static_cast<std::size_t>(frame * channels + (channels == 2 ? c : 0))]) *
               AudioClip::kPcm16Scale;
    }
};

template <typename Reader>
void mixVoice(AudioVoice& voice, Reader sample, float* out, int frames) noexcept {
    const AudioClip& clip = *voice.clip;
    const std::int64_t length = clip.frames();
    const double step = static_cast<double>(clip.sampleRate()) / Mixer::kSampleRate;
    const float target = voice.targetGain();
    double pos = voice.position;
    float gain = voice.gain;
    for (int i = 0; i < frames; ++i) {
        const auto index = static_cast<std::int64_t>(pos);
        const auto frac = static_cast<float>(pos - static_cast<double>(index));
        // Interpolating toward frame 0 across the loop point is what keeps the wrap
        // seamless for resampled clips; a one-shot holds its last frame instead.
        std::int64_t next = index + 1;
        if (next >= length) next = voice.loop ? 0 : index;
        gain = slewToward(gain, target);
        for (int c = 0; c < Mixer::kChannels; ++c) {
            const float a = sample(index, c);
            const float b = sample(next, c);
            out[i * Mixer::kChannels + c] += (a + (b - a) * frac) * gain;
        }
        pos += step;
        if (pos >= static_cast<double>(length)) {
            if (voice.loop) {
                pos = std::fmod(pos, static_cast<double>(length));
            } else {
                voice.state = AudioVoice::State::Stopped;
                pos = 0.0;
                break;
            }
        }
    }
    voice.position = pos;
    voice.gain = gain;
}
} // namespace

// ---- Mixer ------------------------------------------------------------------------

Mixer::Mixer() : output_(openAudioOutput({})) {
    block_.reserve(static_cast<std::size_t>(kMaxBlockFrames) * kChannels);
}

Mixer::~Mixer() = default;

AudioSource Mixer::createSource(AudioClipPtr clip) {
    auto voice = std::make_shared<AudioVoice>();
    voice->clip = std::move(clip);
    voices_.push_back(voice);
    return AudioSource(std::move(voice));
}

std::int64_t Mixer::advance(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        log::warn("audio: mixer asked to advance by ", seconds, " s; ignored");
        return 0;
    }
    carry_ += seconds * kSampleRate;
    // The epsilon absorbs the rounding of durations like 1/30 s, which are not exact in
    // binary: without it, 1599.9999999 frames owed would slip a frame to the next call.
    const auto frames = static_cast<std::int64_t>(std::floor(carry_ + 1e-6));
    carry_ -= static_cast<double>(frames);
    return advanceFrames(frames);
}

std::int64_t Mixer::advanceFrames(std::int64_t frames) {
    if (frames <= 0) return 0;
    std::int64_t left = frames;
    while (left > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(left, kMaxBlockFrames));
        mixBlock(n);
        left -= n;
    }
    return frames;
}

void Mixer::mixBlock(int frames) {
    block_.assign(static_cast<std::size_t>(frames) * kChannels, 0.0f);
    float* out = block_.data();

    std::erase_if(voices_, [](const std::weak_ptr<AudioVoice>& w) { return w.expired(); });
    if (!paused_) {
        for (const auto& weak : voices_) {
            const auto voice = weak.lock();
            if (!voice || voice->state != AudioVoice::State::Playing || !voice->clip || voice->clip->empty())
                continue;
            const AudioClip& clip = *voice->clip;
            if (clip.isPcm16()) {
                mixVoice(*voice, Pcm16Reader{clip.pcm16().data(), clip.channels()}, out, frames);
            } else {
                mixVoice(*voice, FloatReader{clip.samples().data(), clip.channels()}, out, frames);
            }
        }
    }
    for (int i = 0; i < frames; ++i) {
        masterGain_ = slewToward(masterGain_, masterTarget_);
        for (int c = 0; c < kChannels; ++c) {
            float& s = out[i * kChannels + c];
            // Hard limit: the recorder converts to integers and must never wrap around.
            s = std::clamp(s * masterGain_, -1.0f, 1.0f);
        }
    }
    framesMixed_ += frames;

    inTaps_ = true;
    const std::size_t count = taps_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Held by value so a tap that removes itself (or adds one) does not free what runs.
        const std::shared_ptr<Tap> tap = taps_[i].tap;
        if (tap) (*tap)(out, frames);
    }
    inTaps_ = false;
    std::erase_if(taps_, [](const TapEntry& t) { return !t.tap; });

    output_->push(out, frames);
}

int Mixer::addTap(Tap tap) {
    const int id = nextTapId_++;
    if (tap) taps_.push_back({id, std::make_shared<Tap>(std::move(tap))});
    return id;
}

void Mixer::removeTap(int id) noexcept {
    for (auto& t : taps_) {
        if (t.id == id) t.tap.reset();
    }
    if (!inTaps_) std::erase_if(taps_, [](const TapEntry& t) { return !t.tap; });
}

void Mixer::setOutput(std::unique_ptr<AudioOutput> output) {
    output_ = output ? std::move(output) : openAudioOutput({});
}

void Mixer::setMasterVolume(float volume) noexcept {
    masterTarget_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 4.0f) : 0.0f;
}

int Mixer::playingSources() const noexcept {
    int n = 0;
    for (const auto& weak : voices_) {
        const auto voice = weak.lock();
        if (voice && voice->state == AudioVoice::State::Playing) ++n;
    }
    return n;
}

} // namespace bailo
