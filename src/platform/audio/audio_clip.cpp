/*
 * Builds immutable clips from decoded samples and measures how loud they are. Both create
 * functions pass their input through acceptShape, which trims it or resets a refused rate and
 * channel count to usable values, and then hand the samples to a constructor. A clip keeps its
 * data in one of two vectors, and whether pcm16_ is empty decides which one floatSamples and
 * measureLevels read.
 */
#include "platform/audio/audio_clip.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>

namespace bailo {

// frames_ is declared before samples_ in the class, so the size is read before the vector is moved
// from; with the members the other way round it would come out as 0. The division needs a non-zero
// channel count, which acceptShape ensures for both factories.
AudioClip::AudioClip(Token, std::string name, int sampleRate, int channels,
                     std::vector<float> interleaved) noexcept
    : name_(std::move(name)), sampleRate_(sampleRate), channels_(channels),
      frames_(static_cast<std::int64_t>(interleaved.size()) / channels), samples_(std::move(interleaved)) {}

AudioClip::AudioClip(Token, std::string name, int sampleRate, int channels,
                     std::vector<std::int16_t> interleaved) noexcept
    : name_(std::move(name)), sampleRate_(sampleRate), channels_(channels),
      frames_(static_cast<std::int64_t>(interleaved.size()) / channels), pcm16_(std::move(interleaved)) {}

// Scales first, then rounds: 0.5 gives 16384 and -1.0 gives -32768. The clamp matters at the top,
// where 1.0 scales to 32768, one more than 16 bits can hold, and becomes 32767. NaN and infinities
// turn into silence.
std::int16_t AudioClip::toPcm16(float sample) noexcept {
    if (!std::isfinite(sample)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::lround(sample * 32768.0f), -32768L, 32767L));
}

std::vector<float> AudioClip::floatSamples() const {
    if (pcm16_.empty()) return samples_;
    std::vector<float> out(pcm16_.size());
    for (std::size_t i = 0; i < pcm16_.size(); ++i) out[i] = static_cast<float>(pcm16_[i]) * kPcm16Scale;
    return out;
}

namespace {

// The shape every clip must have for the mixer: mono or stereo, a sane rate, whole frames.
// A clip it refuses becomes an empty one of `sampleRate` and `channels` as left here; a
// partial last frame is dropped with a warning.
template <typename Sample>
bool acceptShape(const std::string& name, int& sampleRate, int& channels, std::vector<Sample>& interleaved) {
    // Checked first because the remainder further down divides by channels. The replacement values
    // keep the empty clip usable: its constructor divides by the channel count and lengthSeconds()
    // by the rate.
    if (channels != 1 && channels != 2) {
        log::error("audio clip '", name, "': ", channels, " channels is not supported (mono or stereo only)");
        sampleRate = 48000;
        channels = 2;
        return false;
    }
    if (sampleRate < 1000 || sampleRate > 384000) {
        log::error("audio clip '", name, "': sample rate ", sampleRate, " Hz is out of range");
        sampleRate = 48000;
        return false;
    }
    // Seven stereo samples leave a remainder of 1 and are cut to six, which makes three frames.
    // Mono input has no remainder.
    if (interleaved.size() % static_cast<std::size_t>(channels) != 0) {
        log::warn("audio clip '", name, "': ", interleaved.size(),
                  " samples is not a whole number of frames; ", "the partial frame is dropped");
        interleaved.resize(interleaved.size() - interleaved.size() % static_cast<std::size_t>(channels));
    }
    return true;
}

} // namespace

std::shared_ptr<const AudioClip> AudioClip::createPcm16(std::string name, int sampleRate, int channels,
                                                        std::vector<std::int16_t> interleaved) {
    if (!acceptShape(name, sampleRate, channels, interleaved) || interleaved.empty())
        return std::make_shared<const AudioClip>(Token{}, std::move(name), sampleRate, channels,
                                                 std::vector<float>{});
    return std::make_shared<const AudioClip>(Token{}, std::move(name), sampleRate, channels,
                                             std::move(interleaved));
}

std::shared_ptr<const AudioClip> AudioClip::create(std::string name, int sampleRate, int channels,
                                                   std::vector<float> interleaved) {
    if (!acceptShape(name, sampleRate, channels, interleaved))
        return std::make_shared<const AudioClip>(Token{}, std::move(name), sampleRate, channels,
                                                 std::vector<float>{});
    // A NaN would poison every mix it touches, for as long as the clip plays.
    std::size_t bad = 0;
    for (float& s : interleaved) {
        if (!std::isfinite(s)) {
            s = 0.0f;
            ++bad;
        }
    }
    if (bad > 0) log::warn("audio clip '", name, "': ", bad, " non-finite samples replaced by silence");
    return std::make_shared<const AudioClip>(Token{}, std::move(name), sampleRate, channels,
                                             std::move(interleaved));
}

// The mean runs over samples, not frames: the two samples 1 and 0 give a peak of 1 and an rms of
// about 0.707. Empty input returns zeros before the division by its size.
AudioLevels measureLevels(std::span<const float> interleaved) noexcept {
    AudioLevels levels;
    if (interleaved.empty()) return levels;
    double sumSquares = 0.0;
    for (float s : interleaved) {
        levels.peak = std::max(levels.peak, std::fabs(s));
        sumSquares += static_cast<double>(s) * s;
    }
    levels.rms = static_cast<float>(std::sqrt(sumSquares / static_cast<double>(interleaved.size())));
    return levels;
}

AudioLevels measureLevels(const AudioClip& clip) noexcept {
    // An empty clip also takes this branch, since isPcm16() is false without samples, so the
    // division by pcm.size() below cannot be by zero. The 16-bit path converts sample by sample,
    // which avoids the copy floatSamples() would allocate.
    if (!clip.isPcm16()) return measureLevels(clip.samples());
    AudioLevels levels;
    const auto pcm = clip.pcm16();
    double sumSquares = 0.0;
    for (std::int16_t v : pcm) {
        const float s = static_cast<float>(v) * AudioClip::kPcm16Scale;
        levels.peak = std::max(levels.peak, std::fabs(s));
        sumSquares += static_cast<double>(s) * s;
    }
    levels.rms = static_cast<float>(std::sqrt(sumSquares / static_cast<double>(pcm.size())));
    return levels;
}

} // namespace bailo
