// The custom-text screen, the dance selector and the dance stages.
#include "content/scenes/scenes.h"
#include "content/scenes/scene_helpers.h"

#include "content/ui_kit.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "shell/keys.h"
#include "shell/shell.h"
#include "stage/music_manager.h"
#include "stage/selector_img_canvas.h"

namespace bailo::content::scenes {

void buildTextos(Scene& s) {
    mainCamera(s);
    GameObject* c = kit::canvas(s);
    title(c, "TU TEXTO", "YOUR TEXT");
    kit::backButton(c, [] { engine().scenes().loadScene(bailo::scenes::kSelectorGen); });
    localizedButton(c, "NextButton", "SIGUIENTE", "NEXT", at(0.5f, 0, 0, 200, 600, 170),
                    [] { engine().scenes().loadSceneAsync(bailo::scenes::kSelectorBailes); });
}

void buildSelectorBailes(Scene& s) {
    mainCamera(s);
    GameObject* root = s.create("Selector");
    auto* sel = root->addComponent<SelectorImgCanvas>();
    GameObject* c = kit::canvas(s);
    title(c, "ELIGE UN BAILE", "PICK A DANCE");
    kit::backButton(c, [] {
        if (MusicManager* m = MusicManager::Instance()) m->StopAll();
        engine().scenes().loadScene(bailo::scenes::kSelectorGen);
    });
    for (int n = 1; n <= 6; ++n) {
        float x = (n % 2 == 1) ? -230.f : 230.f;
        float y = 300.f - static_cast<float>((n - 1) / 2) * 300.f;
        kit::button(c, "Dance" + std::to_string(n), std::to_string(n), at(0.5f, 0.5f, x, y, 380, 240), call(sel, &SelectorImgCanvas::SetBaile, n));
    }
}

void buildDance(Scene& s, int n) {
    mainCamera(s, Color::rgb(20, 12, 40));
    GameObject* root = s.create("Stage");
    auto* sm = root->addComponent<sceneManager>();
    GameObject* c = kit::canvas(s, "Canvas", 0, Color::clear());
    kit::label(c, "DanceName", "ESC_" + std::to_string(n), at(0.5f, 1, 0, -200, 800, 120), 70, true, kit::kAccent2);
    kit::backButton(c, call(sm, &sceneManager::goToDanceSelect));
    localizedButton(c, "HomeButton", "INICIO", "HOME", at(1, 1, -40, -60, 260, 130), call(sm, &sceneManager::goToSplash), kit::kPanel);
    // The dance's song starts with the stage.
    struct StartSong : Component {
        BAILO_COMPONENT(StartSong)
        void start() override {
            if (MusicManager* m = MusicManager::Instance()) m->PlaySong(prefs().getInt(keys::kBaile, 1) - 1);
        }
    };
    root->addComponent<StartSong>();
}

} // namespace bailo::content::scenes
