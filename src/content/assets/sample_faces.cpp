#include "content/assets/sample_faces.h"

#include <algorithm>
#include <cmath>

namespace bailo::content {

namespace {

// Holds only a reference, so the image must outlive the painter.
struct Painter {
    Image& img;
    // Fills an ellipse centred at (cx, cy) with radii (rx, ry), antialiased at its edge.
    void ellipse(float cx, float cy, float rx, float ry, Color32 c) {
        // The box reaches one pixel past the ellipse and is clipped to the image, so shapes may
        // hang over the border.
        int x0 = std::max(0, static_cast<int>(cx - rx - 1)),
            x1 = std::min(img.width() - 1, static_cast<int>(cx + rx + 1));
        int y0 = std::max(0, static_cast<int>(cy - ry - 1)),
            y1 = std::min(img.height() - 1, static_cast<int>(cy + ry + 1));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                float dx = (static_cast<float>(x) + 0.5f - cx) / rx,
                      dy = (static_cast<float>(y) + 0.5f - cy) / ry;
                float d = std::sqrt(dx * dx + dy * dy);
                // d is 1 on the outline, so (1 - d) times the smaller radius roughly gives the
                // depth inside it in pixels. With radii 20 and 10, d = 0.95 gives a cover of 0.5.
                float cover = std::clamp((1.0f - d) * std::min(rx, ry), 0.0f, 1.0f);
                if (cover > 0) blend(x, y, c, cover);
            }
    }
    // A thick arc of the ellipse (cx, cy, r) between angles a0 and a1 (radians, y down).
    void arc(float cx, float cy, float r, float a0, float a1, float width, Color32 c) {
        // Stamps discs 0.01 radians apart. The width is the radius of a stamp, so the line comes
        // out twice as thick.
        for (float a = a0; a <= a1; a += 0.01f)
            ellipse(cx + std::cos(a) * r, cy + std::sin(a) * r, width, width, c);
    }
    // Colours are mixed by cover times the source alpha, while alpha is added and capped. A cheek
    // of alpha 120 over opaque skin therefore leaves the pixel opaque.
    void blend(int x, int y, Color32 c, float cover) {
        Color32 d = img.pixel(x, y);
        float a = cover * static_cast<float>(c.a) / 255.0f;
        auto mix = [a](std::uint8_t s, std::uint8_t t) {
            return static_cast<std::uint8_t>(static_cast<float>(t) * (1 - a) + static_cast<float>(s) * a);
        };
        img.setPixel(x, y,
                     {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b),
                      static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(d.a) + a * 255.0f))});
    }
};

} // namespace

Image sampleFace(int index, int size) {
    Image img(size, size, PixelFormat::RGBA32);
    img.fill({0, 0, 0, 0});
    Painter p{img};
    float s = static_cast<float>(size);
    // Positive odd numbers select the second face and even ones the first, so indices past 1
    // repeat the pair.
    const bool second = index % 2 == 1;
    Color32 skin = second ? Color32{141, 96, 66, 255} : Color32{246, 205, 170, 255};
    Color32 hair = second ? Color32{30, 22, 18, 255} : Color32{196, 120, 40, 255};
    Color32 cheek{240, 110, 120, 120};
    // Hair behind, the face, then hair on top as a fringe.
    p.ellipse(s * 0.5f, s * 0.44f, s * 0.43f, s * 0.42f, hair);
    p.ellipse(s * 0.5f, s * 0.54f, s * 0.36f, s * 0.40f, skin);
    if (second) {
        p.ellipse(s * 0.5f, s * 0.2f, s * 0.36f, s * 0.12f, hair);
    } else {
        p.ellipse(s * 0.36f, s * 0.22f, s * 0.2f, s * 0.1f, hair);
        p.ellipse(s * 0.62f, s * 0.2f, s * 0.22f, s * 0.09f, hair);
    }
    // Eyes with a highlight, brows, cheeks, nose, a wide smile.
    for (float side : {-1.0f, 1.0f}) {
        float ex = s * (0.5f + side * 0.14f), ey = s * 0.5f;
        p.ellipse(ex, ey, s * 0.07f, s * 0.08f, {255, 255, 255, 255});
        p.ellipse(ex + side * s * 0.005f, ey + s * 0.01f, s * 0.04f, s * 0.05f,
                  second ? Color32{60, 40, 25, 255} : Color32{50, 110, 170, 255});
        p.ellipse(ex + side * s * 0.005f, ey + s * 0.015f, s * 0.02f, s * 0.025f, {15, 15, 20, 255});
        p.ellipse(ex - s * 0.012f, ey - s * 0.01f, s * 0.01f, s * 0.01f, {255, 255, 255, 230});
        // With y pointing down, angles from 3.6 to 5.8 have a negative sine, so the brow curves
        // over the eye.
        p.arc(ex, ey + s * 0.02f, s * 0.1f, 3.6f, 5.8f, s * 0.012f, hair);
        p.ellipse(s * (0.5f + side * 0.22f), s * 0.64f, s * 0.055f, s * 0.035f, cheek);
    }
    p.ellipse(
        s * 0.5f, s * 0.6f, s * 0.025f, s * 0.03f,
        {skin.r, static_cast<std::uint8_t>(skin.g * 0.85), static_cast<std::uint8_t>(skin.b * 0.8), 255});
    // Angles from 0.35 to 2.8 have a positive sine, which puts the arc below its centre and makes
    // it a smile.
    p.arc(s * 0.5f, s * 0.63f, s * 0.13f, 0.35f, 2.8f, s * 0.014f, {150, 40, 50, 255});
    return img;
}

FacePoints sampleFacePoints(int) {
    // Read off the drawing above: eyes at 0.5 +- 0.14, the smile's arc about (0.5, 0.63) with
    // radius 0.13, whose lowest point is where the lips meet, the face's ellipse for the chin
    // and the jaw.
    FacePoints p;
    p.mouthLeft = {0.378f, 0.675f};
    p.mouthRight = {0.622f, 0.675f};
    p.lipTop = p.lipBottom = {0.5f, 0.76f};
    p.lowerLipBottom = {0.5f, 0.775f};
    p.nose = {0.5f, 0.6f};
    p.chin = {0.5f, 0.94f};
    p.jawLeft = {0.17f, 0.70f};
    p.jawRight = {0.83f, 0.70f};
    p.eyeLeft = {{0.29f, 0.5f}, {0.43f, 0.5f}, {0.36f, 0.42f}, {0.36f, 0.58f}};
    p.eyeRight = {{0.71f, 0.5f}, {0.57f, 0.5f}, {0.64f, 0.42f}, {0.64f, 0.58f}};
    p.browLeft = {{0.27f, 0.476f}, {0.36f, 0.42f}, {0.449f, 0.474f}};
    p.browRight = {{0.73f, 0.476f}, {0.64f, 0.42f}, {0.551f, 0.474f}};
    return p;
}

} // namespace bailo::content
