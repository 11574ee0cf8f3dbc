// The controls around the wardrobe: which dancers step out and come back, where the dressed
// one stands, the labels in both languages, the markers, the tabs and the tint picker.
#include "characters_support.h"

#include "base/keys.h"
#include "characters/wardrobe.h"
#include "platform/device/device.h"

using namespace bailo;
using namespace bailo::testing_chars;

namespace {

void expectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Position 3 gives (3, 0, 0) for the boy and (3, 0, 1) for the girl, so the twelve homes all
// differ, and none of them has the z of 5 that kCentre has. A body sent to the wrong home or left
// in the centre therefore fails expectNear.
Vec3 homeOf(int p, bool boy) { return {static_cast<float>(p), 0, boy ? 0.f : 1.f}; }
constexpr Vec3 kCentre{0, 0, 5};

// The pointers stay null until openStage has run, so it has to come before body, showAll or
// visible. gm is filled only when a wardrobe was asked for; without one, ResetTransfrom goes by
// rp->lastChar.
struct Players : SceneFixture {
    ResetPlayers* rp = nullptr;
    SequencePlayer* director = nullptr;
    GestorMaterialesV2* gm = nullptr;

    // Six positions with a boy and a girl each, homes apart, every body bound to the
    // director by its animator (boys) or by the object carrying it (girls).
    void openStage(bool withWardrobe, bool withSequence = true) {
        open("Stage", [=, this](Scene& s) {
            GameObject* dir = s.create("Director");
            director = dir->addComponent<SequencePlayer>();
            rp = dir->addComponent<ResetPlayers>();
            rp->director = director;
            auto seq = std::make_shared<Sequence>("Wardrobe");
            seq->setDuration(1);
            // Boys and girls go to separate lists in rising order of position, which puts position
            // p at index p - 1 of its list; body() counts on this. Each body is added together
            // with its home, so the two lists stay in step.
            for (int p = 1; p <= 6; ++p)
                for (bool boy : {true, false}) {
                    GameObject* b = fakeBody(s, std::string(boy ? "chico" : "chica") + std::to_string(p));
                    GameObject* home = s.create(std::string("home_") + b->name());
                    home->transform().localPosition = homeOf(p, boy);
                    (boy ? rp->playersChico : rp->playersChica).emplace_back(b);
                    (boy ? rp->rectPlayersChico : rp->rectPlayersChica).emplace_back(home);
                    auto& t = seq->addAnimationTrack(b->name());
                    if (boy)
                        t.bindTo(b->getComponent<Animator>());
                    else
                        t.bindTo(b);
                }
            GameObject* c = s.create("Centre");
            c->transform().localPosition = kCentre;
            // The quarter turn lets a test see that a dancer takes over the rotation of the centre
            // as well as its place.
            c->transform().localRotation = Quat::euler(0, 90, 0);
            rp->rectPlayerCentral = c;
            // With withSequence false the tracks are still built, but the director never receives
            // them.
            if (withSequence) director->setSequence(seq);
            if (withWardrobe) gm = s.create("Gestor")->addComponent<GestorMaterialesV2>();
        });
    }
    // p runs from 1 to 6; 0 would become a huge index in the cast.
    GameObject* body(int p, bool boy) {
        return (boy ? rp->playersChico : rp->playersChica)[static_cast<std::size_t>(p - 1)].get();
    }
    void showAll() {
        for (int p = 1; p <= 6; ++p)
            for (bool boy : {true, false}) body(p, boy)->setActive(true);
    }
    // "b" / "g" for each position 1..6 that is shown, "-" when neither is, "2" when both are.
    std::string visible() {
        std::string out;
        for (int p = 1; p <= 6; ++p) {
            const bool b = body(p, true)->activeSelf(), g = body(p, false)->activeSelf();
            // Both is tested first, otherwise a position showing two bodies would read as 'b'.
            out += b && g ? '2' : b ? 'b' : g ? 'g' : '-';
        }
        return out;
    }
};

} // namespace

