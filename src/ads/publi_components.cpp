/*
 * Turns the mediation controller's events into counters, label text and button states, and holds
 * the gate between the opening ad and the next scene. The two rewarded-ad components subscribe in
 * start, keep the listener ids with a Ref to the controller, and unsubscribe in onDestroy. What
 * must be reachable without an instance, the current rewarded counter and the more-apps list, sits
 * in one engine-held struct. The gate works through a saved preference: a value of 1 lets
 * lateUpdate load the next scene, and it is cleared before the load.
 */
#include "ads/publi_components.h"

#include "ads/publi_controller.h"
#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/widgets.h"

namespace bailo {

namespace {
struct ComponentsState {
    Ref<ControladorIncentivado> incentivado;
    std::vector<Ref<GameObject>> moreApps;
};
ComponentsState& st() { return engine().state<ComponentsState>(); }

Label* labelOf(GameObject* g) { return g ? g->getComponentInChildren<Label>(true) : nullptr; }
} // namespace

// ---- ControladorIncentivado ----

ControladorIncentivado* ControladorIncentivado::_Instance() { return st().incentivado.get(); }

// The count returns to 0 before the networks are asked, so a load reported during the request
// itself still counts.
void ControladorIncentivado::recargarIncentivados() {
    if (ControladorIncentivado* c = _Instance()) c->incentivados_cargados = 0;
    if (PubliController* p = PubliController::publiController()) p->cargarIncentivado();
    log::info("aaab: Recargando Incentivados");
}

void ControladorIncentivado::start() {
    // Set before the controller check, so _Instance works even when there is no controller; a
    // component that starts later takes the place of the earlier one.
    st().incentivado = this;
    keepAlive(&gameObject());
    log::info("aaab: Coinscontroller-16: Agregando callbacks a PubliController... ");
    PubliController* p = PubliController::publiController();
    if (!p) return;
    controller_ = p;
    Ref<ControladorIncentivado> self(this);
    // The listener holds a Ref and tests it on each call, where a bare this could dangle.
    listener_ = p->OnIncentivadoCargado.add([self](PubliController*, const IncentivadoEventArgs& e) {
        log::info("aaab: Incentivado Cargado: ", e.getRed());
        if (ControladorIncentivado* c = self.get()) ++c->incentivados_cargados;
    });
}

void ControladorIncentivado::onDestroy() {
    if (PubliController* p = controller_.get()) p->OnIncentivadoCargado.remove(listener_);
}

// ---- CoinsController ----

void CoinsController::mostrarMonedas() {
    if (Label* l = gameObject().getComponent<Label>()) l->text = "Coins: " + std::to_string(coins);
}

void CoinsController::sumarMoneda() {
    ++coins;
    prefs().setInt(keys::kCoins, coins);
    prefs().save();
    mostrarMonedas();
}

void CoinsController::mostrarIncentivado() {
    if (PubliController* p = PubliController::publiController()) p->mostrarIncentivado(0);
}

void CoinsController::start() {
    coins = prefs().getInt(keys::kCoins, 0);
    mostrarMonedas();
    log::info("aaa Coinscontroller-16: Agregando callbacks a PubliController... ");
    PubliController* p = PubliController::publiController();
    if (!p) return;
    controller_ = p;
    Ref<CoinsController> self(this);
    // Text is appended, so each load adds its network: after A and B load, the label ends with "A
    // Lista! B Lista! ". The reward listener below sets it back.
    cargado_ = p->OnIncentivadoCargado.add([self](PubliController*, const IncentivadoEventArgs& e) {
        log::info("aaa Coinscontroller-24: activarBotonRecompensa(): ", e.getRed());
        CoinsController* c = self.get();
        GameObject* b = c ? c->botonRecompensa.get() : nullptr;
        if (!b) return;
        b->setActive(true);
        if (Label* l = labelOf(b)) l->text += e.getRed() + " Lista! ";
    });
    recompensa_ = p->DarRecompensaIncentivado.add([self](PubliController*, const IncentivadoEventArgs& e) {
        log::info("aaa Coinscontroller-33: sumarMonedasPorRecompensa(): ", e.getRed());
        CoinsController* c = self.get();
        if (!c) return;
        if (GameObject* b = c->botonRecompensa.get()) {
            if (Label* l = labelOf(b)) l->text = "Mostrar Incentivado Admob (+1 Coin)";
            b->setActive(false);
        }
        // Outside the button check: the coin is added and saved even when no button is set.
        c->sumarMoneda();
    });
    abierto_ = p->OnInterstitialOpened.add([](PubliController*, const InterstitialEventArgs& e) {
        log::info("bbb: Inter abierto: ", e.getRed());
    });
    cerrado_ = p->OnInterstitialClosed.add([](PubliController*, const InterstitialEventArgs& e) {
        log::info("bbb: Inter cerrado: ", e.getRed());
    });
}

void CoinsController::onDestroy() {
    PubliController* p = controller_.get();
    // Null when start found no controller; nothing was subscribed then, so there is nothing to
    // remove.
    if (!p) return;
    p->OnIncentivadoCargado.remove(cargado_);
    p->DarRecompensaIncentivado.remove(recompensa_);
    p->OnInterstitialOpened.remove(abierto_);
    p->OnInterstitialClosed.remove(cerrado_);
}

// ---- InitPubli ----

void InitPubli::start() { startRoutine(llamar()); }

Routine InitPubli::llamar() {
    co_await WaitSeconds{1};
    if (PubliController* p = PubliController::publiController()) {
        p->LlamarAnuncioInicial();
    } else {
        // Nothing would ever set the flag: move on rather than wait for ever.
        log::warn("aaa InitPubli: no hay PubliController");
        prefs().setInt(keys::kCargaInicial, 1);
        prefs().save();
    }
}

void InitPubli::lateUpdate() {
    if (prefs().getInt(keys::kCargaInicial, 0) != 1) return;
    // Cleared and saved before the load, so neither the next frame nor the next run finds an old 1
    // and loads the scene again.
    prefs().setInt(keys::kCargaInicial, 0);
    prefs().save();
    engine().scenes().loadScene(siguienteEscena);
}

// ---- MoreAppsIOSController ----

std::vector<Ref<GameObject>>& MoreAppsIOSController::listaBotonesMoreapps() { return st().moreApps; }

void MoreAppsIOSController::activarBotones() {
    for (auto& b : listaBotonesMoreapps())
        if (GameObject* g = b.get()) g->setActive(true);
}

void MoreAppsIOSController::start() { listaBotonesMoreapps().emplace_back(&gameObject()); }

void MoreAppsIOSController::onDestroy() {
    auto& list = listaBotonesMoreapps();
    GameObject* me = &gameObject();
    // Also drops entries whose object is already gone, since the list outlives the buttons it
    // refers to.
    std::erase_if(list, [me](const Ref<GameObject>& r) { return !r || r.get() == me; });
}

} // namespace bailo
