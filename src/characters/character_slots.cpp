/*
 * Keeps a scene's bodies, buttons and pictures in agreement with the face flags and body choices
 * held in the preferences. Those keys are the state the components share: each reads them when it
 * starts, is called or ticks, and none caches a value in a field. The body switches write their
 * keys, save, then show the result, while the frame and the "next" button components poll and so
 * need no call after a change. Face materials are applied only for slots whose flag is set.
 */
#include "characters/character_slots.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/keys.h"
#include "characters/material_master.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "ui/language.h"
#include "ui/notice.h"

namespace bailo {

namespace slots {

// A key that was never written reads as 0, so a new slot has no face. Any other value counts,
// which is looser than flagIsOne below.
bool hasFace(int slot) { return prefs().getInt(keys::materialCaraInicializada(slot), 0) != 0; }

bool dancersReady() {
    switch (prefs().getInt(keys::kNumCharacters, 1)) {
    case 3: return hasFace(1) && hasFace(2) && hasFace(3);
    case 2: return hasFace(1) && hasFace(2);
    default: return hasFace(1);
    }
}

} // namespace slots

namespace {
// Stricter than slots::hasFace: a stored 2 passes there but fails here. PonerCara and the
// ActivarSiguiente components use this test, CheckCaras and MaterialFace the other, so the two are
// not interchangeable.
bool flagIsOne(int slot) { return prefs().getInt(keys::materialCaraInicializada(slot), 0) == 1; }

// An empty or dead reference is skipped, so a scene may leave some of these fields unset.
void setShown(const Ref<GameObject>& r, bool on) {
    if (GameObject* g = r.get()) g->setActive(on);
}

void enableImage(const Ref<UiImage>& r, bool on) {
    if (UiImage* i = r.get()) i->setEnabled(on);
}
} // namespace

// ---- CheckCaras ----

void CheckCaras::start() {
    CheckCarasSprite();
    ReFace(0);
}

// One reading decides both the picture and whether the button takes taps, so they cannot disagree.
// Nothing here polls, so this must be called again after a face flag or the number of dancers
// changes.
void CheckCaras::CheckCarasSprite() {
    const bool ready = slots::dancersReady();
    if (UiImage* i = image.get()) i->sprite = ready ? spriteOn : spriteOff;
    if (Selectable* t = target.get()) t->setInteractable(ready);
}

std::string CheckCaras::missingFacesText() {
    if (slots::dancersReady()) return {};
    // Keeps the loop below within slots 1 to 3: a stored 0 is handled as one dancer, a stored 7 as
    // three.
    const int dancers = std::clamp(prefs().getInt(keys::kNumCharacters, 1), 1, 3);
    if (dancers == 1)
        return byLanguage("Primero pon una cara a tu bailarín: tócalo.",
                          "First put a face on your dancer: tap it.");
    std::vector<int> missing;
    for (int slot = 1; slot <= dancers; ++slot)
        if (!slots::hasFace(slot)) missing.push_back(slot);
    // Past this return at least one dancer has a face, so at most two numbers are left to list and
    // a single " y " or " and " is enough.
    if (missing.size() == static_cast<std::size_t>(dancers))
        return byLanguage("Primero pon una cara a cada bailarín: toca cada uno.",
                          "First put a face on each dancer: tap each one.");
    // With three dancers and only slot 2 done, missing is {1, 3} and the English text reads "Still
    // without a face: dancer 1 and 3. Tap it to put one on."
    std::string es = "Falta la cara del bailarín", en = "Still without a face: dancer";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const std::string n = std::to_string(missing[i]);
        es += (i == 0 ? " " : " y ") + n;
        en += (i == 0 ? " " : " and ") + n;
    }
    return byLanguage(es + ". Tócalo para ponérsela.", en + ". Tap it to put one on.");
}

void CheckCaras::ExplainMissing() {
    const std::string text = missingFacesText();
    if (!text.empty()) showNotice(text);
}

void CheckCaras::ReFace(int prota) {
    switch (prota) {
    case 1:
        if (slots::hasFace(1)) applyFaceMaterialToTagged("Prota1", 1);
        break;
    case 2:
        if (slots::hasFace(2)) applyFaceMaterialToTagged("Prota2", 2);
        break;
    case 3: break;
    // Calls itself once per slot, so each still passes its own hasFace test; start relies on this
    // by passing 0.
    default:
        ReFace(1);
        ReFace(2);
        break;
    }
}

// ---- ResetImages, PonerCara, MaterialFace ----

void ResetImages::ResetImagesParam() {
    prefs().setInt(keys::materialCaraInicializada(1), 0);
    prefs().setInt(keys::materialCaraInicializada(2), 0);
    prefs().save();
}

void PonerCara::start() {
    if (flagIsOne(1)) applyFaceMaterialToTagged("Prota1", 1);
    if (flagIsOne(2)) applyFaceMaterialToTagged("Prota2", 2);
}

void MaterialFace::start() {
    const Ref<UiImage>* images[3] = {&imagenCaraCargada_1, &imagenCaraCargada_2, &imagenCaraCargada_3};
    const Ref<GameObject>* previews[3] = {&material1, &material2, &material3};
    for (int k = 1; k <= 3; ++k) {
        // A slot without a face is passed over before its material is asked for, so the preview
        // and picture the scene gave it stay as they are.
        if (!slots::hasFace(k)) continue;
        auto mat = faceMaterial(k);
        if (!mat) {
            log::warn("MaterialFace: slot ", k, " has a face but no face-material holder");
            continue;
        }
        // The preview is set before the texture is checked, so it still gets the material when
        // there is no picture field or main texture.
        if (GameObject* g = previews[k - 1]->get())
            if (auto* r = g->getComponent<Renderer3D>()) r->setSharedMaterial(mat);
        UiImage* img = images[k - 1]->get();
        const auto& tex = mat->texture(prop::kMainTex);
        if (!img || !tex) continue;
        // The picture only reads the texture; the face material keeps owning it.
        auto texture = std::const_pointer_cast<Texture>(tex);
        // The rectangle covers the whole texture, from {0, 0} to its width and height in pixels.
        img->sprite = Sprite::create(
            texture, {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())}, {0, 0});
    }
}

