/*
 * Draws small sprites pixel by pixel and keeps them in one map in the engine's state, keyed by
 * name. The pill, disc and ring functions pass a yes/no shape test to a common routine, which
 * looks the name up, samples the shape if it is new and stores the result. The body sign uses the
 * same map but paints its own pixels, choosing between white and a ground colour with no
 * smoothing.
 */
#include "content/assets/pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "platform/core/engine.h"

namespace bailo::content::pictures {

namespace {

struct Cache {
    std::map<std::string, std::shared_ptr<Sprite>> sprites;
};

// Coverage (0 to 1) of each texel, sampled at 4x4 points so that edges come out smooth.
using Shape = std::function<bool(float x, float y)>; // x, y in texels, y down

std::shared_ptr<Sprite> make(const std::string& name, int w, int h, Color32 color, const Shape& inside) {
    auto& cache = engine().state<Cache>().sprites;
    // The name alone is the key. A second request under a known name returns the first picture
    // even if its size, colour or shape differs, so a caller needs a separate name for each
    // variant.
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    Image img(w, h, PixelFormat::RGBA32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4,
                                   static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4)
                                ? 1
                                : 0;
            Color32 c = color;
            // With 16 samples, an edge texel that has 8 hits under an opaque colour gets alpha 255
            // * 8 / 16 = 127. Only alpha varies; the colour stays whole up to the edge.
            c.a = static_cast<std::uint8_t>(color.a * hits / 16);
            img.setPixel(x, y, c);
        }
    auto s = Sprite::whole(Texture::fromImage(img), name);
    cache[name] = s;
    return s;
}

// Projects p onto the line through a and b, clamps the position t to the two ends and measures
// from there. The ends must differ, or the division is by zero.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.f, 1.f);
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

} // namespace

std::shared_ptr<Sprite> pill(Color32 fill, const std::string& name) {
    constexpr float w = 256, h = 96, r = h / 2;
    // The points within 47 of the segment from (48, 48) to (208, 48) form the bar, which leaves
    // one texel free at the border for the soft edge.
    return make(name, 256, 96, fill,
                [=](float x, float y) { return segmentDistance(x, y, r, r, w - r, r) <= r - 1; });
}

std::shared_ptr<Sprite> disc(Color32 fill, const std::string& name) {
    return make(name, 64, 64, fill, [](float x, float y) { return std::hypot(x - 32, y - 32) <= 31; });
}

std::shared_ptr<Sprite> ring(Color32 stroke, float thickness, const std::string& name) {
    return make(name, 128, 128, stroke, [thickness](float x, float y) {
        // A thickness of 0.2 keeps distances from 50.4 to 63, a band 12.6 texels wide.
        const float d = std::hypot(x - 64, y - 64);
        return d <= 63 && d >= 63 * (1 - thickness);
    });
}

std::shared_ptr<Sprite> bodySign(bool boy) {
    const std::string name = boy ? "sign_boy" : "sign_girl";
    auto& cache = engine().state<Cache>().sprites;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    constexpr int n = 96;
    const Color32 ground = boy ? Color32{60, 150, 255, 255} : Color32{255, 90, 160, 255};
    Image img(n, n, PixelFormat::RGBA32);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            if (std::hypot(fx - 48, fy - 48) > 47) continue;
            bool white;
            if (boy) {
                // Texels within 4.5 of the radius 17 circle are white, so the stroke is 9 wide.
                // The shaft starts at (54, 42), almost exactly on that circle, and its other end
                // carries the two arrow strokes.
                const float ring = std::abs(std::hypot(fx - 42, fy - 54) - 17);
                white = ring < 4.5f || segmentDistance(fx, fy, 54, 42, 70, 26) < 4.5f ||
                        segmentDistance(fx, fy, 56, 26, 71, 26) < 4.5f ||
                        segmentDistance(fx, fy, 71, 26, 71, 41) < 4.5f;
            } else {
                const float ring = std::abs(std::hypot(fx - 48, fy - 38) - 17);
                white = ring < 4.5f || segmentDistance(fx, fy, 48, 55, 48, 80) < 4.5f ||
                        segmentDistance(fx, fy, 38, 68, 58, 68) < 4.5f;
            }
            img.setPixel(x, y, white ? Color32{255, 255, 255, 255} : ground);
        }
    auto s = Sprite::whole(Texture::fromImage(img), name);
    cache[name] = s;
    return s;
}

} // namespace bailo::content::pictures
