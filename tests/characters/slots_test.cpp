// Character slots: when the "next" button unlocks, which bodies get a slot's face, and the
// boy/girl switches (per dancer and for the pair), all driven by the stored keys.
#include "characters_support.h"

#include "base/keys.h"
#include "characters/character_slots.h"
#include "characters/material_master.h"
#include "platform/device/device.h"
#include "ui/notice.h"

using namespace bailo;
using namespace bailo::testing_chars;

namespace {

// Writes the three keys on each call, so a table case never inherits a flag left by the case
// before it.
void setFlags(int a, int b, int c) {
    prefs().setInt(keys::materialCaraInicializada(1), a);
    prefs().setInt(keys::materialCaraInicializada(2), b);
    prefs().setInt(keys::materialCaraInicializada(3), c);
}

// The raw pointers stay null until buildCharacterScene() has run its build callback, and the
// objects they point at belong to the scene. The two sprites hold no picture: the tests tell them
// apart by pointer alone.
struct SlotsTest : SceneFixture {
    CheckCaras* check = nullptr;
    Button* next = nullptr;
    std::shared_ptr<Sprite> on = std::make_shared<Sprite>(), off = std::make_shared<Sprite>();

    // open() also runs the frames in which start() is called, so a test that cares about the state
    // at start must write its prefs before calling this.
    void buildCharacterScene() {
        open("Chars", [this](Scene& s) {
            for (const char* n : {"MaterialMaster", "MaterialMaster2", "MaterialMaster3"}) {
                GameObject* g = s.create(n);
                auto* r = g->addComponent<MeshRenderer>();
                auto mat = Material::create(ShaderKind::Lit);
                // The name is what faceOf() reads back, so it tells which holder's material ended
                // up on a body.
                mat->name = std::string(n) + " face";
                r->setSharedMaterial(mat);
                // Wrapped in std::string because == on two const char* would compare addresses,
                // not text.
                if (std::string(n) == "MaterialMaster")
                    g->addComponent<MaterialMaster>();
                else if (std::string(n) == "MaterialMaster2")
                    g->addComponent<MaterialMaster2>();
                else
                    g->addComponent<MaterialMaster3>();
            }
            // Prota1 comes twice, which gives two bodies of the same name and tag; a lookup by
            // that name yields just one of them. Their materials get no name, so a body that has
            // received no face reads as "".
            for (const char* tag : {"Prota1", "Prota2", "Prota1"}) {
                GameObject* g = s.create(std::string("Cara_") + tag);
                g->setTag(tag);
                g->addComponent<MeshRenderer>()->setSharedMaterial(Material::create(ShaderKind::Lit));
            }
            GameObject* btn = s.create("Next");
            auto* img = btn->addComponent<UiImage>();
            next = btn->addComponent<Button>();
            // The script sits on the button's own object, and its fields are filled inside the
            // build callback so that they are set before start() uses them.
            check = btn->addComponent<CheckCaras>();
            check->image = img;
            check->target = next;
            check->spriteOn = on;
            check->spriteOff = off;
        });
    }
    // An empty result means either no material or one without a name. The object must exist and
    // have a renderer, since neither lookup is checked for null.
    std::string faceOf(const std::string& object) {
        auto m = find(object)->getComponent<Renderer3D>()->sharedMaterial();
        return m ? m->name : "";
    }
};

} // namespace

TEST_F(SlotsTest, TheNextButtonWaitsForEveryDancersFace) {
    // Flags count just for the dancers taking part: with one dancer, flags 0,1,1 stay locked
    // because slot 1 has no face, while 1,0,0 unlocks. A stored count of 0 behaves like one
    // dancer, so 1,0,0 unlocks there too.
    struct Case {
        int dancers;
        int f1, f2, f3;
        bool ready;
    };
    // Three dancers never unlock with the face paths of slots 1 and 2 alone.
    const Case cases[] = {
        {1, 0, 0, 0, false}, {1, 1, 0, 0, true},  {1, 0, 1, 1, false}, {2, 1, 0, 0, false},
        {2, 1, 1, 0, true},  {2, 0, 1, 0, false}, {3, 1, 1, 0, false}, {3, 1, 1, 1, true},
        {0, 1, 0, 0, true},  {7, 0, 1, 1, false},
    };
    buildCharacterScene();
    // The scene is built once for the whole table, so this also shows that CheckCarasSprite()
    // reads the keys afresh on each call and can lock the button again after unlocking it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dancers << " dancers, flags " << c.f1 << c.f2 << c.f3);
        prefs().setInt(keys::kNumCharacters, c.dancers);
        setFlags(c.f1, c.f2, c.f3);
        check->CheckCarasSprite();
        EXPECT_EQ(next->interactable(), c.ready);
        EXPECT_EQ(check->image->sprite, c.ready ? on : off);
    }
}

