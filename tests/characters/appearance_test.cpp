// The appearance catalogue and its two managers: the key of every position, what the
// wardrobe puts on both bodies, what cancelling restores, and the skin tone that reaches a
// showing scene only through the shared skin material.
#include "characters_support.h"

#include "base/keys.h"

using namespace bailo;
using namespace bailo::testing_chars;

namespace {

// Preferences a test wants the manager to start from must be stored before openWardrobe, since the
// bodies are dressed as the scene opens. gm is set anew by each openWardrobe and belongs to that
// scene; once another scene is open it must not be used.
struct Wardrobe : SceneFixture {
    GestorMaterialesV2* gm = nullptr;
    void SetUp() override { registerStandInCatalogue(); }

    // The wardrobe scene: both bodies of every position, as the character scene has them.
    void openWardrobe() {
        open("Wardrobe", [this](Scene& s) {
            gm = s.create("Gestor")->addComponent<GestorMaterialesV2>();
            // Twelve bodies are built whatever the group size, so a test can also see that
            // positions outside the group stay untouched.
            for (int p = 1; p <= 6; ++p)
                for (bool boy : {true, false}) {
                    *gm->body(p, boy) = fakeBody(s, std::string(boy ? "chico" : "chica") + std::to_string(p));
                    // The renderer gets the very material that resources() hands out, so a tone
                    // set on it can be read back by path. Positions 1 to 3 have their skins under
                    // skinPath; 4 to 6 need the other function, as skinPath has none for position
                    // 4.
                    appearance::skinRendererOf(gm->body(p, boy)->get())
                        ->setSharedMaterial(
                            resources().material(p <= 3 ? appearance::skinPath(boy, p)
                                                        : appearance::groupOfThreeSkinPath(boy, p)));
                }
        });
    }
    // Materials from the catalogue carry their path as their name, so the name of the first entry
    // tells which costume is worn. The position must have a body; only the material list is
    // checked for being empty.
    std::string costumeOn(int p, bool boy) {
        auto* r = appearance::bodyRendererOf(gm->body(p, boy)->get());
        return r->materials.empty() || !r->materials.front() ? "" : r->materials.front()->name;
    }
    // Index of the one accessory shown, -1 for none, -2 for more than one.
    int accessoryOn(GameObject* body) {
        // The first shown item stores its index and a further one turns it into -2, where it
        // stays. With items 0 and 2 shown the value goes -1, 0, -2; a third would leave -2,
        // because only -1 is ever replaced by an index.
        int shownAt = -1;
        auto list = appearance::accessoriesOf(body);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->activeSelf()) shownAt = shownAt == -1 ? static_cast<int>(i) : -2;
        return shownAt;
    }
};

} // namespace