// ---- PonerMarco, ActivarSiguiente ----

void PonerMarco::update() {
    // Any active value other than 1 is read as slot 2. Both keys are read on every update, so the
    // frame follows a change of slot or body without being told.
    const int slot = prefs().getInt(keys::kPjActivo, 1) == 1 ? 1 : 2;
    const bool boy = prefs().getInt(keys::personaje(slot), 1) == 1;
    if (auto* img = gameObject().getComponent<UiImage>()) img->sprite = boy ? marcoChico : marcoChica;
}

// Polled at each fixed step, so the button also disappears again if either flag stops being 1.
void ActivarSiguiente::fixedUpdate() { setShown(boton, flagIsOne(1) && flagIsOne(2)); }

void ActivarSiguiente1Pj::fixedUpdate() { setShown(boton, flagIsOne(1)); }

// ---- ToogleBoyGirl ----

void ToogleBoyGirl::show(bool isBoy) {
    // Exactly one side of each pair is on, so both the icon and the body must be switched here
    // together.
    enableImage(imageBoy, isBoy);
    enableImage(imageGirl, !isBoy);
    setShown(boy, isBoy);
    setShown(girl, !isBoy);
}

void ToogleBoyGirl::start() { ShowStored(); }

void ToogleBoyGirl::ShowStored() { show(prefs().getInt(keys::personaje(id), 1) == 1); }

void ToogleBoyGirl::CambiarGenero() {
    const std::string k = keys::personaje(id);
    // A missing key counts as a boy, so the first toggle gives 2. Any stored value other than 1
    // goes back to 1.
    const int next = prefs().getInt(k, 1) == 1 ? 2 : 1;
    prefs().setInt(k, next);
    prefs().save();
    show(next == 1);
}

void ToogleBoyGirl::CambiarChico() {
    prefs().setInt(keys::personaje(id), 1);
    prefs().save();
    show(true);
}

void ToogleBoyGirl::CambiarChica() {
    prefs().setInt(keys::personaje(id), 2);
    prefs().save();
    show(false);
}

// ---- TriToggle ----

TriToggle::State TriToggle::stateOf(int body1, int body2) noexcept {
    if (body1 == 1 && body2 == 1) return State::TwoBoys;
    if (body1 == 1 && body2 == 2) return State::BoyGirl;
    return State::TwoGirls;
}

void TriToggle::start() {
    log::info(prefs().getInt(keys::personaje(1), 1), "  aaaaaaa  ", prefs().getInt(keys::personaje(2), 1));
    ShowStored();
}

void TriToggle::ShowStored() {
    show(stateOf(prefs().getInt(keys::personaje(1), 1), prefs().getInt(keys::personaje(2), 1)));
}

void TriToggle::CambiarGenero(int value) {
    // Each choice writes a pair that stateOf reads back as the same state: 2 stores (1, 2), which
    // is BoyGirl again at the next start. Change the two mappings together.
    const State s = value == 3 ? State::TwoGirls : value == 2 ? State::BoyGirl : State::TwoBoys;
    prefs().setInt(keys::personaje(1), s == State::TwoGirls ? 2 : 1);
    prefs().setInt(keys::personaje(2), s == State::TwoBoys ? 1 : 2);
    prefs().save();
    show(s);
}

void TriToggle::show(State s) {
    enableImage(imageBoyBoy, s == State::TwoBoys);
    enableImage(imageBoyGirl, s == State::BoyGirl);
    enableImage(imageGirlGirl, s == State::TwoGirls);
    // BoyGirl gives boy1 true and boy2 false, so boy_1 and girl_2 are shown and the other two
    // bodies hidden.
    const bool boy1 = s != State::TwoGirls;
    const bool boy2 = s == State::TwoBoys;
    setShown(boy_1, boy1);
    setShown(girl_1, !boy1);
    setShown(boy_2, boy2);
    setShown(girl_2, !boy2);
}

// CambiarGenero is registered for two types with different signatures: the TriToggle one takes the
// choice as an int. ShowStored is not bound here; SwitchSync calls it directly.
void registerCharacterSlotBindings() {
    Bindings& b = bindings();
    b.add<CheckCaras>("CheckCarasSprite", &CheckCaras::CheckCarasSprite);
    b.add<CheckCaras>("ReFace", &CheckCaras::ReFace);
    b.add<CheckCaras>("ExplainMissing", &CheckCaras::ExplainMissing);
    b.add<ResetImages>("ResetImagesParam", &ResetImages::ResetImagesParam);
    b.add<ToogleBoyGirl>("CambiarGenero", &ToogleBoyGirl::CambiarGenero);
    b.add<ToogleBoyGirl>("CambiarChico", &ToogleBoyGirl::CambiarChico);
    b.add<ToogleBoyGirl>("CambiarChica", &ToogleBoyGirl::CambiarChica);
    b.add<TriToggle>("CambiarGenero", &TriToggle::CambiarGenero);
}

} // namespace bailo
