/*
 * Turns selector button presses into saved preferences, panel changes and the loading of a dance
 * stage. The body and group-size choices are only stored here; the dancer selection reads them
 * back from the preference store. Choosing a dance also starts its song and its scene.
 */
#include "stage/selector_img_canvas.h"

#include "ads/publi_controller.h"
#include "base/keys.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "stage/music_manager.h"

namespace bailo {

namespace {
// Going by the callers, 1 stands for chico and 2 for chica. The key of a third dancer keeps its
// stored value.
void setBodies(int a, int b) {
    prefs().setInt(keys::personaje(1), a);
    prefs().setInt(keys::personaje(2), b);
    prefs().save();
}
// The panel may be destroyed during the wait, so it is held by reference and tested afterwards.
Routine showAfter(Ref<GameObject> panel, double seconds, bool on) {
    co_await WaitSeconds{seconds};
    if (GameObject* g = panel.get()) g->setActive(on);
}
} // namespace

void SelectorImgCanvas::SetChico() { setBodies(1, 1); }
void SelectorImgCanvas::SetChicoChica() { setBodies(1, 2); }
void SelectorImgCanvas::SetChica() { setBodies(2, 2); }

void SelectorImgCanvas::SetNumPjs(int i) {
    prefs().setInt(keys::kNumCharacters, i);
    prefs().save();
}

void SelectorImgCanvas::SetBaile(int n) {
    std::string scene = "ESC_" + std::to_string(n);
    // Checked before anything is written, so a refused number leaves the stored dance unchanged.
    if (!engine().scenes().hasScene(scene)) {
        log::error("SelectorImgCanvas.SetBaile: there is no dance ", n);
        return;
    }
    prefs().setInt(keys::kBaile, n);
    prefs().save();
    // The song synthesises while the stage loads, so the dance starts with its music.
    if (MusicManager* m = MusicManager::Instance()) m->PrepareSong(n - 1);
    // SetBaile(3) loads "ESC_3" and prepares song index 2; the music manager outlives the scene
    // change, so the render carries on.
    engine().scenes().loadSceneAsync(scene);
}

void SelectorImgCanvas::SetPjActivo(int i) {
    prefs().setInt(keys::kPjActivo, i);
    prefs().save();
}

void SelectorImgCanvas::ActivarBoton(Selectable* button) {
    if (button) button->setInteractable(true);
}

void SelectorImgCanvas::Activar(GameObject* panel) {
    if (panel) panel->setActive(true);
}

void SelectorImgCanvas::ActivarDelay(GameObject* panel) { startRoutine(showAfter(panel, 1.2, true)); }

void SelectorImgCanvas::Desactivar(GameObject* panel) {
    // Runs even when panel is null; DesactivarDelay hides its panel without this call.
    if (PubliController* p = PubliController::publiController()) p->cargarInter(0);
    if (panel) panel->setActive(false);
}

void SelectorImgCanvas::DesactivarDelay(GameObject* panel) { startRoutine(showAfter(panel, 2.0, false)); }

void registerSelectorBindings() {
    Bindings& b = bindings();
    b.add<SelectorImgCanvas>("SetChico", &SelectorImgCanvas::SetChico);
    b.add<SelectorImgCanvas>("SetChicoChica", &SelectorImgCanvas::SetChicoChica);
    b.add<SelectorImgCanvas>("SetChica", &SelectorImgCanvas::SetChica);
    b.add<SelectorImgCanvas>("SetNumPjs", &SelectorImgCanvas::SetNumPjs);
    b.add<SelectorImgCanvas>("SetBaile", &SelectorImgCanvas::SetBaile);
    b.add<SelectorImgCanvas>("SetPjActivo", &SelectorImgCanvas::SetPjActivo);
}

} // namespace bailo
