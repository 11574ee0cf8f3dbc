#include "ads/in_gdpr_popup.h"

#include <cctype>

#include "ads/in_controlador_red.h"
#include "ads/nuestra_url.h"
#include "analytics/in_analitica_controller.h"
#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/key_layers.h"
#include "platform/prefs/prefs.h"
#include "platform/sdk/host_identity.h"

namespace bailo {

namespace {
struct PopupState {
    Ref<InGDPRPopup> esta;
};
} // namespace

InGDPRPopup* InGDPRPopup::esta() { return engine().state<PopupState>().esta.get(); }

bool InGDPRPopup::isEurope(const std::string& country) {
    std::string c;
    for (char ch : country) c += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Whole two-letter entries only: a plain substring test would take an empty or
    // one-letter code ("", "E") for a European one.
    if (c.size() != 2 || !std::isalpha(static_cast<unsigned char>(c[0])) ||
        !std::isalpha(static_cast<unsigned char>(c[1])))
        return false;
    // Devices report ISO codes; the list writes Greece and the United Kingdom as EL and UK.
    if (c == "GR") c = "EL";
    if (c == "GB") c = "UK";
    return std::string(paisesUE).find(c + ",") != std::string::npos;
}

bool InGDPRPopup::isEurope() {
    const AnaliticaIdentity& id = InAnaliticaController::identity();
    if (id.inicializada) return isEurope(id.pais);
    // Before the identity record is collected the device's locale says the same.
    auto locale = sdk::defaultLocale();
    return locale && isEurope(locale->country);
}

void InGDPRPopup::start() {
    engine().state<PopupState>().esta = this;
    // The question waits for an answer: while it is up, the back key does not reach the
    // screen under it (it has no answer of its own to give).
    Ref<InGDPRPopup> self(this);
    keyLayers().add(*this, key_rank::kModal, [self] {
        const InGDPRPopup* p = self.get();
        const GameObject* layer = p && p->gameObject().childCount() > 0 ? p->gameObject().child(0) : nullptr;
        return layer && layer->activeInHierarchy();
    });
    if (sobrevivirEscenas && !gameObject().parent()) keepAlive(&gameObject());
    if (mostrarSiFaltaRespuesta && !prefs().hasKey(keys::kGdprAceptado) && isEurope()) mostrarPopupGDPR();
}

// Enter answers the question as a Yes/No dialog does: No, the answer that shares nothing.
void InGDPRPopup::update() {
    const GameObject* layer = gameObject().childCount() > 0 ? gameObject().child(0) : nullptr;
    if (layer && layer->activeInHierarchy() && keyLayers().keyFor(Key::Enter, key_rank::kModal))
        clickRechazar();
}

void InGDPRPopup::mostrarPopupGDPR() {
    if (GameObject* layer = gameObject().child(0)) layer->setActive(true);
}

void InGDPRPopup::ocultar() {
    if (GameObject* layer = gameObject().child(0)) layer->setActive(false);
}

void InGDPRPopup::clickAceptar() {
    prefs().setInt(keys::kGdprAceptado, 1);
    prefs().save();
    ocultar();
}

void InGDPRPopup::clickRechazar() {
    prefs().setInt(keys::kGdprAceptado, 2);
    prefs().save();
    ocultar();
}

void InGDPRPopup::clickPoliticas(InControladorRedParent* red) {
    if (!red) return;
    mostrarURLEnNuestra(red->linkPoliticas);
}

} // namespace bailo