// Costume numbers in paths count from 1 and are padded to two digits, so 6 becomes "06". Among the
// skins, position 1 is the centre one, 2 the left and 3 the right.
TEST(AppearanceCatalogue, PathsTonesAndPositions) {
    EXPECT_EQ(appearance::costumePath(true, 6), "Materiales/00_Personajes/00_Chicos/06");
    EXPECT_EQ(appearance::costumePath(false, 16), "Materiales/00_Personajes/00_Chicas/16");
    EXPECT_EQ(appearance::skinPath(true, 1), "Materiales/00_Personajes/03_Pieles/Piel_Chico_Cent");
    EXPECT_EQ(appearance::skinPath(false, 2), "Materiales/00_Personajes/03_Pieles/Piel_Chica_Iz");
    EXPECT_EQ(appearance::skinPath(true, 3), "Materiales/00_Personajes/03_Pieles/Piel_Chico_Der");
    EXPECT_EQ(appearance::skinPath(true, 4), "");

    struct Tone {
        const char* text;
        Color color;
    };
    // Hex digits may be in either case, three digits are a short form, and a colour name is
    // accepted. Text that cannot be read gives the clear colour and no error: five digits, a
    // missing # or letters beyond F.
    const Tone tones[] = {
        {"#CFAFA2", Color::rgb(0xCF, 0xAF, 0xA2)},
        {"#6c4f2c", Color::rgb(0x6C, 0x4F, 0x2C)},
        {"#fff", Color::white()},
        {"red", Color{1, 0, 0, 1}},
        {"#12345", Color::clear()},
        {"F4B797", Color::clear()},
        {"#GG0000", Color::clear()},
        {"", Color::clear()},
    };
    for (const Tone& t : tones) EXPECT_EQ(appearance::toneColor(t.text), t.color) << "\"" << t.text << "\"";

    // Positions are numbered through all groups: 1 is the solo dancer, 2 and 3 the pair, 4 to 6
    // the three. Partners are the others of the same group, so 5 has 4 and 6, while the solo
    // dancer and the unknown position 9 have nobody.
    EXPECT_EQ(appearance::positionsOfGroup(1), (std::vector<int>{1}));
    EXPECT_EQ(appearance::positionsOfGroup(2), (std::vector<int>{2, 3}));
    EXPECT_EQ(appearance::positionsOfGroup(0), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(appearance::partnersOf(5), (std::vector<int>{4, 6}));
    EXPECT_TRUE(appearance::partnersOf(1).empty());
    EXPECT_TRUE(appearance::partnersOf(9).empty());
}

TEST_F(Wardrobe, EveryPositionWritesItsOwnKeys) {
    // Ordered by position, so position p is at index p - 1: position 5 is stems[4], the second
    // dancer of the group of three.
    const char* stems[6] = {"personaje_Pj1Gpr1", "personaje_Pj1Gpr2", "personaje_Pj2Gpr2",
                            "personaje_Pj1Gpr3", "personaje_Pj2Gpr3", "personaje_Pj3Gpr3"};
    prefs().setInt(keys::kNumCharacters,
                   3); // every position's bodies are found only for its group, so test each group
    for (int group : {1, 2, 3}) {
        prefs().setInt(keys::kNumCharacters, group);
        // The scene is opened again for each group because the manager works with the group size
        // it finds; gm now points at the new manager.
        openWardrobe();
        for (int p : appearance::positionsOfGroup(group)) {
            SCOPED_TRACE(testing::Message() << "position " << p);
            const std::string stem = stems[p - 1];
            gm->SetPlayerChanging(p);
            // The stored costume index counts from 0 and the path from 1: position 4 stores 6 and
            // wears "07". Costume and tone values differ for every position, and accessories
            // differ within a group, so a write that went to a neighbour's key would show.
            gm->SetMaterial(p + 2);
            gm->SetComplemento(p % 3);
            gm->SetPiel(p - 1);
            EXPECT_EQ(prefs().getInt(stem + "_Mat", -1), p + 2);
            EXPECT_EQ(prefs().getInt(stem + "_Comp", -1), p % 3);
            EXPECT_EQ(prefs().getInt(stem + "_Piel", -1), p - 1);
            char costume[16];
            std::snprintf(costume, sizeof costume, "%02d", p + 3);
            EXPECT_EQ(costumeOn(p, true), std::string("Materiales/00_Personajes/00_Chicos/") + costume);
            EXPECT_EQ(costumeOn(p, false), std::string("Materiales/00_Personajes/00_Chicas/") + costume);
            EXPECT_EQ(accessoryOn(gm->body(p, true)->get()), p % 3);
            EXPECT_EQ(accessoryOn(gm->body(p, false)->get()), p % 3);
        }
    }
    // Writes of one position never leak into another's keys: 18 keys, each written once.
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(prefs().getInt(std::string(stems[p - 1]) + "_Mat", -1), p + 2);
}

TEST_F(Wardrobe, TheSecondOfTwoKeepsItsCostumeNumberOnEitherBody) {
    prefs().setInt(keys::kNumCharacters, 2);
    // The third position is the second dancer of the pair, hence Pj2Gpr2. The stored 5 means
    // costume "06", and both bodies wear it, so the choice belongs to the position and not to the
    // boy or the girl.
    prefs().setInt("personaje_Pj2Gpr2_Mat", 5);
    prefs().setInt("personaje_Pj2Gpr2_Comp", 2);
    openWardrobe();
    EXPECT_EQ(costumeOn(3, true), "Materiales/00_Personajes/00_Chicos/06");
    EXPECT_EQ(costumeOn(3, false), "Materiales/00_Personajes/00_Chicas/06");
    EXPECT_EQ(appearance::bodyRendererOf(gm->body(3, false)->get())->materials.size(), 4u)
        << "four entries at start";
    EXPECT_EQ(accessoryOn(gm->body(3, true)->get()), 2);
    EXPECT_EQ(accessoryOn(gm->body(3, false)->get()), 2);
    // Position 1 is the solo dancer's. No accessory shown at all, -1, means the manager did not
    // even apply a default there.
    EXPECT_EQ(accessoryOn(gm->body(1, true)->get()), -1) << "positions outside the group are left alone";
}

TEST_F(Wardrobe, CancellingRestoresCostumeAndAccessoryButNotTheTone) {
    prefs().setInt(keys::kNumCharacters, 2);
    prefs().setInt("personaje_Pj1Gpr2_Mat", 4);
    prefs().setInt("personaje_Pj1Gpr2_Comp", 1);
    openWardrobe();
    // The position has to be chosen before the setters, which act on whichever position is being
    // changed.
    gm->SetPlayerChanging(2);
    gm->SetMaterial(9);
    gm->SetComplemento(2);
    gm->SetPiel(5);
    // Costume and accessory return to the stored 4 and 1, both in the preferences and on the
    // bodies. The tone stays at 5 and its colour remains on the shared material.
    gm->BackButton();
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Mat", -1), 4);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Comp", -1), 1);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Piel", -1), 5);
    EXPECT_EQ(costumeOn(2, true), "Materiales/00_Personajes/00_Chicos/05");
    EXPECT_EQ(accessoryOn(gm->body(2, false)->get()), 1);
    EXPECT_EQ(resources().material(appearance::skinPath(true, 2))->color(prop::kColor),
              appearance::toneColor("#6C4F2C").vec4());
}

