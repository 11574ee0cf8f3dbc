// Small components around the mediation controller: the rewarded-ad counter with the one
// call that reloads rewarded ads everywhere, a reward counter that shows the reward events
// at work, the ad layer's own start-up gate, and the list of more-apps buttons.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/game_object.h"

namespace bailo {

class PubliController;

class ControladorIncentivado : public Component {
    BAILO_COMPONENT(ControladorIncentivado)
public:
    int incentivados_cargados = 0;

    // NOLINTNEXTLINE(bugprone-reserved-identifier): the name the app's design gives it
    [[nodiscard]] static ControladorIncentivado* _Instance();
    // Every network loads a rewarded ad; the count starts again from 0.
    static void recargarIncentivados();
    [[nodiscard]] int getIncentivadosCargados() const noexcept { return incentivados_cargados; }
    void recargar() { recargarIncentivados(); } // for bindings

    void start() override;
    void onDestroy() override;

private:
    Ref<PubliController> controller_;
    ListenerId listener_ = 0;
};

class CoinsController : public Component {
    BAILO_COMPONENT(CoinsController)
public:
    int coins = 0;
    Ref<GameObject> botonRecompensa; // the button that offers a rewarded ad

    void sumarMoneda();
    void mostrarIncentivado(); // what the reward button calls
    void start() override;
    void onDestroy() override;

private:
    void mostrarMonedas();
    Ref<PubliController> controller_;
    ListenerId cargado_ = 0, recompensa_ = 0, abierto_ = 0, cerrado_ = 0;
};

// Waits for the app-open ad sequence, then opens "0_PubliBasico".
class InitPubli : public Component {
    BAILO_COMPONENT(InitPubli)
public:
    std::string siguienteEscena = "0_PubliBasico";
    void start() override;
    void lateUpdate() override;

private:
    Routine llamar();
};

class MoreAppsIOSController : public Component {
    BAILO_COMPONENT(MoreAppsIOSController)
public:
    [[nodiscard]] static std::vector<Ref<GameObject>>& listaBotonesMoreapps();
    static void activarBotones();
    void start() override;
    void onDestroy() override;
};

} // namespace bailo