// A tap on the locked "next" button did nothing visible: it says which dancer lacks a face,
// in the device's language, and an unlocked one says nothing.
TEST_F(SlotsTest, ATapOnTheLockedNextButtonSaysWhichFaceIsMissing) {
    // An empty notice stands for a tap that must say nothing.
    struct Case {
        const char* language;
        int dancers;
        int f1, f2;
        std::string notice;
    };
    const Case cases[] = {
        {"English", 1, 0, 0, "First put a face on your dancer: tap it."},
        {"Spanish", 1, 0, 0, "Primero pon una cara a tu bailarín: tócalo."},
        {"English", 2, 0, 0, "First put a face on each dancer: tap each one."},
        {"English", 2, 1, 0, "Still without a face: dancer 2. Tap it to put one on."},
        {"Spanish", 2, 0, 1, "Falta la cara del bailarín 1. Tócalo para ponérsela."},
        {"English", 2, 1, 1, ""},
    };
    buildCharacterScene();
    // Connected once, before the loop; adding it per case would stack up listeners and run
    // ExplainMissing() several times for one tap.
    next->onLockedClick.add([this] { check->ExplainMissing(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.language << ", " << c.dancers << " dancers, flags " << c.f1 << c.f2);
        device().systemLanguage = c.language;
        prefs().setInt(keys::kNumCharacters, c.dancers);
        setFlags(c.f1, c.f2, 0);
        // Must come before the click: the tap is handled according to the button's current state,
        // which would otherwise still be that of the previous case.
        check->CheckCarasSprite();
        showNotice(std::string()); // forget the previous case's
        next->onPointerClick({});
        EXPECT_EQ(lastNotice(), c.notice);
    }
}

TEST_F(SlotsTest, ASecondFaceUnlocksNextWithoutLeavingTheScene) {
    prefs().setInt(keys::kNumCharacters, 2);
    // Stored before the scene is built, so the check made at start sees two dancers with one face
    // and leaves the button locked.
    setFlags(1, 0, 0);
    buildCharacterScene();
    EXPECT_FALSE(next->interactable()) << "checked when the scene starts";
    prefs().setInt(keys::materialCaraInicializada(2), 1); // what face assignment does, then it refreshes
    check->CheckCarasSprite();
    EXPECT_TRUE(next->interactable());
}

TEST_F(SlotsTest, ReFacePutsOnlyTheFacedSlotsOnTheirTaggedBodies) {
    // A prota of 1 to 3 asks for that slot alone and 0 asks for them all. The flags still decide:
    // ReFace(0) with flags 0,1 changes the Prota2 body and leaves Prota1 with its unnamed
    // material.
    struct Case {
        int prota;
        int f1, f2;
        const char* first;  // material of the first "Prota1" body afterwards
        const char* second; // of the "Prota2" body
    };
    const Case cases[] = {
        {1, 1, 1, "MaterialMaster face", ""},
        {2, 1, 1, "", "MaterialMaster2 face"},
        {3, 1, 1, "", ""},
        {0, 1, 1, "MaterialMaster face", "MaterialMaster2 face"},
        {0, 0, 1, "", "MaterialMaster2 face"},
        {1, 0, 1, "", ""},
    };
    buildCharacterScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ReFace(" << c.prota << ") flags " << c.f1 << c.f2);
        // Fresh unnamed materials wipe out the previous case. Without them the second case,
        // ReFace(2), would still find "MaterialMaster face" on the first body, where it expects
        // "".
        for (const char* o : {"Cara_Prota1", "Cara_Prota2"})
            find(o)->getComponent<Renderer3D>()->setSharedMaterial(Material::create(ShaderKind::Lit));
        setFlags(c.f1, c.f2, 0);
        check->ReFace(c.prota);
        EXPECT_EQ(faceOf("Cara_Prota1"), c.first);
        EXPECT_EQ(faceOf("Cara_Prota2"), c.second);
    }
}

