/*
 * Drives the screens around the dance: start-up, splash, player choice and the moves between
 * scenes. Choices pass from scene to scene through the preferences, saved right after they are
 * written, while ShellState holds what must last for one engine run. At start-up initScript::start
 * runs its steps in order and launches a short wait before the ad; lateUpdate polls kCargaInicial
 * and opens the splash once it reads 1. Music and ads are reached through single instances that
 * may be missing, so handlers test them first. registerShellBindings makes the button handlers
 * reachable by name.
 */
#include "shell/shell.h"

#include <filesystem>
#include <system_error>

#include "ads/nuestra_url.h"
#include "ads/publi_controller.h"
#include "base/app_settings.h"
#include "base/keys.h"
#include "base/quality.h"
#include "characters/material_master.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/device/part_files.h"
#include "platform/device/services.h"
#include "platform/prefs/prefs.h"
#include "stage/music_manager.h"
#include "ui/dialogs.h"
#include "ui/language.h"
#include "ui/notice.h"

namespace bailo {

namespace {
struct ShellState {
    // The name reads the other way round: true means that no lock has run yet, and
    // ActivarEnTiempo::lock sets it to false.
    bool notFirstTime = true; // true when the process starts
    Ref<Component> keeper;    // the kept object of dontdestroy
};

MusicManager* music() { return MusicManager::Instance(); }
} // namespace

// ---- initScript ----

void initScript::resetCharacterState() {
    Prefs& p = prefs();
    for (int s = 1; s <= 3; ++s) p.setInt(keys::personaje(s), 1);
    for (int s = 1; s <= 3; ++s) p.setInt(keys::materialCaraInicializada(s), 0);
    p.setInt(keys::kNumCharacters, 1);
    p.setInt(keys::kPjActivo, 1);
    for (auto pos : keys::kPositions) {
        p.setInt(keys::appearance(pos.k, pos.n, keys::kComp), 0);
        p.setInt(keys::appearance(pos.k, pos.n, keys::kMat), 0);
    }
    for (auto pos : keys::kPositions) p.setInt(keys::appearance(pos.k, pos.n, keys::kPiel), 0);
    p.save();
}

// Strictly wider than high counts as landscape: 1920 x 1080 stores 1, while 1080 x 1920 and a
// square screen store 0.
void initScript::storeOrientation() {
    const DeviceInfo& d = device();
    prefs().setInt(keys::kLandscape, d.screenWidth > d.screenHeight ? 1 : 0);
    prefs().save();
}

void initScript::storeQualityTier() {
    prefs().setInt(keys::kCalidadMaxima, qualityTier(device()));
    prefs().save();
}

// Carries out a deletion requested earlier through the preferences: kBorrar is the request,
// kBorrarRuta the path. A refusal or failure is logged and dropped, so start goes on either way.
void initScript::deferredDeletion() {
    Prefs& p = prefs();
    if (p.getInt(keys::kBorrar, 0) != 1) return;
    // The request is cleared and saved before the file is touched, so a path that fails is not
    // tried again at every start.
    p.setInt(keys::kBorrar, 0);
    p.save();
    namespace fs = std::filesystem;
    // With no path stored, the default is a relative one, so the test below refuses it.
    fs::path path(p.getString(keys::kBorrarRuta, "0"));
    std::error_code ec;
    // A relative path would resolve against whatever folder the process runs in: refuse it.
    if (!path.is_absolute()) {
        log::error("Error deleting ", path.string(), ": not an absolute path");
        return;
    }
    if (!fs::is_directory(path.parent_path(), ec)) {
        log::error("Error deleting ", path.string(), ": Could not find a part of the path '", path.string(),
                   "'");
        return;
    }
    // Only what the app itself keeps may go: a stored path is data, and data must not be able
    // to delete the user's other files.
    auto inside = [&](const std::string& base) {
        if (base.empty()) return false;
        std::error_code bec;
        const fs::path root = fs::weakly_canonical(base, bec);
        // The parent is resolved and not the file itself, because the last part may be a link, and
        // then it is the link that gets removed.
        const fs::path parent = fs::weakly_canonical(path.parent_path(), bec);
        if (bec || root.empty()) return false;
        std::string r = root.string();
        const std::string q = parent.string();
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        // A bare prefix is not enough: with root /data/app, /data/app/pics passes but /data/apple
        // does not, since a slash must follow the prefix.
        return q == r || (q.size() > r.size() && q.compare(0, r.size(), r) == 0 && q[r.size()] == '/');
    };
    if (!inside(device().dataDir) && !inside(device().galleryDir)) {
        log::error("Error deleting ", path.string(), ": it is outside the app's data folder and gallery");
        return;
    }
    // symlink_status looks at a link itself, not at its target, which matches fs::remove: that
    // deletes the link and leaves the target.
    auto status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) return; // nothing there counts as deleted
    if (status.type() == fs::file_type::directory) {
        log::error("Error deleting ", path.string(), ": is a folder, not a file");
        return;
    }
    fs::remove(path, ec);
    if (ec) log::error("Error deleting ", path.string(), ": ", ec.message());
}

