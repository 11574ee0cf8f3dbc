// Real portraits made into the photos people actually pick: turned, shrunk into a larger
// picture off-centre, enlarged, pasted into a group, pushed to the edge. Each made photo
// keeps the transform from the original's pixels to its own, so that a test can tell where
// the original's eyes must be in it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/core/math.h"
#include "platform/media/image_codec.h"
#include "platform/render/image.h"

namespace bailo::testing {

// The public-domain portrait kept in the tree (tests/data/faces/README.md).
inline std::string astronautPath() {
    const char* dir = std::getenv("BAILO_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tests/data/faces/astronaut.jpg";
}

// Another photo of that folder.
inline std::string facePhotoPath(const std::string& name) {
    const char* dir = std::getenv("BAILO_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tests/data/faces/" + name;
}

inline Image astronaut() { return decodeImageFile(astronautPath(), 0, PixelFormat::RGB24); }

// x' = a*x + b*y + tx, y' = c*x + d*y + ty, pixels y down.
struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    [[nodiscard]] Vec2 operator()(Vec2 p) const noexcept {
        return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
    }
    [[nodiscard]] Affine2 inverse() const noexcept {
        const float det = a * d - b * c;
        Affine2 i{d / det, -b / det, -c / det, a / det, 0, 0};
        i.tx = -(i.a * tx + i.b * ty);
        i.ty = -(i.c * tx + i.d * ty);
        return i;
    }
    // This, then `next`.
    [[nodiscard]] Affine2 then(const Affine2& n) const noexcept {
        return {n.a * a + n.b * c, n.a * b + n.b * d,          n.c * a + n.d * c,
                n.c * b + n.d * d, n.a * tx + n.b * ty + n.tx, n.c * tx + n.d * ty + n.ty};
    }
    // Turned by `degrees` clockwise as seen (y down) about `centre`, scaled by `s` about it, and
    // the centre moved to `to`.
    [[nodiscard]] static Affine2 turnScale(Vec2 centre, float degrees, float s, Vec2 to) noexcept {
        const float r = degrees * 3.14159265f / 180.0f, co = std::cos(r) * s, si = std::sin(r) * s;
        Affine2 m{co, -si, si, co, 0, 0};
        m.tx = to.x - (m.a * centre.x + m.b * centre.y);
        m.ty = to.y - (m.c * centre.x + m.d * centre.y);
        return m;
    }
};

struct MadePhoto {
    Image image;
    Affine2 fromOriginal; // original pixels to this photo's pixels
};

// Draws `src` (only its part `clip`, pixels, when given) into `dst` through `m` (bilinear;
// what falls outside is left as it was).
inline void paste(Image& dst, const Image& src, const Affine2& m, RectF clip = {}) {
    const Affine2 inv = m.inverse();
    // Only where the source lands: a large canvas costs its fill, not a pass per pixel.
    const RectF from = clip.width > 0
                           ? clip
                           : RectF{0, 0, static_cast<float>(src.width()), static_cast<float>(src.height())};
    float x0f = 1e9f, y0f = 1e9f, x1f = -1e9f, y1f = -1e9f;
    for (Vec2 c : {Vec2{from.x, from.y}, Vec2{from.xMax(), from.y}, Vec2{from.x, from.yMax()},
                   Vec2{from.xMax(), from.yMax()}}) {
        const Vec2 p = m(c);
        x0f = std::min(x0f, p.x);
        y0f = std::min(y0f, p.y);
        x1f = std::max(x1f, p.x);
        y1f = std::max(y1f, p.y);
    }
    const int xs = std::max(0, static_cast<int>(x0f) - 1),
              xe = std::min(dst.width(), static_cast<int>(x1f) + 2);
    const int ys = std::max(0, static_cast<int>(y0f) - 1),
              ye = std::min(dst.height(), static_cast<int>(y1f) + 2);
    for (int y = ys; y < ye; ++y)
        for (int x = xs; x < xe; ++x) {
            const Vec2 p = inv({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            const float fx = p.x - 0.5f, fy = p.y - 0.5f;
            const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= src.width() || y0 + 1 >= src.height()) continue;
            if (clip.width > 0 && !clip.contains(p)) continue;
            const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
            const Color32 c00 = src.pixel(x0, y0), c10 = src.pixel(x0 + 1, y0), c01 = src.pixel(x0, y0 + 1),
                          c11 = src.pixel(x0 + 1, y0 + 1);
            auto mix = [&](std::uint8_t p00, std::uint8_t p10, std::uint8_t p01, std::uint8_t p11) {
                const float v =
                    (static_cast<float>(p00) * (1 - ax) + static_cast<float>(p10) * ax) * (1 - ay) +
                    (static_cast<float>(p01) * (1 - ax) + static_cast<float>(p11) * ax) * ay;
                return static_cast<std::uint8_t>(std::lround(v));
            };
            dst.setPixel(x, y,
                         {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
                          mix(c00.b, c10.b, c01.b, c11.b), 255});
        }
}

inline Image canvas(int w, int h, Color32 c = {128, 128, 128, 255}) {
    Image img(w, h, PixelFormat::RGB24);
    img.fill(c);
    return img;
}

inline MadePhoto transformed(const Image& src, int w, int h, const Affine2& m) {
    MadePhoto out{canvas(w, h), m};
    paste(out.image, src, m);
    return out;
}

} // namespace bailo::testing

namespace bailo::testing {
// A head and shoulders around a face's centre in the original: what a group photo is made of.
[[nodiscard]] inline RectF headAround(Vec2 centre, float eyeDistance) noexcept {
    return {centre.x - 2.2f * eyeDistance, centre.y - 2.6f * eyeDistance, 4.4f * eyeDistance,
            5.0f * eyeDistance};
}
} // namespace bailo::testing
