/*
 * Dresses the characters: it turns saved numbers into costumes, accessories and skin tones on the
 * bodies in a scene, and writes new choices back to the preferences. The free functions map a
 * position from 1 to 6 to its slot, group, preference key and resource path, and the two managers
 * build on them. On start a manager loads the catalogue, finds the group's body parts and applies
 * the saved values. After that, SetPlayerChanging chooses the position that later setter calls
 * change. GestorMaterialesV2 works on a position's boy and girl body together, GestorMateriales on
 * the one its slot uses.
 */
#include "characters/appearance.h"

#include <cctype>
#include <cstdio>

#include "base/keys.h"
#include "characters/material_master.h"
#include "characters/skin_tone.h"
#include "characters/wardrobe.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "ui/helper.h"
#include "ui/widgets_small.h"

namespace bailo {

namespace appearance {

// Costume files count from 1 and are padded to two digits, so 7 ends in "07". The saved costume
// index counts from 0, which makes index 6 this same file.
std::string costumePath(bool boy, int i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", i);
    return std::string(boy ? kBoyCostumes : kGirlCostumes) + digits;
}

// Covers positions 1 to 3; position 2 of a girl ends in "Piel_Chica_Iz". Other positions give an
// empty path.
std::string skinPath(bool boy, int position) {
    static constexpr const char* kPlace[] = {"Cent", "Iz", "Der"};
    if (position < 1 || position > 3) return {};
    return std::string(kSkins) + (boy ? "Piel_Chico_" : "Piel_Chica_") + kPlace[position - 1];
}

// Covers positions 4 to 6, whose files are named by slot: position 5 of a boy ends in
// "Piel_Chico_Pj2Gpr3".
std::string groupOfThreeSkinPath(bool boy, int position) {
    if (position < 4 || position > 6) return {};
    return std::string(kSkins) + (boy ? "Piel_Chico_Pj" : "Piel_Chica_Pj") + std::to_string(position - 3) +
           "Gpr3";
}

namespace {
int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// Accepts "#" with 3, 4, 6 or 8 hex digits, or one of the names below in upper or lower case.
// Anything else, stray spaces included, gives nullopt.
std::optional<Color> parseHtmlColor(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') {
        std::string_view h = text.substr(1);
        if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return std::nullopt;
        // Every digit is checked before decoding, so hexDigit cannot hand -1 to the arithmetic in
        // channel.
        for (char c : h)
            if (hexDigit(c) < 0) return std::nullopt;
        const bool shortForm = h.size() <= 4;
        auto channel = [&](std::size_t i) {
            // A short digit stands for itself doubled, and times 17 does that: "a" is 10, and 10 *
            // 17 = 170 = 0xAA. In the long form "#FF8040", channel 1 reads "80", which is 8 * 16 +
            // 0 = 128.
            int v = shortForm ? hexDigit(h[i]) * 17 : hexDigit(h[2 * i]) * 16 + hexDigit(h[2 * i + 1]);
            return static_cast<float>(v) / 255.f;
        };
        const std::size_t channels = shortForm ? h.size() : h.size() / 2;
        // Alpha is read only from the 4 and 8 digit forms; otherwise the color is opaque.
        return Color{channel(0), channel(1), channel(2), channels == 4 ? channel(3) : 1.f};
    }
    struct Named {
        const char* name;
        Color color;
    };
    static constexpr Named kNames[] = {
        {"red", {1, 0, 0, 1}},
        {"cyan", {0, 1, 1, 1}},
        {"blue", {0, 0, 1, 1}},
        {"darkblue", {0, 0, 0.545f, 1}},
        {"lightblue", {0.678f, 0.847f, 0.902f, 1}},
        {"purple", {0.502f, 0, 0.502f, 1}},
        {"yellow", {1, 1, 0, 1}},
        {"lime", {0, 1, 0, 1}},
        {"fuchsia", {1, 0, 1, 1}},
        {"magenta", {1, 0, 1, 1}},
        {"white", {1, 1, 1, 1}},
        {"silver", {0.753f, 0.753f, 0.753f, 1}},
        {"grey", {0.502f, 0.502f, 0.502f, 1}},
        {"gray", {0.502f, 0.502f, 0.502f, 1}},
        {"black", {0, 0, 0, 1}},
        {"orange", {1, 0.647f, 0, 1}},
        {"brown", {0.647f, 0.165f, 0.165f, 1}},
        {"maroon", {0.502f, 0, 0, 1}},
        {"green", {0, 0.502f, 0, 1}},
        {"olive", {0.502f, 0.502f, 0, 1}},
        {"navy", {0, 0, 0.502f, 1}},
        {"teal", {0, 0.502f, 0.502f, 1}},
        {"aqua", {0, 1, 1, 1}},
    };
    std::string lower;
    // The cast to unsigned char matters because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII text.
    for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const Named& n : kNames)
        if (lower == n.name) return n.color;
    return std::nullopt;
}

// Text that does not parse becomes the clear color instead of an error, so loadCatalogue still
// gets one color per tone string and the indexes stay in step.
Color toneColor(std::string_view text) { return parseHtmlColor(text).value_or(Color::clear()); }

// Slot of the character within its group: position 5 is entry 4 of the table, {2, 3}, so slot 2.
// Returns 0 outside 1 to 6.
int slotOf(int position) noexcept {
    return position >= 1 && position <= kPositions
               ? keys::kPositions[static_cast<std::size_t>(position - 1)].k
               : 0;
}

int groupOf(int position) noexcept {
    return position >= 1 && position <= kPositions
               ? keys::kPositions[static_cast<std::size_t>(position - 1)].n
               : 0;
}

// Position 5 with "_Mat" gives "personaje_Pj2Gpr3_Mat". Each position has its own keys, so a slot
// can wear different things in groups of different size.
std::string key(int position, const char* suffix) {
    if (position < 1 || position > kPositions) return {};
    return keys::appearance(slotOf(position), groupOf(position), suffix);
}

// Every n other than 1 and 2 is treated as a group of three, so an odd stored count still yields
// valid positions.
std::vector<int> positionsOfGroup(int n) {
    if (n == 1) return {1};
    if (n == 2) return {2, 3};
    return {4, 5, 6};
}

// The others in the same group: 5 gives 4 and 6, 2 gives 3. Position 1 stands alone and has none.
std::vector<int> partnersOf(int position) {
    if (position < 2 || position > kPositions) return {};
    std::vector<int> out;
    for (int q : positionsOfGroup(groupOf(position)))
        if (q != position) out.push_back(q);
    return out;
}

// A slot with no stored body counts as a boy, since the fallback is 1.
bool slotIsBoy(int slot) { return prefs().getInt(keys::personaje(slot), 1) == 1; }

// Reverse of slotOf and groupOf: slot 2 is position 3 in a group of two and position 5 in a group
// of three. Returns 0 when the group has no such slot.
int positionOfSlot(int slot, int n) noexcept {
    if (n == 1) return slot == 1 ? 1 : 0;
    if (n == 2) return slot == 1 || slot == 2 ? slot + 1 : 0;
    return slot >= 1 && slot <= 3 ? slot + 3 : 0;
}

namespace {
// Marks the positions whose tone came through SetPiel. It is held in engine state and is not
// written to the preferences.
struct ToneChoices {
    std::array<bool, kPositions> byUser{};
};
void markChosenByUser(int position) {
    if (position >= 1 && position <= kPositions)
        engine().state<ToneChoices>().byUser[static_cast<std::size_t>(position - 1)] = true;
}
} // namespace

// Stays false for tones set through setTone, which leaves the mark alone, so callers can tell a
// person's choice from one made by code.
bool toneChosenByUser(int position) {
    return position >= 1 && position <= kPositions &&
           engine().state<ToneChoices>().byUser[static_cast<std::size_t>(position - 1)];
}

// Faces belong to slots, not positions: 1, 2 and 4 all lead to the face of slot 1. A missing face,
// or one whose material is not of the Face kind, is left as it is.
void correctFaceOf(int position, int tone) {
    if (tone < 0 || tone >= kTones) return;
    const auto face = faceMaterial(slotOf(position));
    if (!face || face->kind() != ShaderKind::Face) return;
    skin::correctFace(*face, toneColor(kSkinTones[static_cast<std::size_t>(tone)]));
}

// Sets and stores a tone without marking it as the user's choice. It works with or without a live
// wardrobe, and returns whether the tone was applied.
bool setTone(int position, int tone) {
    if (position < 1 || position > kPositions || tone < 0 || tone >= kTones) return false;
    if (GestorMaterialesV2* w = GestorMaterialesV2::instance()) {
        // The wardrobe must do it when there is one, because it tints the materials held in its
        // own fields; it also saves the key and corrects the face.
        const bool set = w->applyTone(position, tone);
        SetPielSeleccionada::refreshAll();
        return set;
    }
    // No wardrobe in this scene: the same shared skin materials it would tint.
    for (bool boy : {true, false})
        if (auto m = resources().material(position <= 3 ? skinPath(boy, position)
                                                        : groupOfThreeSkinPath(boy, position)))
            m->setMainColor(toneColor(kSkinTones[static_cast<std::size_t>(tone)]).vec4());
    // The tone is stored even if neither material was found. A wardrobe starting later with a
    // group of one or two reads it back.
    prefs().setInt(key(position, keys::kPiel), tone);
    prefs().save();
    correctFaceOf(position, tone);
    SetPielSeleccionada::refreshAll();
    return true;
}

// The order found here is the numbering of accessories: the saved accessory value is an index into
// this list, so reordering tagged children changes what a stored number shows.
std::vector<Ref<GameObject>> accessoriesOf(const GameObject* body) {
    std::vector<Ref<GameObject>> out;
    if (auto found = Helper::FindObjectsInChildrenWithTag(body, "Complemento"))
        for (GameObject* g : *found) out.emplace_back(g);
    return out;
}

SkinnedMeshRenderer* bodyRendererOf(const GameObject* body) {
    return Helper::FindComponentInChildWithTag<SkinnedMeshRenderer>(body, "Body", true);
}

SkinnedMeshRenderer* skinRendererOf(const GameObject* body) {
    return Helper::FindComponentInChildWithTag<SkinnedMeshRenderer>(body, "Piel", true);
}

} // namespace appearance

