// The app shell: start-up, the splash, the choice of dancers, the character scene's
// controllers, the navigation of the dance scenes and the keep-one-copy rule.
#pragma once

#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace bailo {

// Start-up scene: forgets the previous run's choices, measures the device, honours a
// pending file deletion, asks for the app-open ad and opens the splash once it is over.
class initScript : public Component {
    BAILO_COMPONENT(initScript)
public:
    void start() override;
    void lateUpdate() override;

    // The steps, each on its own for tests.
    static void resetCharacterState();
    static void storeOrientation();
    static void storeQualityTier();
    static void deferredDeletion();

private:
    Routine askForAppOpenAd();
};

class splashScript : public Component {
    BAILO_COMPONENT(splashScript)
public:
    Ref<GameObject> panelSettings;
    Ref<GameObject> compartirPanel;
    int settingsMostrado = 0;

    void startPressed();
    void settingsPressed();
    void SoundOnOff();
    void Shareapp();
    void policy();
    void AdSettings();
    void rateus();
    void moreapps();
};

// The splash music starts with the screen when music is on.
class SplashMusic : public Component {
    BAILO_COMPONENT(SplashMusic)
public:
    void start() override;
};

// Locks some buttons for the first seconds after the app process starts.
class ActivarEnTiempo : public Component {
    BAILO_COMPONENT(ActivarEnTiempo)
public:
    std::vector<Ref<Selectable>> buttons;
    void start() override;

private:
    Routine lock();
};

class numPlayersScript : public Component {
    BAILO_COMPONENT(numPlayersScript)
public:
    void start() override;
    void nextPressed();
    void backPressed();
};

class ControllerPlayers : public Component {
    BAILO_COMPONENT(ControllerPlayers)
public:
    Ref<GameObject> grp1, grp2;
    Ref<GameObject> toggle_pj1_grp1_boy, toggle_pj1_grp2_boy, toggle_pj2_grp2_boy, toggle_pj1_grp3_boy,
        toggle_pj2_grp3_boy, toggle_pj3_grp3_boy;
    Ref<GameObject> toggle_pj1_grp1_girl, toggle_pj1_grp2_girl, toggle_pj2_grp2_girl, toggle_pj1_grp3_girl,
        toggle_pj2_grp3_girl, toggle_pj3_grp3_girl;
    Ref<GameObject> button_pj1_grp1, button_pj1_grp2, button_pj2_grp2;

    void start() override;
    void setActivePlayer(int i);
    void NextScene();
    void BackScene();
    void OkAction();
};

class ControladorPlayers : public Component {
    BAILO_COMPONENT(ControladorPlayers)
public:
    void NextStage();
    void BackStage();
};

class sceneManager : public Component {
    BAILO_COMPONENT(sceneManager)
public:
    void startPressed();
    void goToDanceSelect();
    void goToDance();
    void goToDanceN(int n);
    void goToSplash();
    void ponerBanner();
    void quitarBanner();
};

// Keeps its object across scene loads, in one copy.
class dontdestroy : public Component {
    BAILO_COMPONENT(dontdestroy)
public:
    void awake() override;
};

// The scene names of the road.
namespace scenes {
inline constexpr const char* kInicio = "0_Inicio";
inline constexpr const char* kSplash = "1_Splash";
inline constexpr const char* kNumJug = "2_Select_Num_Jug";
inline constexpr const char* kSelectorGen = "3_Selector_Gen";
inline constexpr const char* kTextos = "3b_Textos";
inline constexpr const char* kSelectorBailes = "4_Selector_Bailes";
[[nodiscard]] inline std::string dance(int n) { return "ESC_" + std::to_string(n); }
} // namespace scenes

void registerShellBindings();

} // namespace bailo
