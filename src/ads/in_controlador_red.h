// The network adapter contract: one adapter per ad network, each on its own object, found
// by the mediation controller. An adapter that cannot serve a request hands it back with
// the controller's next cascade step for the same placement.
#pragma once

#include <string>

#include "platform/core/game_object.h"

namespace bailo {

class PubliController;

class InControladorRed {
public:
    virtual ~InControladorRed() = default;
    virtual void inicializar(PubliController* controller) = 0;
    virtual void mostrarBanner(int i) = 0;
    virtual void ocultarBanner() = 0;
    virtual void mostrarInterstitial(int i) = 0;
    virtual void cargarIncentivado() = 0;
    virtual void mostrarIncentivado(int i) = 0;
    [[nodiscard]] virtual bool IsCargaAppAdAvailable() { return false; }
    virtual void mostrarAppCargaAd(int /*i*/) {}
    virtual void mostrarOpcionesPrivacidad() {}
};

// The base component of every adapter; `red` is the network key ("Admob", "Unity", "Zevezoz").
class InControladorRedParent : public Component, public InControladorRed {
public:
    std::string red;
    [[nodiscard]] const std::string& getRed() const noexcept { return red; }
};

} // namespace bailo
