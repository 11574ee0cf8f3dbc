// The adapter of the first ad network (key "Admob"): banners, interstitials, rewarded
// interstitials and the app-open ad through the first network's SDK, after the consent
// SDK's information update and form. Banner and app-open requests carry "npa" = "1"
// (non-personalised ads) while the app's consent answer "GDPR_Aceptado" is not 1.
// Main thread only; the SDKs call back on the main loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/in_controlador_red.h"
#include "platform/core/routine.h"
#include "platform/sdk/ad_network_one.h"

namespace bailo {

class InAdmobController : public InControladorRedParent {
    BAILO_COMPONENT(InAdmobController)
public:
    // ---- settings ----
    bool ModoTest = false;
    std::string AdmobBannerAndroid = "admob-test/banner";
    std::string AdmobInterAndroid = "admob-test/interstitial";
    std::string AdmobIncentivadoAndroid = "admob-test/rewarded-interstitial";
    std::string AdmobCargaAppAndroid = "admob-test/app-open";
    bool ActivarAnunciosCargaApp = true;
    std::string paginaConsentimiento; // linkPoliticas, set at wake-up when not empty

    // ---- state ----
    std::shared_ptr<sdk::one::BannerView> bannerView;
    std::shared_ptr<sdk::one::RewardedInterstitialAd> rewardedAd;
    bool incentivadoListo = false;
    int errorCont = 0;
    std::shared_ptr<sdk::one::AppOpenAd> cargaAppAd;
    bool cargaAppAdMostrada = false;
    std::optional<double> loadTime; // UTC seconds of the last app-open load or failure
    std::vector<std::string> deviceIds;

    // Shared by every instance (per process).
    [[nodiscard]] static std::shared_ptr<sdk::one::InterstitialAd>& interstitial();
    [[nodiscard]] static int& ultimoIndiceBanner();
    [[nodiscard]] static bool& inicializado();

    // This device's id for the first network: MD5 of "android_id", upper-case hexadecimal.
    [[nodiscard]] static std::string GetAndroidAdMobID();
    [[nodiscard]] static std::string Md5Sum(const std::string& text);

    // ---- the contract ----
    void inicializar(PubliController* c) override;
    [[nodiscard]] bool isIncentivadoListo(int i) override;
    void mostrarBanner(int i) override;
    void mostrarIncentivado(int i) override;
    void mostrarInterstitial(int i) override;
    void mostrarAppCargaAd(int i) override;
    void ocultarBanner() override;
    [[nodiscard]] bool IsCargaAppAdAvailable() override;
    void cargarIncentivado() override;
    void LlamarConsentimiento() override;

    void Inicializar();
    void RequestInterstitial();
    void CargarAdCargaApp();
    void obtenerRecompensa();

    void awake() override;
    void start() override;

private:
    [[nodiscard]] bool consentido() const;
    [[nodiscard]] sdk::one::AdRequest peticion(bool conNpa) const;
    void conConsentimiento(); // the form is done: same-app-key off, then the SDK
    Routine recargarTrasError(int segundos);
    Ref<PubliController> controller_;
    // Ads on screen outlive the next load: dropping one would take its card (and its
    // closed event) away from the person looking at it. Released when they close.
    std::shared_ptr<sdk::one::FullScreenAd> interEnPantalla_;
    std::shared_ptr<sdk::one::FullScreenAd> incentivadoEnPantalla_;
};

} // namespace bailo