// ---- AppearanceManager ----

namespace {

using M = AppearanceManager;
// The twelve bodies in field order: boy then girl of positions 1 to 6.
constexpr Ref<GameObject> M::*kBodies[12] = {&M::chicoPj1Gpr1, &M::chicaPj1Gpr1, &M::chicoPj1Gpr2,
                                             &M::chicaPj1Gpr2, &M::chicoPj2Gpr2, &M::chicaPj2Gpr2,
                                             &M::chicoPj1Gpr3, &M::chicaPj1Gpr3, &M::chicoPj2Gpr3,
                                             &M::chicaPj2Gpr3, &M::chicoPj3Gpr3, &M::chicaPj3Gpr3};
// This table and the two after it must keep the order of kBodies, because one index from
// fieldIndex is used for all four.
constexpr std::vector<Ref<GameObject>> M::*kAccessories[12] = {
    &M::complementosChicoPj1Gpr1, &M::complementosChicaPj1Gpr1, &M::complementosChicoPj1Gpr2,
    &M::complementosChicaPj1Gpr2, &M::complementosChicoPj2Gpr2, &M::complementosChicaPj2Gpr2,
    &M::complementosChicoPj1Gpr3, &M::complementosChicaPj1Gpr3, &M::complementosChicoPj2Gpr3,
    &M::complementosChicaPj2Gpr3, &M::complementosChicoPj3Gpr3, &M::complementosChicaPj3Gpr3};
constexpr Ref<SkinnedMeshRenderer> M::*kRenderers[12] = {
    &M::bodyChicoPj1Gpr1, &M::bodyChicaPj1Gpr1, &M::bodyChicoPj1Gpr2, &M::bodyChicaPj1Gpr2,
    &M::bodyChicoPj2Gpr2, &M::bodyChicaPj2Gpr2, &M::bodyChicoPj1Gpr3, &M::bodyChicaPj1Gpr3,
    &M::bodyChicoPj2Gpr3, &M::bodyChicaPj2Gpr3, &M::bodyChicoPj3Gpr3, &M::bodyChicaPj3Gpr3};
constexpr std::shared_ptr<Material> M::*kSkins[12] = {
    &M::pielChicoPj1Gpr1, &M::pielChicaPj1Gpr1, &M::pielChicoPj1Gpr2, &M::pielChicaPj1Gpr2,
    &M::pielChicoPj2Gpr2, &M::pielChicaPj2Gpr2, &M::pielChicoPj1Gpr3, &M::pielChicaPj1Gpr3,
    &M::pielChicoPj2Gpr3, &M::pielChicaPj2Gpr3, &M::pielChicoPj3Gpr3, &M::pielChicaPj3Gpr3};

// Two entries per position, boy first: the girl of position 5 is (5 - 1) * 2 + 1 = 9, which is
// chicaPj2Gpr3. Returns -1 outside 1 to 6, and the accessors turn that into a null pointer.
int fieldIndex(int position, bool boy) noexcept {
    if (position < 1 || position > appearance::kPositions) return -1;
    return (position - 1) * 2 + (boy ? 0 : 1);
}

int readKey(int position, const char* suffix, int fallback) {
    return prefs().getInt(appearance::key(position, suffix), fallback);
}

void writeKey(int position, const char* suffix, int value) {
    prefs().setInt(appearance::key(position, suffix), value);
}

// One registered manager of each class, which the instance() methods return.
struct ManagerState {
    Ref<GestorMaterialesV2> wardrobe;
    Ref<GestorMateriales> applier;
};

// Keep-one: the first live manager of a class registers; a later one removes itself.
template <typename T>
void registerOrRemove(Ref<T>& instance, T* self) {
    if (instance && instance.get() != self) {
        log::warn(T::staticTypeName(), ": another manager is live; this one removes itself");
        destroy(self);
        return;
    }
    // Also reached when self is already the registered one, where it changes nothing.
    instance = self;
}

// An empty reference is skipped, so optional scene objects may be left unset.
void setShown(const Ref<GameObject>& r, bool on) {
    if (GameObject* g = r.get()) g->setActive(on);
}

} // namespace

