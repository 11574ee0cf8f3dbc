// Decoded sound: interleaved PCM, immutable once made and shared between every source that
// plays it (and the threads that made it). Float, or 16-bit for long music: a half-minute
// song is 11 MB as float and half that as 16-bit, whose quantisation (-96 dBFS) is far
// below anything the mix or the AAC encoder keeps.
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
    // The same, stored as 16-bit (full scale 32768, as WAV files have it).
    [[nodiscard]] static std::shared_ptr<const AudioClip>
    createPcm16(std::string name, int sampleRate, int channels, std::vector<std::int16_t> interleaved);
    // Float to 16-bit on that scale, rounded and clipped.
    [[nodiscard]] static std::int16_t toPcm16(float sample) noexcept;
    static constexpr float kPcm16Scale = 1.0f / 32768.0f;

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
    // Exactly one of these is non-empty for a clip that has frames.
    [[nodiscard]] bool isPcm16() const noexcept { return !pcm16_.empty(); }
    [[nodiscard]] std::span<const float> samples() const noexcept { return samples_; }
    [[nodiscard]] std::span<const std::int16_t> pcm16() const noexcept { return pcm16_; }
    // Every sample as float, whatever the storage (a copy; for tests, files and levels).
    [[nodiscard]] std::vector<float> floatSamples() const;
    // Value of one channel at one frame; a mono clip answers the same for both channels.
    [[nodiscard]] float at(std::int64_t frame, int channel) const noexcept {
        const auto i = static_cast<std::size_t>(frame * channels_ + (channels_ == 2 ? channel : 0));
        return pcm16_.empty() ? samples_[i] : static_cast<float>(pcm16_[i]) * kPcm16Scale;
    }
    // Bytes of sample data held.
    [[nodiscard]] std::size_t bytes() const noexcept {
        return samples_.size() * sizeof(float) + pcm16_.size() * sizeof(std::int16_t);
    }

private:
    struct Token {};

public:
    AudioClip(Token, std::string name, int sampleRate, int channels, std::vector<float> interleaved) noexcept;
    AudioClip(Token, std::string name, int sampleRate, int channels,
              std::vector<std::int16_t> interleaved) noexcept;

private:
    std::string name_;
    int sampleRate_;
    int channels_;
    std::int64_t frames_;
    std::vector<float> samples_;
    std::vector<std::int16_t> pcm16_;
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

// Peak and RMS over all channels; handy for tests and for logging what a render produced.
struct AudioLevels {
    float peak = 0.0f;
    float rms = 0.0f;
};
[[nodiscard]] AudioLevels measureLevels(std::span<const float> interleaved) noexcept;
[[nodiscard]] AudioLevels measureLevels(const AudioClip& clip) noexcept;

} // namespace bailo
