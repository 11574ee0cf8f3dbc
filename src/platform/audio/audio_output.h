// Where the mix goes after the taps: nowhere (headless) or a sound device.
// The mixer pushes one block per frame from the main thread; a device backend plays it
// from its own thread, so push() never waits for the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace bailo {

struct AudioOutputStats {
    std::int64_t framesPushed = 0;   // accepted from the main thread
    std::int64_t framesPlayed = 0;   // handed to the device
    std::int64_t underrunFrames = 0; // device asked, nothing queued: played as silence
    std::int64_t droppedFrames = 0;  // queue full: oldest frames thrown away to keep latency bounded
    std::int64_t queuedFrames = 0;   // waiting to be played right now
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    [[nodiscard]] virtual std::string_view name() const noexcept = 0;
    // Main thread. Interleaved stereo at 48 kHz. Never blocks on the device.
    virtual void push(const float* interleaved, int frames) = 0;
    // Any thread.
    [[nodiscard]] virtual AudioOutputStats stats() const = 0;
};

enum class AudioBackend { Null, Sdl };

struct AudioOutputOptions {
    AudioBackend backend = AudioBackend::Null;
    // Most audio that may wait between the main thread and the device; beyond it the
    // oldest frames are dropped. The device's own buffer adds deviceBufferFrames on top.
    // Playback starts (and restarts after an underrun) once half of it is queued.
    int latencyMs = 80;
    int deviceBufferFrames = 1024;
};

// Main thread (SDL wants its audio subsystem opened there). A device that cannot be
// opened is logged and replaced by the null output, so the caller always gets one.
[[nodiscard]] std::unique_ptr<AudioOutput> openAudioOutput(const AudioOutputOptions& options);

} // namespace bailo