// Returns the address of the field, not the object, so callers can fill it as well as read it. The
// reference inside may still be empty.
Ref<GameObject>* AppearanceManager::body(int position, bool boy) noexcept {
    int i = fieldIndex(position, boy);
    return i < 0 ? nullptr : &(this->*kBodies[i]);
}

std::vector<Ref<GameObject>>* AppearanceManager::accessories(int position, bool boy) noexcept {
    int i = fieldIndex(position, boy);
    return i < 0 ? nullptr : &(this->*kAccessories[i]);
}

Ref<SkinnedMeshRenderer>* AppearanceManager::bodyRenderer(int position, bool boy) noexcept {
    int i = fieldIndex(position, boy);
    return i < 0 ? nullptr : &(this->*kRenderers[i]);
}

std::shared_ptr<Material>* AppearanceManager::skin(int position, bool boy) noexcept {
    int i = fieldIndex(position, boy);
    return i < 0 ? nullptr : &(this->*kSkins[i]);
}

// Null has two causes: an index outside the list, or a costume whose material did not load.
// dressBody handles both the same way.
std::shared_ptr<Material> AppearanceManager::costume(int m, bool boy) const {
    const auto& list = boy ? materialesHombre : materialesMujer;
    return m >= 0 && m < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(m)] : nullptr;
}

