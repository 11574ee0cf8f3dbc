/*
 * Writes a face's points as text and reads them back, tests whether they look like a face, derives
 * them from landmarks or from four known places, and packs them into a face material's colour
 * properties. One ordered table of names drives the writing, the reading and the range check, so
 * these agree on the points and their order. Text that is read and points that go onto a material
 * both have to pass the plausibility test. On the material, the jaw property's fourth value marks
 * that points are present, and a pose is written only while it is set.
 */
#include "characters/face_points.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bailo {

namespace {

// The chunk's names, in the order they are written; each is one point.
struct Named {
    const char* name;
    // A single point sets plain alone. A point of an eye or a brow sets the group pointer and the
    // matching part pointer, and leaves plain null so that pointOf goes on to the group.
    Vec2 FacePoints::*plain = nullptr;
    FacePoints::Eye FacePoints::*eye = nullptr;
    FacePoints::Brow FacePoints::*brow = nullptr;
    Vec2 FacePoints::Eye::*eyePart = nullptr;
    Vec2 FacePoints::Brow::*browPart = nullptr;
};

// The order and spelling here are the text format: parseFacePoints expects these names in this
// sequence, so a renamed, moved or added entry makes stored "v1" text unreadable. The table is
// built on the first call and shared after that.
const std::vector<Named>& names() {
    using E = FacePoints::Eye;
    using B = FacePoints::Brow;
    auto eye = [](const char* n, E FacePoints::*e, Vec2 E::*part) {
        return Named{n, nullptr, e, nullptr, part};
    };
    auto brow = [](const char* n, B FacePoints::*b, Vec2 B::*part) {
        return Named{n, nullptr, nullptr, b, nullptr, part};
    };
    static const std::vector<Named> kNames = {
        {"mouthL", &FacePoints::mouthLeft},
        {"mouthR", &FacePoints::mouthRight},
        {"lipTop", &FacePoints::lipTop},
        {"lipBottom", &FacePoints::lipBottom},
        {"lipLow", &FacePoints::lowerLipBottom},
        {"nose", &FacePoints::nose},
        {"chin", &FacePoints::chin},
        {"jawL", &FacePoints::jawLeft},
        {"jawR", &FacePoints::jawRight},
        eye("eyeLOut", &FacePoints::eyeLeft, &E::outer),
        eye("eyeLIn", &FacePoints::eyeLeft, &E::inner),
        eye("eyeLTop", &FacePoints::eyeLeft, &E::top),
        eye("eyeLBottom", &FacePoints::eyeLeft, &E::bottom),
        eye("eyeROut", &FacePoints::eyeRight, &E::outer),
        eye("eyeRIn", &FacePoints::eyeRight, &E::inner),
        eye("eyeRTop", &FacePoints::eyeRight, &E::top),
        eye("eyeRBottom", &FacePoints::eyeRight, &E::bottom),
        brow("browLOut", &FacePoints::browLeft, &B::outer),
        brow("browLMid", &FacePoints::browLeft, &B::middle),
        brow("browLIn", &FacePoints::browLeft, &B::inner),
        brow("browROut", &FacePoints::browRight, &B::outer),
        brow("browRMid", &FacePoints::browRight, &B::middle),
        brow("browRIn", &FacePoints::browRight, &B::inner),
    };
    return kNames;
}

// Gives a reference into p, so the same lookup serves reading and writing. Callers that hold const
// points work on a copy for this reason. An entry with neither plain nor eye set is taken to be a
// brow.
Vec2& pointOf(FacePoints& p, const Named& n) {
    if (n.plain) return p.*n.plain;
    if (n.eye) return (p.*n.eye).*n.eyePart;
    return (p.*n.brow).*n.browPart;
}

constexpr float kNear = 0.5f; // how far outside the picture a point may lie (a chin cut by the frame)

// Each coordinate may run from -0.5 to 1.5, ends included. NaN and infinities fail.
bool inside(Vec2 v) noexcept {
    return std::isfinite(v.x) && std::isfinite(v.y) && v.x >= -kNear && v.x <= 1 + kNear && v.y >= -kNear &&
           v.y <= 1 + kNear;
}

Vec2 middle(const FacePoints::Eye& e) noexcept { return (e.outer + e.inner) * 0.5f; }

} // namespace

std::string facePointsText(const FacePoints& p) {
    std::string out = "v1";
    FacePoints copy = p;
    // The longest name with two values in the plausible range needs 28 bytes with its terminator.
    // Larger numbers are cut by snprintf, not written past the end.
    char buf[64];
    for (const Named& n : names()) {
        // Four decimals are kept, so a value read back may differ by up to about 0.00005: 0.35124
        // returns as 0.3512.
        const Vec2 v = pointOf(copy, n);
        std::snprintf(buf, sizeof buf, " %s=%.4f,%.4f", n.name, static_cast<double>(v.x),
                      static_cast<double>(v.y));
        out += buf;
    }
    // Said last, so that a text cut anywhere (even inside the last number) is told apart.
    return out + " end";
}

