// The colour maths that make a photo face one skin with its dancer: the nearest tone, and a
// correction that brings the face part of the way there without making it someone else.
#include <gtest/gtest.h>

#include <cmath>

#include "base/keys.h"
#include "characters/appearance.h"
#include "characters/material_master.h"
#include "characters/skin_tone.h"
#include "characters/wardrobe.h"
#include "characters_support.h"

using namespace bailo;
using namespace bailo::skin;

namespace {

Color tone(int i) { return appearance::toneColor(appearance::kSkinTones[static_cast<std::size_t>(i)]); }
Color scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, 1}; }
float hueOf(Lab l) { return std::atan2(l.b, l.a) * 57.29578f; }

} // namespace

TEST(SkinTone, LabRoundTripsAndMeasuresKnownDistances) {
    for (int i = 0; i < appearance::kTones; ++i) {
        const Color back = fromLab(toLab(tone(i)));
        EXPECT_NEAR(back.r, tone(i).r, 2e-3f);
        EXPECT_NEAR(back.g, tone(i).g, 2e-3f);
        EXPECT_NEAR(back.b, tone(i).b, 2e-3f);
    }
    EXPECT_NEAR(toLab({1, 1, 1, 1}).L, 100, 0.05f);
    EXPECT_NEAR(toLab({0, 0, 0, 1}).L, 0, 0.05f);
    EXPECT_NEAR(deltaE({50, 0, 0}, {53, 4, 0}), 5, 1e-4f);
}

// A dim photo of a light face must not turn its dancer dark: the face's exposure is judged
// before the tone is chosen.
TEST(SkinTone, EachToneIsNearestToItselfDimOrNot) {
    for (int i = 0; i < appearance::kTones; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nearestTone({tone(i), 1}), i);
        EXPECT_EQ(nearestTone({scaled(tone(i), 0.5f), 2.0f}), i) << "a photo at half the exposure";
    }
}