// Must run before anything is dressed or tinted: until then the costume lists and colors are
// empty, and dressBody and tintSkin refuse every index.
void AppearanceManager::loadCatalogue() {
    materialesHombre.clear();
    materialesMujer.clear();
    for (int i = 1; i <= appearance::kCostumes; ++i) {
        // A material that failed to load is still pushed, as an empty entry, so that index m keeps
        // meaning file m + 1.
        materialesHombre.push_back(resources().material(appearance::costumePath(true, i)));
        materialesMujer.push_back(resources().material(appearance::costumePath(false, i)));
    }
    // Skins are loaded for positions 1 to 3 alone; the fields of 4 to 6 keep what they already
    // hold.
    for (int p = 1; p <= 3; ++p)
        for (bool boy : {true, false}) *skin(p, boy) = resources().material(appearance::skinPath(boy, p));
    coloresPiel.assign(appearance::kSkinTones.begin(), appearance::kSkinTones.end());
    colors.clear();
    for (const std::string& s : coloresPiel) colors.push_back(appearance::toneColor(s));
}

// The position must be 1 to 6, as the pointers are used unchecked; both start methods take it from
// positionsOfGroup. Run it before showAccessory and dressBody, which work on the parts stored
// here.
void AppearanceManager::findParts(int position, bool boy) {
    GameObject* b = body(position, boy)->get();
    *accessories(position, boy) = appearance::accessoriesOf(b);
    *bodyRenderer(position, boy) = appearance::bodyRendererOf(b);
}

