#include "content/assets/costumes.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "characters/appearance.h"
#include "content/assets/bodies.h"
#include "platform/render/scene_renderer.h"

namespace bailo::content {

namespace {

constexpr int kTile = 64; // texels; every pattern repeats seamlessly across the tile

enum class Pattern {
    Dots,
    HStripes,
    Stars,
    Band,
    Checks,
    Patches,
    Waves,
    BigStar,
    Studs,
    Rainbow,
    Zigzag,
    Flowers,
    VStripes,
    Diagonal
};

struct Theme {
    Color32 main, accent;
    Pattern pattern;
};

// Index j names costume j and accessory j (the wardrobe's theme table).
constexpr std::array<Theme, 16> kThemes{{
    {{88, 180, 70, 255}, {40, 110, 40, 255}, Pattern::Dots},        // dinosaur: spotted green
    {{245, 245, 250, 255}, {30, 50, 120, 255}, Pattern::HStripes},  // sailor: white and navy stripes
    {{90, 40, 150, 255}, {255, 215, 60, 255}, Pattern::Stars},      // wizard: purple with gold stars
    {{34, 34, 40, 255}, {200, 30, 40, 255}, Pattern::Band},         // ninja: black with a red belt
    {{210, 215, 225, 255}, {255, 130, 30, 255}, Pattern::Checks},   // space: silver suit, orange panels
    {{120, 140, 100, 255}, {100, 70, 50, 255}, Pattern::Patches},   // zombie: grey-green rags, brown patches
    {{30, 120, 200, 255}, {230, 240, 255, 255}, Pattern::Waves},    // marine: sea blue with white waves
    {{220, 30, 40, 255}, {255, 210, 30, 255}, Pattern::BigStar},    // super hero: red with a gold star
    {{25, 25, 30, 255}, {215, 215, 225, 255}, Pattern::Studs},      // mariachi: black with silver studs
    {{240, 140, 40, 255}, {255, 255, 255, 255}, Pattern::Rainbow},  // hippie: rainbow stripes
    {{245, 140, 200, 255}, {255, 255, 255, 255}, Pattern::Stars},   // fantasy: pink with white stars
    {{35, 30, 35, 255}, {210, 30, 30, 255}, Pattern::Zigzag},       // rocker: black with red lightning
    {{40, 70, 200, 255}, {220, 40, 40, 255}, Pattern::Band},        // plumber: blue overalls, red band
    {{30, 20, 40, 255}, {255, 150, 30, 255}, Pattern::Flowers},     // catrina: black with marigolds
    {{245, 235, 200, 255}, {220, 170, 40, 255}, Pattern::VStripes}, // egyptian: linen and gold
    {{200, 40, 40, 255}, {30, 30, 30, 255}, Pattern::Diagonal},     // pirate: red and black
}};

Color32 mix(Color32 a, Color32 b, float t) {
    auto m = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(
            std::lround(static_cast<float>(x) * (1 - t) + static_cast<float>(y) * t));
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 255};
}

// Distance to the nearest point of a lattice of `period` texels, wrapping across the tile.
float latticeDistance(int x, int y, int period, int offsetX = 0, int offsetY = 0) {
    auto wrap = [period](int v) {
        int m = ((v % period) + period) % period;
        return static_cast<float>(std::min(m, period - m));
    };
    return std::hypot(wrap(x - offsetX), wrap(y - offsetY));
}

bool insideStar(float dx, float dy, float outer) {
    // Ray casting against the ten corners of a five-pointed star, point up.
    float px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        const float r = (i % 2 == 0) ? outer : outer * 0.42f;
        const float a = kPi / 2 + static_cast<float>(i) * kPi / 5;
        px[i] = r * std::cos(a);
        py[i] = r * std::sin(a);
    }
    bool in = false;
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((py[i] > dy) != (py[j] > dy) && dx < (px[j] - px[i]) * (dy - py[i]) / (py[j] - py[i]) + px[i])
            in = !in;
    return in;
}

