// Decoded sound: interleaved float PCM, immutable once made and shared between every
// source that plays it (and the threads that made it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bailo {

class AudioClip {
public:
    // Invalid input never throws: a bad rate or channel count is logged and yields an
    // empty clip (zero frames) with that name, so callers never hold a null clip by accident.
    [[nodiscard]] static std::shared_ptr<const AudioClip>
    create(std::string name, int sampleRate, int channels, std::vector<float> interleaved);

    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] int sampleRate() const noexcept { return sampleRate_; }
    // 1 (mono) or 2 (interleaved left, right).
    [[nodiscard]] int channels() const noexcept { return channels_; }
    [[nodiscard]] std::int64_t frames() const noexcept { return frames_; }
    [[nodiscard]] double lengthSeconds() const noexcept {
        return static_cast<double>(frames_) / static_cast<double>(sampleRate_);
    }
    [[nodiscard]] bool empty() const noexcept { return frames_ == 0; }
    [[nodiscard]] std::span<const float> samples() const noexcept { return samples_; }
    // Value of one channel at one frame; a mono clip answers the same for both channels.
    [[nodiscard]] float at(std::int64_t frame, int channel) const noexcept {
        return samples_[static_cast<std::size_t>(frame * channels_ + (channels_ == 2 ? channel : 0))];
    }

private:
    struct Token {};

public:
    AudioClip(Token, std::string name, int sampleRate, int channels, std::vector<float> interleaved) noexcept;

private:
    std::string name_;
    int sampleRate_;
    int channels_;
    std::int64_t frames_;
    std::vector<float> samples_;
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

// Peak and RMS over all channels; handy for tests and for logging what a render produced.
struct AudioLevels {
    float peak = 0.0f;
    float rms = 0.0f;
};
[[nodiscard]] AudioLevels measureLevels(std::span<const float> interleaved) noexcept;

} // namespace bailo
