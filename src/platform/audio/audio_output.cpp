/*
 * Carries the mix from the main thread to a sound device, or just counts it when there is none.
 * With SDL, push() writes into a ring and SDL's audio thread empties it through callback(), so the
 * two sides meet in the ring's mutex and a few atomics. The callback counts missing frames without
 * logging them, and the next push() reports them. openAudioOutput picks the implementation and
 * falls back to the null one if the device does not open.
 */
#include "platform/audio/audio_output.h"

#include "platform/audio/audio_ring.h"
#include "platform/core/log.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace bailo {
namespace {

constexpr int kRate = 48000;

// Frames count as played the moment they are pushed, so the queued, underrun and dropped figures
// stay at 0. The sample pointer is not read.
class NullOutput final : public AudioOutput {
public:
    [[nodiscard]] std::string_view name() const noexcept override { return "null"; }
    void push(const float*, int frames) override {
        if (frames <= 0) return;
        stats_.framesPushed += frames;
        stats_.framesPlayed += frames;
    }
    [[nodiscard]] AudioOutputStats stats() const override { return stats_; }

private:
    AudioOutputStats stats_;
};

// Logs a counter at most every few seconds so a stalled loop cannot flood the log.
class RateLimitedReport {
public:
    // Frames held back by the time limit stay in pending_ and go out as one sum: if 100 were just
    // reported, 200 and 300 arriving within the next five seconds are later logged as 500. Calling
    // this with 0 is useful, because it lets a held sum out once the time has passed.
    template <typename Fn>
    void add(std::int64_t frames, Fn&& report) {
        pending_ += frames;
        const auto now = std::chrono::steady_clock::now();
        if (pending_ > 0 && now - last_ >= std::chrono::seconds(5)) {
            report(pending_);
            pending_ = 0;
            last_ = now;
        }
    }

private:
    std::int64_t pending_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

class SdlOutput final : public AudioOutput {
public:
    // The ring's size is the latency bound in frames: 80 ms gives 3840. Anything under 10 ms is
    // raised to 10, which is 480 frames.
    SdlOutput(const AudioOutputOptions& options) : ring_(std::max(options.latencyMs, 10) * kRate / 1000) {}

    ~SdlOutput() override {
        // Closing first guarantees the callback is no longer running when the ring goes.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        // Undone whenever the subsystem came up, even if no device opened afterwards. In that case
        // the closing statistics are skipped, as nothing was played.
        if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (device_ == 0) return;
        const AudioOutputStats s = stats();
        log::info("audio output ", name_, " closed: ", s.framesPlayed, " frames played, ", s.underrunFrames,
                  " underrun, ", s.droppedFrames, " dropped");
    }

    // Main thread.
    [[nodiscard]] bool open(const AudioOutputOptions& options) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log::error("audio: SDL audio subsystem failed to start: ", SDL_GetError());
            return false;
        }
        // Set before the device is tried, so that the destructor shuts the subsystem down if
        // opening fails below.
        subsystemUp_ = true;
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        // Rounds the requested buffer up to a power of two between 256 and 8192: 1024 stays as it
        // is, 1500 becomes 2048. The upper limit also keeps the value within want.samples, which
        // is 16 bits wide.
        int samples = 256;
        while (samples < std::clamp(options.deviceBufferFrames, 256, 8192)) samples *= 2;
        want.samples = static_cast<Uint16>(samples);
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts for us, so the ring is always 48 kHz stereo float.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            log::error("audio: cannot open an SDL audio device: ", SDL_GetError());
            return false;
        }
        const char* driver = SDL_GetCurrentAudioDriver();
        name_ = std::string("sdl:") + (driver ? driver : "?");
        log::info("audio output ", name_, " opened: 48000 Hz stereo, device buffer ", have.samples,
                  " frames, queue ", ring_.capacity(), " frames");
        // SDL opens devices paused; the callback starts running for playback from here on, with
        // silence until enough is queued.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    [[nodiscard]] std::string_view name() const noexcept override { return name_; }

