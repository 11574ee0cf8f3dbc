// The appearance catalogue (sixteen costumes per body, the accessories built into each body
// model, six skin tones), its key scheme per character position, and the two managers that
// apply it: GestorMaterialesV2, the wardrobe of the character scene, which dresses both
// bodies of every position in use and changes the choice on request; GestorMateriales, the
// applier of the showing scenes, which dresses only the chosen body of each position.
//
// Sections: catalogue and keys; body parts; the shared manager state; the two managers.
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/scene_renderer.h"

namespace bailo {

class ResetPlayers;
class ToogleVisibillity;

// ---- catalogue and keys ----

namespace appearance {

inline constexpr int kCostumes = 16;
inline constexpr int kTones = 6;
inline constexpr int kPositions = 6;

inline constexpr const char* kBoyCostumes = "Materiales/00_Personajes/00_Chicos/";
inline constexpr const char* kGirlCostumes = "Materiales/00_Personajes/00_Chicas/";
inline constexpr const char* kSkins = "Materiales/00_Personajes/03_Pieles/";
// Index i names costume i and accessory i.
inline constexpr std::array<const char*, kCostumes> kThemeNamesES{
    "Dinosaurio", "Marinero", "Mago",     "Ninja",   "Espacial",  "Zombie",  "Marino",  "Superhéroe",
    "Mariachi",   "Hippie",   "Fantasía", "Rockero", "Fontanero", "Catrina", "Egipcio", "Pirata"};
inline constexpr std::array<const char*, kCostumes> kThemeNamesEN{
    "Dinosaur", "Sailor", "Wizard",  "Ninja",  "Space",   "Zombie",  "Marine",   "Super Hero",
    "Mariachi", "Hippie", "Fantasy", "Rocker", "Plumber", "Catrina", "Egyptian", "Pirate"};
inline constexpr std::array<const char*, kTones> kSkinTones{"#F4B797", "#F1C497", "#F5D3CE",
                                                            "#CFAFA2", "#AE8453", "#6C4F2C"};

// Costume i (1 to 16) of a body: the folder followed by i in two digits.
[[nodiscard]] std::string costumePath(bool boy, int i);
// Skin material of positions 1 to 3 ("Piel_Chico_Cent", "_Iz", "_Der"); empty for others.
[[nodiscard]] std::string skinPath(bool boy, int position);
// The shared skin materials that the scenes give positions 4 to 6 ("Piel_Chico_Pj1Gpr3", ...).
[[nodiscard]] std::string groupOfThreeSkinPath(bool boy, int position);

// "#RGB", "#RRGGBB", "#RRGGBBAA" or a basic colour name; nothing when it does not parse.
[[nodiscard]] std::optional<Color> parseHtmlColor(std::string_view text);
// The tone a string stands for: opaque when it parses, transparent black when it does not.
[[nodiscard]] Color toneColor(std::string_view text);

// Slot k and group size n of a position (0 when the position is not 1 to 6).
[[nodiscard]] int slotOf(int position) noexcept;
[[nodiscard]] int groupOf(int position) noexcept;
// "personaje_Pj" + k + "Gpr" + n + suffix; empty for a position outside 1 to 6.
[[nodiscard]] std::string key(int position, const char* suffix);
// The positions of a group size: 1 → {1}; 2 → {2, 3}; any other value → {4, 5, 6}.
[[nodiscard]] std::vector<int> positionsOfGroup(int n);
// The other positions of the group a position belongs to (empty for 1 and out of range).
[[nodiscard]] std::vector<int> partnersOf(int position);
// "personaje" + slot read with default 1 is 1.
[[nodiscard]] bool slotIsBoy(int slot);
// The position of slot k in a group of n (a group size other than 1 or 2 is three); 0 when
// the group has no such slot.
[[nodiscard]] int positionOfSlot(int slot, int n) noexcept;

// Skin tones chosen in this run. The user's choice (the wardrobe's SetPiel) is never
// overridden by the tone a confirmed face suggests.
[[nodiscard]] bool toneChosenByUser(int position);
// Sets position p's tone as SetPiel does (both bodies' skin materials, the "_Piel" key, the
// store saved, the slot's face corrected to it) without counting as the user's choice.
// Returns false, changing nothing, for a position or tone out of range.
bool setTone(int position, int tone);
// Brings the face of position p's slot to tone t (the face shader's correction).
void correctFaceOf(int position, int tone);

// ---- body parts ----

// The parts of a body model tagged "Complemento", depth first in child order, hidden ones
// included, the root excluded. Index j of the list is accessory j.
[[nodiscard]] std::vector<Ref<GameObject>> accessoriesOf(const GameObject* body);
// The first skinned renderer tagged "Body" (or "Piel") on the body or below, hidden parts included.
[[nodiscard]] SkinnedMeshRenderer* bodyRendererOf(const GameObject* body);
[[nodiscard]] SkinnedMeshRenderer* skinRendererOf(const GameObject* body);

} // namespace appearance

// ---- the state both managers share ----

class AppearanceManager : public Component {
public:
    Ref<GameObject> chicoPj1Gpr1, chicaPj1Gpr1, chicoPj1Gpr2, chicaPj1Gpr2, chicoPj2Gpr2, chicaPj2Gpr2,
        chicoPj1Gpr3, chicaPj1Gpr3, chicoPj2Gpr3, chicaPj2Gpr3, chicoPj3Gpr3, chicaPj3Gpr3;
    std::vector<Ref<GameObject>> complementosChicoPj1Gpr1, complementosChicaPj1Gpr1, complementosChicoPj1Gpr2,
        complementosChicaPj1Gpr2, complementosChicoPj2Gpr2, complementosChicaPj2Gpr2,
        complementosChicoPj1Gpr3, complementosChicaPj1Gpr3, complementosChicoPj2Gpr3,
        complementosChicaPj2Gpr3, complementosChicoPj3Gpr3, complementosChicaPj3Gpr3;
    Ref<SkinnedMeshRenderer> bodyChicoPj1Gpr1, bodyChicaPj1Gpr1, bodyChicoPj1Gpr2, bodyChicaPj1Gpr2,
        bodyChicoPj2Gpr2, bodyChicaPj2Gpr2, bodyChicoPj1Gpr3, bodyChicaPj1Gpr3, bodyChicoPj2Gpr3,
        bodyChicaPj2Gpr3, bodyChicoPj3Gpr3, bodyChicaPj3Gpr3;
    // Positions 1 to 3 are loaded at start; positions 4 to 6 are set by the scene.
    std::shared_ptr<Material> pielChicoPj1Gpr1, pielChicaPj1Gpr1, pielChicoPj1Gpr2, pielChicaPj1Gpr2,
        pielChicoPj2Gpr2, pielChicaPj2Gpr2, pielChicoPj1Gpr3, pielChicaPj1Gpr3, pielChicoPj2Gpr3,
        pielChicaPj2Gpr3, pielChicoPj3Gpr3, pielChicaPj3Gpr3;
    int playerChanging = 1;                                  // the position being dressed
    std::vector<std::shared_ptr<Material>> materialesHombre; // boy costumes 1 to 16 (index 0 to 15)
    std::vector<std::shared_ptr<Material>> materialesMujer;
    std::vector<std::string> coloresPiel;
    std::vector<Color> colors;