TEST_F(Players, WholeStageStartsAtHomeAndKeepsPlaying) {
    openStage(false);
    EXPECT_TRUE(director->isPlaying());
    // No move has been asked for yet, so opening the stage alone must have brought the bodies
    // home.
    for (int p = 1; p <= 6; ++p)
        for (bool boy : {true, false}) expectNear(body(p, boy)->transform().position(), homeOf(p, boy));
}

// The expected strings show the grouping: position 1 stands alone, 2 and 3 are a pair, 4 to 6 a
// trio, and slots count from 1 within each group. Centring one position hides the others of its
// group; the return shows, for each of them, the body its slot names, 1 for the boy and 2 for the
// girl. Position 5 with slots 2, 1, 2 hides 4 and 6 ("222-2-"), then brings back the girls of
// slots 1 and 3 ("222g2g").
TEST_F(Players, CentreAndBackHideAndShowTheRightBodies) {
    struct Case {
        int p;
        int slot1, slot2, slot3; // bodies stored for the slots
        const char* whileCentred;
        const char* afterReturn;
    };
    // Everybody is shown before; the dressed position's bodies are never hidden by these moves.
    const Case cases[] = {
        {1, 1, 1, 1, "222222", "222222"}, {2, 1, 1, 1, "22-222", "22b222"}, {3, 2, 1, 1, "2-2222", "2g2222"},
        {4, 1, 1, 1, "2222--", "2222bb"}, {5, 2, 1, 2, "222-2-", "222g2g"}, {6, 1, 2, 1, "222--2", "222bg2"},
    };
    openStage(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.p);
        // The case before leaves some positions with a single body, such as "22b222" after
        // position 2, so all are shown again to start each case from "222222".
        showAll();
        prefs().setInt(keys::personaje(1), c.slot1);
        prefs().setInt(keys::personaje(2), c.slot2);
        prefs().setInt(keys::personaje(3), c.slot3);
        rp->CenterTransform(c.p);
        EXPECT_EQ(rp->lastChar, c.p);
        // Visibility is read before the frame and the pose after it: the hiding must be done when
        // the call returns, while the new place is only expected once a frame has run.
        EXPECT_EQ(visible(), c.whileCentred);
        engine.frame();
        for (bool boy : {true, false}) {
            expectNear(body(c.p, boy)->transform().position(), kCentre);
            // A quaternion and its negative are the same rotation, so the dot product may be 1 or
            // -1 for a match; the absolute value accepts both.
            EXPECT_NEAR(std::abs(dot(body(c.p, boy)->transform().rotation(), Quat::euler(0, 90, 0))), 1.f,
                        1e-4f);
        }
        rp->ResetTransfrom(); // no wardrobe: the last position sent to the centre goes back
        EXPECT_EQ(visible(), c.afterReturn);
        engine.frame();
        for (bool boy : {true, false}) expectNear(body(c.p, boy)->transform().position(), homeOf(c.p, boy));
        EXPECT_TRUE(director->isPlaying());
    }
}

TEST_F(Players, AfterCentringFiveWithGirlsOnSlotsOneAndThreeTheGirlsComeBack) {
    openStage(true);
    prefs().setInt(keys::personaje(1), 2);
    prefs().setInt(keys::personaje(3), 2);
    // Positions 4 and 6 are slots 1 and 3 of the trio, so they begin with the girl alone, in step
    // with the stored 2s. Slot 2 is left unset because it belongs to position 5, the one being
    // dressed.
    for (int p : {4, 6}) {
        body(p, true)->setActive(false);
        body(p, false)->setActive(true);
    }
    gm->SetPlayerChanging(5);
    rp->CenterTransform(5);
    // substr(3) drops positions 1 to 3 and leaves the trio. Position 5 still reads "2", as its own
    // bodies are not hidden.
    EXPECT_EQ(visible().substr(3), "-2-");
    // Position 1 has no partners, so going by it would give no reason to bring 4 and 6 back; "g2g"
    // shows that the 5 handed to gm was used.
    rp->lastChar = 1; // the wardrobe's position wins over the last one centred
    rp->ResetTransfrom();
    EXPECT_EQ(visible().substr(3), "g2g");
}

