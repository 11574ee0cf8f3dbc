// Recorder throughput (30 s of 360x780 video + stereo audio) and still-image codec costs.
// Compare the recorder figure with bench/media/compare_ffmpeg_cli.sh; run both pinned to
// two cores: taskset -c 0,1 bench_media
#include "platform/media/image_codec.h"
#include "platform/media/image_resample.h"
#include "platform/media/video_recorder.h"
#include "synthetic_frames.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

namespace bailo {
namespace {

// BM_Record30s takes its benchmark argument as an index here, and DenseRange(0, 2) covers exactly
// these three entries, so a longer list needs a wider range.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast"};

// Each iteration is one whole recording: start, 900 pictures with their sound, finish, then the
// wait for the result. Making the tone is inside the timed part too. 900 pushes of 1600 samples
// are 1,440,000 samples, 30 s at 48 kHz, so sound and picture end together.
void BM_Record30s(benchmark::State& state) {
    RecorderSettings s;
    s.preset = kPresets[state.range(0)];
    s.threads = 2;
    const int frames = 900;
    const auto cycle = bench::syntheticCycle(s.width, s.height, 30);
    // One video frame's worth of interleaved stereo: 48000 / 30 = 1600 samples per channel, times
    // two channels.
    std::vector<float> audio(1600 * 2);
    auto queue = std::make_shared<MainQueue>();
    // The process id keeps two runs at the same time from writing to one file.
    const std::string path = "/tmp/bailo-bench-" + std::to_string(::getpid()) + ".mp4";
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto recorder = VideoRecorder::createFfmpeg(MainQueueHandle(queue));
        if (!recorder->start(path, s)) {
            state.SkipWithError("start failed");
            return;
        }
        // Counts on across frames so the tone has no clicks: 1600 samples hold 14.67 periods of
        // 440 Hz, so starting again at zero for each frame would break the wave.
        std::int64_t sample = 0;
        for (int k = 0; k < frames; ++k) {
            for (int i = 0; i < 1600; ++i, ++sample) {
                const float v =
                    0.3f * static_cast<float>(std::sin(2 * 3.14159265358979 * 440.0 * sample / 48000.0));
                audio[static_cast<std::size_t>(i) * 2] = audio[static_cast<std::size_t>(i) * 2 + 1] = v;
            }
            recorder->pushVideoFrame(cycle[static_cast<std::size_t>(k % 30)].data(), s.width, s.height, 0,
                                     false, k / 30.0);
            recorder->pushAudio(audio.data(), 1600);
        }
        // The callback fills this local by reference, so the function must not leave before it has
        // run. No engine runs here to serve the queue, which is why the loop below calls
        // runPending itself. The wait is timed, so frames still being encoded when the last push
        // returns are counted.
        std::optional<RecordingResult> result;
        recorder->finishAsync([&](RecordingResult r) { result = std::move(r); });
        while (!result) {
            queue->runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!result->ok) {
            state.SkipWithError(result->error.c_str());
            return;
        }
        // Only the size is wanted, taken as the offset of the file's end. The value reported is
        // that of the last iteration whose file could be opened.
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f) {
            std::fseek(f, 0, SEEK_END);
            bytes = std::ftell(f);
            std::fclose(f);
        }
        std::remove(path.c_str());
    }
    const double n = static_cast<double>(state.iterations());
    // A rate counter is divided by the elapsed time. If two iterations took 10 s together, this
    // would be 1800 / 10 = 180 fps, and the next counter 60 / 10 = 6 times real time.
    state.counters["fps"] = benchmark::Counter(frames * n, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(frames * n / 30.0, benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetLabel(kPresets[state.range(0)]);
}
// Real time is used because the encoder has threads of its own, whose work the main thread's CPU
// time would leave out.
BENCHMARK(BM_Record30s)->DenseRange(0, 2)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the main thread pays per frame when frames come at the real rate (3 s at 30 fps,
// bottom-up as from OpenGL): the copy into the pool and the queueing, no waiting.
void BM_PushAtRealTime(benchmark::State& state) {
    RecorderSettings s;
    s.threads = 2;
    const auto cycle = bench::syntheticCycle(s.width, s.height, 30);
    std::vector<float> audio(1600 * 2, 0.0f);
    auto queue = std::make_shared<MainQueue>();
    const std::string path = "/tmp/bailo-bench-rt-" + std::to_string(::getpid()) + ".mp4";
    double total = 0, worst = 0;
    int pushes = 0;
    for (auto _ : state) {
        auto recorder = VideoRecorder::createFfmpeg(MainQueueHandle(queue));
        if (!recorder->start(path, s)) {
            state.SkipWithError("start failed");
            return;
        }
        // Deadlines are absolute: each is the one before plus 33,333 us, so a late wake-up
        // shortens the next sleep instead of delaying every later frame. The 90 frames span just
        // under 3 s.
        auto next = std::chrono::steady_clock::now();
        for (int k = 0; k < 90; ++k) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(33333);
            // Read after the sleep, so dt holds only the two pushes and none of the pacing.
            const auto t0 = std::chrono::steady_clock::now();
            recorder->pushVideoFrame(cycle[static_cast<std::size_t>(k % 30)].data(), s.width, s.height, 0,
                                     true, k / 30.0);
            recorder->pushAudio(audio.data(), 1600);
            const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += dt;
            worst = std::max(worst, dt);
            ++pushes;
        }
        std::optional<RecordingResult> result;
        recorder->finishAsync([&](RecordingResult r) { result = std::move(r); });
        while (!result) {
            queue->runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A push that had to wait would put the encoder's speed into the push times, so such a run
        // is reported as an error and not as a slow result.
        if (result->queueWaits > 0)
            state.SkipWithError("pushes waited: the encoder is slower than real time");
        std::remove(path.c_str());
    }
    state.counters["push_mean_us"] = total / pushes * 1e6;
    state.counters["push_max_us"] = worst * 1e6;
}
// One iteration already gives 90 samples. Its own time is mostly sleeping, so the two push
// counters are the figures to read.
BENCHMARK(BM_PushAtRealTime)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::uint8_t> photoJpeg(int w, int h) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            // Blocks of 7x5 pixels whose values wrap at 256, giving hard edges on top of the two
            // smooth ramps: at x = 70, y = 0 it is 10 * 37 = 370, stored as 114.
            p[2] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) * 37);
        }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler has to be set before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so no call below returns a
    // failure to check.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and enlarges it as needed. Pointer and size are
    // final only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, or the
    // defaults would replace it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[static_cast<std::size_t>(c.next_scanline) * w * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    // jpeg_destroy_compress does not release the output buffer; it belongs to the caller, who
    // frees it once the bytes are copied.
    std::free(out);
    return bytes;
}

