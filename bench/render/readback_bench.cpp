// The recorder's per-frame cost after drawing: reading one frame back from the headless
// renderer (RGBA, bottom-up, as CameraInput reads it) and then what the recorder does with
// it: the copy into its queue (rows reversed) and the colour conversion to YUV 4:2:0 (BT.709,
// limited range, bilinear when the size changes), the exact swscale set-up of the FFmpeg
// recorder. Sizes: the screen read (the tier's video size, or a 540x1170 phone screen) and
// the video's. The frame is drawn and finished outside the timed part.
// Run pinned like the export: taskset -c 0,1 bench_readback --benchmark_repetitions=5
#include "platform/core/log.h"
#include "platform/render/renderer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace bailo {
namespace {

FrameDrawList someFrame(int width, int height) {
    FrameDrawList frame;
    CameraPass stage;
    stage.clearColor = {0.15f, 0.1f, 0.25f, 1};
    frame.passes.emplace_back(std::move(stage));
    UiPass ui;
    for (int i = 0; i < 40; ++i) {
        const float x = static_cast<float>((i % 8) * width / 8), y = static_cast<float>((i / 8) * height / 5);
        ui.quads.push_back(UiQuad::rect(x, y, static_cast<float>(width) / 9, static_cast<float>(height) / 6,
                                        {0.2f + 0.02f * static_cast<float>(i), 0.6f, 0.9f, 0.8f}, nullptr));
    }
    frame.passes.emplace_back(std::move(ui));
    return frame;
}

// What one read-back hands the recorder, and what the recorder makes of it.
struct Conversion {
    int srcW, srcH, dstW, dstH;
    SwsContext* sws = nullptr;
    std::vector<std::uint8_t> queued; // the recorder's pool buffer, top row first
    std::vector<std::uint8_t> y, u, v;

    Conversion(int sw, int sh, int dw, int dh) : srcW(sw), srcH(sh), dstW(dw), dstH(dh) {
        sws = sws_getContext(sw, sh, AV_PIX_FMT_RGBA, dw, dh, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                             nullptr, nullptr);
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        queued.resize(static_cast<std::size_t>(sw) * sh * 4 + 64);
        y.resize(static_cast<std::size_t>(dw) * dh + 64);
        u.resize(static_cast<std::size_t>(dw / 2) * (dh / 2) + 64);
        v.resize(u.size());
    }
    ~Conversion() { sws_freeContext(sws); }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    void run(const Image& bottomUp) {
        const int row = srcW * 4;
        for (int r = 0; r < srcH; ++r)
            std::memcpy(queued.data() + static_cast<std::size_t>(r) * row,
                        bottomUp.data() + static_cast<std::size_t>(srcH - 1 - r) * bottomUp.stride(),
                        static_cast<std::size_t>(row));
        const std::uint8_t* in[1] = {queued.data()};
        const int inStride[1] = {row};
        std::uint8_t* out[3] = {y.data(), u.data(), v.data()};
        const int outStride[3] = {dstW, dstW / 2, dstW / 2};
        sws_scale(sws, in, inStride, 0, srcH, out, outStride);
    }
};

// range: screen width, height, video width, height, convert (0: read-back only)
void BM_ReadBack(benchmark::State& state) {
    log::setStderr(true, true);
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int vw = static_cast<int>(state.range(2)), vh = static_cast<int>(state.range(3));
    const bool convert = state.range(4) != 0;
    auto renderer = createHeadlessRenderer(w, h);
    if (!renderer) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const FrameDrawList frame = someFrame(w, h);
    Conversion conversion(w, h, vw, vh);
    Image pixels, one;
    for (auto _ : state) {
        state.PauseTiming();
        renderer->render(frame);
        (void)renderer->readPixelsInto(nullptr, {0, 0, 1, 1}, PixelFormat::RGBA32, RowOrder::BottomUp, one);
        state.ResumeTiming();
        (void)renderer->readPixelsInto(nullptr, {0, 0, w, h}, PixelFormat::RGBA32, RowOrder::BottomUp,
                                       pixels);
        if (convert) conversion.run(pixels);
        benchmark::DoNotOptimize(conversion.y.data());
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (convert ? " -> YUV " : " read-back") +
                   (convert ? std::to_string(vw) + "x" + std::to_string(vh) : ""));
}
BENCHMARK(BM_ReadBack)
    ->ArgNames({"w", "h", "vw", "vh", "convert"})
    ->Args({360, 780, 360, 780, 0})
    ->Args({360, 780, 360, 780, 1})
    ->Args({480, 1040, 480, 1040, 1})
    ->Args({540, 1170, 540, 1170, 1})
    ->Args({540, 1170, 360, 780, 0})
    ->Args({540, 1170, 360, 780, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace bailo

BENCHMARK_MAIN();