    // The fields of a position (1 to 6) and body; null for a position out of range.
    [[nodiscard]] Ref<GameObject>* body(int position, bool boy) noexcept;
    [[nodiscard]] std::vector<Ref<GameObject>>* accessories(int position, bool boy) noexcept;
    [[nodiscard]] Ref<SkinnedMeshRenderer>* bodyRenderer(int position, bool boy) noexcept;
    [[nodiscard]] std::shared_ptr<Material>* skin(int position, bool boy) noexcept;
    // The costume of index m (0 to 15) of a body, or null.
    [[nodiscard]] std::shared_ptr<Material> costume(int m, bool boy) const;

protected:
    // Catalogue loading, common to both managers.
    void loadCatalogue();
    // Finds the accessory list and body renderer of one body of a position.
    void findParts(int position, bool boy);
    void hideAccessories(int position, bool boy);
    // Shows accessory c of one body (after hiding the others); out of range shows none.
    void showAccessory(int position, bool boy, int c);
    // Every entry of the body's material list (`entries` of them) becomes costume m.
    void dressBody(int position, bool boy, int m, int entries);
    void tintSkin(int position, int tone);
};

// ---- the wardrobe manager of the character scene ----

class GestorMaterialesV2 : public AppearanceManager {
    BAILO_COMPONENT(GestorMaterialesV2)
public:
    [[nodiscard]] static GestorMaterialesV2* instance();

    Ref<GameObject> toClose; // the wardrobe panel
    Ref<GameObject> toOpen;  // the panel shown when the wardrobe closes
    Ref<ResetPlayers> resetPlayers;
    std::vector<Ref<ToogleVisibillity>> toogles; // groups restored to their default visibility on closing
    int defaultComplemento = 0;                  // accessory and costume of the position when it was opened
    int defaultRopa = 0;
    std::vector<Ref<GameObject>> scrolls, scrollsPages;

    void awake() override;
    void start() override;

    void SetPlayerChanging(int i);
    void SetMaterial(int m);
    void SetComplemento(int c);
    void SetPiel(int t);
    // SetPiel's work for position p without it counting as the user's choice.
    bool applyTone(int p, int t);
    void ResetComplementos(int p);
    void CheckAndSave();
    void BackButton();
    void ShowScroll(int i);
    void HideScroll();

private:
    void closeWardrobe();
};

// ---- the applier of the showing scenes ----

class GestorMateriales : public AppearanceManager {
    BAILO_COMPONENT(GestorMateriales)
public:
    [[nodiscard]] static GestorMateriales* instance();

    void awake() override;
    void start() override;

    void SetPlayerChanging(int i);
    void setMaterial(int m);
    void setComplemento(int c);
    void resetComplementos(int p);
};

void registerAppearanceBindings();

} // namespace bailo