// A 12-megapixel phone photo brought down to 1080 (DCT 1/2 + area filter) vs decoded whole.
void BM_DecodePhoto(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles on an
    // iteration count, and both arguments use the same picture.
    static const auto jpeg = photoJpeg(4000, 3000);
    const int maxSize = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Image im = decodeImage(jpeg, {PixelFormat::RGBA32, maxSize});
        benchmark::DoNotOptimize(im.data());
    }
    state.SetLabel(maxSize ? "4000x3000 -> 1080x810" : "4000x3000 full size");
}
BENCHMARK(BM_DecodePhoto)->Arg(1080)->Arg(0)->Unit(benchmark::kMillisecond);

// What decoding at full size would add: the area filter alone, 12 MP -> 1080x810.
void BM_DownscaleFullPhoto(benchmark::State& state) {
    // Built once and outside the loop, so neither the JPEG encoding nor the full decode is in the
    // figure.
    static const Image full = decodeImage(photoJpeg(4000, 3000), {PixelFormat::RGBA32});
    for (auto _ : state) {
        Image im = downscaleImage(full, {1080, 810});
        benchmark::DoNotOptimize(im.data());
    }
}
BENCHMARK(BM_DownscaleFullPhoto)->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
    const auto cycle = bench::syntheticCycle(360, 780, 1);
    Image im(360, 780, PixelFormat::RGBA32);
    // Replaces the whole pixel buffer, so the frame must have the image's exact size: 360 * 780 *
    // 4 = 1,123,200 bytes.
    im.bytes() = cycle[0];
    std::size_t size = 0;
    for (auto _ : state) size = encodePng(im, static_cast<int>(state.range(0))).size();
    state.counters["KB"] = static_cast<double>(size) / 1e3;
}
BENCHMARK(BM_EncodePng)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// A face as the face files store it: 600x600 RGBA cut from a photo (JPEG-decoded, so with
// its noise), outside an oval transparent, at the default compression level.
void BM_EncodeFacePng(benchmark::State& state) {
    static const Image photo = decodeImage(photoJpeg(1200, 1500), {PixelFormat::RGBA32});
    Image face(600, 600, PixelFormat::RGBA32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) {
            // The crop covers columns 300 to 899 and rows 400 to 999, inside the 1200x1500 photo.
            Color32 c = photo.pixel(x + 300, y + 400);
            // Distances from the centre (300, 300) in units of the oval's radii, 260 across and
            // 295 down. The corner (0, 0) gives about 1.33 + 1.03, more than 1, so it is
            // transparent.
            const float dx = (static_cast<float>(x) - 300) / 260, dy = (static_cast<float>(y) - 300) / 295;
            // Only alpha changes: the photo's colours stay in the pixels outside the oval.
            c.a = dx * dx + dy * dy <= 1 ? 255 : 0;
            face.setPixel(x, y, c);
        }
    const int level = static_cast<int>(state.range(0));
    std::size_t size = 0;
    for (auto _ : state) size = encodePng(face, level).size();
    state.counters["KB"] = static_cast<double>(size) / 1e3;
}
BENCHMARK(BM_EncodeFacePng)->Arg(6)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bailo

BENCHMARK_MAIN();