TEST_F(Players, ADirectorWithoutSequenceStaysStoppedAndNobodyMoves) {
    // The capture begins before the stage opens, so the message is caught whether it is logged on
    // opening or on centring.
    LogCapture logs;
    openStage(false, false);
    EXPECT_FALSE(director->isPlaying());
    const Vec3 before = body(2, true)->transform().position();
    rp->CenterTransform(2);
    engine.frame();
    expectNear(body(2, true)->transform().position(), before);
    EXPECT_FALSE(director->isPlaying());
    EXPECT_TRUE(logs.contains("the director has no sequence"));
}

// ---- labels, markers, tabs, tint ----

namespace {
struct Controls : SceneFixture {
    void SetUp() override { registerStandInCatalogue(); }
};
} // namespace

TEST_F(Controls, LabelsNameTheThemeInTheDeviceLanguage) {
    struct Case {
        const char* language;
        bool costume;
        const char* text;
    };
    // French gets the English text. The costume's letter changes with the language, D or S, while
    // the other label has C in both.
    const Case cases[] = {
        {"Spanish", true, "D: Superhéroe"},  {"English", true, "S: Super Hero"},
        {"French", true, "S: Super Hero"},   {"Spanish", false, "C: Superhéroe"},
        {"English", false, "C: Super Hero"},
    };
    SkinToText* label = nullptr;
    open("Labels", [&](Scene& s) {
        GameObject* g = s.create("Label");
        g->addComponent<Label>();
        label = g->addComponent<SkinToText>();
        label->id = 2;
    });
    // Position 2 is the first of the pair, hence Pj1Gpr2; skin chooses between the _Mat and _Comp
    // keys. Both hold 7, so the theme is the same in all cases. They are stored after the scene
    // has opened, so RefreshText has to read them anew.
    prefs().setInt("personaje_Pj1Gpr2_Mat", 7);
    prefs().setInt("personaje_Pj1Gpr2_Comp", 7);
    for (const Case& c : cases) {
        device().systemLanguage = c.language;
        label->skin = c.costume;
        label->RefreshText();
        EXPECT_EQ(label->gameObject().getComponent<Label>()->text, c.text) << c.language;
    }
    // Out-of-range positions read index 0; a stored index past the table reads no name.
    device().systemLanguage = "English";
    label->skin = true;
    label->id = 9;
    label->RefreshText();
    EXPECT_EQ(label->gameObject().getComponent<Label>()->text, "S: Dinosaur");
    label->id = 2;
    prefs().setInt("personaje_Pj1Gpr2_Mat", 40);
    label->RefreshText();
    EXPECT_EQ(label->gameObject().getComponent<Label>()->text, "S: ");
}

