// The character scene as the app builds it: which bodies stand for one and two dancers,
// a wardrobe visit from the dress button to OK or cancel, and what the wardrobe looks like
// on screen (headless OpenGL; the picture is written under the build's test-output).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/keys.h"
#include "characters/appearance.h"
#include "characters/character_slots.h"
#include "characters/wardrobe.h"
#include "content/content.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/media/image_codec.h"
#include "platform/prefs/prefs.h"
#include "platform/render/renderer.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/ui_system.h"
#include "shell/shell.h"

using namespace bailo;

namespace {

// Works on the app's real content, so object names, labels and button numbers used below are those
// of the built scene. Tests act through press() and read the result from objects and preferences.
struct CharacterScene : ::testing::Test {
    Engine engine;
    void SetUp() override {
        content::install(engine);
        prefs().setInt(keys::kFirstTime, 1); // no tutorial dialog over the buttons
    }
    // The group size is stored before the start, because the scene picks its bodies by it. The
    // three frames let the scene settle before a test looks at it.
    void open(int dancers) {
        prefs().setInt(keys::kNumCharacters, dancers);
        ASSERT_TRUE(engine.start(bailo::scenes::kSelectorGen));
        engine.runFrames(3);
    }
    // Searches hidden objects too, since many checks are about things that are switched off. A
    // missing name is reported here and null returned.
    GameObject* object(const std::string& name) {
        GameObject* g = findObject(name, true);
        EXPECT_NE(g, nullptr) << name;
        return g;
    }
    // The press goes straight to the button component, so the visibility check stands in for what
    // a finger could reach. Two frames let the effects show. A failed assertion leaves only this
    // helper, and the calling test goes on.
    void press(const std::string& button) {
        GameObject* g = object(button);
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->activeInHierarchy()) << button << " is hidden";
        g->getComponent<Button>()->press();
        engine.runFrames(2);
    }
    // The bodies shown, by name.
    std::vector<std::string> shownBodies() {
        // Other children stand under the same root; a child counts as a body only if it has a
        // "Body" inside. Names come in child order, which the expected lists follow.
        std::vector<std::string> out;
        GameObject* root = object("Bailarines");
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->find("Body") && root->child(i)->activeSelf())
                out.push_back(root->child(i)->name());
        return out;
    }
    std::string costumeOf(const std::string& body) {
        auto* r = appearance::bodyRendererOf(object(body));
        return r && !r->materials.empty() && r->materials[0] ? r->materials[0]->name : "";
    }
};

void expectNear(Vec3 a, Vec3 b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST_F(CharacterScene, TheChosenBodiesOfTheGroupStand) {
    // 2 chooses the girl. Dancer 2 has no key and so gets the boy, which is why the first list
    // mixes both.
    prefs().setInt(keys::personaje(1), 2);
    open(2);
    EXPECT_EQ(shownBodies(), (std::vector<std::string>{"chicaPj1Gpr2", "chicoPj2Gpr2"}));
    EXPECT_TRUE(object("toggle_pj1_grp2_girl")->activeInHierarchy());
    EXPECT_FALSE(object("Grp1")->activeSelf());
    press("toggle_pj2_grp2_girl");
    EXPECT_EQ(prefs().getInt(keys::personaje(2), 0), 2);
    EXPECT_EQ(shownBodies(), (std::vector<std::string>{"chicaPj1Gpr2", "chicaPj2Gpr2"}));
    press("toggle_pj1_grp2_boy");
    EXPECT_EQ(shownBodies(), (std::vector<std::string>{"chicoPj1Gpr2", "chicaPj2Gpr2"}));
    // The mark moves with the choice: it is on for the chosen toggle and off for the other of the
    // pair.
    EXPECT_TRUE(object("toggle_pj1_grp2_boy")->find("Marca")->getComponent<UiImage>()->enabled());
    EXPECT_FALSE(object("toggle_pj1_grp2_girl")->find("Marca")->getComponent<UiImage>()->enabled());
    // The body icon on the dress button follows the switch.
    EXPECT_EQ(object("Vestir_P3")->find("Icono")->getComponent<UiImage>()->sprite->name, "sign_girl");
}

TEST_F(CharacterScene, AWardrobeVisitDressesTheCentredDancerAndCancelKeepsTheTone) {
    open(2);
    GameObject* boy2 = object("chicoPj1Gpr2");
    // Remembered before the visit moves him to the centre, to check that cancelling brings him
    // back to the same place.
    const Vec3 home = boy2->transform().position();
    press("Vestir_P2");
    EXPECT_TRUE(object("Vestuario")->activeInHierarchy());
    EXPECT_FALSE(object("Principal")->activeSelf());
    EXPECT_EQ(shownBodies(), (std::vector<std::string>{"chicoPj1Gpr2"})) << "the partner stepped out";
    expectNear(boy2->transform().position(), object("Centro")->transform().position());
    // The manager counts positions through all groups, so the first dancer of the pair is 2.
    EXPECT_EQ(GestorMaterialesV2::instance()->playerChanging, 2);

    // Button numbers are the stored indexes, counted from 0, while costume paths count from 1:
    // Ropa_05 stores 5 and puts on "06". The girl's body is dressed as well although she is
    // hidden, so switching bodies keeps the costume.
    press("Ropa_05");
    press("Tab_Complementos");
    EXPECT_TRUE(object("ScrollComp")->activeInHierarchy());
    EXPECT_FALSE(object("ScrollRopa")->activeInHierarchy());
    press("Comp_07");
    press("Tab_Piel");
    press("Piel_4");
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Mat", -1), 5);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Comp", -1), 7);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Piel", -1), 4);
    EXPECT_EQ(costumeOf("chicoPj1Gpr2"), "Materiales/00_Personajes/00_Chicos/06");
    EXPECT_EQ(costumeOf("chicaPj1Gpr2"), "Materiales/00_Personajes/00_Chicas/06");
    EXPECT_TRUE(boy2->find("Hips/Spine/Chest/Neck/Head/Complementos/Complemento_Superheroe")->activeSelf());
    EXPECT_EQ(object("TextoRopa")->getComponent<Label>()->text, "S: Zombie");
    EXPECT_EQ(object("TextoComp")->getComponent<Label>()->text, "C: Super Hero");

    press("CancelarVestuario");
    EXPECT_FALSE(object("Vestuario")->activeSelf());
    EXPECT_TRUE(object("Principal")->activeSelf());
    // No costume or accessory was stored before the visit, so cancelling writes the index that was
    // shown, 0, which is costume "01".
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Mat", -1), 0);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Comp", -1), 0);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Piel", -1), 4) << "the tone is not taken back";
    // The swatch beside DRESS shows the tone the dancer keeps, not the one it had before.
    const auto* swatch = object("Tono_P2")->getComponent<UiImage>();
    // Both pointers are used just below, so the test stops here if either is missing.
    ASSERT_TRUE(swatch && swatch->sprite);
    const auto* toneButton = object("Piel_4")->getComponent<UiImage>();
    EXPECT_EQ(swatch->sprite, toneButton->sprite) << "the swatch shows " << swatch->sprite->name;
    EXPECT_EQ(costumeOf("chicoPj1Gpr2"), "Materiales/00_Personajes/00_Chicos/01");
    EXPECT_EQ(shownBodies(), (std::vector<std::string>{"chicoPj1Gpr2", "chicoPj2Gpr2"}));
    expectNear(boy2->transform().position(), home);
    // Reopening starts again from the costume list.
    press("Vestir_P3");
    // The last visit ended on the skin tab. The lists are switched by hiding objects, so the
    // choice would persist if opening did not reset it.
    EXPECT_TRUE(object("ScrollRopa")->activeInHierarchy());
    EXPECT_FALSE(object("ScrollPiel")->activeInHierarchy());
    press("Ropa_10");
    press("AceptarVestuario");
    EXPECT_EQ(prefs().getInt("personaje_Pj2Gpr2_Mat", -1), 10);
    EXPECT_EQ(object("TextoRopa_P3")->getComponent<Label>()->text, "S: Fantasy") << "labels refreshed on OK";
}