void AppearanceManager::hideAccessories(int position, bool boy) {
    if (auto* list = accessories(position, boy))
        for (auto& a : *list) setShown(a, false);
}

// Hides the whole list first, so at most one accessory is visible. An index past the end, such as
// 4 in a list of 4, leaves none shown.
void AppearanceManager::showAccessory(int position, bool boy, int c) {
    auto* list = accessories(position, boy);
    if (!list) return;
    hideAccessories(position, boy);
    if (c >= 0 && c < static_cast<int>(list->size())) setShown((*list)[static_cast<std::size_t>(c)], true);
}

// Replaces the renderer's whole material list with the given number of copies of one costume. A
// body without a renderer is skipped silently.
void AppearanceManager::dressBody(int position, bool boy, int m, int entries) {
    SkinnedMeshRenderer* r = bodyRenderer(position, boy) ? bodyRenderer(position, boy)->get() : nullptr;
    if (!r) return;
    auto mat = costume(m, boy);
    if (!mat) {
        // An empty entry would make the whole body vanish: keep what it wears and say why.
        log::error(typeName(), ": no costume ", m, " for the ", boy ? "boy" : "girl", " body of position ",
                   position, "; it keeps its material");
        return;
    }
    r->materials.assign(static_cast<std::size_t>(entries), mat);
}

// Tints both the boy and the girl skin, so the tone holds if the slot changes body. The materials
// are shared, so whatever else uses them changes too.
void AppearanceManager::tintSkin(int position, int tone) {
    if (tone < 0 || tone >= static_cast<int>(colors.size())) {
        log::error(typeName(), ": skin tone ", tone, " out of range");
        return;
    }
    for (bool boy : {true, false})
        if (auto* s = skin(position, boy); s && *s)
            (*s)->setMainColor(colors[static_cast<std::size_t>(tone)].vec4());
    appearance::correctFaceOf(position, tone);
}

// ---- GestorMaterialesV2 ----

GestorMaterialesV2* GestorMaterialesV2::instance() { return engine().state<ManagerState>().wardrobe.get(); }

// Registers here rather than in start, so instance() can already find the wardrobe before its
// catalogue is loaded.
void GestorMaterialesV2::awake() { registerOrRemove(engine().state<ManagerState>().wardrobe, this); }

// The order matters: the catalogue supplies materials and colors, findParts supplies the renderers
// and accessories, and only then can the saved values be applied. A missing key counts as 0, the
// first entry.
void GestorMaterialesV2::start() {
    loadCatalogue();
    const int n = prefs().getInt(keys::kNumCharacters, 1);
    const std::vector<int> group = appearance::positionsOfGroup(n);
    for (int p : group)
        for (bool boy : {true, false}) findParts(p, boy);
    for (int p : group)
        for (bool boy : {true, false}) showAccessory(p, boy, readKey(p, keys::kComp, 0));
    for (int p : group)
        for (bool boy : {true, false}) dressBody(p, boy, readKey(p, keys::kMat, 0), 4);
    // A group of three keeps the tones already on the shared materials.
    if (n == 1 || n == 2)
        for (int p : group) tintSkin(p, readKey(p, keys::kPiel, 0));
}

// Call this before the setters. It also remembers the stored accessory and costume for BackButton,
// so calling it again after a change makes the changed values the ones to go back to. A number
// outside 1 to 6 leaves the remembered values alone, and the setters then change no body.
void GestorMaterialesV2::SetPlayerChanging(int i) {
    playerChanging = i;
    if (i < 1 || i > appearance::kPositions) return;
    // Default 0, as every other reader of these keys: a missing key means costume 1 and
    // accessory 0 on screen, so cancelling must put those back.
    defaultComplemento = readKey(i, keys::kComp, 0);
    defaultRopa = readKey(i, keys::kMat, 0);
}

