// A network adapter whose behaviour the test sets: it serves or hands the request back,
// may throw, and writes every call it gets into `calls`, in order.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ads/in_controlador_red.h"
#include "ads/publi_controller.h"

namespace bailo::testing_ads {

class FakeRed : public InControladorRedParent {
    BAILO_COMPONENT(FakeRed)
public:
    bool sirve = true; // false: every show goes to the next network
    bool appOpenDisponible = false;
    int lanzaEnCargaIncentivado = 0; // this many cargarIncentivado calls throw
    bool lanzaAlMostrar = false;     // every show throws, after it is counted
    std::vector<std::string> calls;
    Ref<PubliController> c;

    void start() override { keepAlive(&gameObject()); } // adapters live across scenes

    void inicializar(PubliController* pc) override {
        c = pc;
        calls.push_back("inicializar");
    }
    bool isIncentivadoListo(int) override { return sirve; }
    void mostrarBanner(int i) override {
        calls.push_back("banner " + std::to_string(i));
        if (lanzaAlMostrar) throw std::runtime_error("sdk exploded");
        if (!sirve && c) c->cargarSiguienteBanner(i);
    }
    void mostrarIncentivado(int i) override {
        calls.push_back("incentivado " + std::to_string(i));
        if (lanzaAlMostrar) throw std::runtime_error("sdk exploded");
        if (!sirve && c) c->cargarSiguienteIncentivado(i);
    }
    void mostrarInterstitial(int i) override {
        calls.push_back("inter " + std::to_string(i));
        if (lanzaAlMostrar) throw std::runtime_error("sdk exploded");
        if (!sirve && c) c->cargarSiguienteInter(i);
    }
    void mostrarAppCargaAd(int) override { calls.push_back("appopen"); }
    void ocultarBanner() override { calls.push_back("ocultar"); }
    bool IsCargaAppAdAvailable() override { return appOpenDisponible; }
    void cargarIncentivado() override {
        calls.push_back("cargarIncentivado");
        if (lanzaEnCargaIncentivado > 0) {
            --lanzaEnCargaIncentivado;
            throw std::runtime_error("sdk exploded");
        }
    }
    void LlamarConsentimiento() override { calls.push_back("consentimiento"); }
    [[nodiscard]] int count(const std::string& call) const {
        int n = 0;
        for (auto& s : calls) n += s == call;
        return n;
    }
};

} // namespace bailo::testing_ads