TEST_F(Wardrobe, CancellingWithoutStoredKeysPutsBackWhatWasShown) {
    // Keys absent: the scene showed costume 1 and accessory 0, and that is what cancel restores.
    openWardrobe();
    gm->SetPlayerChanging(1);
    gm->SetMaterial(7);
    gm->SetComplemento(2);
    // Cancelling writes the values shown, 0 and 0, and does not remove the keys. The default of -1
    // in the checks tells a stored 0 from an absent key.
    gm->BackButton();
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr1_Mat", -1), 0);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr1_Comp", -1), 0);
    EXPECT_EQ(costumeOn(1, true), "Materiales/00_Personajes/00_Chicos/01");
}

TEST_F(Wardrobe, NoPositionOnlySavesAndBadIndexesChangeNothing) {
    openWardrobe();
    GameObject* boy = gm->body(1, true)->get();
    const int before = accessoryOn(boy);
    // 0 means that no position is being changed: the setters leave the bodies alone but still save
    // the preferences.
    gm->SetPlayerChanging(0);
    gm->SetComplemento(2);
    gm->SetMaterial(3);
    EXPECT_EQ(accessoryOn(boy), before);
    EXPECT_EQ(costumeOn(1, true), "Materiales/00_Personajes/00_Chicos/01");
    EXPECT_FALSE(prefs().dirty()) << "saved";
    gm->SetPlayerChanging(1);
    // Capturing starts before the three calls, since each must log its own refusal. 16 is one past
    // the last costume index, 15 being costume "16"; 6 is one past the last tone; -1 lies below
    // the range. A refused index must not create a key either.
    LogCapture logs;
    gm->SetMaterial(16);
    gm->SetPiel(6);
    gm->SetComplemento(-1);
    EXPECT_EQ(costumeOn(1, true), "Materiales/00_Personajes/00_Chicos/01");
    EXPECT_FALSE(prefs().hasKey("personaje_Pj1Gpr1_Mat"));
    EXPECT_EQ(logs.count("out of range"), 3);
}

TEST_F(Wardrobe, TheToneTravelsToTheStageOnTheSharedSkinMaterial) {
    prefs().setInt(keys::kNumCharacters, 2);
    // 1 chooses the boy and 2 the girl. The key counts dancers within the group, so with two
    // dancers, dancer 1 is position 2.
    prefs().setInt(keys::personaje(1), 1);
    openWardrobe();
    gm->SetPlayerChanging(2);
    gm->SetPiel(3);
    EXPECT_EQ(prefs().getInt("personaje_Pj1Gpr2_Piel", -1), 3);
    EXPECT_EQ(resources().material(appearance::skinPath(false, 2))->color(prop::kColor),
              appearance::toneColor("#CFAFA2").vec4())
        << "both bodies' skin of the position";

    // The stage: only the chosen bodies, an untinted-looking skin, and the applier.
    GestorMateriales* applier = nullptr;
    // Every body starts with a fresh material of its own, so the path found as the skin's name
    // afterwards can only come from the applier putting the shared material in its place. The
    // girls' slots stay unset, as only chosen bodies are on this stage.
    open("Stage", [&](Scene& s) {
        applier = s.create("Gestor")->addComponent<GestorMateriales>();
        for (int p : {2, 3}) {
            GameObject* b = fakeBody(s, "pj" + std::to_string(p));
            appearance::skinRendererOf(b)->setSharedMaterial(Material::create(ShaderKind::Lit));
            *applier->body(p, true) = b;
        }
    });
    EXPECT_EQ(GestorMaterialesV2::instance(), nullptr) << "the wardrobe ended with its scene";
    auto skin = appearance::skinRendererOf(applier->body(2, true)->get())->sharedMaterial();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->name, "Materiales/00_Personajes/03_Pieles/Piel_Chico_Iz");
    EXPECT_EQ(skin->color(prop::kColor), appearance::toneColor("#CFAFA2").vec4());
    EXPECT_EQ(appearance::bodyRendererOf(applier->body(2, true)->get())->materials.size(), 4u);
}

