/*
 * Runs the wardrobe's widgets: it moves dancers between the centre and their own places, marks and
 * names the chosen items, switches pictures by tab, tone, boy or girl and language, and tints
 * graphics. The dancer being dressed comes from the wardrobe's playerChanging, and the choices are
 * read from the preferences. Widgets do not notify each other: they read the stored choice again
 * when they start, are enabled or are told to refresh. Dancer positions count from 1, while the
 * lists count from 0.
 */
#include "characters/wardrobe.h"

#include "base/keys.h"
#include "characters/appearance.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "ui/helper.h"
#include "ui/language.h"

namespace bailo {

namespace {

// Accepts null, so callers can pass on a missing body or marker without a test.
void setShown(GameObject* g, bool on) {
    if (g) g->setActive(on);
}

// The animator is on the body or one of its parts.
bool belongsTo(const Animator* a, const GameObject& body) {
    // Climbs from the animator's object through its parents until it meets the body. A null
    // animator belongs to nothing.
    for (const GameObject* g = a ? &a->gameObject() : nullptr; g; g = g->parent())
        if (g == &body) return true;
    return false;
}

// The position the wardrobe dresses now, or 0 when there is no wardrobe.
int wardrobePosition() {
    GestorMaterialesV2* w = GestorMaterialesV2::instance();
    return w ? w->playerChanging : 0;
}

template <typename Fn>
void forEachLabel(Fn fn) {
    Scene* s = engine().scenes().activeScene();
    if (!s) return;
    for (auto& root : s->roots())
        for (SkinToText* t : root->getComponentsInChildren<SkinToText>(true)) fn(*t);
}

} // namespace

// ---- ResetPlayers ----

GameObject* ResetPlayers::bodyOf(const std::vector<Ref<GameObject>>& list, int position) const {
    // Position 1 is the first entry. Position 0, which stands for no wardrobe, and positions past
    // the end give null.
    return position >= 1 && position <= static_cast<int>(list.size())
               ? list[static_cast<std::size_t>(position - 1)].get()
               : nullptr;
}

GameObject* ResetPlayers::placeOf(const std::vector<Ref<GameObject>>& list, int position) const {
    return bodyOf(list, position);
}

// False means that there is no director or no sequence, not that the body or place is missing;
// ResetAll relies on this. The offsets are changed between stop and play. Without a sequence the
// player has already been stopped and is not started again.
bool ResetPlayers::place(GameObject* body, GameObject* where) {
    SequencePlayer* player = director.get();
    if (!player) return false;
    player->stop();
    const auto& seq = player->sequence();
    if (!seq) return false;
    // A position the scene has no body or place for is simply not moved; the other dancers
    // keep dancing.
    if (body && where) {
        const Vec3 pos = where->transform().position();
        const Quat rot = where->transform().rotation();
        for (SequenceAnimationTrack* track : seq->animationTracks()) {
            const Animator* a = track->boundAnimator().get();
            // A track may be bound to an animator directly or to an object that carries one, so
            // both are tried.
            if (!a)
                if (GameObject* target = track->boundTarget().get()) a = target->getComponent<Animator>();
            if (belongsTo(a, *body)) track->setOffsets(pos, rot);
        }
    }
    player->play();
    return true;
}

void ResetPlayers::CenterTransform(int p) {
    // Remembered so that ResetTransfrom can put this dancer back when there is no wardrobe to ask.
    lastChar = p;
    for (int q : appearance::partnersOf(p)) {
        setShown(bodyOf(playersChico, q), false);
        setShown(bodyOf(playersChica, q), false);
    }
    GameObject* centre = rectPlayerCentral.get();
    // Both the boy and the girl body of the position are moved, so either one is in the centre
    // when it is shown.
    place(bodyOf(playersChico, p), centre);
    place(bodyOf(playersChica, p), centre);
}

// Undoes CenterTransform. Of each partner's two bodies only the one matching its slot's boy or
// girl choice is shown again, whereas both had been hidden. The dancer being dressed then has both
// bodies sent to their own places.
void ResetPlayers::ResetTransfrom() {
    GestorMaterialesV2* w = GestorMaterialesV2::instance();
    const int p = w ? w->playerChanging : lastChar;
    for (int q : appearance::partnersOf(p)) {
        const bool boy = appearance::slotIsBoy(appearance::slotOf(q));
        setShown(bodyOf(boy ? playersChico : playersChica, q), true);
    }
    place(bodyOf(playersChico, p), placeOf(rectPlayersChico, p));
    place(bodyOf(playersChica, p), placeOf(rectPlayersChica, p));
}

// The first failure ends the work with a single warning, since it concerns the director that the
// positions share. Each successful call stops and restarts the sequence.
void ResetPlayers::ResetAll() {
    for (int i = 1; i <= static_cast<int>(playersChico.size()); ++i)
        if (!place(bodyOf(playersChico, i), placeOf(rectPlayersChico, i))) {
            log::warn("ResetPlayers: the director has no sequence; the dancers keep their places");
            return;
        }
    for (int i = 1; i <= static_cast<int>(playersChica.size()); ++i)
        place(bodyOf(playersChica, i), placeOf(rectPlayersChica, i));
}

void ResetPlayers::onEnable() { ResetAll(); }
void ResetPlayers::onDisable() { ResetAll(); }

// ---- selection markers ----

void SelectionMarkers::awake() {
    // Emptied first, so that a second run does not list the markers twice. A marker's place in
    // this list is the index that SetSelected takes.
    images.clear();
    if (auto found = Helper::FindObjectsInChildrenByName(&gameObject(), "Select"))
        for (GameObject* g : *found) images.emplace_back(g);
}

// The suffix comes from the concrete controller, so the same code marks either kind of choice. An
// empty key selects the first marker.
void SelectionMarkers::onEnable() {
    const std::string k = appearance::key(wardrobePosition(), suffix());
    SetSelected(k.empty() ? 0 : prefs().getInt(k, 0));
}

// An index out of range leaves the present marker alone. The old marker is hidden before the new
// one is shown, so choosing the same one again leaves it visible.
void SelectionMarkers::SetSelected(int i) {
    const int n = static_cast<int>(images.size());
    if (i < 0 || i >= n) return;
    if (lastSelected >= 0 && lastSelected < n)
        setShown(images[static_cast<std::size_t>(lastSelected)].get(), false);
    setShown(images[static_cast<std::size_t>(i)].get(), true);
    lastSelected = i;
}

const char* SkinSelectController::suffix() const noexcept { return keys::kMat; }
const char* CompSelectController::suffix() const noexcept { return keys::kComp; }

// ---- labels ----

std::array<std::string, 16> SkinToText::names(bool spanish) {
    std::array<std::string, 16> out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = spanish ? appearance::kThemeNamesES[i] : appearance::kThemeNamesEN[i];
    return out;
}

void SkinToText::start() { RefreshText(); }

// A stored 3 shows the fourth name, after "D: " or "S: " by language for a skin label and after
// "C: " in both languages otherwise.
void SkinToText::RefreshText() {
    const std::string k = appearance::key(id, skin ? keys::kMat : keys::kComp);
    const int j = k.empty() ? 0 : prefs().getInt(k, 0);
    const auto& names = deviceIsSpanish() ? skinNamesES : skinNamesEN;
    // A key no list produced reads as no name rather than past the end of the table.
    const std::string name =
        j >= 0 && j < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(j)] : std::string();
    const std::string prefix = skin ? byLanguage("D: ", "S: ") : std::string("C: ");
    if (auto* l = gameObject().getComponent<Label>()) l->text = prefix + name;
}

