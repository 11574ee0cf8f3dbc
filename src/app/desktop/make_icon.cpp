// Draws the app's icon at the sizes given, from the first sample face the app draws for
// itself, on a rounded square of the app's backdrop colour:
//   bailoteo-icon OUT_DIR SIZE...   writes OUT_DIR/SIZExSIZE/bailoteo.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "content/assets/sample_faces.h"
#include "platform/media/image_codec.h"

using namespace bailo;

namespace {

// Coverage of a rounded square of side n and corner radius r at a pixel, smoothed over a pixel.
float roundedSquare(float x, float y, float n, float r) {
    const float qx = std::fabs(x - n / 2) - (n / 2 - r), qy = std::fabs(y - n / 2) - (n / 2 - r);
    const float outside =
        std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
    return std::clamp(0.5f - outside, 0.0f, 1.0f);
}

Image icon(int n) {
    // The face drawn at its final size (84% of the square), so that nothing is resampled.
    const int fs = static_cast<int>(std::lround(n * 0.84));
    const int ox = (n - fs) / 2, oy = static_cast<int>(std::lround(n * 0.09));
    const Image face = content::sampleFace(0, fs);
    const Color32 bg{43, 27, 74, 255};
    Image out(n, n, PixelFormat::RGBA32);
    const float fn = static_cast<float>(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float back =
                roundedSquare(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, fn, fn * 0.2f);
            const int u = x - ox, v = y - oy;
            const Color32 f = u >= 0 && v >= 0 && u < fs && v < fs ? face.pixel(u, v) : Color32{0, 0, 0, 0};
            const float a = static_cast<float>(f.a) / 255.0f;
            auto mix = [a](std::uint8_t s, std::uint8_t d) {
                return static_cast<std::uint8_t>(
                    std::lround(static_cast<float>(s) * a + static_cast<float>(d) * (1 - a)));
            };
            out.setPixel(x, y,
                         {mix(f.r, bg.r), mix(f.g, bg.g), mix(f.b, bg.b),
                          static_cast<std::uint8_t>(std::lround(255 * back))});
        }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bailoteo-icon OUT_DIR SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int n = std::atoi(argv[i]);
        if (n < 16 || n > 1024) {
            std::fprintf(stderr, "bailoteo-icon: %s is not a size from 16 to 1024\n", argv[i]);
            return 2;
        }
        const std::string size = std::to_string(n) + "x" + std::to_string(n);
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / size;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!writePng(icon(n), (dir / "bailoteo.png").string())) {
            std::fprintf(stderr, "bailoteo-icon: cannot write %s\n", (dir / "bailoteo.png").c_str());
            return 1;
        }
    }
    return 0;
}
