/*
 * Converts colours between sRGB and L*a*b*, finds the tone nearest a measured face, and works out
 * the per-channel gain that moves the face part of the way to a tone. The measure is kept on the
 * face material, so the gain can be worked out again for another tone. Storing a measure does not
 * change the gain: correctFace has to run after it, and again when the tone or the setting
 * changes.
 */
#include "characters/skin_tone.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "characters/appearance.h"
#include "platform/prefs/prefs.h"

namespace bailo::skin {

namespace {

// The measure on the face material: rgb the skin, alpha 1 when measured (0: no measure).
constexpr std::string_view kSkinProp = "_FaceSkin";
constexpr std::string_view kExposureProp = "_FaceExposure";

// The white's Y is 1, which is why only X and Z are divided.
constexpr float kWhiteX = 0.95047f, kWhiteZ = 1.08883f; // D65

float toLinear(float c) noexcept {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float toEncoded(float c) noexcept {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}
// The straight part near black avoids the cube root's steep slope. Black gives 16/116, which toLab
// turns into L = 0.
float labF(float t) noexcept { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116; }
float labFInverse(float f) noexcept {
    const float t = f * f * f;
    return t > 0.008856f ? t : (f - 16.0f / 116) / 7.787f;
}

constexpr float kDegrees = 180 / std::numbers::pi_v<float>;

} // namespace

Lab toLab(Color c) noexcept {
    const float r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
    const float x = (0.4124f * r + 0.3576f * g + 0.1805f * b) / kWhiteX;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float z = (0.0193f * r + 0.1192f * g + 0.9505f * b) / kWhiteZ;
    const float fx = labF(x), fy = labF(y), fz = labF(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Color fromLab(Lab lab) noexcept {
    const float fy = (lab.L + 16) / 116, fx = fy + lab.a / 500, fz = fy - lab.b / 200;
    const float x = labFInverse(fx) * kWhiteX, y = labFInverse(fy), z = labFInverse(fz) * kWhiteZ;
    const float r = 3.2406f * x - 1.5372f * y - 0.4986f * z;
    const float g = -0.9689f * x + 1.8758f * y + 0.0415f * z;
    const float b = 0.0557f * x - 0.2040f * y + 1.0570f * z;
    return {toEncoded(r), toEncoded(g), toEncoded(b), 1};
}

float deltaE(Lab x, Lab y) noexcept {
    const float dl = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

// The gain is held between 1 and kMostExposureGain, so a photo is never darkened. Each channel
// stops at 1: 0.5 at a gain of 2.5 gives 1, not 1.25.
Color FaceSkin::exposed() const noexcept {
    const float e = std::clamp(exposure, 1.0f, kMostExposureGain);
    return {std::min(1.0f, color.r * e), std::min(1.0f, color.g * e), std::min(1.0f, color.b * e), 1};
}

int nearestTone(const FaceSkin& s) {
    const Lab face = toLab(s.exposed());
    int best = 0;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < appearance::kTones; ++i) {
        const float d =
            deltaE(face, toLab(appearance::toneColor(appearance::kSkinTones[static_cast<std::size_t>(i)])));
        // The strict comparison keeps the lower index when two tones are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

Correction correctionFor(const FaceSkin& s, Color tone) {
    Correction out;
    out.from = toLab(s.exposed());
    const Lab k = toLab(tone);
    const Lab& f = out.from;

    // For a face at L 40 and a tone at 70, 70% of the way is 61, and the clamp raises it to 62.
    // The limit on the whole shift comes later and wins: 22 is cut to 15, so the face ends at 55.
    float L = f.L + kPartOfTheWay * (k.L - f.L);
    L = std::clamp(L, k.L - kMostLightnessApart, k.L + kMostLightnessApart);

    const float fc = std::hypot(f.a, f.b), kc = std::hypot(k.a, k.b);
    const float fh = std::atan2(f.b, f.a) * kDegrees, kh = std::atan2(k.b, k.a) * kDegrees;
    // The remainder takes the short way round the circle: from 170 to -170 degrees is a turn of
    // 20, not -340. Its 70% is 14, which is then held to 12.
    float turn = std::remainder(kh - fh, 360.0f) * kPartOfTheWay;
    turn = std::clamp(turn, -kMostHueTurn, kMostHueTurn);
    const float c = fc + kPartOfTheWay * (kc - fc), h = (fh + turn) / kDegrees;
    float da = c * std::cos(h) - f.a, db = c * std::sin(h) - f.b;

    // Lightness first: it is what makes a dark hole in a pale head. Colour gets what is left.
    float dl = std::clamp(L - f.L, -kMostShift, kMostShift);
    // A lightness step of 12 leaves sqrt(225 - 144) = 9 for colour, and a step of 15 leaves none.
    // Both colour parts are scaled alike, so the direction of the colour change is kept.
    const float left = std::sqrt(std::max(0.0f, kMostShift * kMostShift - dl * dl));
    const float colour = std::hypot(da, db);
    if (colour > left) {
        da *= left / colour;
        db *= left / colour;
    }
    out.to = {f.L + dl, f.a + da, f.b + db};

    // The gain takes the photo's own values (before the exposure step) to the target, so the
    // exposure step and the shift are one multiplication in the shader.
    const Color t = fromLab(out.to);
    // The floor of 0.02 prevents division by a channel near zero. The range limits extreme gains,
    // so a very dark channel may stop short of the target: 0.6 over 0.1 gives 4, not 6.
    auto gain = [](float target, float own) { return std::clamp(target / std::max(own, 0.02f), 0.4f, 4.0f); };
    out.gain = {gain(t.r, s.color.r), gain(t.g, s.color.g), gain(t.b, s.color.b)};
    return out;
}

void storeSkin(Material& face, const FaceSkin& s) {
    face.setColor(kSkinProp, {s.color.r, s.color.g, s.color.b, 1});
    face.setFloat(kExposureProp, s.exposure);
}

// Alpha tells a stored black skin from no measure at all.
std::optional<FaceSkin> storedSkin(const Material& face) {
    const Vec4 c = face.color(kSkinProp, {0, 0, 0, 0});
    if (c.w <= 0) return std::nullopt;
    return FaceSkin{{c.x, c.y, c.z, 1}, face.floatValue(kExposureProp, 1)};
}

// The exposure may stay behind, because storedSkin checks the alpha before reading it. The gain is
// reset here so that the old correction does not outlive its measure.
void forgetSkin(Material& face) {
    face.setColor(kSkinProp, {0, 0, 0, 0});
    face.setColor(prop::kFaceGain, {1, 1, 1, 1});
}

bool correctionOn() { return prefs().getInt(kCorrectionKey, 1) != 0; }

// The gain is worked out from the stored measure, not from the present gain, so repeated calls do
// not add up.
void correctFace(Material& face, Color tone) {
    const auto s = storedSkin(face);
    if (!s || !correctionOn()) {
        face.setColor(prop::kFaceGain, {1, 1, 1, 1});
        return;
    }
    const Correction c = correctionFor(*s, tone);
    face.setColor(prop::kFaceGain, {c.gain.x, c.gain.y, c.gain.z, 1});
}

} // namespace bailo::skin
