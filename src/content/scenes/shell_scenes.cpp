// The scenes of the road from start-up to the dance selector, and the dance stages' frame.
#include "content/scenes/scene_helpers.h"
#include "content/scenes/scenes.h"

#include <cmath>
#include <string>

#include "base/keys.h"
#include "characters/num_players.h"
#include "content/assets/dance_pictures.h"
#include "content/assets/pictures.h"
#include "content/prefabs.h"
#include "content/ui_kit.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "shell/shell.h"
#include "stage/music_manager.h"
#include "stage/selector_img_canvas.h"
#include "ui/back_key.h"
#include "ui/language.h"
#include "ui/layout_constraints.h"
#include "ui/localization.h"
#include "ui/modal.h"
#include "ui/screen_layout.h"
#include "ui/widgets_small.h"

namespace bailo::content::scenes {

namespace {

const kit::Layout kInicioLayout{
    {"Logo", at(0.5f, 0.5f, 0, 120, 900, 220)},
    {"Loading", at(0.5f, 0.5f, 0, -80, 800, 100)},
    {"LoadingSign", at(0.5f, 0.5f, 0, -260, 160, 160)},
};

// Portrait: three stacked bands (brand, start, links) laid out by their constraint, their
// content scaled with the screen's height and shrunk to fit. Landscape: the brand on the
// left half, the start button over the links on the right, each band at its place.
const kit::Layout kSplashLayout{
    // Band sizes start at their share of the 1920 design height (kSplashBands).
    {"Band0", at(0.5f, 0.5f, 0, 0, 1080, 1920 * 0.40f), kit::area(0, 0, 0.5f, 1)},
    {"Band1", at(0.5f, 0.5f, 0, 0, 1080, 1920 * 0.25f), kit::area(0.5f, 0.45f, 1, 1)},
    {"Band2", at(0.5f, 0.5f, 0, 0, 1080, 1920 * 0.35f), kit::area(0.5f, 0, 1, 0.45f)},
    {"Brand", at(0.5f, 0.5f, 0, 0, 1000, 290)},
    {"Logo", at(0.5f, 1, 0, 0, 1000, 240)},
    {"Tagline", at(0.5f, 1, 0, -190, 960, 100)},
    {"StartButton", at(0.5f, 0.5f, 0, 0, 640, 190)},
    {"SettingsButton", at(0, 0, 70, 70, 150, 150)},
    {"SettingsIcon", at(0.5f, 0.5f, 0, 0, 120, 120)},
    {"Links", at(0.5f, 0.5f, 0, 0, 940, 320)},
    {"RateButton", at(0.5f, 1, -250, 0, 440, 140)},
    {"ShareButton", at(0.5f, 1, 250, 0, 440, 140)},
    {"MoreAppsButton", at(0.5f, 0, 0, 0, 440, 130)},
    // The settings panel: sound, privacy, ad consent.
    {"PanelSettings", at(0.5f, 0.5f, 0, -40, 880, 820)},
    {"SettingsTitle", at(0.5f, 1, 0, -80, 800, 110)},
    {"SoundButton", at(0.5f, 1, 0, -260, 700, 140)},
    {"PrivacyButton", at(0.5f, 1, 0, -430, 700, 140)},
    {"AdSettingsButton", at(0.5f, 1, 0, -600, 700, 140)},
    {"CloseSettings", at(1, 1, -30, -30, 125, 125)},
    // "Link copied!"
    {"CompartirPanel", at(0.5f, 0.5f, 0, -40, 860, 420)},
    {"CompartirText", at(0.5f, 0.5f, 0, 50, 780, 200)},
    {"OkButton", at(0.5f, 0, 0, 50, 300, 130)},
};
constexpr float kSplashBands[3] = {40, 25, 35}; // percent of the height

} // namespace

void buildInicio(Scene& s) {
    const kit::Layout& L = kInicioLayout;
    mainCamera(s);
    spawnLongLived(s);
    GameObject* c = kit::canvas(s);
    kit::label(c, "Logo", "Bailoteo", L["Logo"], 150, true, kit::kAccent2);
    localized(c, "Loading", "Cargando…", "Loading…", L["Loading"], 54, false, kit::kMuted);
    // The wait for the app-open ad takes seconds: a still word would look like a hang.
    GameObject* ring = &kit::rect(c, "LoadingSign", L["LoadingSign"])->gameObject();
    auto* sign = ring->addComponent<LoadingSign>();
    constexpr int kDots = 8;
    const auto dot = pictures::disc(Color32{255, 255, 255, 255}, "disc_white");
    for (int i = 0; i < kDots; ++i) {
        // Clockwise from the top, on a circle of radius 60 units.
        const float a = static_cast<float>(i) * 6.2831853f / kDots;
        auto* img = kit::rect(ring, "Dot" + std::to_string(i),
                              at(0.5f, 0.5f, 60 * std::sin(a), 60 * std::cos(a), 30, 30))
                        ->gameObject()
                        .addComponent<UiImage>();
        img->sprite = dot;
        img->color = kit::kAccent2;
        img->raycastTarget = false;
        sign->dots.emplace_back(img);
    }
    s.create("Init")->addComponent<initScript>();
}

void buildSplash(Scene& s) {
    const kit::Layout& L = kSplashLayout;
    // While the splash waits for a tap, the dance selector's pictures are drawn off the frame.
    pictures::drawDancePicturesInBackground();
    mainCamera(s);
    GameObject* root = s.create("Splash");
    auto* splash = root->addComponent<splashScript>();
    auto* lock = root->addComponent<ActivarEnTiempo>();
    GameObject* c = kit::canvas(s);
    // The bands' content scales with the screen's height and shrinks to fit, so that a
    // landscape or wide window does not pile them up.
    RectTransform* layoutRt = kit::stretched(c, "Layout");
    auto* bands = layoutRt->gameObject().addComponent<MultiPanelConstraint>();
    bands->baseRect = layoutRt;
    bands->panelsSize.assign(std::begin(kSplashBands), std::end(kSplashBands));
    bands->rescalablePanel = {true, true, true};
    bands->marginsV = 0.95f;
    for (std::size_t i = 0; i < std::size(kSplashBands); ++i) {
        const std::string name = "Band" + std::to_string(i);
        bands->panels.emplace_back(&kit::rect(&layoutRt->gameObject(), name, L[name])->gameObject());
    }
    GameObject* brand = &kit::rect(bands->panels[0].get(), "Brand", L["Brand"])->gameObject();
    kit::label(brand, "Logo", "Bailoteo", L["Logo"], 170, true, kit::kAccent2);
    localized(brand, "Tagline", "¡Pon tu cara y a bailar!", "Put your face on and dance!", L["Tagline"], 58,
              false, kit::kMuted);
    Button* start = localizedButton(bands->panels[1].get(), "StartButton", "EMPEZAR", "START",
                                    L["StartButton"], call(splash, &splashScript::startPressed));
    lock->buttons.emplace_back(start);
    kit::button(c, "SettingsButton", "", L["SettingsButton"], call(splash, &splashScript::settingsPressed),
                kit::kPanel);
    kit::label(c->find("SettingsButton"), "Icon", "⚙", L["SettingsIcon"], 80, true);
    GameObject* links = &kit::rect(bands->panels[2].get(), "Links", L["Links"])->gameObject();
    localizedButton(links, "RateButton", "VALÓRANOS", "RATE US", L["RateButton"],
                    call(splash, &splashScript::rateus), kit::kPanel);
    localizedButton(links, "ShareButton", "COMPARTIR", "SHARE", L["ShareButton"],
                    call(splash, &splashScript::Shareapp), kit::kPanel);
    localizedButton(links, "MoreAppsButton", "MÁS APPS", "MORE APPS", L["MoreAppsButton"],
                    call(splash, &splashScript::moreapps), kit::kPanel);
    if (ShapeLayout* shapes = ShapeLayout::of(c)) {
        for (auto& band : bands->panels) L.place(band.get());
        bands->setEnabled(false);
        Ref<MultiPanelConstraint> bandsRef(bands);
        shapes->onShape([bandsRef](ScreenShape shape) {
            MultiPanelConstraint* b = bandsRef.get();
            if (!b) return;
            if (shape == ScreenShape::Portrait) {
                b->Inflate();
                return;
            }
            for (auto& band : b->panels) kit::fitChildren(band.get(), 0.9f);
        });
    }

    UiImage* settings = kit::panel(c, "PanelSettings", L["PanelSettings"], kit::kPanel, 48);
    GameObject* sp = &settings->gameObject();
    localized(sp, "Title", "AJUSTES", "SETTINGS", L["SettingsTitle"], 70, true, kit::kAccent2);
    localizedButton(sp, "SoundButton", "MÚSICA SÍ / NO", "MUSIC ON / OFF", L["SoundButton"],
                    call(splash, &splashScript::SoundOnOff));
    localizedButton(sp, "PrivacyButton", "PRIVACIDAD", "PRIVACY", L["PrivacyButton"],
                    call(splash, &splashScript::policy));
    localizedButton(sp, "AdSettingsButton", "ANUNCIOS", "AD SETTINGS", L["AdSettingsButton"],
                    call(splash, &splashScript::AdSettings));
    Button* closeSettings = kit::button(sp, "CloseSettings", "X", L["CloseSettings"],
                                        call(splash, &splashScript::settingsPressed), kit::kMuted);
    pressOnBackKey(closeSettings->gameObject(), key_rank::kPanel);
    sp->setActive(false);
    splash->panelSettings = sp;

    UiImage* share = kit::panel(c, "CompartirPanel", L["CompartirPanel"], kit::kPanel, 48);
    GameObject* shp = &share->gameObject();
    localized(shp, "Text", "¡Enlace copiado! Pégalo donde quieras.", "Link copied! Paste it anywhere.",
              L["CompartirText"], 52);
    Button* shareOk = kit::button(shp, "OkButton", "OK", L["OkButton"], [ref = Ref<GameObject>(shp)] {
        if (GameObject* g = ref.get()) g->setActive(false);
    });
    pressOnBackKey(shareOk->gameObject(), key_rank::kPanel);
    makeModal(*shp, shareOk, shareOk);
    shp->setActive(false);
    splash->compartirPanel = shp;

    // The splash music starts with the screen when music is on.
    root->addComponent<SplashMusic>();
}

// The custom-text screen, the dance selector and the dance stages: stage_scenes.cpp.

void registerAll(SceneLoader& sm) {
    sm.registerScene(bailo::scenes::kInicio, buildInicio);
    sm.registerScene(bailo::scenes::kSplash, buildSplash);
    sm.registerScene(bailo::scenes::kNumJug, buildNumJug);
    sm.registerScene(bailo::scenes::kSelectorGen, buildSelectorGen);
    sm.registerScene(bailo::scenes::kTextos, buildTextos);
    sm.registerScene(bailo::scenes::kSelectorBailes, buildSelectorBailes);
    for (int n = 1; n <= 6; ++n)
        sm.registerScene(bailo::scenes::dance(n), [n](Scene& s) { buildDance(s, n); });
    // Names some actions load that are other names of scenes of the road: putting faces on
    // is the character scene; the splash and the menu are the splash; the photo screens'
    // main scene is the character scene, where the face editor lives.
    sm.registerAlias("0_PonerCaras", bailo::scenes::kSelectorGen);
    sm.registerAlias("0_Splash", bailo::scenes::kSplash);
    sm.registerAlias("Menu", bailo::scenes::kSplash);
    sm.registerAlias("MainScene", bailo::scenes::kSelectorGen);
}

} // namespace bailo::content::scenes
