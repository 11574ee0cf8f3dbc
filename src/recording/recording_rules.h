// The recorder's arithmetic, apart from any scene: the size of the recorded video, the
// size of a camera's render target, and the count that decides between an interstitial
// and the rate-us panel after a save or a share.
#pragma once

#include <climits>
#include <cstdint>

namespace bailo {

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Twice the screen, its shorter side (the height when the app started in landscape, else
// the width) capped at the quality tier `q`, the other side scaled with it (integer maths,
// truncating), then each odd side made even by taking one off: the encoder works on 2x2
// blocks. Products are taken in 64 bits, so no screen size overflows.
[[nodiscard]] constexpr PixelSize videoFrameSize(int screenWidth, int screenHeight, bool landscape,
                                                 int q) noexcept {
    std::int64_t w = 2LL * screenWidth;
    std::int64_t h = 2LL * screenHeight;
    if (landscape) {
        if (h > q && h > 0) {
            w = w * q / h;
            h = q;
        }
    } else if (w > q && w > 0) {
        h = h * q / w;
        w = q;
    }
    if (w % 2 != 0) w -= 1;
    if (h % 2 != 0) h -= 1;
    return {static_cast<int>(w), static_cast<int>(h)};
}

// The x264 preset for a video of this size. The bit rate is fixed, and generous for these
// sizes, so the cheapest preset costs little picture: on dance 3 at 540x1170 ultrafast keeps
// SSIM 0.9959 against the rendered frames (superfast 0.9976; 0.9958 between the two) for
// 3.4 CPU-seconds instead of 6.1, and at 360x780 52 dB PSNR (superfast 54.6) for under half
// the CPU. Every tier's video (540 at most on its shorter side) takes it; anything bigger was
// never measured and keeps superfast.
[[nodiscard]] constexpr const char* x264PresetFor(PixelSize video) noexcept {
    const int shorter = video.width < video.height ? video.width : video.height;
    return shorter <= 540 ? "ultrafast" : "superfast";
}

struct RenderTargetSize {
    int width = 0;
    int height = 0;
    int depth = 0; // the depth-buffer parameter of the tier
    friend bool operator==(const RenderTargetSize&, const RenderTargetSize&) = default;
};

// The render target of CreateCameraRender for tier `q`. The width is taken from the same
// single-precision product as the height, so it is always aspectRatio times the height
// whatever the rounding. Tier 360 deliberately uses the 480 base.
[[nodiscard]] constexpr RenderTargetSize cameraRenderSize(int q, float aspectRatio) noexcept {
    float base = 480;
    float factor = 1.7f;
    int depth = 4;
    if (q == 720) {
        base = 720;
        factor = 2.0f;
        depth = 8;
    } else if (q == 540) {
        base = 540;
        factor = 1.85f;
    } else if (q == 360) {
        base = 480;
        factor = 1.5f;
    }
    return {static_cast<int>(aspectRatio * base * factor), static_cast<int>(base * factor), depth};
}

// One completed save or share. `numToAsk` and `numTimesShared` are the stored counters,
// `isRated` the stored flag; the result says what to show and what to store.
struct RateStep {
    bool showRateUs = false; // else: request the interstitial
    int numTimesShared = 0;
    int numToAsk = 0;
    friend bool operator==(const RateStep&, const RateStep&) = default;
};

[[nodiscard]] constexpr RateStep rateOrInterstitial(int numToAsk, int numTimesShared, int isRated) noexcept {
    // Once rated the counter rises for ever; it stops at the top instead of wrapping.
    const int n = numTimesShared < INT_MAX ? numTimesShared + 1 : INT_MAX;
    if (n < numToAsk || isRated == 1) return {false, n, numToAsk};
    return {true, 0, numToAsk < 8 ? numToAsk + 1 : 7};
}

} // namespace bailo
