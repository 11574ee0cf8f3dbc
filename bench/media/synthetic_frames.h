// The scene both the recorder benchmark and the ffmpeg command-line comparison encode:
// a looping 1-second cycle of coloured bars, a moving disc and a soft gradient, RGBA top-down.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace bailo::bench {

// Returns `frames` separate pictures of w * h * 4 bytes with no row padding. All are held in
// memory at once, about 34 MB for 30 at 360x780, so that callers can loop over them with k %
// frames without paying for drawing.
inline std::vector<std::vector<std::uint8_t>> syntheticCycle(int w, int h, int frames) {
    std::vector<std::vector<std::uint8_t>> cycle;
    static constexpr std::uint8_t bars[6][3] = {{230, 40, 40},  {40, 220, 60},  {50, 60, 230},
                                                {240, 230, 40}, {40, 220, 230}, {230, 50, 220}};
    for (int k = 0; k < frames; ++k) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        // One full turn over the cycle: k = frames would land on the angle of k = 0, so the disc
        // does not jump when the cycle repeats.
        const double phase = 2 * 3.14159265358979 * k / frames;
        const int cx = static_cast<int>(w / 2 + w / 3 * std::cos(phase));
        const int cy = static_cast<int>(h / 2 + h / 4 * std::sin(phase));
        const int r2 = (w / 6) * (w / 6);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
                if (y < h / 3) {
                    // Bars are 30 pixels wide and move 6 pixels a frame. After 30 frames that is
                    // 180 pixels, all six bars, so a 30-frame cycle joins up. At x = 350, k = 10
                    // the index is 410 / 30 = 13, and 13 % 6 = 1.
                    const auto& c = bars[((x + k * 6) / 30) % 6];
                    p[0] = c[0], p[1] = c[1], p[2] = c[2];
                } else if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r2) {
                    p[0] = 250, p[1] = 200, p[2] = 160;
                } else {
                    p[0] = static_cast<std::uint8_t>(x * 255 / w);
                    p[1] = static_cast<std::uint8_t>(y * 255 / h);
                    p[2] = static_cast<std::uint8_t>((x + y + k * 4) & 255);
                }
                p[3] = 255;
            }
        cycle.push_back(std::move(px));
    }
    return cycle;
}

} // namespace bailo::bench
