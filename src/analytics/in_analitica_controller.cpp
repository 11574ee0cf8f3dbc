/*
 * Brings up the social SDK when a controller wakes and fills one identity record when it starts.
 * The record lives in the engine's state, so every controller shares it, and its inicializada flag
 * makes the first complete collection final. If the SDK is already running, awake enables it
 * directly; otherwise the init callback does so later, possibly after start has run.
 */
#include "analytics/in_analitica_controller.h"

#include <algorithm>

#include "base/app_settings.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/sdk/host_identity.h"
#include "platform/sdk/social_sdk.h"

namespace bailo {

namespace {

// The collection switches are set before activateApp, so the activation already runs under them. A
// refused activation is only logged.
void enableAndActivate() {
    sdk::SocialSdk& s = sdk::socialSdk();
    s.setAdvertiserTrackingEnabled(true);
    s.setAdvertiserIdCollectionEnabled(true);
    s.setAutoLogAppEventsEnabled(true);
    if (sdk::SdkResult r = s.activateApp(); !r.ok) log::error("InAnaliticaController: ", r.message);
}

} // namespace

AnaliticaIdentity& InAnaliticaController::identity() { return engine().state<AnaliticaIdentity>(); }

void InAnaliticaController::awake() {
    sdk::SocialSdk& s = sdk::socialSdk();
    if (s.isInitialized()) {
        enableAndActivate();
        return;
    }
    // Neither callback touches this component: both may run after it is gone.
    s.init(
        [] {
            // The callback receives no result, so success is read back from the SDK itself.
            if (sdk::socialSdk().isInitialized())
                enableAndActivate();
            else
                log::error("InAnaliticaController: the social SDK failed to initialise");
        },
        [](bool appShown) { engine().setTimeScale(appShown ? 1 : 0); });
}

void InAnaliticaController::start() {
    AnaliticaIdentity& id = identity();
    // Once the record is complete, the AppID and VersionCode of a later controller are ignored.
    if (id.inicializada) return;
    id.IDApp = AppID;
    id.Version = VersionCode;
    std::optional<std::string> phone = sdk::secureSetting("android_id");
    if (!phone) {
        // Not marked as collected: the next start of a controller tries again.
        log::error("InAnaliticaController: cannot read the device id; the identity record is collected on "
                   "the next start");
        return;
    }
    id.id_telefono = *phone;
    // The id itself identifies the install: only that there is one goes to the log.
    log::info("aaa InAnalyticaController-65: ID Teléfono->*** (", id.id_telefono.size(), " caracteres)");
    std::string product;
    if (const auto* settings = engine().findState<AppSettings>()) product = settings->productName;
    // Removes spaces only: "Mi App" becomes "MiApp". Without AppSettings the name stays empty.
    product.erase(std::remove(product.begin(), product.end(), ' '), product.end());
    id.app_name = product;
    id.pais = "00";
    id.idioma = "00";
    id.plataforma = "Android";
    if (std::optional<sdk::LocaleInfo> locale = sdk::defaultLocale()) {
        id.pais = locale->country;
        id.idioma = locale->language;
    } else {
        log::warn("InAnaliticaController: cannot read the default locale; country and language stay \"00\"");
    }
    // Set last, so the early return above leaves the record open to another attempt. An unreadable
    // locale does not prevent it, and "00" then stays for the rest of the process.
    id.inicializada = true;
}

} // namespace bailo
