// The controls around the wardrobe of the character scene: moving the dancer being dressed
// to the centre and back (ResetPlayers), the selection markers, the labels naming the chosen
// costume and accessory, the skin-tone swatch, the list tabs, the boy/girl icons, a row of
// language-dependent toggle pictures and the tint picker. The choices themselves are applied
// and stored by GestorMaterialesV2 (appearance.h).
//
// A wardrobe visit: opening position p calls GestorMaterialesV2.SetPlayerChanging(p) and
// ResetPlayers.CenterTransform(p) and shows the wardrobe panel; each list entry calls
// SetMaterial / SetComplemento / SetPiel with the matching marker or swatch; accepting calls
// GestorMaterialesV2.CheckAndSave(), cancelling GestorMaterialesV2.BackButton(), both of
// which send the dancer back with ResetPlayers.ResetTransfrom().
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/anim/sequence_player.h"
#include "platform/ui/widgets.h"

namespace bailo {

// ---- the dancers' places ----

class ResetPlayers : public Component {
    BAILO_COMPONENT(ResetPlayers)
public:
    // Entry p − 1 is position p. Places are scene objects: their world position and rotation.
    std::vector<Ref<GameObject>> playersChico, playersChica;
    Ref<SequencePlayer> director; // its animation tracks, bound to the bodies' animators, place them
    std::vector<Ref<GameObject>> rectPlayersChico, rectPlayersChica;
    Ref<GameObject> rectPlayerCentral;
    int lastChar = 0;

    void CenterTransform(int p);
    void ResetTransfrom();
    void ResetAll();

    void onEnable() override;
    void onDisable() override;

    // Puts a body at a place through the tracks bound to its animator, restarting the
    // director. False (player left stopped) when the director has no sequence.
    bool place(GameObject* body, GameObject* where);

private:
    [[nodiscard]] GameObject* bodyOf(const std::vector<Ref<GameObject>>& list, int position) const;
    [[nodiscard]] GameObject* placeOf(const std::vector<Ref<GameObject>>& list, int position) const;
};

// ---- selection markers ----

class SelectionMarkers : public Component {
public:
    std::vector<Ref<GameObject>> images; // every descendant named "Select", found when created
    int lastSelected = -1;

    void awake() override;
    void onEnable() override;
    void SetSelected(int i);

protected:
    [[nodiscard]] virtual const char* suffix() const noexcept = 0;
};

class SkinSelectController : public SelectionMarkers {
    BAILO_COMPONENT(SkinSelectController)
public:
    void SetSelected(int i) { SelectionMarkers::SetSelected(i); }

protected:
    const char* suffix() const noexcept override;
};

class CompSelectController : public SelectionMarkers {
    BAILO_COMPONENT(CompSelectController)
public:
    void SetSelected(int i) { SelectionMarkers::SetSelected(i); }

protected:
    const char* suffix() const noexcept override;
};

// ---- labels ----

class SkinToText : public Component {
    BAILO_COMPONENT(SkinToText)
public:
    int id = 1;       // position 1 to 6
    bool skin = true; // true: costume label; false: accessory label
    std::array<std::string, 16> skinNamesES = names(true);
    std::array<std::string, 16> skinNamesEN = names(false);

    void start() override;
    void RefreshText();

private:
    static std::array<std::string, 16> names(bool spanish);
};

// Whenever its object is shown, every SkinToText of the scene rewrites its label.
class OnEnableScript : public Component {
    BAILO_COMPONENT(OnEnableScript)
public:
    void onEnable() override;
};

// ---- skin-tone swatch, list tabs, boy/girl icons ----

class SetPielSeleccionada : public Component {
    BAILO_COMPONENT(SetPielSeleccionada)
public:
    int id = 1;                                   // position 1, 2 or 3
    std::vector<std::shared_ptr<Sprite>> sprites; // one per skin tone

    void start() override;
    void SetPielRect(int i);
    // Shows the tone stored for `id` again, on every swatch of the active scene (a confirmed
    // face may have chosen a tone while the swatch was shown).
    static void refreshAll();
};

class GestorScrollsVestuarios : public Component {
    BAILO_COMPONENT(GestorScrollsVestuarios)
public:
    Ref<GameObject> ropaScroll, ropaPaginacion, compScroll, compPaginacion, pielScroll, pielPaginacion;

    void start() override;
    // 1: accessories; 2: skin tones; any other value: costumes.
    void showScroll(int i);
};

class ToogleVesturario : public Component {
    BAILO_COMPONENT(ToogleVesturario)
public:
    std::shared_ptr<Sprite> imageBoy, imageGirl;
    int id = 1; // slot

    void start() override;
    void refresh();
};

class ToogleCeldasVesturario : public Component {
    BAILO_COMPONENT(ToogleCeldasVesturario)
public:
    std::shared_ptr<Sprite> imageBoy, imageGirl;
    void onEnable() override;
};

// ---- language-dependent toggle row ----

class LocalizedMultiToggle : public Component {
    BAILO_COMPONENT(LocalizedMultiToggle)
public:
    std::vector<Ref<UiImage>> images;
    // One picture per image, by language and state.
    std::vector<std::shared_ptr<Sprite>> imIngOn, imEspOn, imIngOff, imEspOff;

    void start() override;
    void SetImageOn(int i);
};

// ---- tint picker ----

class TintPicker : public Component {
public:
    std::vector<std::string> colors; // "RRGGBB"
    std::vector<Ref<Graphic>> toChange;

    // Red, green and blue of "RRGGBB" as hexadecimal bytes over 255, alpha 1.
    [[nodiscard]] static std::optional<Color> parseHex6(const std::string& text);

protected:
    void store(int i);
    // False (and logged) when colour i does not exist or does not parse.
    bool apply(int i);
};

class ColorController : public TintPicker {
    BAILO_COMPONENT(ColorController)
public:
    std::vector<Ref<GameObject>> flechas; // one marker per colour

    void start() override;
    void SetColor(int i);

private:
    void applyWithMarkers(int i);
};

class ColorSetter : public TintPicker {
    BAILO_COMPONENT(ColorSetter)
public:
    void onEnable() override;
    void SetColor(int i);
};

void registerWardrobeBindings();

} // namespace bailo
