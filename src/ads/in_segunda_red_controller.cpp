/*
 * Serves banners, interstitials and rewarded videos from the second network's SDK, and hands a
 * request back to the controller's cascade when nothing is loaded for it. inicializar starts the
 * SDK, and its success callback asks for the first banner and interstitial, while a rewarded video
 * is loaded through cargarIncentivado. Load callbacks raise the ready flags, and the show methods
 * test them and lower them once an ad is used. The end of a show comes back through
 * OnUnityAdsShowComplete, which tells the controller that an interstitial closed or a reward was
 * earned.
 */
#include "ads/in_segunda_red_controller.h"

#include "ads/ad_settings.h"
#include "ads/publi_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

namespace two = sdk::two;

namespace {
struct SegundaShared {
    int ultimoIndiceBanner = 0;
};
// Names this network in the reports to the controller, and keeps it out of the list of networks
// whose banners mostrarBanner hides.
constexpr const char* kRed = "Unity";
} // namespace

int& InSegundaRedController::ultimoIndiceBanner() {
    return engine().state<SegundaShared>().ultimoIndiceBanner;
}

void InSegundaRedController::awake() {
    red = kRed;
    nombrePublico = nombrePublicoRed;
    linkPoliticas = paginaConsentimiento.empty()
                        ? adSettings().webPage(adSettings().paginaConsentimientoUnity)
                        : paginaConsentimiento;
    configureAdPlatform();
}

void InSegundaRedController::start() {
    // Guards only the keepAlive call; starting the SDK is the work of inicializar, which does not
    // look at this flag.
    if (inicializado) return;
    keepAlive(&gameObject());
    inicializado = true;
}

void InSegundaRedController::inicializar(PubliController* c) {
    controller_ = c;
    bannerLoaded = false;
    two::initialize(appID_Android, modoTest, two::listen<two::InitializationListener>(this));
}

void InSegundaRedController::OnInitializationComplete() {
    CargarBanner();
    CargarInter();
    log::info("Unity Ads initialization complete.");
}

void InSegundaRedController::OnInitializationFailed(two::InitializationError error,
                                                    const std::string& message) {
    log::info("Unity Ads Initialization Failed: ", two::toString(error), " - ", message);
}

void InSegundaRedController::CargarBanner() {
    two::banner::setPosition(two::banner::Position::BottomCenter);
    // The callbacks arrive later, when the component may already be gone, so they hold a Ref and
    // test it instead of using this.
    Ref<InSegundaRedController> self(this);
    two::banner::LoadOptions o;
    o.loadCallback = [self] {
        if (InSegundaRedController* me = self.get()) me->bannerCargado();
    };
    o.errorCallback = [self](const std::string& message) {
        if (InSegundaRedController* me = self.get()) me->bannerError(message);
    };
    two::banner::load(androidBannerName, std::move(o));
}

void InSegundaRedController::bannerCargado() {
    bannerLoaded = true;
    log::info("Banner loaded");
}

void InSegundaRedController::bannerError(const std::string& message) {
    bannerLoaded = false;
    log::info("Banner Error: ", message);
}

void InSegundaRedController::CargarInter() {
    two::load(androidInterName, two::listen<two::LoadListener>(this));
}

void InSegundaRedController::cargarIncentivado() {
    two::load(androidRewardedName, two::listen<two::LoadListener>(this));
}

void InSegundaRedController::OnUnityAdsAdLoaded(const std::string& placementId) {
    // The placement is recognised by part of its name and the first match wins:
    // "Interstitial_Android" contains "Inter", while "Rewarded_Android" matches neither test and
    // falls to the last branch. A rewarded placement whose name contained "inter" would raise the
    // interstitial's flag.
    if (placementId.find("banner") != std::string::npos || placementId.find("Banner") != std::string::npos)
        isReadyBanner = true;
    else if (placementId.find("inter") != std::string::npos || placementId.find("Inter") != std::string::npos)
        isReadyInter = true;
    else
        isReadyRewarded = true;
    log::info("Ad Loaded: ", placementId);
}

void InSegundaRedController::OnUnityAdsFailedToLoad(const std::string& placementId, two::LoadError error,
                                                    const std::string& message) {
    log::info("Error loading Ad Unit ", placementId, ": ", two::toString(error), " - ", message);
}

void InSegundaRedController::mostrarBanner(int i) {
    // Recorded before the readiness test, so the index is kept even when the request goes on to
    // another network.
    ultimoIndiceBanner() = i;
    if (!bannerLoaded) {
        if (PubliController* c = controller_.get()) c->cargarSiguienteBanner(i);
        return;
    }
    // The other networks' banners are hidden first, so that two do not share the screen.
    if (PubliController* c = controller_.get())
        for (const std::string& key : c->GetRedesAparteDe(kRed)) c->OcultarBanner(key);
    two::banner::show(androidBannerName);
    bannerLoaded = false;
}

void InSegundaRedController::ocultarBanner() { two::banner::hide(false); }

void InSegundaRedController::mostrarInterstitial(int i) {
    if (!isReadyInter) {
        if (PubliController* c = controller_.get()) c->cargarSiguienteInter(i);
        return;
    }
    if (PubliController* c = controller_.get()) c->InterstitialOpened(kRed);
    two::show(androidInterName, two::listen<two::ShowListener>(this));
    // Lowered before the next load is requested, so the answer to that load cannot be overwritten
    // by this line.
    isReadyInter = false;
    two::load(androidInterName, two::listen<two::LoadListener>(this));
}

void InSegundaRedController::mostrarIncentivado(int i) {
    if (!isReadyRewarded) {
        log::info("Unity: el vídeo incentivado no está listo");
        // The load started here serves a later request; the present one does not wait for it and
        // moves to the next network.
        cargarIncentivado();
        if (PubliController* c = controller_.get()) c->cargarSiguienteIncentivado(i);
        return;
    }
    two::show(androidRewardedName, two::listen<two::ShowListener>(this));
    isReadyRewarded = false;
}

void InSegundaRedController::OnUnityAdsShowFailure(const std::string& placementId, two::ShowError error,
                                                   const std::string& message) {
    log::info("Error showing Ad Unit ", placementId, ": ", two::toString(error), " - ", message);
}

void InSegundaRedController::OnUnityAdsShowStart(const std::string& placementId) {
    log::info("Ad show start: ", placementId);
}
void InSegundaRedController::OnUnityAdsShowClick(const std::string& placementId) {
    log::info("Ad show click: ", placementId);
}

void InSegundaRedController::OnUnityAdsShowComplete(const std::string& placementId,
                                                    two::ShowCompletionState state) {
    log::info("Ad show complete: ", placementId, " ", two::toString(state));
    // An interstitial counts as closed whatever its completion state, because the state matters
    // only for the reward below.
    if (placementId == androidInterName || placementId == iosInterName) {
        if (PubliController* c = controller_.get()) c->InterstitialCerrado(kRed);
    } else if (placementId == androidRewardedName || placementId == iosRewardedName) {
        // A view closed before its end earns nothing: the reward is for watching it.
        if (state == two::ShowCompletionState::Completed)
            obtenerRecompensa();
        else
            log::info("Unity: vídeo incentivado saltado, sin recompensa");
    }
}

void InSegundaRedController::obtenerRecompensa() {
    if (PubliController* c = controller_.get()) c->RecompensaIncentivado(kRed);
    // Children 1 and 2 are the interstitial and rewarded panels; the banner's panel, child 0, is
    // left as it is.
    for (int child : {1, 2})
        if (GameObject* panel = gameObject().child(child)) panel->setActive(false);
}

} // namespace bailo
