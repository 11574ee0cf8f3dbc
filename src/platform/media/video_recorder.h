// Records pictures and sound into an MP4 file (H.264 + AAC, index at the front).
//
// Threads: every member function is called from one owner thread (normally the main
// thread). Encoding and file writing run on a worker; the only thing that comes back is
// the finishAsync() callback, run on the main thread through the MainQueue.
#pragma once

#include "platform/core/main_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bailo {

struct RecorderSettings {
    int width = 360;                       // pixels; odd sizes are rounded down to even
    int height = 780;                      // pixels; odd sizes are rounded down to even
    int fps = 30;                          // output frame rate, constant
    int audioSampleRate = 48000;           // Hz, rate of the samples given to pushAudio()
    int audioChannels = 2;                 // interleaved in pushAudio(); 0 = no audio track
    std::int64_t videoBitRate = 5'909'760; // bit/s, x264 average bit rate
    std::int64_t audioBitRate = 128'000;   // bit/s
    double keyFrameSeconds = 3.0;          // longest distance between key frames
    // x264 preset, ultrafast .. veryslow. superfast keeps ~7x real time at 360x780 on two
    // cores (veryfast: 4.3-5.5x, too close to 4x once rendering shares the cores); at
    // this bit rate the quality difference does not show. The dance recorder picks by size.
    std::string preset = "superfast";
    int threads = 2;      // encoder threads; 0 = one per core
    int queueFrames = 12; // pictures waiting for the encoder before pushes wait...
    // ...but no more than fit in this many bytes at the video's size (at least 2): a queue only
    // fills when the encoder is the slower side, and then its length buys nothing but memory.
    std::int64_t queueBytes = 16 << 20;
    std::string comment; // the file's "comment" tag (which run made it); none when empty
};

struct RecordingResult {
    bool ok = false;
    std::string path;               // the finished file; empty unless ok
    std::string error;              // why not ok
    std::int64_t frames = 0;        // video frames written, gap fills included
    std::int64_t filledFrames = 0;  // frames repeated to cover media-time gaps
    std::int64_t droppedFrames = 0; // pictures dropped because their slot was already written
    std::int64_t audioSamples = 0;  // per channel
    double durationSeconds = 0;     // the longer of video and audio
    int width = 0;                  // of the video, after rounding to even
    int height = 0;
    int queueWaits = 0; // pushes that had to wait for the encoder
};

class VideoRecorder {
public:
    using Done = std::function<void(RecordingResult)>;

    // The FFmpeg backend (libx264, native AAC, mp4 muxer).
    [[nodiscard]] static std::unique_ptr<VideoRecorder> createFfmpeg(MainQueueHandle queue);
    // Writes nothing: counts frames and samples and checks sizes, for logic tests. Its
    // finish completes through the queue like the real one. failStart / failFinish make
    // start() or the finish fail, to drive error paths.
    struct InMemoryOptions {
        bool failStart = false;
        bool failFinish = false;
    };
    [[nodiscard]] static std::unique_ptr<VideoRecorder> createInMemory(MainQueueHandle queue,
                                                                       InMemoryOptions options);
    [[nodiscard]] static std::unique_ptr<VideoRecorder> createInMemory(MainQueueHandle queue) {
        return createInMemory(std::move(queue), InMemoryOptions{});
    }

    VideoRecorder() = default;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;
    // Cancels a recording in progress. If a finish is under way it waits for the worker
    // (the trailer is short) so that the result is still delivered.
    virtual ~VideoRecorder() = default;

    // Opens encoders and `path`.part. False (and a log line, no file) on failure, or while
    // a previous recording is still finishing (once its callback has run, it is not). After
    // cancel() it waits briefly for the old worker instead.
    [[nodiscard]] virtual bool start(const std::string& path, const RecorderSettings& settings) = 0;
    [[nodiscard]] virtual bool recording() const noexcept = 0;

    // `rgba` has `height` rows of `strideBytes` bytes (0 = width * 4), top row first unless
    // bottomUp (OpenGL read-back). A size other than the video's is scaled to it. The
    // picture is placed by media time (see FrameTimeline) and copied: the caller keeps its
    // buffer. Waits only when the queue (`queueFrames`, `queueBytes`) is full.
    virtual void pushVideoFrame(const std::uint8_t* rgba, int width, int height, int strideBytes,
                                bool bottomUp, double mediaTimeSeconds) = 0;
    // `frameCount` frames of `audioChannels` interleaved floats in [-1, 1] at the output rate.
    // Audio time is its sample count from the start.
    virtual void pushAudio(const float* interleaved, int frameCount) = 0;

    // Flushes, writes the index and renames `path`.part to `path`. `done` runs on the main
    // thread. Without a recording (never started, failed start) it completes with ok=false.
    virtual void finishAsync(Done done) = 0;
    // Drops the recording and its file. Returns at once; a pending finish reports "cancelled".
    virtual void cancel() = 0;
};

} // namespace bailo
