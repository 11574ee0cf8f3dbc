// The face finder on a real portrait, as it is and as people's photos come: the eyes it finds
// in a made photo must be the original's eyes carried through the known transform.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/vision/face_finder.h"
#include "platform/vision/face_photos.h"

using namespace bailo;
using namespace bailo::testing;

namespace {

// One finder for the whole file: building the detector and loading the model take a second.
FaceFinder& finder() {
    static FaceFinder f;
    return f;
}

struct Reference {
    Image photo;
    FoundFace face;
};

const Reference& reference() {
    static const Reference r = [] {
        Reference x{astronaut(), {}};
        auto faces = finder().find(x.photo);
        if (faces.size() == 1) x.face = faces.front();
        return x;
    }();
    return r;
}

} // namespace

TEST(FaceFinder, FindsTheUntouchedPortraitWithLandmarks) {
    const Reference& r = reference();
    ASSERT_FALSE(r.photo.empty()) << astronautPath();
    ASSERT_TRUE(finder().hasLandmarks()) << "the landmark model of libdlib-data is missing";
    const FoundFace& f = r.face;
    ASSERT_TRUE(f.landmarks);
    EXPECT_GT(f.confidence, 0.3f);
    // The face of this portrait: eyes about 43 px apart, level within a few degrees, the mouth
    // and chin below them in that order.
    EXPECT_NEAR(f.eyeDistance(), 43, 6);
    EXPECT_LT(std::fabs(f.rollDegrees), 5);
    EXPECT_GT(f.mouth.y, f.nose.y);
    EXPECT_GT(f.chin.y, f.mouth.y);
    EXPECT_LT(f.brows.y, f.eyesMiddle().y);
    EXPECT_TRUE(plausibleFace(f));
}

TEST(FaceFinder, FindsTheSameEyesInTransformedPhotos) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    const Vec2 c = r.face.centre();
    struct Case {
        const char* name;
        int w, h;
        Affine2 m;
        float eyeTolerance; // of the eyes' distance
    };
    const Case cases[] = {
        {"turned 22 degrees", 700, 700, Affine2::turnScale(c, 22, 1, {350, 300}), 0.15f},
        {"turned -25 degrees", 700, 700, Affine2::turnScale(c, -25, 1, {350, 300}), 0.15f},
        {"shrunk and off-centre in a larger picture", 1080, 1080, Affine2::turnScale(c, 0, 0.7f, {700, 330}),
         0.2f},
        {"enlarged 4x (the decoder's 1080 pixels of it)", 1080, 1080, Affine2::turnScale(c, 0, 4, {540, 540}),
         0.12f},
        {"at the picture's edge", 600, 800, Affine2::turnScale(c, 0, 1, {60, 400}), 0.15f},
        {"turned 60 degrees: found on a turned copy", 800, 800, Affine2::turnScale(c, 60, 1.3f, {400, 400}),
         0.25f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const MadePhoto p = transformed(r.photo, k.w, k.h, k.m);
        const auto faces = finder().find(p.image);
        ASSERT_EQ(faces.size(), 1u);
        const FoundFace& f = faces.front();
        Vec2 l = k.m(r.face.leftEye), rr = k.m(r.face.rightEye);
        if (l.x > rr.x) std::swap(l, rr);
        const float eyes = (rr - l).length();
        EXPECT_LT((f.leftEye - l).length(), k.eyeTolerance * eyes);
        EXPECT_LT((f.rightEye - rr).length(), k.eyeTolerance * eyes);
        const float wantRoll = std::atan2(rr.y - l.y, rr.x - l.x) * 57.29578f;
        EXPECT_NEAR(f.rollDegrees, wantRoll, 3.0f);
    }
}

TEST(FaceFinder, AGroupOfThreeIsThreeFaces) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    const Vec2 c = r.face.centre();
    MadePhoto group{canvas(1080, 600), {}};
    const Vec2 at[3] = {{200, 280}, {540, 300}, {880, 270}};
    for (Vec2 p : at)
        paste(group.image, r.photo, Affine2::turnScale(c, 0, 1.4f, p), headAround(c, r.face.eyeDistance()));
    const auto faces = finder().find(group.image);
    ASSERT_EQ(faces.size(), 3u);
    for (Vec2 p : at) {
        int near = 0;
        for (const FoundFace& f : faces) near += (f.centre() - p).length() < 20 ? 1 : 0;
        EXPECT_EQ(near, 1) << "no single face at " << p.x << ", " << p.y;
    }
}

TEST(FaceFinder, FindsNothingWhereThereIsNoFace) {
    struct Case {
        const char* name;
        Image image;
    };
    Image noise(640, 480, PixelFormat::RGB24);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto v = static_cast<std::uint8_t>(seed >> 24);
            noise.setPixel(x, y, {v, static_cast<std::uint8_t>(v / 2 + 60), 90, 255});
        }
    Case cases[] = {
        {"a plain wall", canvas(800, 600, {224, 172, 140, 255})},
        {"noise", std::move(noise)},
        {"the empty picture", Image{}},
        {"a picture 1 pixel tall", canvas(1080, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(finder().find(k.image).empty());
    }
}

// Without the model file the finder still places the eyes, from the detector's box.
TEST(FaceFinder, WithoutTheModelTheEyesComeFromTheBox) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    FaceFinderSettings s;
    s.landmarkModel = "/nonexistent/landmarks.dat";
    FaceFinder boxOnly(s);
    const auto faces = boxOnly.find(r.photo);
    ASSERT_EQ(faces.size(), 1u);
    const FoundFace& f = faces.front();
    EXPECT_FALSE(f.landmarks);
    EXPECT_FALSE(boxOnly.hasLandmarks());
    const float eyes = r.face.eyeDistance();
    EXPECT_LT((f.leftEye - r.face.leftEye).length(), 0.35f * eyes);
    EXPECT_LT((f.rightEye - r.face.rightEye).length(), 0.35f * eyes);
    EXPECT_LT((f.centre() - r.face.centre()).length(), 0.35f * eyes);
}

TEST(FaceFinder, ImplausibleProportionsAreNoFace) {
    FoundFace f;
    f.box = {0, 0, 100, 100};
    f.leftEye = {30, 40};
    f.rightEye = {70, 40};
    f.mouth = {50, 80};
    EXPECT_TRUE(plausibleFace(f));
    struct Case {
        const char* name;
        Vec2 mouth;
        Vec2 rightEye;
    };
    const Case cases[] = {
        {"the mouth above the eyes", {50, 10}, {70, 40}},
        {"the mouth far to one side", {80, 75}, {70, 40}},
        {"the eyes nearly on one point", {50, 80}, {33, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FoundFace g = f;
        g.mouth = k.mouth;
        g.rightEye = k.rightEye;
        EXPECT_FALSE(plausibleFace(g));
    }
}
