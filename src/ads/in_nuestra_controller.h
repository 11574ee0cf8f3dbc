// The house network's adapter (key "Zevezoz", public name "Halvane"): fetches the current
// campaigns from the ad server and shows banners, interstitials and rewarded ads as web
// pages in web views, with the app's close buttons over them; a default page stands in
// when no campaign offers one, so it never passes a request on. It also opens any page
// full-screen (mostrarURL: the privacy and consent pages).
//
// Its object's children: the interstitial layer (child 0; its child 1 is the close
// button), the banner layer (child 1) and the rewarded layer (child 2; its child 1 is the
// close button, whose child 1 is the countdown object). Each layer's child 0 holds the
// page's object. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ads/in_campanya.h"
#include "ads/in_controlador_red.h"
#include "platform/web/web_view.h"

namespace bailo {

class Label;

class InNuestraController : public InControladorRedParent {
    BAILO_COMPONENT(InNuestraController)
public:
    std::string paginaConsentimiento; // linkPoliticas, set at wake-up when not empty

    Ref<web::WebViewObject> webViewBanner, webViewInter, webViewIncentivado;
    Ref<GameObject> botonCerrarInterstitial, botonCerrarIncentivado;
    Ref<GameObject> contador;
    Ref<Label> contadorIncentivadoTexto;
    std::optional<std::vector<InCampanya>> campanyas;
    int indiceCampanya = 0;
    std::int64_t incentivadoBloqueadoHasta = 0; // UTC seconds; 0: no countdown

    [[nodiscard]] static InNuestraController* esta();
    [[nodiscard]] static bool& inicializado();

    // ---- the contract ----
    void inicializar(PubliController* c) override;
    [[nodiscard]] bool isIncentivadoListo(int) override { return true; }
    void mostrarBanner(int i) override;
    void mostrarIncentivado(int i) override;
    void mostrarInterstitial(int i) override;
    void mostrarAppCargaAd(int) override {}
    void ocultarBanner() override;
    [[nodiscard]] bool IsCargaAppAdAvailable() override { return false; }
    void cargarIncentivado() override;
    void LlamarConsentimiento() override {}

    void mostrarURL(const std::string& address);
    void linkDirectoAURL(const std::string& address);
    static void linkDIrectoAURLEstatico(const std::string& address);
    [[nodiscard]] bool isIncentivadoOpen() const { return static_cast<bool>(webViewIncentivado); }
    void clickCerrarInter();
    void clickCerrarIncentivado();
    void ajustarBotonCerrar();

    // ---- campaigns and addresses ----
    void leerCampanyasDe(const std::string& body);
    [[nodiscard]] std::string campaignRequestUrl() const;
    // Tracking parameters of a page shown for placement `ubicacionId`; empty when they cannot be built.
    [[nodiscard]] std::string params(int appDestino, const std::string& ubicacionId,
                                     const std::string& recursoId, const std::string& campanyaId) const;
    [[nodiscard]] static std::string direccionConEventos(const std::string& url, const std::string& params);
    [[nodiscard]] std::string direccionBannerPorDefecto(int i) const;
    [[nodiscard]] std::string direccionInterPorDefecto(int i) const;
    [[nodiscard]] std::string direccionIncentivadoPorDefecto(int i) const;
    // The page address for a format by rotation ("banner", "interstitial", "incentivado"), or
    // empty when no campaign offers one.
    [[nodiscard]] std::string direccionPorRotacion(const std::string& kind, int i);
    // Whether a packaged page name stays inside the app's folders.
    [[nodiscard]] static bool nombreEmpaquetadoSeguro(const std::string& name);

    void awake() override;
    void start() override;
    void update() override;
    void onDestroy() override;

private:
    enum class Formato { Banner, Inter, Incentivado };
    web::WebViewObject* crearWebView(Formato f, GameObject* layer);
    void cargarPagina(web::WebViewObject* wv, const std::string& address, Formato f);
    void abrirPagina(Ref<web::WebViewObject>& slot, Formato f, int capaIndex, const std::string& address);
    Routine copiarYCargar(Ref<web::WebViewObject> wv, std::string name, std::string query, Formato f);
    void falloPagina(Formato f);
    [[nodiscard]] GameObject* capa(int index) const { return gameObject().child(index); }
    [[nodiscard]] std::int64_t ahora();
    [[nodiscard]] std::string pais() const;
    [[nodiscard]] std::string idioma() const;
    [[nodiscard]] std::string idTelefono() const;
    [[nodiscard]] int idApp() const;
    [[nodiscard]] std::string version() const;
    [[nodiscard]] std::string ubicacionId(const std::string& kind, int i) const;
    Ref<PubliController> controller_;
};

} // namespace bailo
