// The number-of-dancers scene and the character scene.
#include "content/scenes/scenes.h"
#include "content/scenes/scene_helpers.h"

#include "characters/num_players.h"
#include "content/prefabs.h"
#include "content/ui_kit.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "shell/keys.h"
#include "shell/shell.h"
#include "ui/language.h"
#include "ui/localization.h"

namespace bailo::content::scenes {


void buildNumJug(Scene& s) {
    mainCamera(s);
    GameObject* root = s.create("NumPlayers");
    auto* np = root->addComponent<numPlayersScript>();
    GameObject* c = kit::canvas(s);
    title(c, "¿CUÁNTOS BAILARINES?", "HOW MANY DANCERS?");
    kit::backButton(c, call(np, &numPlayersScript::backPressed));
    auto* multi = root->addComponent<LocalizarImagenMultiToogle>();
    Toggle* one = kit::toggle(c, "Toggle1", "1", at(0.5f, 0.5f, -230, 120, 360, 360));
    Toggle* two = kit::toggle(c, "Toggle2", "2", at(0.5f, 0.5f, 230, 120, 360, 360));
    auto* group = root->addComponent<ToggleGroup>();
    one->group = group;
    two->group = group;
    one->onValueChanged.add([ref = Ref<LocalizarImagenMultiToogle>(multi)](bool on) {
        if (on && ref) ref->SetNumPlayers(1);
    });
    two->onValueChanged.add([ref = Ref<LocalizarImagenMultiToogle>(multi)](bool on) {
        if (on && ref) ref->SetNumPlayers(2);
    });
    GameObject* g1 = &localized(c, "Group1", "Un bailarín", "One dancer", at(0.5f, 0.5f, 0, -160, 800, 100), 56)->gameObject();
    GameObject* g2 = &localized(c, "Group2", "Dos bailarines", "Two dancers", at(0.5f, 0.5f, 0, -160, 800, 100), 56)->gameObject();
    multi->group1 = g1;
    multi->group2 = g2;
    Button* next = localizedButton(c, "NextButton", "SIGUIENTE", "NEXT", at(0.5f, 0, 0, 220, 600, 170), call(np, &numPlayersScript::nextPressed));
    multi->button = next;
    // The toggles start from the stored choice.
    struct SyncToggles : Component {
        BAILO_COMPONENT(SyncToggles)
        Ref<Toggle> one, two;
        void start() override {
            bool isTwo = prefs().getInt(keys::kNumCharacters, 1) == 2;
            if (one) one->setIsOnWithoutNotify(!isTwo);
            if (two) two->setIsOnWithoutNotify(isTwo);
        }
    };
    auto* sync = root->addComponent<SyncToggles>();
    sync->one = one;
    sync->two = two;
}

void buildSelectorGen(Scene& s) {
    mainCamera(s);
    GameObject* root = s.create("ControllerPlayers");
    auto* cp = root->addComponent<ControllerPlayers>();
    GameObject* c = kit::canvas(s);
    title(c, "TUS BAILARINES", "YOUR DANCERS");
    kit::backButton(c, call(cp, &ControllerPlayers::BackScene));

    GameObject* grp1 = &kit::stretched(c, "Grp1")->gameObject();
    GameObject* grp2 = &kit::stretched(c, "Grp2")->gameObject();
    cp->grp1 = grp1;
    cp->grp2 = grp2;
    auto dancerButton = [&](GameObject* parent, const char* name, int slot, float x) {
        Button* b = kit::button(parent, name, "", at(0.5f, 0.5f, x, 100, 380, 760), call(cp, &ControllerPlayers::setActivePlayer, slot), kit::kPanel);
        kit::label(&b->gameObject(), "Face", "☺", at(0.5f, 1, 0, -140, 240, 240), 200, false, kit::kMuted);
        return &b->gameObject();
    };
    auto bodyToggle = [&](GameObject* parent, const char* name, const char* text, float x, float y) {
        return &kit::toggle(parent, name, text, at(0.5f, 0.5f, x, y, 170, 110))->gameObject();
    };
    cp->button_pj1_grp1 = dancerButton(grp1, "button_pj1_grp1", 1, 0);
    cp->toggle_pj1_grp1_boy = bodyToggle(grp1, "toggle_pj1_grp1_boy", "♂", -95, -360);
    cp->toggle_pj1_grp1_girl = bodyToggle(grp1, "toggle_pj1_grp1_girl", "♀", 95, -360);
    cp->button_pj1_grp2 = dancerButton(grp2, "button_pj1_grp2", 1, -230);
    cp->toggle_pj1_grp2_boy = bodyToggle(grp2, "toggle_pj1_grp2_boy", "♂", -325, -360);
    cp->toggle_pj1_grp2_girl = bodyToggle(grp2, "toggle_pj1_grp2_girl", "♀", -135, -360);
    cp->button_pj2_grp2 = dancerButton(grp2, "button_pj2_grp2", 2, 230);
    cp->toggle_pj2_grp2_boy = bodyToggle(grp2, "toggle_pj2_grp2_boy", "♂", 135, -360);
    cp->toggle_pj2_grp2_girl = bodyToggle(grp2, "toggle_pj2_grp2_girl", "♀", 325, -360);
    for (GameObject* g : {grp1, grp2}) {
        g->setActive(false);
        for (int i = 0; i < g->childCount(); ++i) g->child(i)->setActive(false);
    }
    localizedButton(c, "NextButton", "SIGUIENTE", "NEXT", at(0.5f, 0, 0, 200, 600, 170), call(cp, &ControllerPlayers::NextScene));
    localizedButton(c, "TextButton", "AÑADIR TEXTO", "ADD TEXT", at(0.5f, 0, 0, 400, 500, 120), [] { engine().scenes().loadScene(bailo::scenes::kTextos); }, kit::kPanel);
}

} // namespace bailo::content::scenes