void initScript::start() {
    // Partial files whose writer has died (a kill, a crash, a power cut): nobody will finish them.
    removeAbandonedParts(device().dataDir);
    removeAbandonedParts(device().galleryDir);
    resetCharacterState();
    storeOrientation();
    storeQualityTier();
    deferredDeletion();
    startRoutine(askForAppOpenAd());
}

Routine initScript::askForAppOpenAd() {
    co_await WaitSeconds{1};
    if (PubliController* p = PubliController::publiController()) {
        p->LlamarAnuncioInicial();
    } else {
        // No ad layer at all: nothing to wait for.
        log::warn("No ad controller: skipping the app-open ad");
        // lateUpdate waits for this flag; if it were not raised here, a run with no controller
        // would stay on the start-up scene.
        prefs().setInt(keys::kCargaInicial, 1);
        prefs().save();
    }
}

void initScript::lateUpdate() {
    if (prefs().getInt(keys::kCargaInicial, 0) != 1) return;
    // Cleared and saved before the load, so one signal opens the splash once and is not found
    // again at the next start.
    prefs().setInt(keys::kCargaInicial, 0);
    prefs().save();
    engine().scenes().loadScene(scenes::kSplash);
}

// ---- splashScript ----

void splashScript::startPressed() {
    engine().scenes().loadScene(scenes::kNumJug);
    if (PubliController* p = PubliController::publiController()) p->cargarInter(0);
}

void splashScript::settingsPressed() {
    // settingsMostrado, not the panel's own state, decides the direction. It starts at 0, so the
    // panel has to be hidden at first for the first press to show it.
    if (settingsMostrado == 0) {
        if (GameObject* g = panelSettings.get()) g->setActive(true);
        settingsMostrado = 1;
    } else {
        if (GameObject* g = panelSettings.get()) g->setActive(false);
        settingsMostrado = 0;
    }
}

void splashScript::SoundOnOff() {
    // A missing preference counts as on, as in SplashMusic::start, so the two defaults must agree.
    // A stored value other than 1 counts as off.
    if (prefs().getInt(keys::kSonido, 1) == 1) {
        prefs().setInt(keys::kSonido, 0);
        prefs().save();
        if (MusicManager* m = music()) m->StopAll();
    } else {
        prefs().setInt(keys::kSonido, 1);
        prefs().save();
        if (MusicManager* m = music()) m->playSplash();
    }
}

void splashScript::Shareapp() {
    platformServices().setClipboardText(appSettings().storeWebAddress());
    if (GameObject* g = compartirPanel.get()) g->setActive(true);
}

void splashScript::policy() { mostrarURLEnNuestra(appSettings().privacyPageUrl); }

void splashScript::AdSettings() {
    if (PubliController* p = PubliController::publiController()) p->LlamarConsentimiento();
}

void splashScript::rateus() {
    // Nothing on this machine to open the store with: said, not silently dropped.
    if (!platformServices().openUrl(appSettings().storeAppAddress()))
        showNotice("No se ha podido abrir la tienda de aplicaciones.", "The app store could not be opened.");
}

