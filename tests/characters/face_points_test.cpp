// A face's points as they are kept in its file and on its material: the text reads back
// exactly, anything damaged or implausible reads as no points, and a face without points
// draws as it always did.
#include <gtest/gtest.h>

#include <array>

#include "characters/face_points.h"

using namespace bailo;

namespace {

// A face drawn straight on in a square picture, as the fit leaves it.
FacePoints upright() {
    FacePoints p;
    p.mouthLeft = {0.40f, 0.72f};
    p.mouthRight = {0.60f, 0.72f};
    p.lipTop = {0.50f, 0.715f};
    p.lipBottom = {0.50f, 0.725f};
    p.lowerLipBottom = {0.50f, 0.76f};
    p.nose = {0.50f, 0.60f};
    p.chin = {0.50f, 0.90f};
    p.jawLeft = {0.26f, 0.70f};
    p.jawRight = {0.74f, 0.70f};
    p.eyeLeft = {{0.32f, 0.42f}, {0.44f, 0.42f}, {0.38f, 0.405f}, {0.38f, 0.435f}};
    p.eyeRight = {{0.68f, 0.42f}, {0.56f, 0.42f}, {0.62f, 0.405f}, {0.62f, 0.435f}};
    p.browLeft = {{0.30f, 0.35f}, {0.38f, 0.33f}, {0.45f, 0.35f}};
    p.browRight = {{0.70f, 0.35f}, {0.62f, 0.33f}, {0.55f, 0.35f}};
    return p;
}

} // namespace

TEST(FacePoints, TheTextReadsBackAsTheSamePoints) {
    const FacePoints p = upright();
    const std::string text = facePointsText(p);
    EXPECT_LT(text.size(), kMaxTextBytes);
    const auto back = parseFacePoints(text);
    ASSERT_TRUE(back.has_value());
    const auto near = [](Vec2 a, Vec2 b) {
        return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f;
    };
    EXPECT_TRUE(near(back->mouthLeft, p.mouthLeft));
    EXPECT_TRUE(near(back->eyeRight.bottom, p.eyeRight.bottom));
    EXPECT_TRUE(near(back->browRight.inner, p.browRight.inner));
    EXPECT_EQ(facePointsText(*back), text);
}

TEST(FacePoints, AnythingButAWholePlausibleFaceIsNoPoints) {
    const std::string good = facePointsText(upright());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    FacePoints upsideDown = upright();
    std::swap(upsideDown.chin, upsideDown.nose);
    FacePoints swapped = upright();
    std::swap(swapped.eyeLeft, swapped.eyeRight);
    FacePoints far = upright();
    far.chin = {0.5f, 7.0f};
    const std::string cases[] = {
        "",
        "v2" + good.substr(2),                         // a later version is not guessed at
        good.substr(0, good.size() - 5),               // cut
        good + " extra=0.1,0.1",                       // more than a face
        replaced("mouthL=", "mouth="),                 // a name changed
        replaced("nose=0.5000,", "nose=nan,"),         // not a number
        replaced("chin=0.5000,0.9000", "chin=0.5000"), // half a point
        replaced(" jawL", "  jawL"),
        std::string(kMaxTextBytes + 1, 'v'),
        facePointsText(upsideDown),
        facePointsText(swapped),
        facePointsText(far),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c.substr(0, 60));
        EXPECT_FALSE(parseFacePoints(c).has_value());
    }
}

TEST(FacePoints, FromTheModelsSixtyEightPointsByTheirLayout) {
    std::array<Vec2, 68> l{};
    for (int i = 0; i < 68; ++i)
        l[static_cast<std::size_t>(i)] = {static_cast<float>(i), static_cast<float>(i) * 2};
    const FacePoints p = fromLandmarks68(l);
    EXPECT_EQ(p.chin, l[8]);
    EXPECT_EQ(p.nose, l[30]);
    EXPECT_EQ(p.mouthLeft, l[48]);
    EXPECT_EQ(p.mouthRight, l[54]);
    EXPECT_EQ(p.lipTop, l[62]);
    EXPECT_EQ(p.lipBottom, l[66]);
    EXPECT_EQ(p.eyeLeft.outer, l[36]);
    EXPECT_EQ(p.eyeRight.outer, l[45]);
    EXPECT_EQ(p.eyeLeft.top, (l[37] + l[38]) * 0.5f);
    EXPECT_EQ(p.browRight.middle, l[24]);
}

TEST(FacePoints, TheMaterialCarriesThemOrDrawsTheFaceStill) {
    Material m(ShaderKind::Lit);
    EXPECT_FALSE(hasFacePoints(m));
    setFacePose(m, 1, 1, 1);
    EXPECT_EQ(m.color(prop::kFaceSing, {0, 0, 0, 0}).x, 0.f) << "a face without points takes no pose";

    putFacePoints(m, upright());
    ASSERT_TRUE(hasFacePoints(m));
    const Vec4 mouth = m.color(prop::kFaceMouth);
    EXPECT_NEAR(mouth.y, 0.72f, 1e-5f);
    EXPECT_NEAR(mouth.z, 0.10f, 1e-5f);
    EXPECT_NEAR(mouth.w, 0.25f * 0.30f, 1e-5f) << "the widest opening is a quarter of nose to chin";
    setFacePose(m, 2, -1, 0.5f);
    EXPECT_EQ(m.color(prop::kFaceSing), (Vec4{1, 0, 0.5f, 0}));
    // The same pose again touches nothing: the renderer re-reads a material only when it changed.
    const auto version = m.version();
    setFacePose(m, 2, -1, 0.5f);
    EXPECT_EQ(m.version(), version);

    FacePoints bad = upright();
    bad.chin = bad.nose;
    putFacePoints(m, bad);
    EXPECT_FALSE(hasFacePoints(m));
    putFacePoints(m, std::nullopt);
    EXPECT_FALSE(hasFacePoints(m));
}
