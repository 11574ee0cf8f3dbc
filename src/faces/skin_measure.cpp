#include "faces/skin_measure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/render/face_mask.h"

namespace bailo::faces {

namespace {

constexpr float kCheekRadius = 0.18f, kForeheadRadius = 0.16f, kNoseRadius = 0.07f; // of the eyes' distance
constexpr int kFewestPixels = 24;

[[nodiscard]] float luma(float r, float g, float b) noexcept { return 0.299f * r + 0.587f * g + 0.114f * b; }

// The face's own axes from its eyes: across (left eye to right eye) and down, in pixels of
// the eyes' distance.
struct EyeFrame {
    Vec2 middle, across, down;
    float eyes = 0;
    [[nodiscard]] Vec2 at(float x, float y) const noexcept {
        return middle + across * (x * eyes) + down * (y * eyes);
    }
};

EyeFrame frameOf(Vec2 left, Vec2 right) noexcept {
    EyeFrame f;
    f.middle = (left + right) * 0.5f;
    f.eyes = (right - left).length();
    f.across = f.eyes > 0 ? (right - left) * (1 / f.eyes) : Vec2{1, 0};
    f.down = {-f.across.y, f.across.x};
    return f;
}

} // namespace

SkinSpots skinSpots(Vec2 leftEye, Vec2 rightEye) {
    const EyeFrame f = frameOf(leftEye, rightEye);
    // An average face: the cheeks outside the nose and above the mouth's corners, the forehead
    // clear of the brows (a third of the eyes' distance above them), the bridge between the eyes.
    return {{{f.at(-0.55f, 0.55f), kCheekRadius * f.eyes},
             {f.at(0.55f, 0.55f), kCheekRadius * f.eyes},
             {f.at(0, -0.62f), kForeheadRadius * f.eyes},
             {f.at(0, 0.18f), kNoseRadius * f.eyes}}};
}

SkinSpots skinSpots(const std::array<Vec2, kLandmarkCount>& p) {
    using namespace landmark;
    auto mean = [&](int first, int last) {
        Vec2 s{};
        for (int i = first; i <= last; ++i) s = s + p[static_cast<std::size_t>(i)];
        return s * (1.0f / static_cast<float>(last - first + 1));
    };
    const Vec2 leftEye = mean(kLeftEyeFirst, kLeftEyeLast), rightEye = mean(kRightEyeFirst, kRightEyeLast);
    const EyeFrame f = frameOf(leftEye, rightEye);
    // Each cheek between the eye's lower lid, the nose's side, the mouth's corner and the jaw.
    const Vec2 leftCheek = (p[41] + p[31] + p[48] + p[2]) * 0.25f;
    const Vec2 rightCheek = (p[46] + p[35] + p[54] + p[14]) * 0.25f;
    const Vec2 brows = (mean(kLeftBrowFirst, kLeftBrowLast) + mean(kRightBrowFirst, kRightBrowLast)) * 0.5f;
    const Vec2 forehead = brows - f.down * (0.33f * f.eyes);
    const Vec2 bridge = (p[28] + p[29]) * 0.5f;
    return {{{leftCheek, kCheekRadius * f.eyes},
             {rightCheek, kCheekRadius * f.eyes},
             {forehead, kForeheadRadius * f.eyes},
             {bridge, kNoseRadius * f.eyes}}};
}

std::array<Vec2, 2> fittedEyes(int width, int height) {
    // Brows to chin is twice the eyes' distance in an average face (faces/face_fit.h); the eyes
    // sit an eighth of the way from brows to chin.
    const float h = static_cast<float>(height), w = static_cast<float>(width);
    const float span = (face_mask::kChinT - face_mask::kBrowsT) * h, eyes = span / 2;
    const float y = face_mask::kBrowsT * h + 0.13f * span;
    return {Vec2{w / 2 - eyes / 2, y}, Vec2{w / 2 + eyes / 2, y}};
}

std::optional<skin::FaceSkin> measureSkin(const Image& face, const SkinSpots& spots) {
    const int w = face.width(), h = face.height();
    if (w <= 0 || h <= 0) return std::nullopt;
    struct Sample {
        float luma, r, g, b;
    };
    std::vector<Sample> skin;
    for (const SkinSpot& s : spots) {
        // Landmarks carried through a photo's transform may land anywhere, or nowhere.
        if (!(s.radius > 0) || !std::isfinite(s.radius) || !std::isfinite(s.centre.x) ||
            !std::isfinite(s.centre.y))
            continue;
        const auto inside = [](float v, int size) {
            return static_cast<int>(std::clamp(v, -1.0f, static_cast<float>(size)));
        };
        const int x0 = std::max(0, inside(std::floor(s.centre.x - s.radius), w));
        const int x1 = std::min(w - 1, inside(std::ceil(s.centre.x + s.radius), w));
        const int y0 = std::max(0, inside(std::floor(s.centre.y - s.radius), h));
        const int y1 = std::min(h - 1, inside(std::ceil(s.centre.y + s.radius), h));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - s.centre.x,
                            dy = static_cast<float>(y) + 0.5f - s.centre.y;
                if (dx * dx + dy * dy > s.radius * s.radius) continue;
                const Color32 c = face.pixel(x, y);
                const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
                // Skin is redder than it is blue; hair in shadow, a background or a blue cast of
                // a lamp rarely is. Black and white are clipped, not skin.
                const float l = luma(r, g, b);
                if (r < b || l < 0.03f || l > 0.98f) continue;
                skin.push_back({l, r, g, b});
            }
    }
    if (static_cast<int>(skin.size()) < kFewestPixels) return std::nullopt;
    std::sort(skin.begin(), skin.end(), [](const Sample& a, const Sample& b) { return a.luma < b.luma; });
    const std::size_t from = skin.size() / 4, to = skin.size() - skin.size() / 4;
    float r = 0, g = 0, b = 0;
    for (std::size_t i = from; i < to; ++i) {
        r += skin[i].r;
        g += skin[i].g;
        b += skin[i].b;
    }
    const float n = static_cast<float>(to - from);
    skin::FaceSkin out;
    out.color = {r / n, g / n, b / n, 1};

    // The brightest hundredth of what the mask shows: eyes' whites, teeth, shine on a normally
    // lit face reach near white, however dark its skin; on a dim photo nothing does.
    std::vector<float> shown;
    shown.reserve(static_cast<std::size_t>(w / 2 + 1) * static_cast<std::size_t>(h / 2 + 1));
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            if (face_mask::alpha((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                                 (static_cast<float>(y) + 0.5f) / static_cast<float>(h)) < 0.5f)
                continue;
            const Color32 c = face.pixel(x, y);
            shown.push_back(luma(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f));
        }
    if (!shown.empty()) {
        auto at = shown.begin() + static_cast<std::ptrdiff_t>(shown.size() * 99 / 100);
        std::nth_element(shown.begin(), at, shown.end());
        out.exposure =
            std::clamp(skin::kNormalHighlight / std::max(*at, 0.01f), 1.0f, skin::kMostExposureGain);
    }
    return out;
}

} // namespace bailo::faces