TEST_F(SlotsTest, AfterResetImagesPonerCaraLeavesTheBodiesAsBuilt) {
    setFlags(1, 1, 1);
    buildCharacterScene();
    scene().create("Reset")->addComponent<ResetImages>()->ResetImagesParam();
    // The default of -1 tells a stored 0 from a missing key: the reset has to write the flag, not
    // delete it.
    EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(1), -1), 0);
    EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(2), -1), 0);
    EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(3), -1), 1) << "slot 3 is left as it is";
    // A new scene with the same tagged bodies and a PonerCara: the holders survive, the faces do not go on.
    open("Stage", [](Scene& s) {
        GameObject* g = s.create("Cara_Prota1");
        g->setTag("Prota1");
        auto mat = Material::create(ShaderKind::Lit);
        mat->name = "as built";
        g->addComponent<MeshRenderer>()->setSharedMaterial(mat);
        // Nothing calls PonerCara directly; it gets its chance to act during the frames that
        // open() runs.
        s.create("Faces")->addComponent<PonerCara>();
    });
    // Shows that the holder is still there to take a face from. If it were gone, the body would
    // keep its material for that reason and the next check would prove nothing about the flags.
    ASSERT_NE(MaterialMaster::instance(), nullptr);
    EXPECT_EQ(faceOf("Cara_Prota1"), "as built");
}

TEST_F(SlotsTest, PonerMarcoFollowsTheBodyOfTheActiveSlot) {
    auto chico = std::make_shared<Sprite>(), chica = std::make_shared<Sprite>();
    PonerMarco* marco = nullptr;
    open("Editor", [&](Scene& s) {
        GameObject* g = s.create("Marco");
        g->addComponent<UiImage>();
        marco = g->addComponent<PonerMarco>();
        marco->marcoChico = chico;
        marco->marcoChica = chica;
    });
    struct Case {
        int active, body1, body2;
        bool boyFrame;
    };
    // Body 1 is the boy and 2 the girl. Slot 1 follows the first body key and slot 2 the second;
    // slot 3 is expected to follow the second as well, so {3, 2, 1} gives the boy frame.
    const Case cases[] = {
        {1, 1, 2, true}, {1, 2, 1, false}, {2, 1, 2, false}, {3, 1, 2, false}, {3, 2, 1, true}};
    for (const Case& c : cases) {
        prefs().setInt(keys::kPjActivo, c.active);
        prefs().setInt(keys::personaje(1), c.body1);
        prefs().setInt(keys::personaje(2), c.body2);
        // The frame is the only trigger: PonerMarco has to notice the changed keys by itself
        // within one update.
        engine.frame();
        EXPECT_EQ(marco->gameObject().getComponent<UiImage>()->sprite, c.boyFrame ? chico : chica)
            << "pjActivo " << c.active;
    }
}

