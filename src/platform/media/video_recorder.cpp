/*
 * Holds the settings check that the recorder backends share, and a recorder that keeps only
 * counts. normalize() works on a copy and either returns adjusted settings or refuses them, so a
 * backend starts from values already in range. The in-memory recorder follows the same start,
 * push, finish order as a real one: start() resets the timeline and the sample count, pushes
 * advance them, and finishAsync() turns them into a result that it posts to the main queue.
 */
#include "platform/core/log.h"
#include "platform/media/frame_timeline.h"
#include "platform/media/recorder_internal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

namespace bailo {

std::optional<RecorderSettings> recorder::normalize(const RecorderSettings& in) {
    RecorderSettings s = in;
    // Each side is tested before it is rounded, so 8192 passes and 8193 is refused rather than
    // rounded into range. Clearing the lowest bit turns 361 into 360 and leaves 360 alone.
    for (int* side : {&s.width, &s.height}) {
        if (*side < 2 || *side > 8192) {
            log::error("Recorder: video size ", in.width, "x", in.height, " is out of range (2..8192)");
            return std::nullopt;
        }
        *side &= ~1; // YUV 4:2:0 halves both axes
    }
    if (s.width != in.width || s.height != in.height)
        log::warn("Recorder: video size ", in.width, "x", in.height, " rounded down to even: ", s.width, "x",
                  s.height);
    if (s.fps < 1 || s.fps > 240) {
        log::error("Recorder: frame rate ", s.fps, " is out of range (1..240)");
        return std::nullopt;
    }
    if (s.audioChannels < 0 || s.audioChannels > 8) {
        log::error("Recorder: ", s.audioChannels, " audio channels is out of range (0..8)");
        return std::nullopt;
    }
    // Rate and bit rate matter only when there is an audio track; with 0 channels they may hold
    // anything.
    if (s.audioChannels > 0 &&
        (s.audioSampleRate < 8000 || s.audioSampleRate > 96000 || s.audioBitRate <= 0)) {
        log::error("Recorder: audio at ", s.audioSampleRate, " Hz / ", s.audioBitRate,
                   " bit/s is not supported");
        return std::nullopt;
    }
    // Written as !(x > 0) rather than x <= 0 so that a NaN key frame distance is refused too.
    if (s.videoBitRate <= 0 || !(s.keyFrameSeconds > 0) || s.preset.empty()) {
        log::error("Recorder: bad video settings (bit rate ", s.videoBitRate, ", key frame every ",
                   s.keyFrameSeconds, " s, preset '", s.preset, "')");
        return std::nullopt;
    }
    // x264 would print its own complaint to stderr before failing to open.
    static constexpr std::string_view presets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                                   "fast",      "medium",    "slow",     "slower",
                                                   "veryslow",  "placebo"};
    if (std::find(std::begin(presets), std::end(presets), s.preset) == std::end(presets)) {
        log::error("Recorder: unknown x264 preset '", s.preset, "'");
        return std::nullopt;
    }
    s.threads = std::clamp(s.threads, 0, 16);
    // Computed in 64 bits from the rounded size. With 16 MiB, 360x780 needs 1,123,200 bytes a
    // picture and 14 fit, so a queue of 12 stays 12; at 720x1280 only 4 fit and the queue shrinks
    // to 4. A queueBytes of 0 or less switches the byte limit off.
    const std::int64_t frameBytes = std::int64_t{s.width} * s.height * 4;
    if (s.queueBytes > 0 && frameBytes > 0)
        s.queueFrames = static_cast<int>(std::min<std::int64_t>(s.queueFrames, s.queueBytes / frameBytes));
    // Has to come after the byte limit, which can give 0 or 1 for very large pictures; the floor
    // of 2 wins over the memory budget.
    s.queueFrames = std::clamp(s.queueFrames, 2, 64);
    return s;
}

