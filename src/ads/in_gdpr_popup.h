// The app's own consent popup: a modal layer (child 0 of its object) that explains the use
// of personal data, links each ad network's explanation page, and stores the answer as
// "GDPR_Aceptado" (1 accepted, 2 refused; missing counts as 1), which the first network's
// adapter reads. GDPRButton marks the button that opens it.
// Main thread only.
#pragma once

#include <string>

#include "platform/core/game_object.h"

namespace bailo {

class InControladorRedParent;

class InGDPRPopup : public Component {
    BAILO_COMPONENT(InGDPRPopup)
public:
    static constexpr const char* paisesUE =
        "DE,AT,BE,BG,CY,HR,DK,SK,SI,ES,EE,FI,FR,EL,HU,IO,IT,LV,LT,LU,MT,NL,PL,PT,UK,CZ,RO,SE,";

    Ref<GameObject> contenedorLinks, texto_general, pregunta, aceptar, rechazar; // layout only
    // Shows the popup when it starts on a device in Europe that has never answered.
    bool mostrarSiFaltaRespuesta = false;
    // Keeps the popup across scene loads (when it is created with the long-lived objects).
    bool sobrevivirEscenas = false;

    [[nodiscard]] static InGDPRPopup* esta();
    void mostrarPopupGDPR();
    void clickAceptar();
    void clickRechazar();
    void clickPoliticas(InControladorRedParent* red);
    // Whether the device's country (the identity record's) is one of paisesUE.
    [[nodiscard]] static bool isEurope();
    [[nodiscard]] static bool isEurope(const std::string& country);
    void inicializarPopup() {}

    void start() override;
    void update() override;

private:
    void ocultar();
};

class GDPRButton : public Component {
    BAILO_COMPONENT(GDPRButton)
};

} // namespace bailo