void OnEnableScript::onEnable() {
    // Enabling this object rereads the stored choices for the labels of the whole active scene,
    // not just its own children.
    forEachLabel([](SkinToText& t) { t.RefreshText(); });
}

// ---- swatch, tabs, icons ----

void SetPielSeleccionada::start() {
    const char* keysById[] = {"personaje_Pj1Gpr1_Piel", "personaje_Pj1Gpr2_Piel", "personaje_Pj2Gpr2_Piel"};
    // The check comes before the table is indexed with id - 1.
    if (id < 1 || id > 3) return;
    SetPielRect(prefs().getInt(keysById[id - 1], 0));
}

// Runs start again on each swatch, which reads the stored tone afresh.
void SetPielSeleccionada::refreshAll() {
    Scene* s = engine().scenes().activeScene();
    if (!s) return;
    for (auto& root : s->roots())
        for (SetPielSeleccionada* w : root->getComponentsInChildren<SetPielSeleccionada>(true)) w->start();
}

// A tone without a picture leaves the present one in place and logs a warning.
void SetPielSeleccionada::SetPielRect(int i) {
    auto* img = gameObject().getComponent<UiImage>();
    if (!img) return;
    if (i < 0 || i >= static_cast<int>(sprites.size())) {
        log::warn("SetPielSeleccionada: no picture for skin tone ", i);
        return;
    }
    img->sprite = sprites[static_cast<std::size_t>(i)];
}

void GestorScrollsVestuarios::start() { showScroll(0); }

void GestorScrollsVestuarios::showScroll(int i) {
    // Any value other than 1 or 2 counts as 0, so one list is always chosen, and its page marks
    // are shown and hidden with it.
    const int which = i == 1 || i == 2 ? i : 0;
    setShown(ropaScroll.get(), which == 0);
    setShown(ropaPaginacion.get(), which == 0);
    setShown(compScroll.get(), which == 1);
    setShown(compPaginacion.get(), which == 1);
    setShown(pielScroll.get(), which == 2);
    setShown(pielPaginacion.get(), which == 2);
}

void ToogleVesturario::start() { refresh(); }

void ToogleVesturario::refresh() {
    if (auto* img = gameObject().getComponent<UiImage>())
        img->sprite = appearance::slotIsBoy(id) ? imageBoy : imageGirl;
}