RecordingResult recorder::notRecording() {
    RecordingResult r;
    r.error = "no recording in progress (never started, start failed, or already finished)";
    return r;
}

namespace {

// Test double: it checks its input and counts, but never reads the pixels or samples. It has no
// thread of its own, so its state needs no lock.
class InMemoryRecorder final : public VideoRecorder {
public:
    InMemoryRecorder(MainQueueHandle queue, InMemoryOptions options)
        : queue_(std::move(queue)), options_(options) {}

    bool start(const std::string& path, const RecorderSettings& settings) override {
        if (recording_) {
            log::error("Recorder: start(", path, ") while already recording");
            return false;
        }
        auto s = recorder::normalize(settings);
        if (!s) return false;
        // Comes after normalize(), so unusable settings are refused in the same way with or
        // without failStart. Nothing is stored before this point, and a refused start leaves the
        // recorder idle.
        if (options_.failStart || path.empty()) {
            log::error("Recorder (in memory): cannot start ", path.empty() ? "<empty path>" : path);
            return false;
        }
        settings_ = *s;
        path_ = path;
        timeline_.reset(s->fps);
        samples_ = 0;
        recording_ = true;
        return true;
    }

    bool recording() const noexcept override { return recording_; }

    void pushVideoFrame(const std::uint8_t* rgba, int width, int height, int strideBytes, bool,
                        double t) override {
        if (!recording_) return;
        if (!rgba || width <= 0 || height <= 0 || (strideBytes != 0 && strideBytes < width * 4)) {
            log::error("Recorder (in memory): bad frame ", width, "x", height, " stride ", strideBytes);
            return;
        }
        if (!FrameTimeline::validTime(t)) {
            log::error("Recorder (in memory): bad media time ", t);
            return;
        }
        (void)timeline_.place(t);
    }

    void pushAudio(const float* interleaved, int frameCount) override {
        if (!recording_ || settings_.audioChannels == 0 || frameCount <= 0) return;
        if (!interleaved) {
            log::error("Recorder (in memory): null audio buffer");
            return;
        }
        samples_ += frameCount;
    }

    void finishAsync(Done done) override {
        // A finish without a recording still goes through the queue below, so the callback has one
        // route for success and failure.
        RecordingResult r = recording_ ? RecordingResult{} : recorder::notRecording();
        if (recording_) {
            r.frames = timeline_.frames();
            r.filledFrames = timeline_.filled();
            r.droppedFrames = timeline_.dropped();
            r.audioSamples = samples_;
            r.width = settings_.width;
            r.height = settings_.height;
            // For example, 300 frames at 30 fps are 10 s and 484,800 samples at 48,000 Hz are 10.1
            // s, which gives 10.1. Without audio the second term is 0, which also avoids using an
            // unchecked sample rate.
            r.durationSeconds = std::max(
                static_cast<double>(r.frames) / settings_.fps,
                settings_.audioChannels ? static_cast<double>(samples_) / settings_.audioSampleRate : 0.0);
            if (options_.failFinish)
                r.error = "simulated failure";
            else if (r.frames == 0)
                r.error = "no video frames were recorded";
            r.ok = r.error.empty();
            if (r.ok) r.path = path_;
        }
        recording_ = false;
        // The recording has ended even when the caller passed no callback.
        if (!done) return;
        if (!queue_.post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); }))
            log::warn("Recorder (in memory): main queue is gone; finish result dropped");
    }

    void cancel() override { recording_ = false; }

private:
    MainQueueHandle queue_;
    InMemoryOptions options_;
    RecorderSettings settings_;
    std::string path_;
    FrameTimeline timeline_;
    std::int64_t samples_ = 0;
    bool recording_ = false;
};

} // namespace

std::unique_ptr<VideoRecorder> VideoRecorder::createInMemory(MainQueueHandle queue, InMemoryOptions options) {
    return std::make_unique<InMemoryRecorder>(std::move(queue), options);
}

} // namespace bailo