std::optional<FacePoints> parseFacePoints(std::string_view text) {
    if (text.size() > kMaxTextBytes || text.substr(0, 3) != "v1 ") return std::nullopt;
    FacePoints p;
    // Reading starts just after "v1 ". With "v1 mouthL=0.3512,0.7024 mouthR=...", the first name
    // is at 3, its x at 10, its y at 17 and the next name at 24.
    std::size_t at = 3;
    for (const Named& n : names()) {
        const std::string_view name = n.name;
        // The position never passes the end of the text, because it only steps over characters
        // already checked; substr would throw beyond the end. The size test comes before the '='
        // is read, so a text that stops right after a name is refused.
        if (text.substr(at, name.size()) != name || at + name.size() >= text.size() ||
            text[at + name.size()] != '=')
            return std::nullopt;
        at += name.size() + 1;
        float xy[2] = {};
        for (int i = 0; i < 2; ++i) {
            const char* first = text.data() + at;
            const char* last = text.data() + text.size();
            // from_chars ignores the locale and skips no leading spaces, so a stray blank is an
            // error. It can accept "nan" or "inf", which plausible refuses later.
            auto [ptr, ec] = std::from_chars(first, last, xy[i]);
            if (ec != std::errc{} || ptr == first) return std::nullopt;
            at = static_cast<std::size_t>(ptr - text.data());
            // A comma has to follow x and a space has to follow y. The last pair needs its space
            // too, as the end word comes after it.
            if (at >= text.size() || text[at] != (i == 0 ? ',' : ' ')) return std::nullopt;
            ++at;
        }
        pointOf(p, n) = {xy[0], xy[1]};
    }
    // Nothing but "end" may remain, so extra bytes after it are refused as well.
    if (text.substr(at) != "end") return std::nullopt;
    if (!plausible(p)) return std::nullopt;
    return p;
}

// The range check runs first, so the geometry below works on finite numbers.
bool plausible(const FacePoints& p) noexcept {
    FacePoints copy = p;
    for (const Named& n : names())
        if (!inside(pointOf(copy, n))) return false;
    const Vec2 el = middle(p.eyeLeft), er = middle(p.eyeRight);
    const float eyes = (er - el).length();
    // Eyes closer than 0.02 of the picture, or in the wrong order, are refused. The conditions are
    // written as negated comparisons, so a NaN would fail them too.
    if (!(eyes > 0.02f) || el.x >= er.x) return false;
    const float eyesY = (el.y + er.y) * 0.5f;
    const Vec2 mouth = p.mouthMiddle();
    // Picture y runs down: brows above the eyes, eyes above the nose, the mouth, the chin.
    if (!(p.browLeft.middle.y < el.y && p.browRight.middle.y < er.y)) return false;
    if (!(eyesY < p.nose.y && p.nose.y < mouth.y && mouth.y < p.chin.y)) return false;
    // Closed lips have equal heights, as estimateFromFew makes them, so equality passes. The 1e-4
    // allows for rounding.
    if (!(p.lipTop.y <= p.lipBottom.y + 1e-4f && p.lipBottom.y <= p.lowerLipBottom.y + 1e-4f)) return false;
    if (!(p.mouthLeft.x < p.mouthRight.x && p.jawLeft.x < p.mouthLeft.x && p.mouthRight.x < p.jawRight.x))
        return false;
    for (const FacePoints::Eye* e : {&p.eyeLeft, &p.eyeRight})
        if (!(e->top.y <= e->bottom.y + 1e-4f)) return false;
    // A face's proportions: eyes to chin about 1.3 to 3 times the eyes' distance.
    const float eyesToChin = p.chin.y - eyesY;
    // The limits are wider than the usual proportions: with eyes 0.2 apart, the chin has to lie
    // between 0.16 and 0.8 below them.
    return eyesToChin > 0.8f * eyes && eyesToChin < 4.0f * eyes;
}

// Each lid's middle is the mean of its two landmarks. The right eye and brow are read in the
// opposite direction from the left ones, so that outer is the side away from the nose on both. The
// result is not tested here.
FacePoints fromLandmarks68(std::span<const Vec2, 68> l) noexcept {
    FacePoints p;
    p.mouthLeft = l[48];
    p.mouthRight = l[54];
    p.lipTop = l[62];
    p.lipBottom = l[66];
    p.lowerLipBottom = l[57];
    p.nose = l[30];
    p.chin = l[8];
    p.jawLeft = l[4];
    p.jawRight = l[12];
    p.eyeLeft = {l[36], l[39], (l[37] + l[38]) * 0.5f, (l[40] + l[41]) * 0.5f};
    p.eyeRight = {l[45], l[42], (l[43] + l[44]) * 0.5f, (l[46] + l[47]) * 0.5f};
    p.browLeft = {l[17], l[19], l[21]};
    p.browRight = {l[26], l[24], l[22]};
    return p;
}