void splashScript::moreapps() {
    if (PubliController* p = PubliController::publiController()) p->cargarInter(1);
}

// ---- ActivarEnTiempo ----

void ActivarEnTiempo::start() { startRoutine(lock()); }

// Locks once per engine: the first instance clears the shared flag before it waits, so a later
// instance, such as the same screen opened again, leaves its buttons alone.
Routine ActivarEnTiempo::lock() {
    auto& st = engine().state<ShellState>();
    if (!st.notFirstTime) co_return;
    st.notFirstTime = false;
    for (auto& b : buttons)
        if (Selectable* s = b.get()) s->setInteractable(false);
    co_await WaitSeconds{3.5};
    // The references are resolved again after the wait, as a button may have gone in those 3.5
    // seconds.
    for (auto& b : buttons)
        if (Selectable* s = b.get()) s->setInteractable(true);
}

// ---- numPlayersScript ----

void numPlayersScript::start() {
    log::info("aaab: Cargando Incentivados");
    PubliController* p = PubliController::publiController();
    // An empty list skips the request, and a standard exception from it is logged, so ad trouble
    // does not stop this screen.
    if (!p || p->ubicacionesIncentivados.empty()) return;
    try {
        p->cargarIncentivado();
    } catch (const std::exception& e) { log::error(e.what()); }
}

void numPlayersScript::nextPressed() { engine().scenes().loadScene(scenes::kSelectorGen); }
void numPlayersScript::backPressed() { engine().scenes().loadScene(scenes::kSplash); }

// ---- ControllerPlayers ----

void ControllerPlayers::start() {
    // Counts other than 1 and 2 show no group. The helper only activates, so objects that are not
    // listed keep the state they had.
    int n = prefs().getInt(keys::kNumCharacters, 1);
    auto show = [](std::initializer_list<const Ref<GameObject>*> list) {
        for (const Ref<GameObject>* r : list)
            if (GameObject* g = r->get()) g->setActive(true);
    };
    if (n == 2)
        show({&grp2, &button_pj1_grp2, &toggle_pj1_grp2_boy, &toggle_pj1_grp2_girl, &button_pj2_grp2,
              &toggle_pj2_grp2_boy, &toggle_pj2_grp2_girl});
    else if (n == 1)
        show({&grp1, &button_pj1_grp1, &toggle_pj1_grp1_boy, &toggle_pj1_grp1_girl});

    applyFaceMaterialToTagged("Prota1", 1);
    applyFaceMaterialToTagged("Prota2", 2);

    // 0 means the tutorial has not been confirmed. OkAction writes 1, so the dialog comes back on
    // later visits until its button is pressed.
    if (prefs().getInt(keys::kFirstTime, 0) != 0) return;
    if (DialogController* dc = DialogController::instance()) {
        // The callback holds a Ref and not a bare this, because the dialog may outlive the
        // component; the pointer is tested before the call.
        Ref<ControllerPlayers> self(this);
        dc->ShowOkDialog(
            "TUTORIAL",
            byLanguage(
                "Para continuar debes ponerle caras a los personajes.\nPulsa uno de ellos para hacerlo",
                "To continue you must put faces to the characters.\nPress one of them to do it"),
            [self] {
                if (ControllerPlayers* c = self.get()) c->OkAction();
            },
            "Caras", DialogShow::REPLACE_CURRENT);
    }
}

void ControllerPlayers::setActivePlayer(int i) {
    prefs().setInt(keys::kPjActivo, i);
    prefs().save();
}

void ControllerPlayers::NextScene() { engine().scenes().loadSceneAsync(scenes::kSelectorBailes); }
void ControllerPlayers::BackScene() { engine().scenes().loadSceneAsync(scenes::kNumJug); }

void ControllerPlayers::OkAction() {
    prefs().setInt(keys::kFirstTime, 1);
    prefs().save();
}

void ControladorPlayers::NextStage() { engine().scenes().loadSceneAsync(scenes::kSelectorBailes); }
void ControladorPlayers::BackStage() { engine().scenes().loadSceneAsync(scenes::kSelectorGen); }

