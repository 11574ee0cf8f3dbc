// The recorder on a real dance: 30 seconds of "ESC_1" at tier 360 (a 360x780 screen, so
// the screen is the video size and nothing is scaled), recorded headless by the app, then
// the same pictures encoded by the app's encoder alone with the same settings. With a
// file argument the pictures are also written there as raw RGBA, top row first, for the
// ffmpeg command line to encode: compare_esc1_ffmpeg_cli.sh runs all three pinned to two
// cores. Usage: bench_recording [RAW_FILE]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/app_host.h"
#include "content/content.h"
#include "platform/core/bindings.h"
#include "platform/core/log.h"
#include "platform/media/video_recorder.h"
#include "platform/prefs/prefs.h"
#include "recording/replay_cam.h"

using namespace bailo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 900; // 30 s at 30 fps
// These must agree with the screen string in recordEsc1: TeeRecorder leaves out pictures of
// another size, and encodeAlone reads the raw file in blocks of this size.
constexpr int kWidth = 360;
constexpr int kHeight = 780;

// Passes everything to the app's recorder and keeps a copy of each picture.
class TeeRecorder final : public VideoRecorder {
public:
    // Owns the inner recorder but only borrows the file, which main opens and closes. The file
    // must stay open as long as pictures can arrive.
    TeeRecorder(std::unique_ptr<VideoRecorder> inner, std::FILE* out) : inner_(std::move(inner)), out_(out) {}
    bool start(const std::string& path, const RecorderSettings& s) override { return inner_->start(path, s); }
    bool recording() const noexcept override { return inner_->recording(); }
    void pushVideoFrame(const std::uint8_t* rgba, int w, int h, int stride, bool bottomUp,
                        double t) override {
        // The raw format has no headers, so the file is readable only if each picture has the same
        // size. Anything else, or past the 900th, is not written but still goes to the inner
        // recorder. A full file is 900 * 1,123,200 bytes, about 1 GB.
        if (inner_->recording() && written_ < kFrames && w == kWidth && h == kHeight) {
            const int rowBytes = w * 4;
            // Zero means rows without padding; the row offsets below need the real number.
            if (stride == 0) stride = rowBytes;
            // Rows are written one at a time to drop padding and to put the top row first: for a
            // bottom-up picture, y = 0 takes stored row 779.
            for (int y = 0; y < h; ++y)
                std::fwrite(rgba + static_cast<std::size_t>(bottomUp ? h - 1 - y : y) * stride, 1, rowBytes,
                            out_);
            ++written_;
        }
        inner_->pushVideoFrame(rgba, w, h, stride, bottomUp, t);
    }
    void pushAudio(const float* s, int n) override { inner_->pushAudio(s, n); }
    void finishAsync(Done done) override { inner_->finishAsync(std::move(done)); }
    void cancel() override { inner_->cancel(); }
    [[nodiscard]] int written() const noexcept { return written_; }

private:
    std::unique_ptr<VideoRecorder> inner_;
    std::FILE* out_;
    int written_ = 0;
};

// ok starts false, so every early return in recordEsc1 counts as a failure.
struct InApp {
    bool ok = false;
    double seconds = 0; // wall time from the dance's first frame to the finished file
    int frames = 0;
    std::string file;
};

// Runs the app from its start to a finished ESC_1 video. With a null raw the app's own recorder is
// left in place, which keeps the reported time free of file writing; with a file, the same
// recording goes through a TeeRecorder.
InApp recordEsc1(const std::string& folder, std::FILE* raw) {
    InApp result;
    AppOptions o;
    o.dataDir = folder + "/data";
    o.galleryDir = folder + "/gallery";
    o.screen = "360x780";
    o.now = "2026-06-01T12:00:00";
    AppHost host(o, content::install);
    if (!host.ok() || !host.openScreen() || !host.start(content::kFirstScene)) return result;
    Engine& e = host.engine();
    if (!e.runUntil([&] { return e.scenes().activeSceneName() == "1_Splash"; }, 2000)) return result;
    prefs().setInt("CalidadMaxima", 360);
    prefs().setInt("baile", 1);
    // Not an owner: the factory hands the recorder to the app and leaves its address here. It
    // stays null when nothing is captured, which skips the picture count at the end.
    TeeRecorder* tee = nullptr;
    if (raw)
        e.state<ReplayCam::Backend>().makeRecorder = [&]() -> std::unique_ptr<VideoRecorder> {
            auto r = std::make_unique<TeeRecorder>(VideoRecorder::createFfmpeg(e.mainQueueHandle()), raw);
            tee = r.get();
            return r;
        };
    // The preferences and the recorder factory are set before this, so the scene finds them in
    // place.
    e.scenes().loadScene("ESC_1");
    e.frame();
    auto* rc = dynamic_cast<ReplayCam*>(findComponentByClass("ReplayCam", true));
    auto* player = dynamic_cast<SequencePlayer*>(findComponentByClass("SequencePlayer", true));
    if (!rc || !player || !player->sequence()) return result;
    // The stand-in dance keeps moving past its own length.
    player->sequence()->setDuration(kFrames / 30.0);
    // Taken after start-up and scene loading, so neither is counted. The loop ends on Failed as
    // well as Ready, or a failed recording would keep it running forever.
    const auto t0 = Clock::now();
    while (rc->phase() != ReplayCam::Phase::Ready && rc->phase() != ReplayCam::Phase::Failed) e.frame();
    result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Being Ready is not enough: a video of another size would not be comparable with the
    // encoder-only run.
    result.ok =
        rc->phase() == ReplayCam::Phase::Ready && rc->videoWidth == kWidth && rc->videoHeight == kHeight;
    // Rounded, not cut, so a duration a hair under 30 s still gives 900 frames.
    result.frames = static_cast<int>(std::lround(rc->duration() * 30));
    result.file = rc->ruta;
    if (tee && tee->written() != kFrames) {
        std::fprintf(stderr, "bench_recording: %d pictures captured, %d expected\n", tee->written(), kFrames);
        result.ok = false;
    }
    return result;
}

