/*
 * Draws finished text layouts into CPU images by using the alpha of atlas texels as coverage for
 * one text colour. drawTextLayout clips each quad to the target and hands every remaining pixel to
 * blend. The quads point into atlas pages, so layout and atlas must share an epoch.
 * renderTextToImage runs the whole path: layout, image sizing, then drawing.
 */
#include "platform/ui/text/text_render.h"

#include "platform/core/log.h"
#include "platform/ui/text/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace bailo::text {

namespace {

// The largest texture side the app bakes; past it a typo in a box size would eat memory.
constexpr float kMaxImageSide = 8192;

// Rounds to nearest and expects 0 to 255 * 255, which keeps the result within a byte: 128 * 128 =
// 16384 gives 64.
[[nodiscard]] std::uint8_t div255(int v) noexcept { return static_cast<std::uint8_t>((v + 127) / 255); }

void blend(std::uint8_t* px, bool hasAlpha, Color32 c, int a) noexcept {
    if (a <= 0) return;
    if (!hasAlpha) {
        px[0] = div255(c.r * a + px[0] * (255 - a));
        px[1] = div255(c.g * a + px[1] * (255 - a));
        px[2] = div255(c.b * a + px[2] * (255 - a));
        return;
    }
    // Straight alpha: colours are weighted by their own alpha before mixing.
    const int dstA = px[3];
    // The destination's remaining weight, scaled by 255 like outA255. Over a fully transparent
    // pixel it is 0, so the result is exactly the text colour with alpha a.
    const int keep = dstA * (255 - a); // 0..255*255
    const int outA255 = a * 255 + keep;
    if (outA255 == 0) return;
    const auto mix = [&](int src, int dst) {
        return static_cast<std::uint8_t>((src * a * 255 + dst * keep + outA255 / 2) / outA255);
    };
    px[0] = mix(c.r, px[0]);
    px[1] = mix(c.g, px[1]);
    px[2] = mix(c.b, px[2]);
    px[3] = div255(outA255);
}

} // namespace

void drawTextLayout(Image& target, const TextLayout& layout, const GlyphAtlas& atlas, Color32 color,
                    int originX, int originY) {
    if (target.empty()) return;
    if (layout.atlasEpoch != atlas.epoch()) {
        static detail::SharedLogRateLimit limit;
        std::uint64_t held = 0;
        if (limit.allow(held))
            log::warn("text: drawing a layout made before the glyph atlas was cleared; lay it out again (",
                      held, " similar held back)");
        return;
    }
    const bool hasAlpha = target.format() == PixelFormat::RGBA32;
    const int bpp = bytesPerPixel(target.format());
    for (const GlyphQuad& q : layout.quads) {
        const Image& page = atlas.page(q.page);
        if (page.empty()) continue;
        // Layout quads sit on whole pixels, so the cast loses nothing.
        const int dx0 = originX + static_cast<int>(q.rect.x);
        const int dy0 = originY + static_cast<int>(q.rect.y);
        // Bounds are relative to the glyph. With dx0 = -3, a 10 px glyph and a 5 px target,
        // columns 3 to 7 are drawn; a glyph fully outside leaves an empty range.
        const int x0 = std::max(0, -dx0), x1 = std::min(q.texels.w, target.width() - dx0);
        const int y0 = std::max(0, -dy0), y1 = std::min(q.texels.h, target.height() - dy0);
        if (q.texels.x < 0 || q.texels.y < 0 || q.texels.x + q.texels.w > page.width() ||
            q.texels.y + q.texels.h > page.height())
            continue;
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = page.row(q.texels.y + y) + static_cast<std::size_t>(q.texels.x) * 4;
            std::uint8_t* dst = target.row(dy0 + y);
            for (int x = x0; x < x1; ++x) {
                // The colour's alpha scales the coverage: 128 with 128 gives 64.
                const int a = div255(src[x * 4 + 3] * color.a);
                blend(dst + static_cast<std::size_t>(dx0 + x) * bpp, hasAlpha, color, a);
            }
        }
    }
}

Image renderTextToImage(std::string_view text, Font& font, int pixelSize, const LayoutOptions& options,
                        Color32 color) {
    const TextLayout layout = layoutText(text, font, pixelSize, options);
    // Rounds up so a fractional width keeps its last column: 120.3 becomes 121. The cap is applied
    // before the cast to int.
    const auto side = [](float box, float measured) {
        const float v = box > 0 && std::isfinite(box) ? box : measured;
        return static_cast<int>(std::ceil(std::min(v, kMaxImageSide)));
    };
    const int w = side(options.boxWidth, layout.width);
    const int h = side(options.boxHeight, layout.height);
    Image image(w, h, PixelFormat::RGBA32);
    // Transparent texels take the text colour so a filtered texture has no dark fringe.
    image.fill({color.r, color.g, color.b, 0});
    // If the glyphs overflowed the atlas during layout, the epochs differ and the image stays
    // transparent.
    drawTextLayout(image, layout, font.atlas(), color, 0, 0);
    return image;
}

} // namespace bailo::text
