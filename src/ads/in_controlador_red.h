// The network adapter contract: one adapter per ad network, each on its own object, found
// by the mediation controller. An adapter that cannot serve a request hands it back with
// the controller's next cascade step for the same placement, so the next network is tried.
#pragma once

#include <string>

#include "platform/core/game_object.h"

namespace bailo {

class PubliController;

class InControladorRed {
public:
    virtual ~InControladorRed() = default;
    virtual void inicializar(PubliController* c) = 0;
    virtual void mostrarBanner(int i) = 0;
    virtual void ocultarBanner() = 0;
    virtual void mostrarInterstitial(int i) = 0;
    virtual void cargarIncentivado() = 0;
    [[nodiscard]] virtual bool isIncentivadoListo(int i) = 0;
    virtual void mostrarIncentivado(int i) = 0;
};

// The base component of every adapter. The controller matches `red` case-insensitively.
class InControladorRedParent : public Component, public InControladorRed {
public:
    std::string red = "unknown";
    std::string nombrePublico = "unknown";
    std::string linkPoliticas = "unknown"; // the page on the network's use of personal data

    // Called once by the controller after the configuration arrived: set up the SDK, start loading.
    void inicializar(PubliController* c) override = 0;
    [[nodiscard]] bool isIncentivadoListo(int i) override = 0;
    void mostrarBanner(int i) override = 0;
    void mostrarIncentivado(int i) override = 0;
    void mostrarInterstitial(int i) override = 0;
    virtual void mostrarAppCargaAd(int i) = 0;
    void ocultarBanner() override = 0;
    [[nodiscard]] virtual bool IsCargaAppAdAvailable() = 0;
    void cargarIncentivado() override = 0;
    virtual void LlamarConsentimiento() = 0;

    [[nodiscard]] const std::string& getRed() const noexcept { return red; }
};

} // namespace bailo
