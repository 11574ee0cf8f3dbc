/*
 * Works out whether a consent form is needed, shows it as a full-screen card and stores the answer
 * in the preferences. The three entry points answer through deliverAfter, following the consent
 * latency. An update has to complete before loadAndShowConsentFormIfRequired will proceed, because
 * that call relies on the status the update computed. Both form calls end in showForm, whose
 * handlers write the choice, refresh the shared status and complete the caller's callback.
 */
#include "platform/sdk/consent_sdk.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/sdk/ad_card.h"
#include "platform/sdk/ads_sim.h"
#include "platform/sdk/sdk_delivery.h"

namespace bailo::sdk::consent {

namespace {

struct ConsentState {
    ConsentStatus status = ConsentStatus::Unknown;
    // Set by the first successful update and not cleared by a later failed one, which also leaves
    // status alone.
    bool updated = false;
    Ref<AdCardView> form;
};

ConsentState& st() { return engine().state<ConsentState>(); }

// Compares exact upper-case codes. The list also takes in GB and CH, which lie outside the EEA, so
// Auto requires the form there too.
bool inEea(const std::string& country) {
    static const char* kEea[] = {"AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "DE",
                                 "GR", "HU", "IS", "IE", "IT", "LV", "LI", "LT", "LU", "MT", "NL",
                                 "NO", "PL", "PT", "RO", "SK", "SI", "ES", "SE", "GB", "CH"};
    for (const char* c : kEea)
        if (country == c) return true;
    return false;
}

ConsentStatus computeStatus() {
    const ConsentSim& s = adsSim().config.consent;
    int choice = storedChoice();
    bool required = s.required == ConsentSim::Required::Yes ||
                    (s.required == ConsentSim::Required::Auto && inEea(device().localeCountry));
    if (!required) return ConsentStatus::NotRequired;
    // Obtained means that an answer exists, not that the person agreed: with consent required, a
    // stored 1 and a stored 2 both give Obtained, and only 0 gives Required.
    return choice != 0 ? ConsentStatus::Obtained : ConsentStatus::Required;
}

enum class FormKind { Consent, PrivacyOptions };

void showForm(FormKind kind, Done done) {
    if (AdCardView* old = st().form.get()) old->dismissSilently();
    // A consent SDK words its form in the device's language, as the phone's own one does.
    const bool es = device().systemLanguage == "Spanish";
    CardContent c;
    c.brand = es ? "Consentimiento" : "Consent";
    c.format = c.brand;
    c.title = kind == FormKind::Consent ? (es ? "Tu privacidad" : "Your privacy")
                                        : (es ? "Opciones de privacidad" : "Privacy options");
    c.message = es ? "Esta app y sus socios publicitarios quieren usar datos de tu dispositivo, como su "
                     "identificador, para mostrarte anuncios que te interesen y medirlos. Puedes cambiar tu "
                     "elección cuando quieras en los ajustes de la app."
                   : "This app and its ad partners would like to use data about your device, such as its id, "
                     "to show ads that suit you and to measure them. You can change your choice at any time "
                     "in the app's settings.";
    // The order matters: onChoice below stores 1 for index 0 and 2 for any other, so the agreeing
    // answer must stay first in both languages.
    c.choices = es ? std::vector<std::string>{"Acepto", "No acepto"}
                   : std::vector<std::string>{"Consent", "Do not consent"};
    AdCardView* v = showFullScreenCard(c, kConsentFormSortingOrder);
    st().form = v;
    // Both handlers share one callback object, as either a choice or a close may complete the
    // flow.
    auto shared = std::make_shared<Done>(std::move(done));
    v->onChoice = [shared](int index) {
        // The choice is written before computeStatus, which reads it back, and the status is
        // refreshed before the callback, so the caller already sees the new one.
        prefs().setInt(kStoreKey, index == 0 ? 1 : 2);
        prefs().save();
        st().status = computeStatus();
        if (*shared) (*shared)(std::nullopt);
    };
    // Closing the form without answering leaves the earlier answer; the flow completes.
    v->onClosed = [shared] {
        if (*shared) (*shared)(std::nullopt);
    };
}

} // namespace

int storedChoice() { return prefs().getInt(kStoreKey, 0); }

// Returns the value kept from the last successful update or answer; a changed setting or country
// shows only after the next of these.
ConsentStatus status() { return st().status; }

bool formShowing() { return static_cast<bool>(st().form); }

void update(const RequestParameters&, Done done) {
    const ConsentSim& s = adsSim().config.consent;
    // Read now rather than at delivery, so a configuration change during the wait does not alter
    // this request.
    bool fail = s.updateFail;
    deliverAfter(s.latency, [done = std::move(done), fail] {
        if (fail) {
            if (done) done(FormError{1, "Error updating the consent information (ads-sim consent.fail=1)"});
            return;
        }
        st().updated = true;
        st().status = computeStatus();
        if (done) done(std::nullopt);
    });
}

void loadAndShowConsentFormIfRequired(Done done) {
    const ConsentSim& s = adsSim().config.consent;
    bool formFail = s.formFail;
    deliverAfter(s.latency, [done = std::move(done), formFail]() mutable {
        // Tested at delivery, so an update that completes during the wait still counts.
        if (!st().updated) {
            if (done) done(FormError{2, "The consent information has not been updated"});
            return;
        }
        if (formFail) {
            if (done) done(FormError{3, "The consent form could not be loaded (ads-sim consent.formfail=1)"});
            return;
        }
        // NotRequired and Obtained both complete without an error and without a form.
        if (st().status != ConsentStatus::Required) {
            if (done) done(std::nullopt);
            return;
        }
        showForm(FormKind::Consent, std::move(done));
    });
}

// Looks at neither updated nor status, so a person who has already answered can choose again: a
// stored 1 becomes 2 when the second choice is picked.
void showPrivacyOptionsForm(Done done) {
    const ConsentSim& s = adsSim().config.consent;
    bool formFail = s.formFail;
    deliverAfter(s.latency, [done = std::move(done), formFail]() mutable {
        if (formFail) {
            if (done)
                done(FormError{3,
                               "The privacy options form could not be loaded (ads-sim consent.formfail=1)"});
            return;
        }
        showForm(FormKind::PrivacyOptions, std::move(done));
    });
}

} // namespace bailo::sdk::consent