// Shows the costume at once and stores it, so it is already saved before the wardrobe is closed.
void GestorMaterialesV2::SetMaterial(int m) {
    const int p = playerChanging;
    if (p >= 1 && p <= appearance::kPositions) {
        if (m < 0 || m >= appearance::kCostumes) {
            log::error("GestorMaterialesV2: costume ", m, " out of range");
            return;
        }
        for (bool boy : {true, false}) dressBody(p, boy, m, 1);
        writeKey(p, keys::kMat, m);
    }
    prefs().save();
}

// Only negative numbers are refused. A number past the end of a body's list hides all its
// accessories and is stored, so the next start shows none as well.
void GestorMaterialesV2::SetComplemento(int c) {
    const int p = playerChanging;
    if (p >= 1 && p <= appearance::kPositions) {
        if (c < 0) {
            log::error("GestorMaterialesV2: accessory ", c, " out of range");
            return;
        }
        for (bool boy : {true, false}) showAccessory(p, boy, c);
        writeKey(p, keys::kComp, c);
    }
    prefs().save();
}

// The choice is marked as the user's only after applyTone accepts it; a refused tone leaves no
// mark. applyTone has saved by then, so this path returns without saving again.
void GestorMaterialesV2::SetPiel(int t) {
    const int p = playerChanging;
    if (p >= 1 && p <= appearance::kPositions) {
        if (!applyTone(p, t)) return;
        appearance::markChosenByUser(p);
        return;
    }
    prefs().save();
}

// Shared by SetPiel and appearance::setTone. It checks the tone before tinting, so a refused tone
// changes neither the materials nor the stored key.
bool GestorMaterialesV2::applyTone(int p, int t) {
    if (p < 1 || p > appearance::kPositions) return false;
    if (t < 0 || t >= static_cast<int>(colors.size())) {
        log::error("GestorMaterialesV2: skin tone ", t, " out of range");
        return false;
    }
    tintSkin(p, t);
    writeKey(p, keys::kPiel, t);
    prefs().save();
    return true;
}

// Changes only what is shown; the stored accessory stays and returns at the next start.
void GestorMaterialesV2::ResetComplementos(int p) {
    if (p < 1 || p > appearance::kPositions) return;
    for (bool boy : {true, false}) hideAccessories(p, boy);
}

void GestorMaterialesV2::closeWardrobe() {
    setShown(toClose, false);
    setShown(toOpen, true);
    if (ResetPlayers* r = resetPlayers.get()) r->ResetTransfrom();
    for (const Ref<ToogleVisibillity>& t : toogles)
        if (ToogleVisibillity* v = t.get()) v->Inactive();
}

// The setters have stored each choice as it was made, so what remains is to refresh the labels
// throughout the active scene and close.
void GestorMaterialesV2::CheckAndSave() {
    if (Scene* s = engine().scenes().activeScene())
        for (auto& root : s->roots())
            for (SkinToText* label : root->getComponentsInChildren<SkinToText>(true)) label->RefreshText();
    closeWardrobe();
}

// Undoes through the normal setters, so the bodies and the stored keys go back together. They act
// on playerChanging, which must still be the position the remembered values were read from. A tone
// is not among those values and stays.
void GestorMaterialesV2::BackButton() {
    SetComplemento(defaultComplemento);
    SetMaterial(defaultRopa);
    closeWardrobe();
}

// Everything is hidden first, so one category shows at a time. The two lists are checked
// separately because they may differ in length, and an index outside both leaves all hidden.
void GestorMaterialesV2::ShowScroll(int i) {
    HideScroll();
    if (i >= 0 && i < static_cast<int>(scrolls.size())) setShown(scrolls[static_cast<std::size_t>(i)], true);
    if (i >= 0 && i < static_cast<int>(scrollsPages.size()))
        setShown(scrollsPages[static_cast<std::size_t>(i)], true);
}

void GestorMaterialesV2::HideScroll() {
    for (auto& s : scrolls) setShown(s, false);
    for (auto& s : scrollsPages) setShown(s, false);
}

// ---- GestorMateriales ----

GestorMateriales* GestorMateriales::instance() { return engine().state<ManagerState>().applier.get(); }