// Whatever the face and the tone: at most dE 15 of shift (the exposure of a dim photo aside),
// the hue turned by no more than a little, the lightness within 10 of the tone's whenever a
// shift of 15 can reach it, and a gain that takes the photo's skin exactly where it says.
TEST(SkinTone, TheCorrectionGoesPartOfTheWayAndNoFurther) {
    struct Case {
        const char* name;
        FaceSkin face;
        int tone;
    };
    const Case cases[] = {
        {"indoor face, pale tone", {Color::rgb(150, 105, 80), 1}, 0},
        {"dim photo of the same face", {Color::rgb(68, 47, 36), 2.2f}, 0},
        {"pale face, darkest tone", {Color::rgb(235, 200, 185), 1}, 5},
        {"dark face, dark tone", {Color::rgb(95, 62, 40), 1}, 5},
        {"a blue cast", {Color::rgb(150, 140, 150), 1}, 3},
        {"already the tone", {tone(2), 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Correction k = correctionFor(c.face, tone(c.tone));
        const Lab target = toLab(tone(c.tone));
        EXPECT_LE(k.shift(), kMostShift + 0.01f);
        const float before = std::fabs(k.from.L - target.L), after = std::fabs(k.to.L - target.L);
        EXPECT_LE(after, before + 0.01f) << "the lightness moved away from the tone";
        if (before <= kMostShift + 10) { EXPECT_LE(after, 10.01f) << "within reach, yet not within 10"; }
        if (std::hypot(k.from.a, k.from.b) > 5) {
            const float turn = std::fabs(std::remainder(hueOf(k.to) - hueOf(k.from), 360.0f));
            EXPECT_LE(turn, kMostHueTurn + 0.5f) << "the hue was not kept";
        }
        const Color drawn{c.face.color.r * k.gain.x, c.face.color.g * k.gain.y, c.face.color.b * k.gain.z, 1};
        EXPECT_LT(deltaE(toLab(drawn), k.to), 0.5f) << "the gain does not draw the target";
        EXPECT_LT(deltaE(k.to, target), deltaE(k.from, target) + 0.01f) << "not toward the tone";
    }
}

namespace {

// The wardrobe of the character scene with slot 1's and slot 2's face holders, each face
// measured as a mid-brown photo face.
struct ToneChoice : testing_chars::SceneFixture {
    GestorMaterialesV2* gm = nullptr;
    SetPielSeleccionada* swatch = nullptr; // dancer 2 of two's
    std::vector<std::shared_ptr<Sprite>> swatches;
    std::shared_ptr<Material> face[2];
    void SetUp() override { testing_chars::registerStandInCatalogue(); }
    void openWardrobe(int dancers) {
        prefs().setInt(keys::kNumCharacters, dancers);
        for (int i = 0; i < appearance::kTones; ++i) swatches.push_back(std::make_shared<Sprite>());
        open("Wardrobe", [this](Scene& s) {
            gm = s.create("Gestor")->addComponent<GestorMaterialesV2>();
            GameObject* sw = s.create("Swatch");
            sw->addComponent<UiImage>();
            swatch = sw->addComponent<SetPielSeleccionada>();
            swatch->id = 3;
            swatch->sprites = swatches;
            for (int k = 0; k < 2; ++k) {
                GameObject* h = s.create("Holder" + std::to_string(k + 1));
                face[k] = Material::create(ShaderKind::Face);
                storeSkin(*face[k], {Color::rgb(150, 105, 80), 1});
                h->addComponent<MeshRenderer>()->setSharedMaterial(face[k]);
                if (k == 0)
                    h->addComponent<MaterialMaster>();
                else
                    h->addComponent<MaterialMaster2>();
            }
        });
    }
    Vec4 skinOf(bool boy, int position) {
        return resources().material(appearance::skinPath(boy, position))->color(prop::kColor);
    }
};

} // namespace

// A face confirmed for dancer 2 of two sets the tone of position 3 (its own), whichever
// position the wardrobe last dressed; the user's own choice is never replaced.
TEST_F(ToneChoice, AFaceSetsItsOwnDancersToneUnlessTheUserChoseOne) {
    openWardrobe(2);
    gm->SetPlayerChanging(2); // the wardrobe last dressed dancer 1
    const Vec4 before = skinOf(true, 2);
    EXPECT_EQ(appearance::positionOfSlot(2, 2), 3);
    EXPECT_FALSE(appearance::toneChosenByUser(3));
    ASSERT_TRUE(appearance::setTone(3, 4));
    EXPECT_EQ(prefs().getInt("personaje_Pj2Gpr2_Piel", -1), 4);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Piel", -1), -1) << "the dressed position's key was written";
    for (bool boy : {true, false}) { EXPECT_EQ(skinOf(boy, 3), tone(4).vec4()); }
    EXPECT_EQ(skinOf(true, 2), before) << "the dressed position's skin was tinted";
    EXPECT_FALSE(appearance::toneChosenByUser(3)) << "the face's choice counted as the user's";
    EXPECT_NE(face[1]->color(prop::kFaceGain), Vec4(1, 1, 1, 1)) << "slot 2's face is not corrected";
    EXPECT_EQ(swatch->gameObject().getComponent<UiImage>()->sprite, swatches[4])
        << "the swatch shows the old tone";

    gm->SetPlayerChanging(3);
    gm->SetPiel(1);
    EXPECT_TRUE(appearance::toneChosenByUser(3));
    EXPECT_FALSE(appearance::toneChosenByUser(2));
    EXPECT_FALSE(appearance::setTone(3, 6)) << "a tone out of range";
    EXPECT_FALSE(appearance::setTone(0, 1)) << "a position out of range";
}

// The tone reaches the face: every change of tone corrects the slot's face again, and the
// setting turns the correction off.
TEST_F(ToneChoice, EveryToneChangeCorrectsTheFaceAgainUnlessTurnedOff) {
    openWardrobe(1);
    gm->SetPlayerChanging(1);
    gm->SetPiel(0);
    const Vec4 pale = face[0]->color(prop::kFaceGain);
    gm->SetPiel(5);
    const Vec4 dark = face[0]->color(prop::kFaceGain);
    EXPECT_GT(pale.x, dark.x) << "a paler tone brightens the face more";
    EXPECT_EQ(face[1]->color(prop::kFaceGain), Vec4(1, 1, 1, 1)) << "slot 2's face was touched";

    prefs().setInt(kCorrectionKey, 0);
    gm->SetPiel(0);
    EXPECT_EQ(face[0]->color(prop::kFaceGain), Vec4(1, 1, 1, 1));
    forgetSkin(*face[0]);
    prefs().setInt(kCorrectionKey, 1);
    gm->SetPiel(0);
    EXPECT_EQ(face[0]->color(prop::kFaceGain), Vec4(1, 1, 1, 1)) << "an unmeasured face is drawn as it is";
}