// ---- sceneManager ----

void sceneManager::startPressed() {
    if (MusicManager* m = music()) m->StopAll();
    engine().scenes().loadScene("0_PonerCaras");
}

void sceneManager::goToDanceSelect() {
    if (MusicManager* m = music()) m->StopAll();
    engine().scenes().loadScene(scenes::kSelectorBailes);
}

void sceneManager::goToDance() { goToDanceN(prefs().getInt(keys::kBaile, 1)); }

// Dances count from 1 and songs from 0: goToDanceN(3) plays song 2. No scene is loaded here.
void sceneManager::goToDanceN(int n) {
    if (MusicManager* m = music()) m->PlaySong(n - 1);
}

void sceneManager::goToSplash() {
    if (MusicManager* m = music()) {
        // StopAll has to come first; after playSplash it would silence the music just started.
        m->StopAll();
        m->playSplash();
    }
    engine().scenes().loadScene("0_Splash");
}

void sceneManager::ponerBanner() {
    if (PubliController* p = PubliController::publiController()) p->cargarBanner(0);
}

void sceneManager::quitarBanner() {
    if (PubliController* p = PubliController::publiController()) p->OcultarBanners();
}

// ---- dontdestroy ----

void dontdestroy::awake() {
    // The first component to wake becomes the keeper. When a scene with another copy loads, that
    // copy finds the keeper set and destroys its own object, so the first one stays with its
    // state.
    auto& st = engine().state<ShellState>();
    if (st.keeper && st.keeper.get() != this)
        destroy(&gameObject());
    else
        st.keeper = this;
    keepAlive(&gameObject());
}

// The names are plain strings, so the compiler does not notice when one stops matching what
// callers ask for. Handlers take no argument, except setActivePlayer and goToDanceN, which take an
// int.
void registerShellBindings() {
    Bindings& b = bindings();
    b.add<splashScript>("startPressed", &splashScript::startPressed);
    b.add<splashScript>("settingsPressed", &splashScript::settingsPressed);
    b.add<splashScript>("SoundOnOff", &splashScript::SoundOnOff);
    b.add<splashScript>("Shareapp", &splashScript::Shareapp);
    b.add<splashScript>("policy", &splashScript::policy);
    b.add<splashScript>("AdSettings", &splashScript::AdSettings);
    b.add<splashScript>("rateus", &splashScript::rateus);
    b.add<splashScript>("moreapps", &splashScript::moreapps);
    b.add<numPlayersScript>("nextPressed", &numPlayersScript::nextPressed);
    b.add<numPlayersScript>("backPressed", &numPlayersScript::backPressed);
    b.add<ControllerPlayers>("setActivePlayer", &ControllerPlayers::setActivePlayer);
    b.add<ControllerPlayers>("NextScene", &ControllerPlayers::NextScene);
    b.add<ControllerPlayers>("BackScene", &ControllerPlayers::BackScene);
    b.add<ControllerPlayers>("OkAction", &ControllerPlayers::OkAction);
    b.add<ControladorPlayers>("NextStage", &ControladorPlayers::NextStage);
    b.add<ControladorPlayers>("BackStage", &ControladorPlayers::BackStage);
    b.add<sceneManager>("startPressed", &sceneManager::startPressed);
    b.add<sceneManager>("goToDanceSelect", &sceneManager::goToDanceSelect);
    b.add<sceneManager>("goToDance", &sceneManager::goToDance);
    b.add<sceneManager>("goToDanceN", &sceneManager::goToDanceN);
    b.add<sceneManager>("goToSplash", &sceneManager::goToSplash);
    b.add<sceneManager>("ponerBanner", &sceneManager::ponerBanner);
    b.add<sceneManager>("quitarBanner", &sceneManager::quitarBanner);
}

void SplashMusic::start() {
    if (prefs().getInt(keys::kSonido, 1) == 1)
        if (MusicManager* m = MusicManager::Instance()) m->playSplash();
}

} // namespace bailo