struct Alone {
    bool ok = false;
    double seconds = 0;
    std::uintmax_t bytes = 0;
};

// The same pictures from the raw file, with a 440 Hz tone as the command line gets.
Alone encodeAlone(const std::string& rawPath, const std::string& out) {
    // The clock covers reading the file and making the tone as well as encoding, and stops only
    // when the finished result has arrived.
    Alone result;
    std::FILE* in = std::fopen(rawPath.c_str(), "rb");
    if (!in) return result;
    auto queue = std::make_shared<MainQueue>();
    auto recorder = VideoRecorder::createFfmpeg(MainQueueHandle(queue));
    RecorderSettings s;
    s.width = kWidth;
    s.height = kHeight;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::vector<float> tone(1600 * 2);
    const auto t0 = Clock::now();
    if (!recorder->start(out, s)) {
        std::fclose(in);
        return result;
    }
    std::int64_t sample = 0;
    // A short read ends the loop early. The recording is still finished properly, but its frame
    // count then differs from kFrames and ok stays false.
    for (int k = 0; k < kFrames && std::fread(picture.data(), 1, picture.size(), in) == picture.size(); ++k) {
        for (int i = 0; i < 1600; ++i, ++sample)
            tone[static_cast<std::size_t>(i) * 2] = tone[static_cast<std::size_t>(i) * 2 + 1] =
                static_cast<float>(
                    std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(sample) / 48000.0));
        recorder->pushVideoFrame(picture.data(), kWidth, kHeight, 0, false, k / 30.0);
        recorder->pushAudio(tone.data(), 1600);
    }
    std::fclose(in);
    std::optional<RecordingResult> done;
    recorder->finishAsync([&](RecordingResult r) { done = std::move(r); });
    // Nothing else serves this queue, so the finished result arrives only through runPending.
    while (!done) {
        queue->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    result.ok = done->ok && done->frames == kFrames;
    std::error_code ec;
    // With an error code, file_size does not throw; on failure it returns the largest uintmax_t
    // value.
    result.bytes = std::filesystem::file_size(out, ec);
    return result;
}

// Real time is 30 frames/s: 900 frames in 6 s print as 150 frames/s and 5.0x.
void report(const char* what, int frames, double seconds, const std::string& extra) {
    std::printf("%s: %d frames in %.2f s = %.0f frames/s (%.1fx real time)%s\n", what, frames, seconds,
                frames / seconds, frames / seconds / 30.0, extra.c_str());
}

} // namespace

// The plain recording is timed first. Only if it worked and a file was named does a second,
// captured one run, whose time is not reported, followed by the encoder alone on its pictures.
// Either step failing gives exit code 1.
int main(int argc, char** argv) {
    log::setStderr(true, true);
    const std::string rawPath = argc > 1 ? argv[1] : "";
    const std::string folder = "/tmp/bailo-bench-recording-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    int code = 0;

    const InApp app = recordEsc1(folder + "/a", nullptr);
    if (!app.ok) {
        std::fprintf(stderr, "bench_recording: the ESC_1 recording failed\n");
        code = 1;
    } else {
        std::error_code ec;
        report("ESC_1 recorded in the app (render, read-back, encode), 360x780", app.frames, app.seconds,
               ", " + std::to_string(std::filesystem::file_size(app.file, ec)) + " bytes");
    }

    if (code == 0 && !rawPath.empty()) {
        std::FILE* raw = std::fopen(rawPath.c_str(), "wb");
        // If the file cannot be opened, the empty InApp has ok false, so the encoding is skipped
        // and the message below covers this case too.
        const InApp captured = raw ? recordEsc1(folder + "/b", raw) : InApp{};
        // Closed before encodeAlone opens the same path, since pictures still in the stream's
        // buffer would be missing from what it reads.
        if (raw) std::fclose(raw);
        const Alone alone = captured.ok ? encodeAlone(rawPath, folder + "/alone.mp4") : Alone{};
        if (!alone.ok) {
            std::fprintf(stderr, "bench_recording: encoding the captured pictures failed\n");
            code = 1;
        } else {
            report("The app's encoder alone on the same pictures, preset superfast", kFrames, alone.seconds,
                   ", " + std::to_string(alone.bytes) + " bytes");
        }
    }
    std::error_code ec;
    // Removes both app folders and the videos. The raw file is at the caller's own path and is not
    // deleted here. Passing an error code keeps a failed clean-up from throwing or changing the
    // exit code.
    std::filesystem::remove_all(folder, ec);
    return code;
}