TEST_F(Controls, MarkersIgnoreIndexesTheyDoNotHave) {
    SkinSelectController* markers = nullptr;
    // This has to be stored before the scene opens, because the first selection is checked without
    // any call to SetSelected.
    prefs().setInt("personaje_Pj1Gpr1_Mat", 3);
    open("List", [&](Scene& s) {
        s.create("Gestor")->addComponent<GestorMaterialesV2>()->playerChanging = 1;
        GameObject* list = s.create("List");
        // Even cells hold the marker two levels down, under "Frame"; odd cells hold it directly,
        // with a "Decor" below it. The chained setActive reaches the lower object, so an odd
        // cell's marker needs its own hiding. Either way a cell adds one marker, 16 in all.
        for (int i = 0; i < 16; ++i) {
            GameObject* cell = list->createChild("Cell" + std::to_string(i));
            // Markers are found by exact name, at any depth, hidden ones included.
            cell->createChild(i % 2 ? "Select" : "Frame")
                ->createChild(i % 2 ? "Decor" : "Select")
                ->setActive(false);
            if (i % 2) cell->child(0)->setActive(false);
        }
        // A search by the start of the name would take this one too and find 17.
        list->createChild("Selected"); // not a marker
        markers = list->addComponent<SkinSelectController>();
    });
    ASSERT_EQ(markers->images.size(), 16u);
    EXPECT_EQ(markers->lastSelected, 3) << "shown with the stored costume of the wardrobe's position";
    EXPECT_TRUE(markers->images[3]->activeSelf());
    // 16 is the first index past the end and -1 the one before the start.
    for (int bad : {16, 20, -1}) {
        markers->SetSelected(bad);
        EXPECT_EQ(markers->lastSelected, 3) << bad;
        EXPECT_TRUE(markers->images[3]->activeSelf()) << bad;
    }
    // 15 is the last valid index. The move must also hide marker 3, which lastSelected still names
    // after the refused calls.
    markers->SetSelected(15);
    EXPECT_FALSE(markers->images[3]->activeSelf());
    EXPECT_TRUE(markers->images[15]->activeSelf());
}

