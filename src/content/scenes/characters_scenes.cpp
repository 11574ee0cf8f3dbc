// The number-of-dancers scene and the character scene (bodies, boy/girl switches, the
// face editor's entry points and the wardrobe).
//
// Both show their dancers in 3D through the main camera, behind a transparent canvas. The
// character scene builds the twelve bodies of the six character positions (boy and girl
// each); only the chosen body of each position of the group in use is shown. The wardrobe
// moves the dancer being dressed to the centre through the director's track offsets.
#include "content/scenes/scene_helpers.h"
#include "content/scenes/scenes.h"

#include <array>
#include <memory>

#include "base/keys.h"
#include "characters/appearance.h"
#include "characters/character_slots.h"
#include "characters/dancer_views.h"
#include "characters/num_players.h"
#include "characters/wardrobe.h"
#include "content/assets/bodies.h"
#include "content/assets/costumes.h"
#include "content/assets/pictures.h"
#include "content/prefabs.h"
#include "content/prefabs_faces.h"
#include "content/ui_kit.h"
#include "platform/anim/sequence_player.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/paged_list.h"
#include "platform/ui/ui_system.h"
#include "shell/shell.h"
#include "ui/back_key.h"
#include "ui/language.h"
#include "ui/list_paging.h"
#include "ui/localization.h"
#include "ui/screen_layout.h"
#include "ui/widgets_small.h"

