#include "platform/audio/audio_clip.h"

#include "platform/core/log.h"

#include <cmath>

namespace bailo {

AudioClip::AudioClip(Token, std::string name, int sampleRate, int channels,
                     std::vector<float> interleaved) noexcept
    : name_(std::move(name)), sampleRate_(sampleRate), channels_(channels),
      frames_(static_cast<std::int64_t>(interleaved.size()) / channels), samples_(std::move(interleaved)) {}

std::shared_ptr<const AudioClip> AudioClip::create(std::string name, int sampleRate, int channels,
                                                   std::vector<float> interleaved) {
    if (channels != 1 && channels != 2) {
        log::error("audio clip '", name, "': ", channels, " channels is not supported (mono or stereo only)");
        return std::make_shared<const AudioClip>(Token{}, std::move(name), 48000, 2, std::vector<float>{});
    }
    if (sampleRate < 1000 || sampleRate > 384000) {
        log::error("audio clip '", name, "': sample rate ", sampleRate, " Hz is out of range");
        return std::make_shared<const AudioClip>(Token{}, std::move(name), 48000, channels,
                                                 std::vector<float>{});
    }
    if (interleaved.size() % static_cast<std::size_t>(channels) != 0) {
        log::warn("audio clip '", name, "': ", interleaved.size(),
                  " samples is not a whole number of frames; ", "the partial frame is dropped");
        interleaved.resize(interleaved.size() - interleaved.size() % static_cast<std::size_t>(channels));
    }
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

} // namespace bailo
