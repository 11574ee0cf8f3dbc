/*
 * Measures the recording of a dance, and can dump its raw pictures and sound or leave out the
 * encoding. installMakeBench sets a recorder factory whose BenchRecorder counts what it is given
 * and passes it on to the ffmpeg recorder, if there is one; with timings on, FrameSplit times the
 * frame loop beside it. Both write into one shared MakeBenchReport, which the wait-recorded
 * command watches and printBenchReport prints. benchScript can put that command into a script, so
 * addBenchCommands has to register it for the same runner. useVideoSizedScreen changes the
 * options, so it has to run before they are used.
 */
#include "app/make_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <sys/resource.h>

#include "app/app_host.h"
#include "app/script_runner.h"
#include "base/quality.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/media/video_recorder.h"
#include "platform/render/scene_renderer.h"
#include "recording/recording_rules.h"
#include "recording/replay_cam.h"

namespace bailo {

namespace {

using Clock = std::chrono::steady_clock;

// User and system time of every thread of the process so far: the recording's CPU is the
// difference across it, whatever the encoder's and the rasteriser's threads did.
double processCpuSeconds() noexcept {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    const auto sec = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// Stands between the caller and the real recorder, inner_. A null inner_ means render only:
// recording_ then holds the state that inner_ would otherwise answer for, and finishAsync makes up
// the result itself.
class BenchRecorder final : public VideoRecorder {
public:
    BenchRecorder(std::unique_ptr<VideoRecorder> inner, MainQueueHandle queue, std::string dumpDir,
                  std::shared_ptr<MakeBenchReport> report)
        : inner_(std::move(inner)), queue_(std::move(queue)), dumpDir_(std::move(dumpDir)),
          report_(std::move(report)) {}
    ~BenchRecorder() override { closeDump(); }

    bool start(const std::string& path, const RecorderSettings& s) override {
        // Both clocks are read before the inner recorder starts, so that its start-up counts in
        // the recording's time.
        t0_ = Clock::now();
        cpu0_ = processCpuSeconds();
        const bool ok = inner_ ? inner_->start(path, s) : true;
        recording_ = ok;
        channels_ = s.audioChannels;
        fps_ = s.fps;
        rate_ = s.audioSampleRate;
        // The frame split has been counting since the dance began: keep it.
        MakeBenchReport fresh;
        // Fields not copied here go back to their defaults, so the pictures, samples and error of
        // an earlier recording do not carry over. The report is then assigned in place, because
        // others hold the same object.
        fresh.recordedFrames = report_->recordedFrames;
        fresh.logicMs = report_->logicMs;
        fresh.drawMs = report_->drawMs;
        fresh.endOfFrameMs = report_->endOfFrameMs;
        fresh.betweenMs = report_->betweenMs;
        fresh.longestFrameMs = report_->longestFrameMs;
        *report_ = fresh;
        report_->started = ok;
        report_->fps = s.fps;
        // Has to follow the reset of the report: openDump may put an error in it, which the reset
        // would wipe out.
        if (ok && !dumpDir_.empty()) openDump();
        return ok;
    }
    bool recording() const noexcept override { return inner_ ? inner_->recording() : recording_; }

    void pushVideoFrame(const std::uint8_t* rgba, int w, int h, int stride, bool bottomUp,
                        double t) override {
        if (recording() && rgba && w > 0 && h > 0) {
            if (video_) {
                const int rowBytes = w * 4;
                // A stride of 0 means rows without padding: 540 pixels make 2160 bytes. The file
                // gets rows from top to bottom without padding, so a bottom-up picture of 4 rows
                // is read in the order 3, 2, 1, 0.
                const int step = stride ? stride : rowBytes;
                // The raw file has no mark between pictures, and raw.txt gives one size for all of
                // them, so a picture of another size ends the dump. The first picture has nothing
                // to be compared with.
                if (report_->frames > 0 && (w != report_->width || h != report_->height)) {
                    fail("the picture size changed during the recording");
                } else {
                    // fail() sets video_ to null, which also ends this loop.
                    for (int y = 0; y < h && video_; ++y)
                        if (std::fwrite(rgba + static_cast<std::size_t>(bottomUp ? h - 1 - y : y) * step, 1,
                                        static_cast<std::size_t>(rowBytes),
                                        video_) != static_cast<std::size_t>(rowBytes))
                            fail("writing the raw pictures failed");
                }
            }
            report_->width = w;
            report_->height = h;
            ++report_->frames;
        }
        if (inner_) inner_->pushVideoFrame(rgba, w, h, stride, bottomUp, t);
    }

    void pushAudio(const float* interleaved, int n) override {
        if (recording() && interleaved && n > 0) {
            // n counts samples per channel: 1024 of them in stereo are 2048 floats.
            const auto count = static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_);
            if (audio_ && std::fwrite(interleaved, sizeof(float), count, audio_) != count)
                fail("writing the raw sound failed");
            report_->samples += n;
        }
        if (inner_) inner_->pushAudio(interleaved, n);
    }

    void finishAsync(Done done) override {
        closeDump();
        if (inner_) {
            // The callback holds the report and the start times by value and not this recorder, so
            // it can still run when the recorder is gone. The report is complete before done is
            // called.
            inner_->finishAsync(
                [report = report_, t0 = t0_, cpu0 = cpu0_, done = std::move(done)](RecordingResult r) {
                    report->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                    report->cpuSeconds = processCpuSeconds() - cpu0;
                    report->finished = true;
                    if (done) done(std::move(r));
                });
            return;
        }
        // Finishing without a start leaves finished false, but done is still told. It goes through
        // the main queue instead of being called from in here, so finished can be true some time
        // before done runs.
        const bool was = recording_;
        recording_ = false;
        report_->seconds = std::chrono::duration<double>(Clock::now() - t0_).count();
        report_->cpuSeconds = processCpuSeconds() - cpu0_;
        report_->finished = was;
        if (was)
            log::info(kRenderOnlyDone, ": ", report_->frames, " pictures, ", report_->samples, " samples");
        RecordingResult r;
        r.error = "render only: nothing was encoded";
        if (done &&
            !queue_.post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); }))
            log::warn("Recorder (render only): main queue is gone; finish result dropped");
    }

    void cancel() override {
        closeDump();
        recording_ = false;
        if (inner_) inner_->cancel();
    }