namespace bailo::content::scenes {

namespace {

// Accent marks what is on, muted what is off; the same pair colours the toggles, the tabs and the
// Next button.
constexpr Color32 kAccent32{255, 79, 139, 255};
constexpr Color32 kMuted32{120, 104, 160, 255};
constexpr Color32 kWhite32{255, 255, 255, 255};

// Home places of the six positions on the floor (metres), and the wardrobe's centre, a step
// towards the camera.
constexpr std::array<Vec3, 6> kHome{
    {{0, 0, 0}, {-0.64f, 0, 0}, {0.64f, 0, 0}, {-0.85f, 0, 0}, {0, 0, -0.15f}, {0.85f, 0, 0}}};
// Raised so that the dancer stands clear of the wardrobe panel over the lower part of the screen.
constexpr Vec3 kCentre = StageFraming::kWardrobeCentre;

// The dancers' corner of a scene: a camera looking at the floor from the front, a light
// and a round floor. Bodies face +Z, so the camera stands on +Z looking back.
void stage3D(Scene& s) {
    GameObject* cam = s.create("Main Camera");
    cam->setTag("MainCamera");
    auto* c = cam->addComponent<Camera>();
    c->backgroundColor = kit::kBackground;
    c->fieldOfView = 34;
    // The floor line falls at 36 % of the screen height, above the controls, and two metres
    // above it at 72 %.
    cam->transform().localPosition = {0, 1.6f, 9.1f};
    cam->transform().lookAt({0, 0.77f, 0});
    cam->addComponent<StageFraming>();
    GameObject* light = s.create("Luz");
    light->addComponent<Light>()->intensity = 0.75f;
    light->transform().localPosition = {1.5f, 3.5f, 4};
    light->transform().lookAt({0, 0.8f, 0});
    GameObject* floor = s.create("Escenario");
    auto* r = floor->addComponent<MeshRenderer>();
    r->mesh = std::make_shared<const Mesh>(shapes::cylinder(1.5f, 0.04f, 32));
    auto m = Material::create(ShaderKind::Lit);
    m->name = "Escenario";
    m->setMainColor(Color::rgb(92, 66, 150).vec4());
    r->setSharedMaterial(m);
    floor->transform().localPosition = {0, -0.02f, 0};
    floor->transform().localScale = {1, 1, 0.55f};
}

// Here p is a position from 1 to 6, not a slot. Positions 4 to 6 take their skin paths from a
// function of their own.
std::shared_ptr<Material> skinOf(bool boy, int p) {
    return resources().material(p <= 3 ? appearance::skinPath(boy, p)
                                       : appearance::groupOfThreeSkinPath(boy, p));
}

// What buildDancers hands on to the scene builder: plain pointers for use while building. The
// arrays are indexed by position minus one, so chico[2] is the boy of position 3 and homeChico[2]
// marks the place he returns to.
struct Dancers {
    std::array<GameObject*, 6> chico{}, chica{};
    std::array<GameObject*, 6> homeChico{}, homeChica{};
    GameObject* centre = nullptr;
    SequencePlayer* director = nullptr;
};

// Creates a boy and a girl for each position, all hidden; BodyGroups picks the visible ones at
// start. Bodies are placed before the director's tracks are made, because each track takes over
// the body's place at that moment.
Dancers buildDancers(Scene& s) {
    Dancers d;
    GameObject* root = s.create("Bailarines");
    for (int p = 1; p <= 6; ++p) {
        const int slot = appearance::slotOf(p);
        // The name joins slot and group: slot 1 in group 2 gives "Pj1Gpr2", hence "chicoPj1Gpr2"
        // for the boy and "Casa_chicoPj1Gpr2" for his home.
        const std::string stem = "Pj" + std::to_string(slot) + "Gpr" + std::to_string(appearance::groupOf(p));
        // Boy and girl of a position share the face tag, which depends on the slot and not on the
        // position.
        const std::string tag = slot == 1 ? "Prota1" : slot == 2 ? "Prota2" : "";
        for (bool boy : {true, false}) {
            BodyOptions o;
            o.name = (boy ? "chico" : "chica") + stem;
            o.faceTag = tag;
            o.skin = skinOf(boy, p);
            GameObject* body = buildBody(s, boy ? BodyKind::Boy : BodyKind::Girl, root, o);
            body->transform().localPosition = kHome[static_cast<std::size_t>(p - 1)];
            body->setActive(false);
            // A separate object marks the home, so the place is still known after the body has
            // been moved to the centre.
            GameObject* home = s.create((boy ? "Casa_chico" : "Casa_chica") + stem, root);
            home->transform().localPosition = kHome[static_cast<std::size_t>(p - 1)];
            (boy ? d.chico : d.chica)[static_cast<std::size_t>(p - 1)] = body;
            (boy ? d.homeChico : d.homeChica)[static_cast<std::size_t>(p - 1)] = home;
        }
    }
    d.centre = s.create("Centro", root);
    d.centre->transform().localPosition = kCentre;

    // The director holds one track per body, bound to its animator, with no clips: the
    // tracks only place the bodies (their offsets); the animators keep the idle sway.
    GameObject* dir = s.create("Director");
    d.director = dir->addComponent<SequencePlayer>();
    d.director->wrapMode = WrapMode::Loop;
    auto seq = std::make_shared<Sequence>("Vestuario");
    seq->setDuration(2.4);
    for (int p = 1; p <= 6; ++p)
        for (GameObject* body :
             {d.chico[static_cast<std::size_t>(p - 1)], d.chica[static_cast<std::size_t>(p - 1)]}) {
            auto& t = seq->addAnimationTrack(body->name());
            t.bindTo(body->getComponent<Animator>());
            // The offsets start as the body's current place and rotation, so the running director
            // leaves it at home until the offsets are changed.
            t.setOffsets(body->transform().position(), body->transform().rotation());
        }
    d.director->setSequence(seq);
    auto* groups = root->addComponent<BodyGroups>();
    for (std::size_t i = 0; i < 6; ++i) {
        groups->chico[i] = d.chico[i];
        groups->chica[i] = d.chica[i];
    }
    return d;
}

// The index in the list is the tone number, the same one that SetPiel and SetPielRect are given.
// Channels are expected in 0 to 1 and are rounded, so 0.5 becomes 128.
std::vector<std::shared_ptr<Sprite>> toneSwatches() {
    std::vector<std::shared_ptr<Sprite>> out;
    for (int t = 0; t < appearance::kTones; ++t) {
        const Color c = appearance::toneColor(appearance::kSkinTones[static_cast<std::size_t>(t)]);
        const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
        out.push_back(
            pictures::disc({byte(c.r), byte(c.g), byte(c.b), 255}, std::string("tone_") + std::to_string(t)));
    }
    return out;
}

// For decoration: raycastTarget is off, so a picture placed on a button lets the tap through to
// it.
UiImage* image(GameObject* parent, const std::string& name, const kit::Place& place,
               std::shared_ptr<Sprite> sprite, Color color = Color::white()) {
    auto* img = kit::rect(parent, name, place)->gameObject().addComponent<UiImage>();
    img->sprite = std::move(sprite);
    img->color = color;
    img->raycastTarget = false;
    return img;
}

// A picture button: its image shows `sprite` (white, so the picture keeps its colours).
Button* pictureButton(GameObject* parent, const std::string& name, const kit::Place& place,
                      std::shared_ptr<Sprite> sprite, std::function<void()> onClick) {
    // Unlike image(), this one leaves raycastTarget alone, since the button has to receive taps
    // through its graphic. The sprite may be null for a cell that gets its picture later, and an
    // empty handler is not added.
    auto* img = kit::rect(parent, name, place)->gameObject().addComponent<UiImage>();
    img->sprite = std::move(sprite);
    auto* b = img->gameObject().addComponent<Button>();
    b->targetGraphic = img;
    if (onClick) b->onClick.add(std::move(onClick));
    return b;
}

// A square selection ring named "Select", hidden until its marker controller shows it.
void selectRing(GameObject* cell, float size) {
    auto* ring = image(cell, "Select", at(0.5f, 0.5f, 0, 0, size, size),
                       pictures::ring({255, 196, 61, 255}, 0.12f, "select_ring"));
    ring->gameObject().setActive(false);
}

template <typename T>
Ref<T> ref(T* t) {
    return Ref<T>(t);
}

} // namespace

// ---- number of dancers ----

namespace {

// Landscape: the dancers on the left half, the title and the choices on the right.
const kit::Layout kNumJugLayout{
    {"Title", kTitlePlace, at(0.75f, 1, 0, -60, 900, 160)},
    {"Toggle1", at(0.5f, 0, -230, 400, 420, 150), at(0.75f, 0.5f, -230, 40, 420, 150)},
    {"Toggle2", at(0.5f, 0, 230, 400, 420, 150), at(0.75f, 0.5f, 230, 40, 420, 150)},
    {"ToggleText", at(0.5f, 0.5f, 0, 0, 380, 120)},
    {"NextButton", at(0.5f, 0, 0, 220, 600, 170), at(0.75f, 0, 0, 120, 600, 170)},
    {"NextText", at(0.5f, 0.5f, 0, 0, 560, 140)},
};

} // namespace

void buildNumJug(Scene& s) {
    const kit::Layout& L = kNumJugLayout;
    stage3D(s);
    GameObject* root = s.create("NumPlayers");
    auto* np = root->addComponent<numPlayersScript>();
    GameObject* c = kit::canvas(s, "Canvas", 0, Color::clear());
    L.place(title(c, "¿CUÁNTOS BAILARINES?", "HOW MANY DANCERS?", L["Title"]));
    kit::backButton(c, call(np, &numPlayersScript::backPressed));

    // The two groups are 3D: one dancer, or a boy and a girl side by side.
    GameObject* g1 = s.create("Group1");
    GameObject* g2 = s.create("Group2");
    buildBody(s, BodyKind::Boy, g1, {.name = "Solo"});
    GameObject* left = buildBody(s, BodyKind::Boy, g2, {.name = "Izquierda", .costume = 1});
    GameObject* right = buildBody(s, BodyKind::Girl, g2, {.name = "Derecha", .costume = 2});
    left->transform().localPosition = kHome[1];
    right->transform().localPosition = kHome[2];
    g1->setActive(false);
    g2->setActive(false);

    auto* multi = root->addComponent<LocalizarImagenMultiToogle>();
    multi->group1 = g1;
    multi->group2 = g2;
    auto on = pictures::pill(kAccent32, "pill_on");
    auto off = pictures::pill(kMuted32, "pill_off");
    multi->imIngOn = multi->imEspOn = on;
    multi->imIngOff = multi->imEspOff = off;

    auto pick = [&](const char* name, const char* es, const char* en, int n) {
        Button* b =
            pictureButton(c, name, L[name], off, call(multi, &LocalizarImagenMultiToogle::SetNumPlayers, n));
        L.place(b);
        localized(&b->gameObject(), "Text", es, en, L["ToggleText"], 52, true);
        return b;
    };
    Button* one = pick("Toggle1", "UN BAILARÍN", "ONE DANCER", 1);
    Button* two = pick("Toggle2", "DOS BAILARINES", "TWO DANCERS", 2);
    // The first image is the two-dancers one: it shows "on" exactly when two are chosen.
    multi->images = {ref(two->gameObject().getComponent<UiImage>())};
    // The one-dancer button mirrors it, so the choice reads either way.
    auto* mirror = root->addComponent<MirrorOne>();
    mirror->img = one->gameObject().getComponent<UiImage>();
    mirror->on = on;
    mirror->off = off;

    Button* next =
        pictureButton(c, "NextButton", L["NextButton"], on, call(np, &numPlayersScript::nextPressed));
    L.place(next);
    localized(&next->gameObject(), "Text", "SIGUIENTE", "NEXT", L["NextText"], 58, true);
    next->setInteractable(false);
    multi->button = next;
    multi->imageButton = next->gameObject().getComponent<UiImage>();
    multi->spriteOn = on;
}

// ---- the character scene ----

namespace {

// The main view. Landscape: the dancers on the left half, everything else on the right half.
const kit::Layout kCharactersLayout{
    {"Banner", at(0.5f, 1, 0, -230, 1080, 190), at(0.75f, 1, 0, -20, 960, 170)},
    {"Title", kTitlePlace, at(0.75f, 1, 0, -25, 900, 160)},
    // In the top bar, clear of the title band and the tint row; in landscape beside "add
    // text", under the dancers' controls.
    {"GalleryButton", at(1, 1, -30, -60, 330, 125), at(0.75f, 0, 215, 170, 400, 125)},
    // The tint row: the first swatch and its arrow, the others kColorStep to the right each.
    {"Color", at(0.5f, 1, -375, -420, 125, 125), at(0.75f, 1, -375, -190, 125, 125)},
    {"Flecha", at(0.5f, 1, -375, -555, 22, 22), at(0.75f, 1, -375, -325, 22, 22)},
    {"NextButton", at(0.5f, 0, 0, 20, 520, 130), at(0.75f, 0, 0, 20, 520, 130)},
    {"NextText", at(0.5f, 0.5f, 0, 0, 480, 110)},
    {"TextButton", at(0.5f, 0, 0, 170, 400, 125), at(0.75f, 0, -215, 170, 400, 125)},
    // The face editor's way to the stored faces, in its top bar.
    {"CarasButton", at(1, 1, -30, -60, 330, 125)},
};
constexpr float kColorStep = 150;

// The column of controls under one dancer, centred on the column's x (kColumnX): in
// landscape the two columns share the right half (960 units), a little closer.
const kit::Layout kColumnLayout{
    // The dancer itself is the button that opens it in the face editor.
    {"Dancer", at(0.5f, 0, 0, 690, 400, 660)},
    {"Vestir", at(0.5f, 0, 0, 550, 300, 125), at(0.75f, 0, 0, 550, 260, 125)},
    // The word sits right of the body sign, in the narrower landscape button too.
    {"VestirText", at(0.5f, 0.5f, 45, 0, 180, 100), at(0.5f, 0.5f, 46, 0, 146, 100)},
    {"Icono", at(0, 0.5f, 14, 0, 76, 76)},
    {"TextoRopa", at(0.5f, 0, 0, 493, 440, 52), at(0.75f, 0, 0, 493, 420, 52)},
    {"TextoComp", at(0.5f, 0, 0, 445, 440, 46), at(0.75f, 0, 0, 445, 420, 46)},
    {"Boy", at(0.5f, 0, -85, 310, 150, 125), at(0.75f, 0, -85, 310, 150, 125)},
    {"Girl", at(0.5f, 0, 85, 310, 150, 125), at(0.75f, 0, 85, 310, 150, 125)},
    {"Marca", at(0.5f, 0.5f, 0, 0, 150, 125)},
    {"Tono", at(0.5f, 0, 222, 550, 125, 125), at(0.75f, 0, 197, 550, 125, 125)},
};
struct ColumnX {
    float portrait, landscape;
};
// Positions 1 (alone), 2 and 3 (the pair).
constexpr std::array<ColumnX, 3> kColumnX{{{0, 0}, {-225, -210}, {225, 210}}};

// The wardrobe panel: over the lower part of the screen in portrait, as wide as the screen
// whatever its shape (narrow phones have less than 1080 units); in landscape the whole
// right half, beside the dancer being dressed.
const kit::Layout kWardrobeLayout{
    {"Vestuario", at(0.5f, 0, 0, 0, 1080, 900), kit::area(0.5f, 0, 1, 1)},
    {"CabeceraVestuario", at(0.5f, 1, 0, 0, 1080, 140)},
    {"TextoRopa", at(0, 1, 175, -34, 420, 56)},
    {"TextoComp", at(0, 1, 175, -84, 420, 46)},
    {"TonoVestuario", at(0, 1, 65, -60, 90, 90)},
    {"AceptarVestuario", at(1, 1, -175, -8, 180, 125)},
    {"CancelarVestuario", at(1, 1, -30, -8, 125, 125)},
    // The first of the three tabs, the others kTabStep to the right each.
    {"Tab", at(0.5f, 1, -320, -150, 300, 125)},
    {"TabText", at(0.5f, 0.5f, 0, 0, 270, 100)},
    // A list's clipped viewport and the grid it scrolls.
    {"List", at(0.5f, 1, 0, -300, 960, 470)},
    {"Content", at(0, 1, 0, 0, 960, 470)},
    {"Cell", at(0, 1, 0, 0, 220, 220)},
    {"Nombre", at(0.5f, 0, 0, 26, 206, 46)},
    {"Muestra", at(0.5f, 0.5f, 0, 25, 110, 110)},
    // A list's page dots: each a cell as big as a finger on every screen (8 % of its
    // shorter side), the dot drawn inside it.
    {"PageDot", at(0.5f, 0.5f, 0, 0, 130, 125)},
    {"Dot", at(0.5f, 0.5f, 0, 0, 22, 22)},
};
constexpr float kTabStep = 320;
constexpr Vec2 kCellSize{220, 220}, kCellSpacing{16, 16};
constexpr int kListColumns = 4, kListRows = 2; // a page of a list

struct CharacterScene {
    Dancers dancers;
    GestorMaterialesV2* wardrobe = nullptr;
    ResetPlayers* reset = nullptr;
    ControllerPlayers* controller = nullptr;
    GameObject* principal = nullptr; // the main view (the wardrobe's toOpen)
    GameObject* panel = nullptr;     // the wardrobe (toClose)
    GameObject* faceEditor = nullptr;
    SkinToText* costumeLabel = nullptr; // the wardrobe's own labels, set to the open position
    SkinToText* accessoryLabel = nullptr;
    SetPielSeleccionada* wardrobeSwatch = nullptr;
    // Filled by the dancers' columns, which are built after the wardrobe's tone list: the
    // list's handlers share the array itself, not a copy of it taken while still empty.
    std::shared_ptr<std::array<Ref<SetPielSeleccionada>, 6>> mainSwatch =
        std::make_shared<std::array<Ref<SetPielSeleccionada>, 6>>();
    std::array<Ref<SkinToText>, 6> mainCostume, mainAccessory;
    LocalizedMultiToggle* tabs = nullptr;
    GestorScrollsVestuarios* lists = nullptr;
    SwitchSync* sync = nullptr;
};

void buildWardrobe(CharacterScene& cs, GameObject* canvas) {
    const kit::Layout& L = kWardrobeLayout;
    UiImage* bg = kit::panel(canvas, "Vestuario", L["Vestuario"], kit::kPanel, 48);
    GameObject* w = &bg->gameObject();
    auto widen = [](RectTransform* r) {
        r->anchorMin = {0, r->anchorMin.y};
        r->anchorMax = {1, r->anchorMax.y};
        r->sizeDelta = {0, r->sizeDelta.y};
    };
    widen(bg->rectTransform());
    L.place(bg);
    cs.panel = w;
    w->addComponent<OnEnableScript>();
    auto* header = kit::panel(w, "CabeceraVestuario", L["CabeceraVestuario"], kit::kAccent, 0);
    header->raycastTarget = false;
    widen(header->rectTransform());
    Label* cl = kit::label(w, "TextoRopa", "", L["TextoRopa"], 44, true, kit::kText, TextAnchor::MiddleLeft);
    Label* al = kit::label(w, "TextoComp", "", L["TextoComp"], 38, false, kit::kText, TextAnchor::MiddleLeft);
    cs.costumeLabel = cl->gameObject().addComponent<SkinToText>();
    cs.accessoryLabel = al->gameObject().addComponent<SkinToText>();
    cs.accessoryLabel->skin = false;
    UiImage* swatch = image(w, "TonoVestuario", L["TonoVestuario"], toneSwatches()[0]);
    cs.wardrobeSwatch = swatch->gameObject().addComponent<SetPielSeleccionada>();
    cs.wardrobeSwatch->sprites = toneSwatches();
    kit::button(w, "AceptarVestuario", "OK", L["AceptarVestuario"],
                call(cs.wardrobe, &GestorMaterialesV2::CheckAndSave), kit::kAccent2, 50);
    Button* cancel = kit::button(w, "CancelarVestuario", "X", L["CancelarVestuario"],
                                 call(cs.wardrobe, &GestorMaterialesV2::BackButton), kit::kMuted, 50);
    pressOnBackKey(cancel->gameObject(), key_rank::kPanel);

    // Tabs: one picture each, on or off, in the device language.
    cs.tabs = w->addComponent<LocalizedMultiToggle>();
    cs.lists = w->addComponent<GestorScrollsVestuarios>();
    struct Tab {
        const char* name;
        const char* es;
        const char* en;
    };
    const Tab tabs[3] = {{"Tab_Ropa", "ROPA", "CLOTHES"},
                         {"Tab_Complementos", "COMPLEMENTOS", "ACCESSORIES"},
                         {"Tab_Piel", "PIEL", "SKIN"}};
    for (int i = 0; i < 3; ++i) {
        const float x = kTabStep * static_cast<float>(i);
        Ref<GestorScrollsVestuarios> lists(cs.lists);
        Ref<LocalizedMultiToggle> row(cs.tabs);
        Button* b = pictureButton(w, tabs[i].name, L("Tab", {x, 0}), pictures::pill(kMuted32, "pill_off"),
                                  [lists, row, i] {
                                      if (GestorScrollsVestuarios* l = lists.get()) l->showScroll(i);
                                      if (LocalizedMultiToggle* r = row.get()) r->SetImageOn(i + 1);
                                  });
        localized(&b->gameObject(), "Text", tabs[i].es, tabs[i].en, L["TabText"], 38, true);
        cs.tabs->images.emplace_back(b->gameObject().getComponent<UiImage>());
        cs.tabs->imIngOn.push_back(pictures::pill(kAccent32, "pill_on"));
        cs.tabs->imEspOn.push_back(pictures::pill(kAccent32, "pill_on"));
        cs.tabs->imIngOff.push_back(pictures::pill(kMuted32, "pill_off"));
        cs.tabs->imEspOff.push_back(pictures::pill(kMuted32, "pill_off"));
    }

    // The three lists: a clipped viewport that scrolls a grid of cells.
    // The three lists: pages of cells side by side behind a clipped view, as the page dots
    // under them show, moved a whole page at a time (as the dance list is) by a swipe, a
    // drag, a wheel notch, the keys or a dot. `cells` cells; the j-th goes on page(j).
    struct List {
        GameObject* view;
        std::vector<GameObject*> pages;
        [[nodiscard]] GameObject* page(int j) const {
            return pages[static_cast<std::size_t>(j / (kListColumns * kListRows))];
        }
    };
    auto list = [&](const char* name, int cells) {
        RectTransform* view = kit::rect(w, name, L["List"]);
        view->gameObject().addComponent<RectMask2D>();
        // The gaps between cells take drags and the wheel too, not only the cells.
        auto* hit = view->gameObject().addComponent<UiImage>();
        hit->color = Color::clear();
        auto* snap = view->gameObject().addComponent<PagedSnapList>();
        auto* content = kit::rect(&view->gameObject(), "Content", L["Content"]);
        snap->content = content;
        List out{&view->gameObject(), {}};
        for (int first = 0; first < cells; first += kListColumns * kListRows) {
            auto* page =
                kit::rect(&content->gameObject(), "Pagina" + std::to_string(out.pages.size()), L["Content"]);
            auto* grid = page->gameObject().addComponent<GridLayoutGroup>();
            grid->cellSize = kCellSize;
            grid->spacing = kCellSpacing;
            grid->padding = {8, 8, 4, 4};
            grid->columns = kListColumns;
            out.pages.push_back(&page->gameObject());
        }
        return out;
    };
    // A list's page dots: each a button wide enough for a finger, the dot drawn inside it;
    // its ListPaging moves the list to a tapped dot's page and hides dots beyond the last page.
    auto pages = [&](const char* name, int count, GameObject* view) {
        const Vec2 dot = L["PageDot"].size;
        RectTransform* r = kit::rect(w, name, at(0.5f, 0, 0, 0, dot.x * static_cast<float>(count), dot.y));
        for (int i = 0; i < count; ++i) {
            UiImage* cell = image(&r->gameObject(), "Punto" + std::to_string(i),
                                  L("PageDot", {(static_cast<float>(i) - (count - 1) * 0.5f) * dot.x, 0}),
                                  nullptr, Color::clear());
            cell->raycastTarget = true;
            auto* b = cell->gameObject().addComponent<Button>();
            b->targetGraphic = cell;
            image(&cell->gameObject(), "Dot", L["Dot"],
                  pictures::disc(i == 0 ? kWhite32 : kMuted32, i == 0 ? "dot_on" : "dot_off"))
                ->raycastTarget = false;
        }
        auto* paging = view->addComponent<ListPaging>();
        paging->snap = view->getComponent<PagedSnapList>();
        paging->dots = &r->gameObject();
        paging->dotOn = pictures::disc(kWhite32, "dot_on");
        paging->dotOff = pictures::disc(kMuted32, "dot_off");
        paging->rank = key_rank::kPanel;
        return &r->gameObject();
    };

    GestorMaterialesV2* gm = cs.wardrobe;
    Ref<GestorMaterialesV2> gmRef(gm);
    Ref<SkinToText> cRef(cs.costumeLabel), aRef(cs.accessoryLabel);
    auto refreshLabels = [cRef, aRef] {
        if (SkinToText* t = cRef.get()) t->RefreshText();
        if (SkinToText* t = aRef.get()) t->RefreshText();
    };

    const List ropaList = list("ScrollRopa", appearance::kCostumes);
    GameObject* ropa = ropaList.view;
    auto* ropaMarkers = ropa->addComponent<SkinSelectController>();
    for (int j = 0; j < appearance::kCostumes; ++j) {
        char cell[16];
        std::snprintf(cell, sizeof cell, "Ropa_%02d", j);
        Ref<SkinSelectController> markers(ropaMarkers);
        Button* b =
            pictureButton(ropaList.page(j), cell, L["Cell"], nullptr, [gmRef, markers, refreshLabels, j] {
                if (GestorMaterialesV2* m = gmRef.get()) m->SetMaterial(j);
                if (SkinSelectController* s = markers.get()) s->SetSelected(j);
                refreshLabels();
            });
        auto* cellImage = b->gameObject().getComponent<UiImage>();
        cellImage->cornerRadius = 30;
        auto* look = b->gameObject().addComponent<ToogleCeldasVesturario>();
        look->imageBoy = Sprite::whole(resources().texture(costumeTexturePath(true, j)), "costume_boy");
        look->imageGirl = Sprite::whole(resources().texture(costumeTexturePath(false, j)), "costume_girl");
        localized(&b->gameObject(), "Nombre", appearance::kThemeNamesES[static_cast<std::size_t>(j)],
                  appearance::kThemeNamesEN[static_cast<std::size_t>(j)], L["Nombre"], 30, true);
        selectRing(&b->gameObject(), kCellSize.x);
    }
    const List compList = list("ScrollComp", appearance::kCostumes);
    GameObject* comp = compList.view;
    auto* compMarkers = comp->addComponent<CompSelectController>();
    for (int j = 0; j < appearance::kCostumes; ++j) {
        char cell[16];
        std::snprintf(cell, sizeof cell, "Comp_%02d", j);
        Ref<CompSelectController> markers(compMarkers);
        Button* b = kit::button(
            compList.page(j), cell, "", L["Cell"],
            [gmRef, markers, refreshLabels, j] {
                if (GestorMaterialesV2* m = gmRef.get()) m->SetComplemento(j);
                if (CompSelectController* s = markers.get()) s->SetSelected(j);
                refreshLabels();
            },
            kit::kBackground);
        const Color32 tc = themeColor(j);
        image(&b->gameObject(), "Muestra", L["Muestra"], pictures::disc(kWhite32, "disc_white"),
              Color::rgb(tc.r, tc.g, tc.b));
        localized(&b->gameObject(), "Nombre", appearance::kThemeNamesES[static_cast<std::size_t>(j)],
                  appearance::kThemeNamesEN[static_cast<std::size_t>(j)], L["Nombre"], 30, true);
        selectRing(&b->gameObject(), kCellSize.x);
    }
    const List pielList = list("ScrollPiel", appearance::kTones);
    GameObject* piel = pielList.view;
    const auto swatches = toneSwatches();
    Ref<SetPielSeleccionada> wardrobeSwatch(cs.wardrobeSwatch);
    auto mainSwatches = cs.mainSwatch;
    for (int t = 0; t < appearance::kTones; ++t) {
        Button* b = pictureButton(
            pielList.page(t), "Piel_" + std::to_string(t), L["Cell"], swatches[static_cast<std::size_t>(t)],
            [gmRef, wardrobeSwatch, mainSwatches, t] {
                GestorMaterialesV2* m = gmRef.get();
                if (!m) return;
                m->SetPiel(t);
                if (SetPielSeleccionada* s = wardrobeSwatch.get()) s->SetPielRect(t);
                const int p = m->playerChanging;
                if (p >= 1 && p <= 6)
                    if (SetPielSeleccionada* s = (*mainSwatches)[static_cast<std::size_t>(p - 1)].get())
                        s->SetPielRect(t);
            });
        b->gameObject().getComponent<UiImage>()->preserveAspect = true;
    }
    const auto count = [](const List& l) { return static_cast<int>(l.pages.size()); };
    GameObject* pagRopa = pages("PaginacionRopa", count(ropaList), ropa);
    GameObject* pagComp = pages("PaginacionComp", count(compList), comp);
    GameObject* pagPiel = pages("PaginacionPiel", count(pielList), piel);
    cs.lists->ropaScroll = ropa;
    cs.lists->ropaPaginacion = pagRopa;
    cs.lists->compScroll = comp;
    cs.lists->compPaginacion = pagComp;
    cs.lists->pielScroll = piel;
    cs.lists->pielPaginacion = pagPiel;
    gm->scrolls = {ropa, comp, piel};
    gm->scrollsPages = {pagRopa, pagComp, pagPiel};
    // Closing the wardrobe brings back the costume list for the next visit.
    auto* lists = w->addComponent<ToogleVisibillity>();
    lists->gameObjects = {comp, pagComp, piel, pagPiel};
    lists->defaultVisibles = {ropa, pagRopa};
    gm->toogles = {lists};
    w->setActive(false);
}

// The column of controls under one dancer: the dress button with the body icon, the
// costume and accessory labels, the tone swatch and the boy/girl switch.
void dancerColumn(CharacterScene& cs, GameObject* group, int p, const char* faceButton, const char* boyName,
                  const char* girlName, Ref<GameObject>& faceField, Ref<GameObject>& boyField,
                  Ref<GameObject>& girlField) {
    const kit::Layout& L = kColumnLayout;
    const int slot = appearance::slotOf(p);
    const std::size_t i = static_cast<std::size_t>(p - 1);
    const Vec2 x{kColumnX[i].portrait, 0}, lx{kColumnX[i].landscape, 0};
    Ref<ControllerPlayers> cp(cs.controller);
    Ref<GameObject> editor(cs.faceEditor);
    auto* hit = kit::rect(group, faceButton, L("Dancer", x))->gameObject().addComponent<UiImage>();
    hit->color = Color::clear();
    auto* cover = hit->gameObject().addComponent<CoverBody>();
    cover->bodies = {Ref<GameObject>(cs.dancers.chico[i]), Ref<GameObject>(cs.dancers.chica[i])};
    auto* face = hit->gameObject().addComponent<Button>();
    face->targetGraphic = hit;
    face->onClick.add([cp, editor, slot] {
        if (ControllerPlayers* c = cp.get()) c->setActivePlayer(slot);
        if (GameObject* e = editor.get()) e->setActive(true);
    });
    faceField = &face->gameObject();

    // Opening the wardrobe for position p.
    Ref<GestorMaterialesV2> gm(cs.wardrobe);
    Ref<ResetPlayers> rp(cs.reset);
    Ref<GameObject> panel(cs.panel), principal(cs.principal);
    Ref<SkinToText> cl(cs.costumeLabel), al(cs.accessoryLabel);
    Ref<SetPielSeleccionada> sw(cs.wardrobeSwatch);
    Ref<LocalizedMultiToggle> tabs(cs.tabs);
    Ref<GestorScrollsVestuarios> lists(cs.lists);
    // `tab`: the list shown first (0 costumes, 2 skin tones).
    auto openWardrobe = [gm, rp, panel, principal, cl, al, sw, tabs, lists, p](int tab) {
        {
            if (GestorMaterialesV2* m = gm.get()) m->SetPlayerChanging(p);
            if (ResetPlayers* r = rp.get()) r->CenterTransform(p);
            if (SkinToText* t = cl.get()) t->id = p;
            if (SkinToText* t = al.get()) t->id = p;
            if (SetPielSeleccionada* s = sw.get()) {
                s->id = p;
                s->SetPielRect(prefs().getInt(appearance::key(p, keys::kPiel), 0));
            }
            if (GameObject* g = principal.get()) g->setActive(false);
            if (GameObject* g = panel.get()) g->setActive(true);
            if (GestorScrollsVestuarios* l = lists.get()) l->showScroll(tab);
            if (LocalizedMultiToggle* t = tabs.get()) t->SetImageOn(tab + 1);
        }
        // On the first visit the lists' own start (in this frame, after the tap) shows the
        // costumes; another list is shown again once that has run.
        if (tab != 0)
            engine().mainQueue().post([lists, tabs, tab] {
                if (GestorScrollsVestuarios* l = lists.get()) l->showScroll(tab);
                if (LocalizedMultiToggle* t = tabs.get()) t->SetImageOn(tab + 1);
            });
    };
    Button* dress = localizedButton(group, "Vestir_P" + std::to_string(p), "VESTIR", "DRESS", L("Vestir", x),
                                    [openWardrobe] { openWardrobe(0); });
    L.place(dress, "Vestir", lx);
    if (GameObject* t = dress->gameObject().find("Text")) {
        auto* r = t->getComponent<RectTransform>();
        r->anchoredPosition = L["VestirText"].pos;
        r->sizeDelta = L["VestirText"].size;
        L.place(t, "VestirText");
    }
    UiImage* icon =
        image(&dress->gameObject(), "Icono", L["Icono"], pictures::bodySign(appearance::slotIsBoy(slot)));
    auto* iconSwitch = icon->gameObject().addComponent<ToogleVesturario>();
    iconSwitch->id = slot;
    iconSwitch->imageBoy = pictures::bodySign(true);
    iconSwitch->imageGirl = pictures::bodySign(false);
    cs.sync->icons.emplace_back(iconSwitch);

    Label* costume = kit::label(group, "TextoRopa_P" + std::to_string(p), "", L("TextoRopa", x), 38, true);
    Label* accessory =
        kit::label(group, "TextoComp_P" + std::to_string(p), "", L("TextoComp", x), 34, false, kit::kMuted);
    L.place(costume, "TextoRopa", lx);
    L.place(accessory, "TextoComp", lx);
    auto* ct = costume->gameObject().addComponent<SkinToText>();
    ct->id = p;
    auto* at2 = accessory->gameObject().addComponent<SkinToText>();
    at2->id = p;
    at2->skin = false;
    cs.mainCostume[i] = ct;
    cs.mainAccessory[i] = at2;

    // Boy and girl switches, each with a ring that marks the body in use.
    auto* switchObj = group->addComponent<ToogleBoyGirl>();
    switchObj->id = slot;
    switchObj->boy = cs.dancers.chico[i];
    switchObj->girl = cs.dancers.chica[i];
    Ref<ToogleBoyGirl> sRef(switchObj);
    Ref<SwitchSync> sync(cs.sync);
    Button* boy = kit::button(group, boyName, "♂", L("Boy", x), {}, kit::kPanel, 66);
    Button* girl = kit::button(group, girlName, "♀", L("Girl", x), {}, kit::kPanel, 66);
    L.place(boy, "Boy", lx);
    L.place(girl, "Girl", lx);
    switchObj->imageBoy = image(&boy->gameObject(), "Marca", L["Marca"],
                                pictures::pill({255, 196, 61, 255}, "pill_mark"), Color{1, 1, 1, 0.55f});
    switchObj->imageGirl = image(&girl->gameObject(), "Marca", L["Marca"],
                                 pictures::pill({255, 196, 61, 255}, "pill_mark"), Color{1, 1, 1, 0.55f});
    boyField = &boy->gameObject();
    girlField = &girl->gameObject();
    cs.sync->switches.emplace_back(switchObj);
    boy->onClick.add([sRef, sync] {
        if (ToogleBoyGirl* t = sRef.get()) t->CambiarChico();
        if (SwitchSync* s = sync.get()) s->refresh();
    });
    girl->onClick.add([sRef, sync] {
        if (ToogleBoyGirl* t = sRef.get()) t->CambiarChica();
        if (SwitchSync* s = sync.get()) s->refresh();
    });

    UiImage* tone = image(group, "Tono_P" + std::to_string(p), L("Tono", x), toneSwatches()[0]);
    L.place(tone, "Tono", lx);
    // The swatch is a control too: it opens the wardrobe on the skin tones.
    tone->raycastTarget = true;
    auto* toneButton = tone->gameObject().addComponent<Button>();
    toneButton->targetGraphic = tone;
    toneButton->onClick.add([openWardrobe] { openWardrobe(2); });
    auto* toneShow = tone->gameObject().addComponent<SetPielSeleccionada>();
    toneShow->id = p;
    toneShow->sprites = toneSwatches();
    (*cs.mainSwatch)[i] = toneShow;
}

} // namespace

void buildSelectorGen(Scene& s) {
    stage3D(s);
    GameObject* root = s.create("ControllerPlayers");
    CharacterScene cs; // builder-time links only; the handlers keep weak references
    cs.controller = root->addComponent<ControllerPlayers>();
    cs.sync = root->addComponent<SwitchSync>();
    cs.dancers = buildDancers(s);

    GameObject* managers = s.create("GestorMateriales");
    cs.wardrobe = managers->addComponent<GestorMaterialesV2>();
    cs.reset = cs.dancers.director->gameObject().addComponent<ResetPlayers>();
    for (std::size_t i = 0; i < 6; ++i) {
        const int p = static_cast<int>(i) + 1;
        cs.reset->playersChico.emplace_back(cs.dancers.chico[i]);
        cs.reset->playersChica.emplace_back(cs.dancers.chica[i]);
        cs.reset->rectPlayersChico.emplace_back(cs.dancers.homeChico[i]);
        cs.reset->rectPlayersChica.emplace_back(cs.dancers.homeChica[i]);
        *cs.wardrobe->body(p, true) = cs.dancers.chico[i];
        *cs.wardrobe->body(p, false) = cs.dancers.chica[i];
        if (p > 3)
            for (bool boy : {true, false}) *cs.wardrobe->skin(p, boy) = skinOf(boy, p);
    }
    cs.reset->director = cs.dancers.director;
    cs.reset->rectPlayerCentral = cs.dancers.centre;
    cs.wardrobe->resetPlayers = cs.reset;

    const kit::Layout& L = kCharactersLayout;
    GameObject* c = kit::canvas(s, "Canvas", 0, Color::clear());
    GameObject* principal = &kit::stretched(c, "Principal")->gameObject();
    cs.principal = principal;
    UiImage* banner = kit::panel(principal, "Banner", L["Banner"], kit::kAccent, 0);
    banner->raycastTarget = false;
    L.place(banner);
    L.place(title(principal, "TUS BAILARINES", "YOUR DANCERS", L["Title"]));
    kit::backButton(principal, call(cs.controller, &ControllerPlayers::BackScene));
    if (GameObject* cam = s.find("Main Camera"))
        if (auto* framing = cam->getComponent<StageFraming>()) framing->centre = cs.dancers.centre;

    // The face editor and the face gallery: a dancer button sets "pjActivo" and shows the
    // editor; the gallery button lists the stored faces.
    cs.faceEditor = buildFaceEditor(c);
    GameObject* gallery = buildFaceGallery(c);
    Ref<GameObject> galleryRef(gallery);
    L.place(localizedButton(
        principal, "GalleryButton", "MIS CARAS", "MY FACES", L["GalleryButton"],
        [galleryRef] {
            if (GameObject* g = galleryRef.get()) g->setActive(true);
        },
        kit::kPanel));
    // The editor offers the stored faces too: a face taken there goes on the dancer being
    // edited ("pjActivo"), which the main view's button cannot tell apart.
    Ref<GameObject> editorRef(cs.faceEditor);
    localizedButton(
        cs.faceEditor, "CarasButton", "MIS CARAS", "MY FACES", L["CarasButton"],
        [galleryRef, editorRef] {
            if (GameObject* e = editorRef.get()) e->setActive(false);
            if (GameObject* g = galleryRef.get()) g->setActive(true);
        },
        kit::kPanel);

    buildWardrobe(cs, c);
    cs.wardrobe->toClose = cs.panel;
    cs.wardrobe->toOpen = principal;

    ControllerPlayers* cp = cs.controller;
    GameObject* grp1 = &kit::stretched(principal, "Grp1")->gameObject();
    GameObject* grp2 = &kit::stretched(principal, "Grp2")->gameObject();
    cp->grp1 = grp1;
    cp->grp2 = grp2;
    dancerColumn(cs, grp1, 1, "button_pj1_grp1", "toggle_pj1_grp1_boy", "toggle_pj1_grp1_girl",
                 cp->button_pj1_grp1, cp->toggle_pj1_grp1_boy, cp->toggle_pj1_grp1_girl);
    dancerColumn(cs, grp2, 2, "button_pj1_grp2", "toggle_pj1_grp2_boy", "toggle_pj1_grp2_girl",
                 cp->button_pj1_grp2, cp->toggle_pj1_grp2_boy, cp->toggle_pj1_grp2_girl);
    dancerColumn(cs, grp2, 3, "button_pj2_grp2", "toggle_pj2_grp2_boy", "toggle_pj2_grp2_girl",
                 cp->button_pj2_grp2, cp->toggle_pj2_grp2_boy, cp->toggle_pj2_grp2_girl);

    for (GameObject* g : {grp1, grp2}) {
        g->setActive(false);
        for (int i = 0; i < g->childCount(); ++i) {
            const std::string& n = g->child(i)->name();
            // ControllerPlayers shows the buttons and switches it knows; the rest shows with the group.
            if (n.rfind("button_", 0) == 0 || n.rfind("toggle_", 0) == 0) g->child(i)->setActive(false);
        }
    }

    // The tint picker colours the banner.
    auto* tint = principal->addComponent<ColorController>();
    tint->colors = {"FF4F8B", "FFC43D", "7B5CFF", "2EC4B6", "FF7A3D", "4CAF50"};
    tint->toChange = {ref<Graphic>(banner)};
    for (int i = 0; i < 6; ++i) {
        const Vec2 x{kColorStep * static_cast<float>(i), 0};
        const auto col =
            TintPicker::parseHex6(tint->colors[static_cast<std::size_t>(i)]).value_or(Color::white());
        Ref<ColorController> tr(tint);
        Button* b = pictureButton(principal, "Color_" + std::to_string(i), L("Color", x),
                                  pictures::disc(kWhite32, "disc_white"), [tr, i] {
                                      if (ColorController* t = tr.get()) t->SetColor(i);
                                  });
        b->gameObject().getComponent<UiImage>()->color = col;
        UiImage* arrow = image(principal, "Flecha_" + std::to_string(i), L("Flecha", x),
                               pictures::disc(kWhite32, "disc_white"));
        L.place(b, "Color", x);
        L.place(arrow, "Flecha", x);
        arrow->gameObject().setActive(false);
        tint->flechas.emplace_back(&arrow->gameObject());
    }

    // "Next" is usable once every dancer has a face.
    Button* next =
        pictureButton(principal, "NextButton", L["NextButton"], pictures::pill(kMuted32, "pill_off"),
                      call(cp, &ControllerPlayers::NextScene));
    localized(&next->gameObject(), "Text", "SIGUIENTE", "NEXT", L["NextText"], 54, true);
    L.place(next);
    auto* check = principal->addComponent<CheckCaras>();
    check->spriteOn = pictures::pill(kAccent32, "pill_on");
    check->spriteOff = pictures::pill(kMuted32, "pill_off");
    check->image = next->gameObject().getComponent<UiImage>();
    check->target = next;
    // Locked, it says what is missing instead of doing nothing.
    next->onLockedClick.add(call(check, &CheckCaras::ExplainMissing));
    Button* text = localizedButton(
        principal, "TextButton", "AÑADIR TEXTO", "ADD TEXT", L["TextButton"],
        [] { engine().scenes().loadScene(bailo::scenes::kTextos); }, kit::kPanel);
    L.place(text);
}

} // namespace bailo::content::scenes