TEST_F(SlotsTest, TriToggleStates) {
    struct Objects {
        UiImage *bg, *bb, *gg;
        GameObject *boy1, *boy2, *girl1, *girl2;
    } o{};
    TriToggle* tri = nullptr;
    // Set before open(), because TriToggle reads both keys when it starts.
    prefs().setInt(keys::personaje(1), 1);
    prefs().setInt(keys::personaje(2), 1);
    open("Pair", [&](Scene& s) {
        tri = s.create("Pair")->addComponent<TriToggle>();
        o.bg = s.create("BG")->addComponent<UiImage>();
        o.bb = s.create("BB")->addComponent<UiImage>();
        o.gg = s.create("GG")->addComponent<UiImage>();
        o.boy1 = s.create("boy1");
        o.boy2 = s.create("boy2");
        o.girl1 = s.create("girl1");
        o.girl2 = s.create("girl2");
        tri->imageBoyGirl = o.bg;
        tri->imageBoyBoy = o.bb;
        tri->imageGirlGirl = o.gg;
        tri->boy_1 = o.boy1;
        tri->boy_2 = o.boy2;
        tri->girl_1 = o.girl1;
        tri->girl_2 = o.girl2;
    });
    // Value 3 stores two girls and 2 a boy and a girl; 1, 0 and the out-of-range 9 all give two
    // boys. In each row one image is lit and each slot shows one body: CambiarGenero(2) stores 1
    // and 2, lights imageBoyGirl and shows boy1 and girl2.
    struct Case {
        int value;
        int body1, body2;
        bool bb, bg, gg, boy1, girl1, boy2, girl2;
    };
    const Case cases[] = {
        {3, 2, 2, false, false, true, false, true, false, true},
        {2, 1, 2, false, true, false, true, false, false, true},
        {1, 1, 1, true, false, false, true, false, true, false},
        {0, 1, 1, true, false, false, true, false, true, false},
        {9, 1, 1, true, false, false, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CambiarGenero(" << c.value << ")");
        tri->CambiarGenero(c.value);
        EXPECT_EQ(prefs().getInt(keys::personaje(1), 0), c.body1);
        EXPECT_EQ(prefs().getInt(keys::personaje(2), 0), c.body2);
        EXPECT_EQ(o.bb->enabled(), c.bb);
        EXPECT_EQ(o.bg->enabled(), c.bg);
        EXPECT_EQ(o.gg->enabled(), c.gg);
        EXPECT_EQ(o.boy1->activeSelf(), c.boy1);
        EXPECT_EQ(o.girl1->activeSelf(), c.girl1);
        EXPECT_EQ(o.boy2->activeSelf(), c.boy2);
        EXPECT_EQ(o.girl2->activeSelf(), c.girl2);
    }
    // At start any pair but (1,1) and (1,2) reads as two girls; the keys are not rewritten.
    EXPECT_EQ(TriToggle::stateOf(1, 1), TriToggle::State::TwoBoys);
    EXPECT_EQ(TriToggle::stateOf(1, 2), TriToggle::State::BoyGirl);
    // No CambiarGenero() value in the table stores this pair, but ToogleBoyGirl writes one slot's
    // key alone and can leave it behind.
    EXPECT_EQ(TriToggle::stateOf(2, 1), TriToggle::State::TwoGirls);
    EXPECT_EQ(TriToggle::stateOf(2, 2), TriToggle::State::TwoGirls);
}

TEST_F(SlotsTest, TriToggleStartShowsTwoGirlsForAGirlAndABoyAndKeepsTheKeys) {
    prefs().setInt(keys::personaje(1), 2);
    prefs().setInt(keys::personaje(2), 1);
    // Has to exist before open(), since the line it looks for is logged while the scene starts.
    LogCapture logs;
    GameObject *boy1 = nullptr, *girl2 = nullptr;
    open("Pair", [&](Scene& s) {
        auto* tri = s.create("Pair")->addComponent<TriToggle>();
        boy1 = s.create("boy1");
        girl2 = s.create("girl2");
        // Hidden here, while boy1 is left showing, so that both must change for the checks to
        // pass. The other image and body fields stay unset, and start() has to cope with that.
        girl2->setActive(false);
        tri->boy_1 = boy1;
        tri->girl_2 = girl2;
    });
    EXPECT_TRUE(logs.contains("2  aaaaaaa  1"));
    EXPECT_FALSE(boy1->activeSelf());
    EXPECT_TRUE(girl2->activeSelf());
    EXPECT_EQ(prefs().getInt(keys::personaje(1), 0), 2);
    EXPECT_EQ(prefs().getInt(keys::personaje(2), 0), 1);
}

TEST_F(SlotsTest, ToogleBoyGirlUsesTheKeyOfItsSlot) {
    ToogleBoyGirl* t = nullptr;
    GameObject *boy = nullptr, *girl = nullptr;
    prefs().setInt(keys::personaje(3), 2);
    open("Switch", [&](Scene& s) {
        t = s.create("Switch")->addComponent<ToogleBoyGirl>();
        // The id picks the key that is read at start and written by the switches, here the one
        // holding 2, so the girl shows first.
        t->id = 3;
        boy = s.create("boy");
        girl = s.create("girl");
        t->boy = boy;
        t->girl = girl;
    });
    EXPECT_FALSE(boy->activeSelf());
    EXPECT_TRUE(girl->activeSelf());
    // Flips the stored 2 to 1 and swaps the bodies at once, with no frame in between.
    t->CambiarGenero();
    EXPECT_EQ(prefs().getInt(keys::personaje(3), 0), 1);
    EXPECT_TRUE(boy->activeSelf());
    t->CambiarChica();
    EXPECT_EQ(prefs().getInt(keys::personaje(3), 0), 2);
    // Asks for the key itself, so even writing a default value to slot 1 would fail. It relies on
    // the test starting from prefs without that key.
    EXPECT_FALSE(prefs().hasKey(keys::personaje(1))) << "other slots untouched";
}
