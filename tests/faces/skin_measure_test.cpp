// The skin of a face picture, measured where there is only skin: a measure that strayed onto
// the eyes, brows, mouth, hair or background would pick the wrong tone for the dancer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/keys.h"
#include "characters/appearance.h"
#include "characters/material_master.h"
#include "faces/face_assignment.h"
#include "faces/skin_measure.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"

using namespace bailo;

namespace {

constexpr Color32 kSkin{200, 150, 120, 255};

// An average face in its eyes' frame (x across, y down, in eyes' distances from between the
// eyes) placed on a picture by its eyes.
struct FaceModel {
    Vec2 middle;
    float eyes;
    [[nodiscard]] Vec2 at(float x, float y) const { return middle + Vec2{x, y} * eyes; }
};

std::array<Vec2, kLandmarkCount> landmarksOf(const FaceModel& m) {
    std::array<Vec2, kLandmarkCount> p{};
    auto pt = [&p](int i) -> Vec2& { return p.at(static_cast<std::size_t>(i)); };
    for (int i = 0; i <= 16; ++i) {
        const float a = 3.14159265f * static_cast<float>(i) / 16;
        pt(i) = m.at(-std::cos(a), 0.1f + 1.45f * std::sin(a));
    }
    for (int i = 0; i < 5; ++i) {
        pt(17 + i) = m.at(-0.85f + 0.175f * static_cast<float>(i), -0.3f);
        pt(22 + i) = m.at(0.15f + 0.175f * static_cast<float>(i), -0.3f);
        pt(31 + i) = m.at(-0.2f + 0.1f * static_cast<float>(i), 0.6f);
    }
    for (int i = 0; i < 4; ++i) pt(27 + i) = m.at(0, 0.125f * static_cast<float>(i + 1));
    for (int i = 0; i < 6; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 6;
        pt(36 + i) = m.at(-0.5f - 0.15f * std::cos(a), 0.08f * std::sin(a));
        pt(42 + i) = m.at(0.5f - 0.15f * std::cos(a), 0.08f * std::sin(a));
    }
    for (int i = 0; i < 12; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 12;
        pt(48 + i) = m.at(-0.4f * std::cos(a), 0.95f + 0.15f * std::sin(a));
    }
    for (int i = 0; i < 8; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 8;
        pt(60 + i) = m.at(-0.3f * std::cos(a), 0.95f + 0.05f * std::sin(a));
    }
    return p;
}

// Skin in the jaw's outline under a fringe of hair, on a green backdrop; white eyes with
// blue irises, black brows, a red mouth. `light` scales every pixel (a dim photo).
Image paint(const FaceModel& m, int w, int h, float light) {
    Image img(w, h, PixelFormat::RGB24);
    auto dim = [light](Color32 c) {
        auto f = [light](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * light)); };
        return Color32{f(c.r), f(c.g), f(c.b), 255};
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Vec2 q =
                (Vec2{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f} - m.middle) * (1 / m.eyes);
            auto in = [&](float cx, float cy, float rx, float ry) {
                const float dx = (q.x - cx) / rx, dy = (q.y - cy) / ry;
                return dx * dx + dy * dy <= 1;
            };
            Color32 c{40, 160, 60, 255};
            if (in(0, 0.3f, 1.05f, 1.3f)) c = kSkin;
            if (q.y < -0.75f && in(0, -0.5f, 1.2f, 0.9f)) c = {70, 45, 30, 255};
            if (in(-0.5f, 0, 0.22f, 0.1f) || in(0.5f, 0, 0.22f, 0.1f)) c = {250, 250, 250, 255};
            if (in(-0.5f, 0, 0.07f, 0.07f) || in(0.5f, 0, 0.07f, 0.07f)) c = {40, 70, 160, 255};
            if (in(-0.5f, -0.3f, 0.38f, 0.06f) || in(0.5f, -0.3f, 0.38f, 0.06f)) c = {20, 15, 10, 255};
            if (in(0, 0.95f, 0.42f, 0.16f)) c = {190, 40, 60, 255};
            img.setPixel(x, y, dim(c));
        }
    return img;
}

} // namespace