TEST_F(Wardrobe, TheApplierOfThreeLeavesTheScenesSkinsAndDressesOnlyChosenBodies) {
    prefs().setInt(keys::kNumCharacters, 3);
    // Dancer 2 of three is position 5, and 2 chooses the girl.
    prefs().setInt(keys::personaje(2), 2);
    prefs().setInt("personaje_Pj2Gpr3_Mat", 11);
    prefs().setInt("personaje_Pj2Gpr3_Comp", 2);
    GestorMateriales* applier = nullptr;
    // One material for all six bodies: comparing pointers then shows that none was replaced, not
    // even by an equal copy.
    auto sceneSkin = Material::create(ShaderKind::Lit);
    sceneSkin->name = "scene skin";
    open("Stage", [&](Scene& s) {
        applier = s.create("Gestor")->addComponent<GestorMateriales>();
        for (int p : {4, 5, 6})
            for (bool boy : {true, false}) {
                GameObject* b = fakeBody(s, std::string(boy ? "chico" : "chica") + std::to_string(p));
                appearance::skinRendererOf(b)->setSharedMaterial(sceneSkin);
                *applier->body(p, boy) = b;
            }
    });
    for (int p : {4, 5, 6})
        for (bool boy : {true, false})
            EXPECT_EQ(appearance::skinRendererOf(applier->body(p, boy)->get())->sharedMaterial(), sceneSkin);
    auto* girl5 = appearance::bodyRendererOf(applier->body(5, false)->get());
    ASSERT_EQ(girl5->materials.size(), 4u);
    // The last of the four entries is checked, as a costume has to fill all of them and not just
    // the first. The stored 11 is costume "12".
    EXPECT_EQ(girl5->materials[3]->name, "Materiales/00_Personajes/00_Chicas/12");
    EXPECT_TRUE(appearance::bodyRendererOf(applier->body(5, true)->get())->materials.empty())
        << "the unchosen boy is not dressed";
    EXPECT_EQ(accessoryOn(applier->body(5, false)->get()), 2);
    // The applier's setters need a chosen position as well. They dress the body at once and store
    // the value: index 1 gives costume "02" on the renderer already held.
    applier->SetPlayerChanging(5);
    applier->setComplemento(0);
    applier->setMaterial(1);
    EXPECT_EQ(accessoryOn(applier->body(5, false)->get()), 0);
    EXPECT_EQ(girl5->materials[2]->name, "Materiales/00_Personajes/00_Chicas/02");
    EXPECT_EQ(prefs().getInt("personaje_Pj2Gpr3_Mat", -1), 1);
}

TEST_F(Wardrobe, AccessoriesAreListedDepthFirstIncludingHiddenOnes) {
    openWardrobe();
    // An accessory is stored as its index in this list, so the order is part of the saved data: 1
    // means Hat. Leaving out hidden items would shift the numbers each time something is shown or
    // hidden. A null body gives an empty list.
    auto list = appearance::accessoriesOf(gm->body(1, true)->get());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name(), "Acc0");
    EXPECT_EQ(list[1]->name(), "Hat");
    EXPECT_EQ(list[2]->name(), "Acc2");
    EXPECT_TRUE(appearance::accessoriesOf(nullptr).empty());
}

TEST_F(Wardrobe, OnlyTheFirstLiveManagerServes) {
    openWardrobe();
    GestorMaterialesV2* second = nullptr;
    scene().create("Second");
    // The component is added through the engine while the first manager is alive, and the frame
    // after it lets the removal take effect. The returned pointer may then refer to a removed
    // component, so it is never followed; the object is asked again.
    second = engine.instantiate([&] { return find("Second")->addComponent<GestorMaterialesV2>(); });
    engine.frame();
    EXPECT_EQ(GestorMaterialesV2::instance(), gm);
    EXPECT_EQ(find("Second")->getComponent<GestorMaterialesV2>(), nullptr) << "the second one removed itself";
    (void)second;
}
