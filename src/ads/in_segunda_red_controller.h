// The adapter of the second ad network (key "Unity"): banners, interstitials and rewarded
// videos by placement name through the second network's SDK. It has no app-open ad and no
// consent step of its own; a request it cannot serve goes on to the next network at once.
// Its object's three children are placeholder panels (banner, interstitial, rewarded).
// Main thread only; the SDK calls back on the main loop.
#pragma once

#include <string>

#include "ads/in_controlador_red.h"
#include "platform/sdk/ad_network_two.h"

namespace bailo {

class InSegundaRedController : public InControladorRedParent,
                               public sdk::two::InitializationListener,
                               public sdk::two::LoadListener,
                               public sdk::two::ShowListener {
    BAILO_COMPONENT(InSegundaRedController)
public:
    // ---- settings ----
    std::string appID_Android = "0000000";
    bool modoTest = false;
    std::string androidBannerName = "Banner_Android";
    std::string androidInterName = "Interstitial_Android";
    std::string androidRewardedName = "Rewarded_Android";
    std::string appID_iOS = "0000000";
    std::string iosBannerName = "Banner_iOS";
    std::string iosInterName = "Interstitial_iOS";
    std::string iosRewardedName = "Rewarded_iOS";
    std::string nombrePublicoRed = "Unity Ads";
    std::string paginaConsentimiento; // linkPoliticas, set at wake-up when not empty

    // ---- state ----
    bool bannerLoaded = false;
    bool isReadyInter = false;
    bool isReadyRewarded = false;
    bool isReadyBanner = false;
    bool inicializado = false;
    [[nodiscard]] static int& ultimoIndiceBanner();

    // ---- the contract ----
    void inicializar(PubliController* c) override;
    [[nodiscard]] bool isIncentivadoListo(int) override { return isReadyRewarded; }
    void mostrarBanner(int i) override;
    void mostrarIncentivado(int i) override;
    void mostrarInterstitial(int i) override;
    void mostrarAppCargaAd(int) override {}
    void ocultarBanner() override;
    [[nodiscard]] bool IsCargaAppAdAvailable() override { return false; }
    void cargarIncentivado() override;
    void LlamarConsentimiento() override {}

    void CargarBanner();
    void CargarInter();
    void bannerCargado();
    void bannerError(const std::string& message);
    void obtenerRecompensa();

    // ---- the SDK's listeners ----
    void OnInitializationComplete() override;
    void OnInitializationFailed(sdk::two::InitializationError error, const std::string& message) override;
    void OnUnityAdsAdLoaded(const std::string& placementId) override;
    void OnUnityAdsFailedToLoad(const std::string& placementId, sdk::two::LoadError error,
                                const std::string& message) override;
    void OnUnityAdsShowFailure(const std::string& placementId, sdk::two::ShowError error,
                               const std::string& message) override;
    void OnUnityAdsShowStart(const std::string& placementId) override;
    void OnUnityAdsShowClick(const std::string& placementId) override;
    void OnUnityAdsShowComplete(const std::string& placementId, sdk::two::ShowCompletionState state) override;

    void awake() override;
    void start() override;

private:
    Ref<PubliController> controller_;
};

} // namespace bailo
