/*
 * Fills the shared binding table with the ad components' operations, pairing a component type and
 * a text name with a member function, so a caller holding only the name can reach the method.
 */
#include "ads/ads_bindings.h"

#include "ads/in_admob_controller.h"
#include "ads/in_gdpr_popup.h"
#include "ads/in_nuestra_controller.h"
#include "ads/publi_components.h"
#include "ads/publi_controller.h"
#include "platform/core/bindings.h"

namespace bailo {

// The strings are what buttons and scripts refer to. Renaming a C++ method only needs its pointer
// changed here, while changing a string breaks whatever still uses the old name.
void registerAdsBindings() {
    Bindings& b = bindings();
    b.add<PubliController>("cargarBanner", &PubliController::cargarBanner);
    b.add<PubliController>("OcultarBanners", &PubliController::OcultarBanners);
    b.add<PubliController>("cargarInter", &PubliController::cargarInter);
    b.add<PubliController>("mostrarInter", &PubliController::mostrarInter);
    b.add<PubliController>("ClickMoreApps", &PubliController::ClickMoreApps);
    b.add<PubliController>("cargarIncentivado", &PubliController::cargarIncentivado);
    b.add<PubliController>("mostrarIncentivado", &PubliController::mostrarIncentivado);
    b.add<PubliController>("LlamarAnuncioInicial", &PubliController::LlamarAnuncioInicial);
    b.add<PubliController>("LlamarConsentimiento", &PubliController::LlamarConsentimiento);
    b.add<InNuestraController>("clickCerrarInter", &InNuestraController::clickCerrarInter);
    b.add<InNuestraController>("clickCerrarIncentivado", &InNuestraController::clickCerrarIncentivado);
    b.add<InNuestraController>("mostrarURL", &InNuestraController::mostrarURL);
    b.add<InGDPRPopup>("mostrarPopupGDPR", &InGDPRPopup::mostrarPopupGDPR);
    b.add<InGDPRPopup>("clickAceptar", &InGDPRPopup::clickAceptar);
    b.add<InGDPRPopup>("clickRechazar", &InGDPRPopup::clickRechazar);
    b.add<CoinsController>("sumarMoneda", &CoinsController::sumarMoneda);
    // PubliController registers this name too; the entries belong to different component types.
    b.add<CoinsController>("mostrarIncentivado", &CoinsController::mostrarIncentivado);
    // Here the public name and the method differ: recargarIncentivados runs recargar on the
    // component.
    b.add<ControladorIncentivado>("recargarIncentivados", &ControladorIncentivado::recargar);
}

} // namespace bailo
