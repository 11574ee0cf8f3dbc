/*
 * Runs one ad network's whole life for the ad layer: consent first, then SDK start-up, then
 * loading and showing banner, interstitial, rewarded and app-open ads. inicializar starts a chain
 * of callbacks in which each step begins only when the one before has succeeded, ending with
 * requests for an interstitial and an app-open ad. What happens to an ad is reported to the
 * PubliController, which is also asked for the next network when a banner, interstitial or
 * rewarded ad cannot be had. The loaded interstitial, the last banner index and the started flag
 * live in engine state, so they are shared by all controllers of one engine.
 */
#include "ads/in_admob_controller.h"

#include <cmath>

#include "ads/ad_settings.h"
#include "ads/publi_components.h"
#include "ads/publi_controller.h"
#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "platform/sdk/consent_sdk.h"
#include "platform/sdk/host_identity.h"

namespace bailo {

namespace {

namespace one = sdk::one;

// Held by the engine and not by a component, so a loaded interstitial outlasts the controller that
// requested it.
struct AdmobShared {
    std::shared_ptr<one::InterstitialAd> interstitial;
    int ultimoIndiceBanner = 0;
    bool inicializado = false;
};

AdmobShared& shared() { return engine().state<AdmobShared>(); }

constexpr const char* kRed = "Admob";
// 4 * 3600 = 14400 seconds, compared with the age of the last load in IsCargaAppAdAvailable.
constexpr double kAppOpenLifetime = 4 * 3600.0; // seconds an app-open ad may wait to be shown

double utcNow() { return engine().wallClock().utcSeconds(); }

} // namespace

std::shared_ptr<one::InterstitialAd>& InAdmobController::interstitial() { return shared().interstitial; }
int& InAdmobController::ultimoIndiceBanner() { return shared().ultimoIndiceBanner; }
bool& InAdmobController::inicializado() { return shared().inicializado; }

std::string InAdmobController::Md5Sum(const std::string& text) { return one::md5Hex(text); }

// Builds the device's test id: the MD5 of android_id in upper case, or an empty string when the
// setting is absent. A hash shorter than 32 digits is filled with zeros on the left, so 30 digits
// gain "00" in front.
std::string InAdmobController::GetAndroidAdMobID() {
    auto id = sdk::secureSetting("android_id");
    if (!id) return {};
    std::string h = Md5Sum(*id);
    if (h.size() < 32) h.insert(0, 32 - h.size(), '0');
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
}

void InAdmobController::awake() {
    red = kRed;
    nombrePublico = "Google Admob";
    // A page set on the component wins; otherwise the path from the settings is joined to the web
    // server's address.
    linkPoliticas = paginaConsentimiento.empty()
                        ? adSettings().webPage(adSettings().paginaConsentimientoAdmob)
                        : paginaConsentimiento;
    // Must be filled before Inicializar, which hands this list to the SDK in test mode.
    deviceIds = {GetAndroidAdMobID()};
    configureAdPlatform();
}

void InAdmobController::start() {
    // Only the first controller started in an engine keeps its object alive; later ones find the
    // flag already set.
    if (!inicializado()) keepAlive(&gameObject());
    inicializado() = true;
}

// A preference that was never written reads as 1 and so counts as accepted; any stored value other
// than 1 counts as refused.
bool InAdmobController::consentido() const { return prefs().getInt(keys::kGdprAceptado, 1) == 1; }

one::AdRequest InAdmobController::peticion(bool conNpa) const {
    one::AdRequest r;
    // The "npa" extra is added only when the caller asks for it and consent is refused; in every
    // other case the request goes out without extras.
    if (conNpa && !consentido()) r.extras["npa"] = "1";
    return r;
}

// ---- initialisation ----

void InAdmobController::inicializar(PubliController* c) {
    controller_ = c;
    log::info("ADMOB: Paso 1");
    // The SDK may answer after this component is gone, so the callbacks hold a Ref and check it
    // before touching any member.
    Ref<InAdmobController> self(this);
    sdk::consent::update(
        sdk::consent::RequestParameters{false}, [self](std::optional<sdk::consent::FormError> err) {
            InAdmobController* me = self.get();
            if (!me) return;
            // An error here or in the form ends the chain: Inicializar is not reached, and this
            // call loads no ads. LlamarConsentimiento can still get there later.
            if (err) {
                log::info("ADMOB: Error al mostrar consentimiento: ", err->toString());
                return;
            }
            sdk::consent::loadAndShowConsentFormIfRequired(
                [self](std::optional<sdk::consent::FormError> formErr) {
                    InAdmobController* me2 = self.get();
                    if (!me2) return;
                    if (formErr) {
                        log::info("ADMOB: Error al mostrar consentimiento: ", formErr->toString());
                        return;
                    }
                    me2->conConsentimiento();
                });
        });
}

// Reached both from start-up and from the privacy options, so Inicializar may run more than once;
// a second run replaces the waiting interstitial with a newly requested one.
void InAdmobController::conConsentimiento() {
    one::RequestConfiguration cfg = one::requestConfiguration();
    cfg.sameAppKeyEnabled = false;
    one::setRequestConfiguration(cfg);
    log::info("ADMOB: Se mostró el consentimiento correctamente");
    Inicializar();
}

void InAdmobController::Inicializar() {
    // Starts from the current configuration and changes two fields, which keeps the
    // sameAppKeyEnabled value conConsentimiento has just set.
    one::RequestConfiguration cfg = one::requestConfiguration();
    // Outside test mode the list is emptied explicitly, so ids from an earlier configuration do
    // not linger.
    cfg.testDeviceIds = ModoTest ? deviceIds : std::vector<std::string>{};
    cfg.tagForChildDirectedTreatment = one::TagForChildDirectedTreatment::Unspecified;
    one::setRequestConfiguration(cfg);
    log::info("ADMOB: Paso 2");
    Ref<InAdmobController> self(this);
    // The first loads wait for the SDK to report that it is initialised.
    one::initialize([self](const one::InitializationStatus&) {
        InAdmobController* me = self.get();
        if (!me) return;
        log::info("ADMOB: Paso 3");
        me->RequestInterstitial();
        log::info("ADMOB: Paso 4");
        me->CargarAdCargaApp();
    });
}

void InAdmobController::LlamarConsentimiento() {
    Ref<InAdmobController> self(this);
    sdk::consent::update(
        sdk::consent::RequestParameters{false}, [self](std::optional<sdk::consent::FormError>) {
            if (!self) return;
            // Whatever the update said, the person asked to see the options.
            sdk::consent::showPrivacyOptionsForm([self](std::optional<sdk::consent::FormError> err) {
                InAdmobController* me = self.get();
                if (!me) return;
                if (err) {
                    log::info("ADMOB: Error al mostrar consentimiento: ", err->toString());
                    return;
                }
                me->conConsentimiento();
            });
        });
}

// ---- banner ----

void InAdmobController::mostrarBanner(int i) {
    log::info("auxConBanner mostrarBanner ", i);
    // Saved before loading because the failure handler reads it back to continue the cascade: if
    // mostrarBanner(0) fails to load, cargarSiguienteBanner(0) follows.
    ultimoIndiceBanner() = i;
    if (bannerView) bannerView->destroy();
    bannerView =
        std::make_shared<one::BannerView>(AdmobBannerAndroid, one::AdSize::Banner, one::AdPosition::Bottom);
    Ref<InAdmobController> self(this);
    // A plain pointer for attaching handlers; bannerView remains the owner. The handlers capture
    // the controller's Ref and not the view, which would otherwise keep itself alive through its
    // own callbacks.
    one::BannerView* view = bannerView.get();
    view->onLoaded = [self] {
        InAdmobController* me = self.get();
        if (!me) return;
        // The other networks' banners are hidden only once this one has loaded, so a slow or
        // failed load does not take down a banner already on screen.
        if (PubliController* c = me->controller_.get())
            for (const std::string& key : c->GetRedesAparteDe(kRed)) c->OcultarBanner(key);
        if (me->bannerView)
            log::info("Banner view loaded an ad with response : ", me->bannerView->responseInfo().toString());
    };
    view->onLoadFailed = [self](const one::AdError& e) {
        InAdmobController* me = self.get();
        if (!me) return;
        if (PubliController* c = me->controller_.get()) c->cargarSiguienteBanner(ultimoIndiceBanner());
        log::error("Banner view failed to load an ad with error : ", e.toString());
    };
    view->onPaid = [](const one::AdValue& v) {
        log::info("Banner view paid ", v.valueMicros, " ", v.currencyCode, ".");
    };
    view->onImpression = [] { log::info("Banner view recorded an impression."); };
    view->onClicked = [] { log::info("Banner view was clicked."); };
    view->onFullScreenOpened = [] { log::info("Banner view full screen content opened."); };
    view->onFullScreenClosed = [] { log::info("Banner view full screen content closed."); };
    // Comes after every handler is attached, so no result can arrive unheard.
    view->loadAd(peticion(true));
}

// Does nothing without a banner. An exception from destroy is logged and goes no further, so the
// pointer is still cleared.
void InAdmobController::ocultarBanner() {
    if (!bannerView) return;
    try {
        bannerView->destroy();
    } catch (const std::exception& e) { log::error("Error con banner ", e.what()); }
    bannerView.reset();
}

// ---- interstitial ----

void InAdmobController::RequestInterstitial() {
    // A reference to the shared slot, so the reset below empties the slot itself. An ad still on
    // screen is first moved to interEnPantalla_, which keeps it alive until its closed event; one
    // not showing is destroyed.
    if (auto& held = interstitial()) {
        if (held->showing())
            interEnPantalla_ = held;
        else
            held->destroy();
        held.reset();
    }
    one::AdRequest r;
    r.keywords = {"unity-admob-sample"};
    Ref<InAdmobController> self(this);
    one::InterstitialAd::load(
        AdmobInterAndroid, r,
        [self](std::shared_ptr<one::InterstitialAd> ad, std::optional<one::AdError> err) {
            // On failure the slot stays empty and no timer is set; the next mostrarInterstitial
            // passes to another network and requests again.
            if (err || !ad) {
                log::error("interstitial ad failed to load an ad with error : ",
                           err ? err->toString() : "no ad");
                return;
            }
            log::info("Interstitial ad loaded with response : ", ad->responseInfo().toString());
            // Stored without checking the controller, since the slot belongs to the engine.
            interstitial() = ad;
            ad->events.opened = [self] {
                if (InAdmobController* me = self.get())
                    if (PubliController* c = me->controller_.get()) c->InterstitialOpened(kRed);
                log::info("Interstitial ad full screen content opened.");
            };
            ad->events.closed = [self] {
                if (InAdmobController* me = self.get()) {
                    me->interEnPantalla_.reset();
                    if (PubliController* c = me->controller_.get()) c->InterstitialCerrado(kRed);
                }
                log::info("Interstitial ad full screen content closed.");
            };
            ad->events.failedToOpen = [](const one::AdError& e) {
                log::error("Interstitial ad failed to open full screen content with error : ", e.toString());
            };
            ad->events.impression = [] { log::info("Interstitial ad recorded an impression."); };
            ad->events.clicked = [] { log::info("Interstitial ad was clicked."); };
            ad->events.paid = [](const one::AdValue& v) {
                log::info("Interstitial ad paid ", v.valueMicros, " ", v.currencyCode, ".");
            };
        });
}

void InAdmobController::mostrarInterstitial(int i) {
    log::info("aaa InAdmobController-122: Lanzando inter Admob");
    // A local copy of the pointer, so the ad outlives the slot being emptied by
    // RequestInterstitial at the end.
    std::shared_ptr<one::InterstitialAd> ad = interstitial();
    if (ad && ad->canShowAd()) {
        log::info("aaa InAdmobController-122: Mostrando inter Admob");
        ad->show();
    } else {
        log::info("aaa InAdmobController-122:  Inter Admob no cargado cargando siguiente...");
        if (PubliController* c = controller_.get()) c->cargarSiguienteInter(i);
    }
    // Runs on both paths. After show it prepares the next ad while this one is on screen; after a
    // miss it tries again to fill the slot.
    RequestInterstitial();
}

// ---- rewarded ----

void InAdmobController::cargarIncentivado() {
    // Cleared first, so nothing is reported as ready while the new load is under way.
    incentivadoListo = false;
    if (rewardedAd) {
        if (rewardedAd->showing())
            incentivadoEnPantalla_ = rewardedAd;
        else
            rewardedAd->destroy();
        rewardedAd.reset();
    }
    log::info("Loading the rewarded interstitial ad.");
    Ref<InAdmobController> self(this);
    one::RewardedInterstitialAd::load(
        AdmobIncentivadoAndroid, one::AdRequest{},
        [self](std::shared_ptr<one::RewardedInterstitialAd> ad, std::optional<one::AdError> err) {
            InAdmobController* me = self.get();
            if (!me) return;
            if (err || !ad) {
                ++me->errorCont;
                // Failures in a row are retried after 5, 10 and 15 seconds; the fourth sets no
                // timer. A successful load puts the count back to 0.
                if (me->errorCont <= 3) {
                    log::info("HandleRewardedAdFailedToLoad");
                    me->startRoutine(me->recargarTrasError(me->errorCont * 5));
                }
                log::error("rewarded interstitial ad failed to load an ad with error : ",
                           err ? err->toString() : "no ad");
                return;
            }
            me->incentivadoListo = true;
            if (PubliController* c = me->controller_.get()) c->IncentivadoCargado(kRed);
            log::info("Rewarded interstitial ad loaded with response : ", ad->responseInfo().toString());
            me->errorCont = 0;
            me->rewardedAd = ad;
            ad->events.opened = [self] {
                if (InAdmobController* m = self.get())
                    if (PubliController* c = m->controller_.get()) c->InterstitialOpened(kRed);
                log::info("Rewarded interstitial ad full screen content opened.");
            };
            ad->events.closed = [self] {
                if (InAdmobController* m = self.get()) {
                    m->incentivadoEnPantalla_.reset();
                    if (PubliController* c = m->controller_.get()) c->InterstitialCerrado(kRed);
                }
                log::info("Rewarded interstitial ad full screen content closed.");
            };
            ad->events.failedToOpen = [](const one::AdError& e) {
                log::error("Rewarded interstitial ad failed to open full screen content with error : ",
                           e.toString());
            };
            ad->events.impression = [] { log::info("Rewarded interstitial ad recorded an impression."); };
            ad->events.clicked = [] { log::info("Rewarded interstitial ad was clicked."); };
            ad->events.paid = [](const one::AdValue& v) {
                log::info("Rewarded interstitial ad paid ", v.valueMicros, " ", v.currencyCode, ".");
            };
        });
}

// The delay is taken by value, so the coroutine keeps its own copy across the wait.
Routine InAdmobController::recargarTrasError(int segundos) {
    co_await WaitSeconds{static_cast<double>(segundos)};
    ControladorIncentivado::recargarIncentivados();
}

// The placement index is ignored: one loaded ad answers for every rewarded placement.
bool InAdmobController::isIncentivadoListo(int) { return incentivadoListo; }

void InAdmobController::mostrarIncentivado(int i) {
    // Dropped whether or not the ad can be shown, so the same ad is not offered twice.
    incentivadoListo = false;
    if (rewardedAd && rewardedAd->canShowAd()) {
        log::info("aaa Incentivado de Admob está listo => Mostrando");
        Ref<InAdmobController> self(this);
        rewardedAd->show([self](const one::Reward&) {
            // The reward is granted only from the SDK's reward callback; closing the ad does not
            // grant it.
            if (InAdmobController* me = self.get()) me->obtenerRecompensa();
            log::info("tu mensaje");
        });
        return;
    }
    log::info("aaa Incentivado de Admob NO está listo");
    cargarIncentivado();
    // With nothing to show, this network reloads for a later call while the cascade moves on for
    // the present one.
    if (PubliController* c = controller_.get()) c->cargarSiguienteIncentivado(i);
}

void InAdmobController::obtenerRecompensa() {
    if (PubliController* c = controller_.get()) c->RecompensaIncentivado(kRed);
}

// ---- app-open ad ----

void InAdmobController::CargarAdCargaApp() {
    if (!ActivarAnunciosCargaApp) return;
    // Only chooses the log text; the request gets its own consent check through peticion(true).
    bool npa = !consentido();
    if (!npa)
        log::info("aaa InAdmobController-250: cargar Carga de app ad; ");
    else
        log::info("aaa InAdmobController-251: cargar Carga de app ad(); ");
    Ref<InAdmobController> self(this);
    one::AppOpenAd::load(
        AdmobCargaAppAndroid, one::ScreenOrientation::Portrait, peticion(true),
        [self](std::shared_ptr<one::AppOpenAd> ad, std::optional<one::AdError> err) {
            InAdmobController* me = self.get();
            if (!me) return;
            if (err || !ad) {
                me->loadTime = utcNow();
                log::info("Failed to load the Carga de app ad. Reason: ", err ? err->toString() : "no ad");
                return;
            }
            me->cargaAppAd = ad;
            log::info("Cargar Carga de app ad :252 ");
            me->loadTime = utcNow();
            ad->events.opened = [self] {
                // Set while the ad is open and cleared on closing, which stops mostrarAppCargaAd
                // from showing it a second time.
                if (InAdmobController* m = self.get()) m->cargaAppAdMostrada = true;
            };
            ad->events.closed = [self] {
                log::info("App open ad full screen content closed.");
                // kCargaInicial becomes 1 and is saved however the attempt ends: closed, failed to
                // open, or nothing to show.
                prefs().setInt(keys::kCargaInicial, 1);
                prefs().save();
                InAdmobController* m = self.get();
                if (!m) return;
                m->cargaAppAd.reset();
                m->cargaAppAdMostrada = false;
                // Loads the next app-open ad as soon as this one is finished, after the pointer
                // and the flag have been cleared.
                m->CargarAdCargaApp();
            };
            ad->events.failedToOpen = [self](const one::AdError& e) {
                prefs().setInt(keys::kCargaInicial, 1);
                prefs().save();
                if (InAdmobController* m = self.get()) {
                    m->cargaAppAd.reset();
                    m->CargarAdCargaApp();
                }
                log::error("App open ad failed to open full screen content with error : ", e.toString());
            };
        });
}

bool InAdmobController::IsCargaAppAdAvailable() {
    // With app-open ads switched off the answer is true, so a caller waiting for one is not held
    // up; mostrarAppCargaAd then goes straight to setting the preference.
    if (!ActivarAnunciosCargaApp) return true;
    if (!cargaAppAd) return false;
    // The limit is exclusive: an ad loaded 14399 seconds ago is available, one loaded 14400
    // seconds ago is not.
    return loadTime && utcNow() - *loadTime < kAppOpenLifetime;
}

void InAdmobController::mostrarAppCargaAd(int) {
    if (cargaAppAd && !cargaAppAdMostrada && ActivarAnunciosCargaApp) {
        log::info("Carga de app ad: Showing");
        cargaAppAd->show();
        // Returns without writing the preference, which is left to the closed and failedToOpen
        // handlers.
        return;
    }
    prefs().setInt(keys::kCargaInicial, 1);
    prefs().save();
    log::info("Carga de app ad: No disponible, ya mostrandose o no activado 2");
}

} // namespace bailo