TEST_F(CharacterScene, TheFaceEditorHookAndTheNextButton) {
    open(1);
    // Next stays locked while a dancer of the group has no face; with one dancer a single flag is
    // enough to open it.
    EXPECT_FALSE(object("NextButton")->getComponent<Button>()->interactable());
    press("button_pj1_grp1");
    EXPECT_EQ(prefs().getInt(keys::kPjActivo, 0), 1);
    EXPECT_TRUE(object("FaceEditor")->activeSelf());
    press("CerrarButton");
    EXPECT_FALSE(object("FaceEditor")->activeSelf());
    prefs().setInt(keys::materialCaraInicializada(1), 1);
    // The flag is written directly and not through the editor, so the check has to be called by
    // hand for the button to follow.
    findObject("Principal")->getComponent<CheckCaras>()->CheckCarasSprite();
    EXPECT_TRUE(object("NextButton")->getComponent<Button>()->interactable());
}

TEST_F(CharacterScene, WardrobePicture) {
    // Null where no headless OpenGL is to be had; the test is then skipped, not failed.
    auto gl = createHeadlessRenderer(540, 1170);
    if (!gl) GTEST_SKIP() << "no headless OpenGL";
    // The system gets a plain pointer while gl keeps ownership, so it is detached again at the end
    // of the test. The screen size equals the renderer's, which makes layout units and the pixels
    // read below agree.
    renderSystem().setRenderer(gl.get());
    ui().setScreenSize(540, 1170);
    open(2);
    press("Vestir_P3");
    press("Ropa_02");
    press("Tab_Complementos");
    press("Comp_02");
    engine.runFrames(2);
    // Frame time of the scene with the wardrobe open.
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kFrames = 30;
    engine.runFrames(kFrames);
    // The mean over the 30 frames: 300 ms in all would give 10 ms. It is recorded and printed but
    // never compared with a limit, so a slow machine does not fail the test.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kFrames;
    RecordProperty("frame_ms", std::to_string(ms));
    std::printf("character scene, wardrobe open, 540x1170 headless: %.2f ms a frame, %d triangles\n", ms,
                gl->stats().triangles);
    Image img = renderSystem().readScreen({0, 0, 540, 1170});
    ASSERT_FALSE(img.empty());
    // Without the variable the picture goes under the current directory.
    const char* out = std::getenv("BAILO_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(out ? out : ".") / "test-output" / "characters";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(writePng(img, (dir / "wardrobe.png").string()));
    // The girl of position 3 stands in the middle above the panel: her wizard-purple costume
    // shows in the centre column, and nothing of the partner is left on the left.
    auto purple = [](Color32 p) { return p.b > 120 && p.r > 70 && p.g < 90 && p.b > p.g + 50; };
    // A pixel such as (100, 40, 160) counts as purple, while grey (130, 130, 130) fails on its
    // green. The window is 140 by 340 pixels, 47600 in all, so more than 400 is under one percent:
    // enough to prove the costume is there without depending on the pose.
    int centre = 0;
    for (int y = 300; y < 640; ++y)
        for (int x = 200; x < 340; ++x) centre += purple(img.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(centre, 400);
    renderSystem().setRenderer(nullptr);
}