void GestorMateriales::awake() { registerOrRemove(engine().state<ManagerState>().applier, this); }

// Prepares just the body each slot uses, unlike the wardrobe, which prepares both. That body is
// read once here, so a later change of the slot's body is not followed until the next start.
void GestorMateriales::start() {
    loadCatalogue();
    for (int p : appearance::positionsOfGroup(prefs().getInt(keys::kNumCharacters, 1))) {
        const bool boy = appearance::slotIsBoy(appearance::slotOf(p));
        findParts(p, boy);
        showAccessory(p, boy, readKey(p, keys::kComp, 0));
        dressBody(p, boy, readKey(p, keys::kMat, 0), 4);
        if (p > 3) continue; // the scene gives positions 4 to 6 their shared skin materials
        SkinnedMeshRenderer* r = appearance::skinRendererOf(body(p, boy)->get());
        if (!r) continue;
        // The renderer is given the shared material itself, so a tone set on that material shows
        // on this body without a further step.
        if (const auto& mat = *skin(p, boy))
            r->materials.assign(1, mat);
        else
            log::error("GestorMateriales: no skin material for position ", p, "; the body keeps its own");
    }
}

// Nothing is remembered here for undoing, as this class has no cancel step.
void GestorMateriales::SetPlayerChanging(int i) { playerChanging = i; }

// Looks up the slot's body at each call and uses the parts start found, so a body that start did
// not prepare has no renderer to dress unless the scene supplied one.
void GestorMateriales::setMaterial(int m) {
    const int p = playerChanging;
    if (p >= 1 && p <= appearance::kPositions) {
        if (m < 0 || m >= appearance::kCostumes) {
            log::error("GestorMateriales: costume ", m, " out of range");
            return;
        }
        dressBody(p, appearance::slotIsBoy(appearance::slotOf(p)), m, 4);
        writeKey(p, keys::kMat, m);
    }
    prefs().save();
}

void GestorMateriales::setComplemento(int c) {
    const int p = playerChanging;
    if (p >= 1 && p <= appearance::kPositions) {
        if (c < 0) {
            log::error("GestorMateriales: accessory ", c, " out of range");
            return;
        }
        showAccessory(p, appearance::slotIsBoy(appearance::slotOf(p)), c);
        writeKey(p, keys::kComp, c);
    }
    prefs().save();
}

void GestorMateriales::resetComplementos(int p) {
    if (p < 1 || p > appearance::kPositions) return;
    hideAccessories(p, appearance::slotIsBoy(appearance::slotOf(p)));
}

// The names are plain strings, so renaming a method does not rename its binding. Case differs
// between the classes: "SetMaterial" for the wardrobe, "setMaterial" for GestorMateriales.
void registerAppearanceBindings() {
    Bindings& b = bindings();
    b.add<GestorMaterialesV2>("SetPlayerChanging", &GestorMaterialesV2::SetPlayerChanging);
    b.add<GestorMaterialesV2>("SetMaterial", &GestorMaterialesV2::SetMaterial);
    b.add<GestorMaterialesV2>("SetComplemento", &GestorMaterialesV2::SetComplemento);
    b.add<GestorMaterialesV2>("SetPiel", &GestorMaterialesV2::SetPiel);
    b.add<GestorMaterialesV2>("ResetComplementos", &GestorMaterialesV2::ResetComplementos);
    b.add<GestorMaterialesV2>("CheckAndSave", &GestorMaterialesV2::CheckAndSave);
    b.add<GestorMaterialesV2>("BackButton", &GestorMaterialesV2::BackButton);
    b.add<GestorMaterialesV2>("ShowScroll", &GestorMaterialesV2::ShowScroll);
    b.add<GestorMaterialesV2>("HideScroll", &GestorMaterialesV2::HideScroll);
    b.add<GestorMateriales>("SetPlayerChanging", &GestorMateriales::SetPlayerChanging);
    b.add<GestorMateriales>("setMaterial", &GestorMateriales::setMaterial);
    b.add<GestorMateriales>("setComplemento", &GestorMateriales::setComplemento);
    b.add<GestorMateriales>("resetComplementos", &GestorMateriales::resetComplementos);
}

} // namespace bailo