private:
    void openDump() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(dumpDir_, ec);
        video_ = std::fopen((fs::path(dumpDir_) / "video.rgba").c_str(), "wb");
        audio_ = std::fopen((fs::path(dumpDir_) / "audio.f32").c_str(), "wb");
        if (!video_ || !audio_) fail("cannot create the raw files in " + dumpDir_);
    }

    // Does nothing on a second call, or after fail() has closed the files; in that case no raw.txt
    // is written either.
    void closeDump() {
        if (!video_ && !audio_) return;
        // The members are emptied before the files are closed, because fail() closes whatever they
        // still hold and would close a file twice. A failed fclose matters: the last buffered
        // bytes are written there.
        std::FILE* video = std::exchange(video_, nullptr);
        std::FILE* audio = std::exchange(audio_, nullptr);
        if (video && std::fclose(video) != 0) fail("writing the raw pictures failed");
        if (audio && std::fclose(audio) != 0) fail("writing the raw sound failed");
        namespace fs = std::filesystem;
        // What the ffmpeg command line needs to read the two raw files.
        if (std::FILE* f = std::fopen((fs::path(dumpDir_) / "raw.txt").c_str(), "w")) {
            std::fprintf(f, "width=%d\nheight=%d\nfps=%d\nrate=%d\nchannels=%d\nframes=%lld\nsamples=%lld\n",
                         report_->width, report_->height, fps_, rate_, channels_, report_->frames,
                         report_->samples);
            std::fclose(f);
        }
    }

    // Gives up the dump, not the recording: counting and encoding go on. Only the first reason is
    // logged and kept.
    void fail(const std::string& why) {
        if (report_->error.empty()) log::error("Recorder dump: ", why);
        if (report_->error.empty()) report_->error = why;
        if (video_) std::fclose(video_);
        if (audio_) std::fclose(audio_);
        video_ = audio_ = nullptr;
    }

    std::unique_ptr<VideoRecorder> inner_;
    MainQueueHandle queue_;
    std::string dumpDir_;
    std::shared_ptr<MakeBenchReport> report_;
    std::FILE* video_ = nullptr;
    std::FILE* audio_ = nullptr;
    Clock::time_point t0_{};
    double cpu0_ = 0; // processCpuSeconds() at the start
    bool recording_ = false;
    int channels_ = 2;
    int fps_ = 30;
    int rate_ = 48000;
};

// Splits each frame of the recording by the frame loop's steps. Its beginFrame runs after
// the systems made before it, its render after the render system's, and its endFrame after
// the end-of-frame routines (where the camera input collects its read-backs).
class FrameSplit final : public EngineSystem {
public:
    explicit FrameSplit(std::shared_ptr<MakeBenchReport> report) : report_(std::move(report)) {}

