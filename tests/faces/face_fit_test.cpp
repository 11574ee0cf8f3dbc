// The placement the automatic fit computes, checked on the screen: the eyes carried through
// the placement must come out level, the face centred and sized, the frame covered.
#include <gtest/gtest.h>

#include <cmath>

#include "faces/face_fit.h"

using namespace bailo;

namespace {

// A face of a 1000 x 800 picture (y down), turned by `roll` about its centre, eyes `eyes` apart,
// its chin `chinDown` eye distances below the centre (1.25 in an average face).
FoundFace face(Vec2 centre, float eyes, float roll, float chinDown = 1.25f) {
    const float r = roll * 3.14159265f / 180.0f;
    const Vec2 across{std::cos(r), std::sin(r)}, down{-std::sin(r), std::cos(r)};
    auto at = [&](float x, float y) { return centre + across * (x * eyes) + down * (y * eyes); };
    FoundFace f;
    f.leftEye = at(-0.5f, -0.45f);
    f.rightEye = at(0.5f, -0.45f);
    f.mouth = at(0, 0.45f);
    f.nose = at(0, 0.05f);
    f.brows = at(0, -0.75f);
    f.chin = at(0, chinDown);
    f.box = {centre.x - eyes, centre.y - eyes, 2 * eyes, 2 * eyes};
    f.rollDegrees = roll;
    f.landmarks = true;
    return f;
}

// The editor's photo at 540 x 960: drawn 500 x 400 around its own point, the frame 280 x 350.
fit::PhotoFrame frame() { return {{1000, 800}, {20, 380, 500, 400}, {270, 580}, {130, 430, 280, 350}}; }

} // namespace

// The head's face mask expects brows about 22% and the chin about 90% down the picture: a fit
// that centred the face, as it once did, cut chins and never showed a forehead.
TEST(FaceFitPlacement, LevelsTheFaceAndPutsBrowsAndChinWhereTheMaskExpectsThem) {
    struct Case {
        const char* name;
        FoundFace face;
        bool placed;  // false: the photo's edge decides where the face goes
        bool average; // brows to chin as long as the eyes predict
    };
    const Case cases[] = {
        {"upright, off-centre", face({300, 250}, 60, 0), true, true},
        {"turned 24 degrees", face({600, 400}, 80, 24), true, true},
        {"turned -40 degrees", face({500, 380}, 50, -40), true, true},
        {"large in the picture", face({500, 400}, 220, 5), true, true},
        {"tiny in the picture", face({700, 300}, 12, -10), true, true},
        {"a long chin: made smaller, not cut", face({500, 350}, 60, 8, 1.9f), true, false},
        {"a short chin", face({500, 350}, 60, 0, 1.0f), true, false},
        {"at the picture's very edge: covering wins", face({30, 400}, 60, 0), false, true},
    };
    const fit::PhotoFrame f = frame();
    // Down from the frame's top edge, as a share of its height (screen y is up).
    auto down = [&](Vec2 p) { return (f.frame.yMax() - p.y) / f.frame.height; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fit::Placement p = fit::face(f, c.face);
        EXPECT_TRUE(fit::covers(f, p, 0.01f));
        const Vec2 l = fit::toScreen(f, p, c.face.leftEye), r = fit::toScreen(f, p, c.face.rightEye);
        EXPECT_NEAR(std::atan2(r.y - l.y, r.x - l.x) * 57.29578f, 0, 0.5f) << "the eyes are not level";
        if (!c.placed) continue;
        const Vec2 brows = fit::toScreen(f, p, c.face.brows), chin = fit::toScreen(f, p, c.face.chin);
        EXPECT_NEAR((brows.x + chin.x) * 0.5f, f.frame.center().x, 0.01f * f.frame.width);
        EXPECT_LE(down(chin), 0.92f) << "the chin is cut by the mask";
        EXPECT_GE(down(brows), 0.20f) << "no forehead above the brows";
        if (c.average) {
            EXPECT_GE(down(brows), 0.20f);
            EXPECT_LE(down(brows), 0.25f);
            EXPECT_GE(down(chin), 0.88f);
        }
    }
}

TEST(FaceFitPlacement, WithoutAFaceThePhotosMiddleJustCoversTheFrame) {
    const fit::PhotoFrame f = frame();
    const fit::Placement p = fit::middle(f);
    EXPECT_TRUE(fit::covers(f, p, 0.01f));
    EXPECT_FLOAT_EQ(p.degrees, 0);
    EXPECT_NEAR(p.scale, std::max(280.0f / 500, 350.0f / 400), 0.01f);
    const Vec2 mid = fit::toScreen(f, p, {500, 400});
    EXPECT_LT((mid - f.frame.center()).length(), 0.5f);
}

TEST(FaceFitPlacement, ATurnedPhotoGrowsUntilItCoversTheFrame) {
    // Turned 40 degrees at a scale that leaves the frame's corners out, on purpose.
    const fit::PhotoFrame f = frame();
    const fit::Placement small{{270, 605}, 0.7f, 40};
    ASSERT_FALSE(fit::covers(f, small));
    const fit::Placement p = fit::keepCovered(f, small);
    EXPECT_TRUE(fit::covers(f, p, 0.01f));
    EXPECT_FLOAT_EQ(p.degrees, 40);
    EXPECT_GT(p.scale, small.scale);
}

TEST(FaceFitPlacement, FacesAreOfferedFromTheMiddleOrFromTheLeft) {
    const std::vector<FoundFace> faces = {face({100, 400}, 40, 0), face({520, 380}, 30, 0),
                                          face({900, 400}, 50, 0)};
    const auto middle = fit::byNearestMiddle(faces, {1000, 800});
    EXPECT_NEAR(middle.front().centre().x, 520, 1);
    const auto left = fit::byLeftToRight({faces[2], faces[0], faces[1]});
    EXPECT_LT(left[0].centre().x, left[1].centre().x);
    EXPECT_LT(left[1].centre().x, left[2].centre().x);
}

// A group photo's dancers are its most prominent faces, given left to right: the couple the
// photo is of, not the bystander at the side, dim and unsure, nor the small face at the back.
TEST(FaceFitPlacement, AGroupGivesItsDancersTheMostProminentFacesFromTheLeft) {
    auto scored = [](FoundFace f, float score) {
        f.confidence = score;
        return f;
    };
    const FoundFace bystander = scored(face({80, 420}, 44, 0), 0.32f); // a shade larger, barely a face
    const FoundFace man = scored(face({380, 400}, 40, 0), 1.6f);
    const FoundFace woman = scored(face({620, 380}, 36, 0), 1.2f);
    const FoundFace back = scored(face({500, 200}, 14, 0), 1.9f);
    struct Case {
        const char* name;
        int dancers;
        std::vector<float> wantX; // the chosen faces' centres, left to right
    };
    const Case cases[] = {
        {"two dancers", 2, {380, 620}},
        {"one dancer", 1, {380}},
        {"more dancers than the photo's prominent faces", 3, {80, 380, 620}},
        {"more dancers than faces", 6, {80, 380, 500, 620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = fit::dancers({back, bystander, woman, man}, c.dancers);
        ASSERT_EQ(chosen.size(), c.wantX.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_NEAR(chosen[i].centre().x, c.wantX[i], 1);
    }
    // A face found on a turned copy scores low there, but is judged by its upright score.
    FoundFace turned = scored(face({900, 400}, 40, 50), 0.08f);
    turned.uprightScore = 1.5f;
    EXPECT_GT(fit::prominence(turned), fit::prominence(bystander));
}