Color32 texel(const Theme& t, int x, int y, int scale) {
    const int p = kTile / scale; // pattern period in texels
    const Color32 a = t.main, b = t.accent;
    // y grows downwards in the image: a star "point up" reads with -y.
    switch (t.pattern) {
    case Pattern::Dots:
        return latticeDistance(x, y, p) < p * 0.22f || latticeDistance(x, y, p, p / 2, p / 2) < p * 0.14f ? b
                                                                                                          : a;
    case Pattern::HStripes: return (y / (p / 4)) % 2 ? b : a;
    case Pattern::VStripes: return (x / (p / 4)) % 2 ? b : a;
    case Pattern::Stars: {
        const int cx = (x / (p / 2)) * (p / 2) + p / 4, cy = (y / (p / 2)) * (p / 2) + p / 4;
        const bool shifted = ((x / (p / 2)) + (y / (p / 2))) % 2 == 0;
        return shifted && insideStar(static_cast<float>(x - cx), static_cast<float>(cy - y), p * 0.2f) ? b
                                                                                                       : a;
    }
    case Pattern::BigStar: {
        const int cx = (x / p) * p + p / 2, cy = (y / p) * p + p / 2;
        return insideStar(static_cast<float>(x - cx), static_cast<float>(cy - y), p * 0.42f) ? b : a;
    }
    case Pattern::Band: {
        const int m = y % p;
        return m > p * 3 / 8 && m < p * 5 / 8 ? b : a;
    }
    case Pattern::Checks: return ((x / (p / 2)) + (y / (p / 2))) % 2 ? mix(a, b, 0.85f) : a;
    case Pattern::Patches: {
        const float d1 = latticeDistance(x, y, p, p / 5, p / 3);
        const float d2 = latticeDistance(x, y, p, p * 3 / 4, p * 4 / 5);
        return d1 < p * 0.2f || (std::abs(x % p - y % p) < 2 && d2 < p * 0.3f) ? b
               : d2 < p * 0.16f                                                ? mix(a, b, 0.5f)
                                                                               : a;
    }
    case Pattern::Waves: {
        const float phase = static_cast<float>(x) / static_cast<float>(p) * 2 * kPi;
        const float crest = static_cast<float>(p) / 4 * (1 + 0.5f * std::sin(phase));
        const int m = y % (p / 2);
        return std::abs(static_cast<float>(m) - crest) < 2.0f ? b : a;
    }
    case Pattern::Studs:
        return (x % (p / 2) == p / 4 || x % (p / 2) == p / 4 + 1) &&
                       latticeDistance(x, y, p / 2, p / 4, p / 4) < 3.5f
                   ? b
                   : a;
    case Pattern::Rainbow: {
        static constexpr Color32 kBands[6] = {{230, 50, 50, 255}, {245, 140, 40, 255}, {250, 220, 50, 255},
                                              {70, 190, 80, 255}, {60, 120, 220, 255}, {150, 70, 200, 255}};
        return kBands[(y / std::max(1, p / 6)) % 6];
    }
    case Pattern::Zigzag: {
        const int m = x % (p / 2);
        const int tooth = m < p / 4 ? m : p / 2 - m;
        return std::abs(y % p - (p / 2 - p / 8 + tooth)) < 3 ? b : a;
    }
    case Pattern::Flowers: {
        const int cx = (x / (p / 2)) * (p / 2) + p / 4, cy = (y / (p / 2)) * (p / 2) + p / 4;
        const float dx = static_cast<float>(x - cx), dy = static_cast<float>(y - cy);
        const float r = std::hypot(dx, dy), ang = std::atan2(dy, dx);
        if (r < p * 0.05f) return {255, 230, 90, 255};
        return r < p * (0.13f + 0.07f * std::cos(5 * ang)) ? b : a;
    }
    case Pattern::Diagonal: return ((x + y) / (p / 4)) % 2 ? b : a;
    }
    return a;
}

} // namespace

std::string costumeTexturePath(bool boy, int j) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", j + 1);
    return std::string(boy ? "Texturas/00_Personajes/00_Chicos/" : "Texturas/00_Personajes/00_Chicas/") +
           digits;
}

Color32 themeColor(int j) {
    return j >= 0 && j < 16 ? kThemes[static_cast<std::size_t>(j)].main : Color32{200, 200, 200, 255};
}

Image costumeImage(bool boy, int j) {
    Image img(kTile, kTile, PixelFormat::RGBA32);
    if (j < 0 || j >= 16) return img;
    Theme t = kThemes[static_cast<std::size_t>(j)];
    // The girl's variant: the same theme, a lighter ground and a finer pattern.
    if (!boy) t.main = mix(t.main, {255, 255, 255, 255}, 0.18f);
    const int scale = boy ? 1 : 2;
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) img.setPixel(x, y, texel(t, x, y, scale));
    return img;
}

void registerCostumes() {
    Resources& res = resources();
    for (bool boy : {true, false})
        for (int j = 0; j < appearance::kCostumes; ++j) {
            const std::string texPath = costumeTexturePath(boy, j);
            res.registerTexture(texPath, [boy, j] {
                return Texture::gpuOnly(costumeImage(boy, j),
                                        TextureOptions{TextureFilter::Linear, TextureWrap::Repeat, false});
            });
            res.registerMaterial(appearance::costumePath(boy, j + 1), [texPath, boy, j] {
                auto m = Material::create(ShaderKind::Lit);
                m->name = appearance::costumePath(boy, j + 1);
                m->setMainTexture(resources().texture(texPath));
                m->setColor(prop::kMainTexST, {2, 2, 0, 0});
                m->setFloat(prop::kToonSteps, 3);
                return m;
            });
        }
    // Skin materials start at tone 0, so an untinted one already shows the default tone.
    auto skin = [](const std::string& path) {
        resources().registerMaterial(path, [path] {
            auto m = Material::create(ShaderKind::Lit);
            m->name = path;
            m->setMainColor(appearance::toneColor(appearance::kSkinTones[0]).vec4());
            m->setFloat(prop::kToonSteps, 3);
            return m;
        });
    };
    skin(kBaseSkin);
    for (bool boy : {true, false})
        for (int p = 1; p <= 6; ++p)
            skin(p <= 3 ? appearance::skinPath(boy, p) : appearance::groupOfThreeSkinPath(boy, p));
}

} // namespace bailo::content