    // Completes the frame before, if endFrame counted it. With a begin at 0 ms, rendered at 9, end
    // at 14, the next begin at 16 and 4 ms of drawing, the shares are logic 5, drawing 4, end of
    // frame 5 and between 2, together the whole 16.
    void beginFrame() override {
        const Clock::time_point now = Clock::now();
        if (counted_) {
            const double between = ms(end_, now);
            const double whole = ms(begin_, now);
            report_->betweenMs += between;
            report_->longestFrameMs = std::max(report_->longestFrameMs, whole);
        }
        begin_ = now;
        counted_ = false;
    }
    void render() override { rendered_ = Clock::now(); }
    void endFrame() override {
        end_ = Clock::now();
        ReplayCam* rc = cam_.get();
        // Looked for again only now and then: the road's scenes have none.
        if (!rc && ++sinceSearch_ >= 10) {
            sinceSearch_ = 0;
            rc = dynamic_cast<ReplayCam*>(findComponentByClass("ReplayCam"));
            cam_ = rc;
        }
        if (!rc || rc->phase() != ReplayCam::Phase::Recording) return;
        const double draw = renderSystem().lastRenderMs();
        report_->logicMs += std::max(0.0, ms(begin_, rendered_) - draw);
        report_->drawMs += draw;
        report_->endOfFrameMs += ms(rendered_, end_);
        ++report_->recordedFrames;
        counted_ = true;
    }

private:
    static double ms(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }
    std::shared_ptr<MakeBenchReport> report_;
    Ref<ReplayCam> cam_;
    Clock::time_point begin_{}, rendered_{}, end_{};
    bool counted_ = false;
    // Starts at 9 so that the first endFrame searches at once; after a search that finds nothing,
    // the next is ten frames later.
    int sinceSearch_ = 9;
};

} // namespace

// Gives the headless screen the size the video will have, unless --screen, a window or --safe-top
// has been chosen. It works on a probed copy of the device facts, and a size under 16 either way
// leaves the option empty.
void useVideoSizedScreen(AppOptions& options) {
    if (!options.screen.empty() || options.window || options.safeTop != 0) return;
    DeviceInfo d = probeDevice();
    std::string error;
    // A bad --device is reported by the app itself.
    if (!options.deviceFacts.empty() && !applyDeviceFacts(options.deviceFacts, d, error)) return;
    const PixelSize v = videoFrameSize(d.screenWidth, d.screenHeight, false, qualityTier(d));
    if (v.width >= 16 && v.height >= 16)
        options.screen = std::to_string(v.width) + "x" + std::to_string(v.height);
}

// Without encoding there is no video to wait for, so everything from the first "wait-video " to
// the end of the script gives way to a wait for the recording's end. The script has to end in a
// newline there, or the new command would join its last line.
std::string benchScript(const MakeBenchOptions& o, std::string script) {
    if (!o.noEncode) return script;
    const auto at = script.find("wait-video ");
    if (at != std::string::npos) script.erase(at);
    return script + "wait-recorded 120\n";
}

void printBenchReport(const MakeBenchReport& r) {
    // The length of the dance as video: 900 pictures at 30 a second are 30 s, and recorded in 12 s
    // they give 2.50x.
    const double media = static_cast<double>(r.frames) / (r.fps > 0 ? r.fps : 30);
    std::fprintf(stderr,
                 "bailoteo make: recording %s: %lld pictures of %dx%d, %lld samples, %.2f s wall, %.2fx real "
                 "time, %.2f s CPU%s%s\n",
                 r.finished ? "finished" : "did not finish", r.frames, r.width, r.height, r.samples,
                 r.seconds, r.seconds > 0 ? media / r.seconds : 0.0, r.cpuSeconds,
                 r.error.empty() ? "" : "; dump failed: ", r.error.c_str());
    // Only FrameSplit counts these frames, so without timings the report ends here.
    if (r.recordedFrames <= 0) return;
    const double n = static_cast<double>(r.recordedFrames);
    const double total = r.logicMs + r.drawMs + r.endOfFrameMs + r.betweenMs;
    std::fprintf(
        stderr,
        "bailoteo make: %lld frames while recording, %.2f ms each: logic %.2f, drawing %.2f, read-back "
        "and hand-over %.2f, between frames %.2f; longest %.1f ms\n",
        r.recordedFrames, total / n, r.logicMs / n, r.drawMs / n, r.endOfFrameMs / n, r.betweenMs / n,
        r.longestFrameMs);
}

void addBenchCommands(ScriptRunner& runner, std::shared_ptr<MakeBenchReport> report) {
    runner.addCommand("wait-recorded",
                      {1, 1, "SECONDS", [report](ScriptRunner& r, const ScriptLine& l) -> std::string {
                           // Frames keep running during the wait, so that the dance can reach its
                           // end; an empty string means success.
                           if (!r.runFramesUntil([&] { return report->finished; }, std::stod(l.args[0])))
                               return "the dance's recording did not end in time";
                           return {};
                       }});
}

std::shared_ptr<MakeBenchReport> installMakeBench(Engine& engine, const MakeBenchOptions& o) {
    auto report = std::make_shared<MakeBenchReport>();
    // Each call makes a new recorder on the same report. The factory refers to the engine, so it
    // must not be called once the engine is gone.
    engine.state<ReplayCam::Backend>().makeRecorder = [&engine, o,
                                                       report]() -> std::unique_ptr<VideoRecorder> {
        std::unique_ptr<VideoRecorder> inner;
        if (!o.noEncode) inner = VideoRecorder::createFfmpeg(engine.mainQueueHandle());
        return std::make_unique<BenchRecorder>(std::move(inner), engine.mainQueueHandle(), o.dumpRaw, report);
    };
    if (o.timings) engine.addSystem(std::make_shared<FrameSplit>(report));
    return report;
}

} // namespace bailo
