// Clips with known content and a tap that records, shared by the audio tests.
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/mixer.h"
#include "platform/core/main_queue.h"

#include "test_patience.h"
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace bailo::test {

inline AudioClipPtr constantClip(float left, float right, int frames, int rate = 48000) {
    std::vector<float> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(left);
        s.push_back(right);
    }
    return AudioClip::create("constant", rate, 2, std::move(s));
}

// Mono clip whose frame i holds i * 1e-5: any output sample names the frame it came from.
inline AudioClipPtr rampClip(int frames, int rate = 48000) {
    std::vector<float> s;
    for (int i = 0; i < frames; ++i) s.push_back(static_cast<float>(i) * 1e-5f);
    return AudioClip::create("ramp", rate, 1, std::move(s));
}

inline AudioClipPtr sineClip(double freq, int rate, int frames, float amp = 0.5f) {
    std::vector<float> s;
    for (int i = 0; i < frames; ++i) {
        const float v = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * i / rate));
        s.push_back(v);
        s.push_back(-v);
    }
    return AudioClip::create("sine", rate, 2, std::move(s));
}

// Everything the mixer hands its taps, in order.
class Recorder {
public:
    explicit Recorder(Mixer& mixer) : mixer_(mixer) {
        id_ = mixer_.addTap([this](const float* data, int frames) {
            samples.insert(samples.end(), data, data + static_cast<std::ptrdiff_t>(frames) * 2);
            blocks.push_back(frames);
        });
    }
    ~Recorder() { mixer_.removeTap(id_); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    [[nodiscard]] std::size_t frames() const { return samples.size() / 2; }
    [[nodiscard]] float left(std::size_t frame) const { return samples[frame * 2]; }
    [[nodiscard]] float right(std::size_t frame) const { return samples[frame * 2 + 1]; }
    void clear() {
        samples.clear();
        blocks.clear();
    }

    std::vector<float> samples;
    std::vector<int> blocks;

private:
    Mixer& mixer_;
    int id_ = 0;
};

// An output that keeps what it is given, to compare with the taps.
class CapturingOutput final : public AudioOutput {
public:
    explicit CapturingOutput(std::vector<float>& sink) : sink_(sink) {}
    [[nodiscard]] std::string_view name() const noexcept override { return "capture"; }
    void push(const float* data, int frames) override {
        sink_.insert(sink_.end(), data, data + static_cast<std::ptrdiff_t>(frames) * 2);
        stats_.framesPushed += frames;
    }
    [[nodiscard]] AudioOutputStats stats() const override { return stats_; }

private:
    std::vector<float>& sink_;
    AudioOutputStats stats_;
};

// Runs the main queue until `done` holds or a generous deadline passes (never a timing
// assertion: the deadline only keeps a broken build from hanging).
inline bool pumpUntil(MainQueue& queue, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bailo::test::patient(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (queue.runPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace bailo::test

namespace bailo::test {
// Names parameterised cases after their `name` field.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& p) const {
        return p.param.name;
    }
};
} // namespace bailo::test