TEST_F(Controls, TabsAndCellPicturesFollowTheStoredChoices) {
    std::vector<std::shared_ptr<Sprite>> on, off, enOn, enOff;
    // Each sprite is an object of its own, so comparing pointers tells on from off and Spanish
    // from English.
    for (int i = 0; i < 3; ++i)
        for (auto* l : {&on, &off, &enOn, &enOff}) l->push_back(std::make_shared<Sprite>());
    LocalizedMultiToggle* tabs = nullptr;
    GestorScrollsVestuarios* lists = nullptr;
    GameObject* cell = nullptr;
    auto boySprite = std::make_shared<Sprite>(), girlSprite = std::make_shared<Sprite>();
    device().systemLanguage = "Spanish";
    // Position 3 is the second of its pair, so the cell's picture depends on slot 2, where 2 means
    // the girl.
    prefs().setInt(keys::personaje(2), 2);
    open("Tabs", [&](Scene& s) {
        s.create("Gestor")->addComponent<GestorMaterialesV2>()->playerChanging = 3;
        tabs = s.create("Tabs")->addComponent<LocalizedMultiToggle>();
        for (int i = 0; i < 3; ++i)
            tabs->images.emplace_back(s.create("Tab" + std::to_string(i))->addComponent<UiImage>());
        tabs->images.emplace_back(); // a missing image is skipped
        tabs->imEspOn = on;
        tabs->imEspOff = off;
        tabs->imIngOn = enOn;
        tabs->imIngOff = enOff;
        lists = s.create("Lists")->addComponent<GestorScrollsVestuarios>();
        for (auto* f : {&lists->ropaScroll, &lists->ropaPaginacion, &lists->compScroll,
                        &lists->compPaginacion, &lists->pielScroll, &lists->pielPaginacion})
            *f = s.create("x");
        cell = s.create("Cell");
        cell->addComponent<UiImage>();
        auto* look = cell->addComponent<ToogleCeldasVesturario>();
        look->imageBoy = boySprite;
        look->imageGirl = girlSprite;
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tabs->images[static_cast<std::size_t>(i)]->sprite, off[static_cast<std::size_t>(i)]);
    // SetImageOn counts from 1, so 2 lights images[1], while showScroll(2) below picks the third
    // pair of lists. Lighting a tab does not switch the lists: ropaScroll is still the one shown.
    tabs->SetImageOn(2);
    EXPECT_EQ(tabs->images[0]->sprite, off[0]);
    EXPECT_EQ(tabs->images[1]->sprite, on[1]);
    EXPECT_EQ(tabs->images[2]->sprite, off[2]);
    EXPECT_TRUE(lists->ropaScroll->activeSelf());
    EXPECT_FALSE(lists->pielScroll->activeSelf());
    lists->showScroll(2);
    EXPECT_TRUE(lists->pielScroll->activeSelf() && lists->pielPaginacion->activeSelf());
    EXPECT_FALSE(lists->ropaScroll->activeSelf() || lists->compScroll->activeSelf());
    // An index without a list falls back to ropaScroll instead of keeping the list shown before.
    lists->showScroll(7);
    EXPECT_TRUE(lists->ropaScroll->activeSelf());
    EXPECT_EQ(cell->getComponent<UiImage>()->sprite, girlSprite) << "position 3 is slot 2, a girl";
}

TEST_F(Controls, TintPickerStartsFromColourTwoAndMovesItsMarker) {
    ColorController* picker = nullptr;
    UiImage* tinted = nullptr;
    std::vector<GameObject*> arrows;
    open("Tint", [&](Scene& s) {
        tinted = s.create("Banner")->addComponent<UiImage>();
        picker = s.create("Picker")->addComponent<ColorController>();
        // Index 2 is the starting colour. The last entry has the right length but bad digits, so
        // it can only fail when it is parsed.
        picker->colors = {"FF0000", "00FF00", "3366CC", "zz0000"};
        picker->toChange = {Ref<Graphic>(tinted)};
        for (int i = 0; i < 4; ++i) {
            arrows.push_back(s.create("Arrow" + std::to_string(i)));
            picker->flechas.emplace_back(arrows.back());
        }
    });
    // 3366CC becomes 0.2, 0.4, 0.8, with full alpha since the string carries none.
    EXPECT_EQ(tinted->color, (Color{0x33 / 255.f, 0x66 / 255.f, 0xCC / 255.f, 1}));
    EXPECT_FALSE(prefs().hasKey(keys::kColorNum)) << "applying at start does not store";
    EXPECT_EQ(std::count_if(arrows.begin(), arrows.end(), [](GameObject* a) { return a->activeSelf(); }), 1);
    EXPECT_TRUE(arrows[2]->activeSelf());
    picker->SetColor(0);
    // The default of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(prefs().getInt(keys::kColorNum, -1), 0);
    EXPECT_EQ(tinted->color, (Color{1, 0, 0, 1}));
    EXPECT_TRUE(arrows[0]->activeSelf() && !arrows[2]->activeSelf());
    LogCapture logs;
    picker->SetColor(3); // not hexadecimal: nothing changes on screen
    picker->SetColor(8);
    EXPECT_EQ(tinted->color, (Color{1, 0, 0, 1}));
    EXPECT_TRUE(arrows[0]->activeSelf());
    // Index 3 fails on its digits and 8 on lying past the four entries; each logs once.
    EXPECT_EQ(logs.count("ColorController"), 2);
}

TEST_F(Controls, SwatchShowsTheStoredToneOfItsPosition) {
    std::vector<std::shared_ptr<Sprite>> tones;
    for (int i = 0; i < 6; ++i) tones.push_back(std::make_shared<Sprite>());
    // Position 3 is the second of two, hence Pj2Gpr2, and the stored 4 is an index into the six
    // tones.
    prefs().setInt("personaje_Pj2Gpr2_Piel", 4);
    SetPielSeleccionada* sw = nullptr;
    open("Swatch", [&](Scene& s) {
        GameObject* g = s.create("Swatch");
        g->addComponent<UiImage>();
        sw = g->addComponent<SetPielSeleccionada>();
        sw->id = 3;
        sw->sprites = tones;
    });
    EXPECT_EQ(sw->gameObject().getComponent<UiImage>()->sprite, tones[4]);
    // 9 lies past the tones, so the picture stays as it was.
    sw->SetPielRect(9);
    EXPECT_EQ(sw->gameObject().getComponent<UiImage>()->sprite, tones[4]);
}