    void push(const float* interleaved, int frames) override {
        if (frames <= 0 || interleaved == nullptr) return;
        const int dropped = ring_.write(interleaved, frames);
        // Counts every frame offered, including any the ring had to drop, so framesPushed can
        // exceed what is ever played.
        pushed_.fetch_add(frames, std::memory_order_relaxed);
        // Tells the callback that the mix has begun. Silence played before the first push is
        // therefore not counted as an underrun.
        started_.store(true, std::memory_order_release);
        if (dropped > 0) dropped_.fetch_add(dropped, std::memory_order_relaxed);
        overrunReport_.add(dropped, [&](std::int64_t n) {
            log::warn("audio output ", name_, ": queue full, dropped ", n,
                      " oldest frames (main loop ahead of device)");
        });
        // underrun_ is a running total, so only its growth since the last push is added: a total
        // of 1000 with 400 already seen adds 600. Both reports are called even with 0, to flush
        // sums held back earlier.
        const std::int64_t under = underrun_.load(std::memory_order_relaxed);
        underrunReport_.add(under - underrunSeen_, [&](std::int64_t n) {
            log::info("audio output ", name_, ": ", n, " frames of silence played while waiting for the mix");
        });
        underrunSeen_ = under;
    }

    [[nodiscard]] AudioOutputStats stats() const override {
        // The counters are loaded one by one while both threads may be moving them, so the figures
        // need not add up exactly. queued() takes the ring's lock for a moment.
        AudioOutputStats s;
        s.framesPushed = pushed_.load(std::memory_order_relaxed);
        s.framesPlayed = played_.load(std::memory_order_relaxed);
        s.underrunFrames = underrun_.load(std::memory_order_relaxed);
        s.droppedFrames = dropped_.load(std::memory_order_relaxed);
        s.queuedFrames = ring_.queued();
        return s;
    }

private:
    // SDL's audio thread.
    static void callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlOutput*>(user);
        // A stereo float frame is 8 bytes, so a request for 8192 bytes is 1024 frames.
        const int frames = bytes / static_cast<int>(sizeof(float) * 2);
        auto* out = reinterpret_cast<float*>(stream);
        // The main loop delivers a frame's worth at a time and the device takes its own
        // block size, so playing from an almost empty queue would starve on every other
        // callback. Waiting for half the queue first gives both sides room to jitter.
        if (!self->primed_) {
            // With the default 3840-frame ring, playback waits for 1920 frames. The buffer must be
            // filled with zeros here because the ring is not read on this path.
            if (self->ring_.queued() < self->ring_.capacity() / 2) {
                std::memset(out, 0, static_cast<std::size_t>(bytes));
                if (self->started_.load(std::memory_order_acquire)) {
                    self->underrun_.fetch_add(frames, std::memory_order_relaxed);
                }
                return;
            }
            self->primed_ = true;
        }
        const int got = self->ring_.read(out, frames);
        self->played_.fetch_add(got, std::memory_order_relaxed);
        // The ring has already zeroed the rest of the block. If 800 of 1024 frames were there, 224
        // count as underrun, and clearing primed_ makes the next callback wait for half a queue
        // again.
        if (got < frames) {
            self->underrun_.fetch_add(frames - got, std::memory_order_relaxed);
            self->primed_ = false;
        }
    }

    AudioRing ring_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystemUp_ = false;
    std::string name_ = "sdl";
    // Atomic because stats() may read them from another thread. Relaxed order is enough for plain
    // totals; the samples themselves are protected by the ring's mutex.
    std::atomic<std::int64_t> pushed_{0};
    std::atomic<std::int64_t> played_{0};
    std::atomic<std::int64_t> underrun_{0};
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<bool> started_{false};
    bool primed_ = false; // SDL's audio thread only
    std::int64_t underrunSeen_ = 0;
    RateLimitedReport overrunReport_;
    RateLimitedReport underrunReport_;
};

} // namespace

std::unique_ptr<AudioOutput> openAudioOutput(const AudioOutputOptions& options) {
    if (options.backend == AudioBackend::Sdl) {
        // A failed SdlOutput is destroyed at the end of this block, which releases the subsystem
        // before the null output is made.
        auto sdl = std::make_unique<SdlOutput>(options);
        if (sdl->open(options)) return sdl;
        log::error("audio: no sound device; continuing silent (the mix still reaches its taps)");
    }
    return std::make_unique<NullOutput>();
}

} // namespace bailo