void ToogleCeldasVesturario::onEnable() {
    const int p = wardrobePosition();
    // Positions 3 and 5 use slot 2 and position 6 uses slot 3. The others, including 0 for no
    // wardrobe, use slot 1.
    const int slot = p == 3 || p == 5 ? 2 : p == 6 ? 3 : 1;
    if (auto* img = gameObject().getComponent<UiImage>())
        img->sprite = appearance::slotIsBoy(slot) ? imageBoy : imageGirl;
}

// ---- LocalizedMultiToggle ----

namespace {
// A list shorter than the images gives null, so the image is left without a picture instead of
// reading past the end.
std::shared_ptr<Sprite> pictureAt(const std::vector<std::shared_ptr<Sprite>>& list, std::size_t j) {
    return j < list.size() ? list[j] : nullptr;
}
} // namespace

void LocalizedMultiToggle::start() { SetImageOn(0); }

// The images count from 1 here: 2 turns on images[1] and turns the others off. The 0 passed by
// start matches none, so they all begin off.
void LocalizedMultiToggle::SetImageOn(int i) {
    const bool es = deviceIsSpanish();
    for (std::size_t j = 0; j < images.size(); ++j) {
        UiImage* img = images[j].get();
        if (!img) continue;
        const bool on = static_cast<int>(j) == i - 1;
        img->sprite = pictureAt(on ? (es ? imEspOn : imIngOn) : (es ? imEspOff : imIngOff), j);
    }
}

// ---- tint picker ----

std::optional<Color> TintPicker::parseHex6(const std::string& text) {
    // Characters after the sixth are ignored.
    if (text.size() < 6) return std::nullopt;
    int v[3];
    for (int c = 0; c < 3; ++c) {
        const std::string byte = text.substr(static_cast<std::size_t>(c) * 2, 2);
        char* end = nullptr;
        const long x = std::strtol(byte.c_str(), &end, 16);
        // Both characters of a pair have to be used up, so "1g" is refused. "ff8000" gives 255,
        // 128 and 0, which become 1, about 0.5 and 0.
        if (end != byte.c_str() + 2) return std::nullopt;
        v[c] = static_cast<int>(x);
    }
    return Color{static_cast<float>(v[0]) / 255.f, static_cast<float>(v[1]) / 255.f,
                 static_cast<float>(v[2]) / 255.f, 1.f};
}

void TintPicker::store(int i) {
    prefs().setInt(keys::kColorNum, i);
    prefs().save();
}

// The index and the text are checked before any graphic is touched, so a failure leaves the old
// tint everywhere.
bool TintPicker::apply(int i) {
    if (i < 0 || i >= static_cast<int>(colors.size())) {
        log::error(typeName(), ": no colour ", i, " among ", colors.size());
        return false;
    }
    const auto c = parseHex6(colors[static_cast<std::size_t>(i)]);
    if (!c) {
        log::error(typeName(), ": colour \"", colors[static_cast<std::size_t>(i)],
                   "\" is not six hexadecimal digits");
        return false;
    }
    for (auto& g : toChange)
        if (Graphic* gr = g.get()) gr->color = *c;
    return true;
}

// The markers move only after the tint has been applied. That success also proves i is not
// negative, so only the upper end is tested here; a colour without a marker leaves them all
// hidden.
void ColorController::applyWithMarkers(int i) {
    if (!apply(i)) return;
    for (auto& f : flechas) setShown(f.get(), false);
    if (i < static_cast<int>(flechas.size())) setShown(flechas[static_cast<std::size_t>(i)].get(), true);
}

// With nothing stored, the third colour is used. ColorSetter has the same default, so the two
// agree.
void ColorController::start() { applyWithMarkers(prefs().getInt(keys::kColorNum, 2)); }

void ColorController::SetColor(int i) {
    store(i);
    applyWithMarkers(i);
}

void ColorSetter::onEnable() { apply(prefs().getInt(keys::kColorNum, 2)); }

void ColorSetter::SetColor(int i) {
    store(i);
    apply(i);
}

void registerWardrobeBindings() {
    Bindings& b = bindings();
    b.add<ResetPlayers>("CenterTransform", &ResetPlayers::CenterTransform);
    b.add<ResetPlayers>("ResetTransfrom", &ResetPlayers::ResetTransfrom);
    b.add<ResetPlayers>("ResetAll", &ResetPlayers::ResetAll);
    b.add<SkinSelectController>("SetSelected", &SkinSelectController::SetSelected);
    b.add<CompSelectController>("SetSelected", &CompSelectController::SetSelected);
    b.add<SkinToText>("RefreshText", &SkinToText::RefreshText);
    b.add<SetPielSeleccionada>("SetPielRect", &SetPielSeleccionada::SetPielRect);
    b.add<GestorScrollsVestuarios>("showScroll", &GestorScrollsVestuarios::showScroll);
    b.add<ToogleVesturario>("refresh", &ToogleVesturario::refresh);
    b.add<LocalizedMultiToggle>("SetImageOn", &LocalizedMultiToggle::SetImageOn);
    // Both classes bind SetColor and share the stored index, but only ColorController moves
    // markers.
    b.add<ColorController>("SetColor", &ColorController::SetColor);
    b.add<ColorSetter>("SetColor", &ColorSetter::SetColor);
}

} // namespace bailo
