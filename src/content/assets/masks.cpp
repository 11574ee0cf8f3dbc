// The seven masks of the skin-tone estimate, "4_ImageEdit/Mascaras/1" (the lightest skin)
// to "7" (the darkest): an oval face in that skin tone, transparent around it, with a soft
// edge. Each tone's red + green + blue is near its brightness level (2.3 down to 1.1), the
// levels the estimate compares a captured face against.
#include "content/prefabs_faces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/render/image.h"
#include "platform/render/scene_renderer.h"
#include "platform/render/texture.h"

namespace bailo::content {

namespace {

constexpr std::array<Color, 7> kTones{{
    {0.93f, 0.78f, 0.62f, 1}, // 2.33
    {0.88f, 0.70f, 0.54f, 1}, // 2.12
    {0.82f, 0.62f, 0.46f, 1}, // 1.90
    {0.75f, 0.55f, 0.40f, 1}, // 1.70
    {0.66f, 0.48f, 0.36f, 1}, // 1.50
    {0.57f, 0.41f, 0.31f, 1}, // 1.29
    {0.48f, 0.35f, 0.27f, 1}, // 1.10
}};

std::shared_ptr<Texture> mask(const Color& tone) {
    constexpr int kW = 256, kH = 320;
    constexpr float cx = kW / 2.0f, cy = kH * 0.47f, rx = kW * 0.4f, ry = kH * 0.42f;
    Image img(kW, kH, PixelFormat::RGBA32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - cx) / rx,
                        dy = (static_cast<float>(y) + 0.5f - cy) / ry;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Three pixels of soft edge, and a little shade toward the rim for roundness.
            const float alpha = std::clamp((1 - d) * std::min(rx, ry) / 3, 0.0f, 1.0f);
            const float light = 1.0f - 0.12f * d * d;
            auto c = [&](float v) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(v * light, 0.0f, 1.0f) * 255));
            };
            img.setPixel(
                x, y, {c(tone.r), c(tone.g), c(tone.b), static_cast<std::uint8_t>(std::lround(alpha * 255))});
        }
    return Texture::fromImage(img);
}

} // namespace

void registerFaceMasks() {
    for (std::size_t i = 0; i < kTones.size(); ++i) {
        const Color tone = kTones[i];
        resources().registerTexture("4_ImageEdit/Mascaras/" + std::to_string(i + 1),
                                    [tone] { return mask(tone); });
    }
}

} // namespace bailo::content
