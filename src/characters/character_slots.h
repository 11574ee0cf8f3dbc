// Character slots and their face state: the components that put the slots' face materials
// on the tagged bodies of a scene ("Prota1", "Prota2"), that enable the character scene's
// "next" buttons once every dancer has a face, and the boy/girl body switches.
//
// A slot k has a face when "materialCaraInicializada" + k is not 0; its body is
// "personaje" + k (1 boy, 2 girl). The face materials live in the holders (material_master.h).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/widgets.h"

namespace bailo {

namespace slots {
// The flag of slot k is set (not 0).
[[nodiscard]] bool hasFace(int slot);
// The dancers of "numCharacters" (default 1) all have faces: 3 needs slots 1 to 3, 2 needs
// slots 1 and 2, any other value slot 1.
[[nodiscard]] bool dancersReady();
} // namespace slots

class CheckCaras : public Component {
    BAILO_COMPONENT(CheckCaras)
public:
    std::shared_ptr<Sprite> spriteOn, spriteOff;
    Ref<UiImage> image;     // the picture of the "next" button
    Ref<Selectable> target; // the "next" button

    void start() override;
    void CheckCarasSprite();
    // Says which dancers still need a face (a tap on the locked "next" button).
    void ExplainMissing();
    // The words of that notice in the device language; empty when every dancer has a face.
    [[nodiscard]] static std::string missingFacesText();
    // 1 or 2: that slot's face on its tagged bodies (when it has one); 3: nothing; any other value: both.
    void ReFace(int prota);
};

class ResetImages : public Component {
    BAILO_COMPONENT(ResetImages)
public:
    void ResetImagesParam();
};

class PonerCara : public Component {
    BAILO_COMPONENT(PonerCara)
public:
    void start() override;
};

class MaterialFace : public Component {
    BAILO_COMPONENT(MaterialFace)
public:
    Ref<UiImage> imagenCaraCargada_1, imagenCaraCargada_2, imagenCaraCargada_3;
    Ref<GameObject> material1, material2, material3; // their renderers preview each slot's face

    void start() override;
};

class PonerMarco : public Component {
    BAILO_COMPONENT(PonerMarco)
public:
    std::shared_ptr<Sprite> marcoChico, marcoChica;
    void update() override;
};

class ActivarSiguiente : public Component {
    BAILO_COMPONENT(ActivarSiguiente)
public:
    Ref<GameObject> boton;
    void fixedUpdate() override;
};

class ActivarSiguiente1Pj : public Component {
    BAILO_COMPONENT(ActivarSiguiente1Pj)
public:
    Ref<GameObject> boton;
    void fixedUpdate() override;
};

class ToogleBoyGirl : public Component {
    BAILO_COMPONENT(ToogleBoyGirl)
public:
    Ref<UiImage> imageBoy, imageGirl;
    int id = 1;
    Ref<GameObject> boy, girl;

    void start() override;
    void CambiarGenero();
    void CambiarChico();
    void CambiarChica();
    // Shows the stored body again (after another control changed the key).
    void ShowStored();

private:
    void show(bool isBoy);
};

class TriToggle : public Component {
    BAILO_COMPONENT(TriToggle)
public:
    Ref<UiImage> imageBoyGirl, imageBoyBoy, imageGirlGirl;
    Ref<GameObject> boy_1, boy_2, girl_1, girl_2;

    enum class State { TwoBoys, BoyGirl, TwoGirls };
    // The state a pair of stored bodies shows at start: (1, 1) two boys, (1, 2) a boy and a
    // girl, any other pair two girls.
    [[nodiscard]] static State stateOf(int body1, int body2) noexcept;

    void start() override;
    // 3: two girls; 2: a boy and a girl; any other value: two boys.
    void CambiarGenero(int value);
    // Shows the stored pair again (after another control changed a key).
    void ShowStored();

private:
    void show(State s);
};

void registerCharacterSlotBindings();

} // namespace bailo