FacePoints estimateFromFew(Vec2 leftEye, Vec2 rightEye, Vec2 mouth, Vec2 chin) noexcept {
    // Proportions of an average face, in eye distances along the eyes' line (u) and across it (v, down).
    const Vec2 across = rightEye - leftEye;
    // The floor prevents a division by zero when both eyes coincide. The direction is then zero
    // too, so the offsets vanish and the points fall on their anchors.
    const float e = std::max(across.length(), 1e-6f);
    // With eyes at (0.4, 0.4) and (0.6, 0.4), e is 0.2, u points right and v down, so the right
    // mouth corner lands 0.08 to the right of the mouth. On a tilted face the offsets tilt with
    // the eyes' line.
    const Vec2 u = across / e, v{-u.y, u.x};
    const Vec2 eyes = (leftEye + rightEye) * 0.5f;
    auto at = [&](Vec2 from, float du, float dv) { return from + u * (du * e) + v * (dv * e); };
    FacePoints p;
    p.mouthLeft = at(mouth, -0.40f, 0);
    p.mouthRight = at(mouth, 0.40f, 0);
    p.lipTop = p.lipBottom = mouth;
    p.lowerLipBottom = at(mouth, 0, 0.16f);
    p.nose = eyes + (mouth - eyes) * 0.62f;
    p.chin = chin;
    p.jawLeft = at(mouth, -0.92f, -0.05f);
    p.jawRight = at(mouth, 0.92f, -0.05f);
    // Outward is 1 for the left eye and -1 for the right, which mirrors the offsets along the
    // eyes' line and leaves the heights alone.
    auto eye = [&](Vec2 c, float outward) {
        return FacePoints::Eye{at(c, -0.24f * outward, 0), at(c, 0.24f * outward, 0), at(c, 0, -0.075f),
                               at(c, 0, 0.075f)};
    };
    p.eyeLeft = eye(leftEye, 1);
    p.eyeRight = eye(rightEye, -1);
    auto brow = [&](Vec2 c, float outward) {
        return FacePoints::Brow{at(c, -0.36f * outward, -0.30f), at(c, 0, -0.40f),
                                at(c, 0.30f * outward, -0.34f)};
    };
    p.browLeft = brow(leftEye, 1);
    p.browRight = brow(rightEye, -1);
    return p;
}

// Missing and implausible points are treated alike. Clearing zeroes the presence mark and the
// pose; the mouth, eye and brow values keep their old contents, so readers have to look at the
// mark first.
void putFacePoints(Material& m, const std::optional<FacePoints>& points) {
    if (!points || !plausible(*points)) {
        m.setColor(prop::kFaceJaw, {0, 0, 0, 0});
        m.setColor(prop::kFaceSing, {0, 0, 0, 0});
        return;
    }
    const FacePoints& p = *points;
    const Vec2 mouth = p.mouthMiddle();
    const float halfMouth = (p.mouthRight - p.mouthLeft).length() * 0.5f;
    // The widest the lips part: a quarter of nose to chin, as a real mouth singing.
    m.setColor(prop::kFaceMouth, {mouth.x, mouth.y, halfMouth, 0.25f * p.noseToChin()});
    // Holds the chin's height, half the jaw's width, the lower lip's thickness (at least 0.01) and
    // the presence mark that hasFacePoints reads.
    m.setColor(prop::kFaceJaw, {p.chin.y, (p.jawRight.x - p.jawLeft.x) * 0.5f,
                                std::max(p.lowerLipBottom.y - p.lipBottom.y, 0.01f), 1});
    // Packs centre x, upper lid y, half width and lower lid y. The absolute value is needed
    // because the right eye's outer corner has the larger x.
    auto eye = [](const FacePoints::Eye& e) {
        const Vec2 c = middle(e);
        return Vec4{c.x, e.top.y, std::fabs(e.inner.x - e.outer.x) * 0.5f, e.bottom.y};
    };
    m.setColor(prop::kFaceEyeL, eye(p.eyeLeft));
    m.setColor(prop::kFaceEyeR, eye(p.eyeRight));
    const float browsY = (p.browLeft.middle.y + p.browRight.middle.y) * 0.5f;
    const float eyes = (middle(p.eyeRight) - middle(p.eyeLeft)).length();
    // Holds the brows' mean height, half their outer span, the x midway between their inner ends,
    // and a length of 0.07 eye distances: 0.014 for eyes 0.2 apart.
    m.setColor(prop::kFaceBrows, {browsY, (p.browRight.outer.x - p.browLeft.outer.x) * 0.5f,
                                  (p.browLeft.inner.x + p.browRight.inner.x) * 0.5f, 0.07f * eyes});
}

bool hasFacePoints(const Material& m) noexcept { return m.color(prop::kFaceJaw, {0, 0, 0, 0}).w > 0.5f; }

// Without points it returns early, so the zero pose left by putFacePoints stays as it is.
void setFacePose(Material& m, float opening, float blink, float browLift) {
    if (!hasFacePoints(m)) return;
    m.setColor(prop::kFaceSing, {std::clamp(opening, 0.f, 1.f), std::clamp(blink, 0.f, 1.f),
                                 std::clamp(browLift, 0.f, 1.f), 0});
}

} // namespace bailo