TEST(SkinMeasure, MeasuresOnlySkinFromLandmarksEyesOrTheFitsPlaces) {
    constexpr int kW = 560, kH = 700;
    const auto fitted = faces::fittedEyes(kW, kH);
    const FaceModel m{(fitted[0] + fitted[1]) * 0.5f, (fitted[1] - fitted[0]).length()};
    struct Case {
        const char* name;
        faces::SkinSpots spots;
    };
    const Case cases[] = {
        {"from the landmarks", faces::skinSpots(landmarksOf(m))},
        {"from the eyes", faces::skinSpots(m.at(-0.5f, 0), m.at(0.5f, 0))},
        {"where the fit puts a face", faces::skinSpots(fitted[0], fitted[1])},
    };
    for (float light : {1.0f, 0.45f}) {
        const Image face = paint(m, kW, kH, light);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (light < 1 ? ", dim" : ""));
            const auto got = faces::measureSkin(face, c.spots);
            ASSERT_TRUE(got.has_value());
            EXPECT_NEAR(got->color.r * 255, kSkin.r * light, 1.5f);
            EXPECT_NEAR(got->color.g * 255, kSkin.g * light, 1.5f);
            EXPECT_NEAR(got->color.b * 255, kSkin.b * light, 1.5f);
            if (light < 1)
                EXPECT_GT(got->exposure, 1.5f) << "a dim photo is taken for a dark skin";
            else
                EXPECT_FLOAT_EQ(got->exposure, 1) << "a normal photo is brightened";
        }
    }
    EXPECT_FALSE(
        faces::measureSkin(Image(kW, kH, PixelFormat::RGB24), faces::skinSpots(fitted[0], fitted[1])))
        << "a black picture has no skin";
    // Landmarks carried off the picture (a photo pushed aside by hand) or to nowhere.
    const Image face = paint(m, kW, kH, 1);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (Vec2 off : {Vec2{1e9f, -1e9f}, Vec2{inf, 0}, Vec2{nan, nan}})
        EXPECT_FALSE(faces::measureSkin(face, faces::skinSpots(fitted[0] + off, fitted[1] + off)));
}

// A face confirmed for dancer 2 of two while the wardrobe last dressed dancer 1: dancer 2's
// own position takes the nearest tone, and a tone the user chose stays.
TEST(SkinMeasure, AConfirmedFaceGivesItsOwnDancerTheNearestTone) {
    Engine engine;
    prefs().setInt(keys::kNumCharacters, 2);
    engine.scenes().registerScene("s", [](Scene& s) {
        for (int k = 1; k <= 2; ++k) {
            GameObject* h = s.create("Holder" + std::to_string(k));
            auto face = Material::create(ShaderKind::Face);
            h->addComponent<MeshRenderer>()->setSharedMaterial(face);
            if (k == 1)
                h->addComponent<MaterialMaster>();
            else
                h->addComponent<MaterialMaster2>();
        }
    });
    engine.start("s");
    engine.frame();
    const skin::FaceSkin darkFace{appearance::toneColor(appearance::kSkinTones[5]), 1};
    faces::matchSkin(2, nullptr, darkFace);
    EXPECT_EQ(prefs().getInt("personaje_Pj2Gpr2_Piel", -1), 5);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Piel", -1), -1);
    ASSERT_TRUE(faceMaterial(2));
    EXPECT_TRUE(skin::storedSkin(*faceMaterial(2)).has_value());

    prefs().setInt("personaje_Pj1Gpr2_Piel", 0);
    faces::matchSkin(1, nullptr, darkFace);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Piel", -1), 5) << "not chosen by the user: the face decides";
    faces::matchSkin(1, nullptr, std::nullopt);
    EXPECT_FALSE(skin::storedSkin(*faceMaterial(1)).has_value()) << "an old measure outlived its face";
}
