// Stand-in of the consent SDK used with the first ad network: the consent-information
// update, the consent form shown when it is required, and the privacy options form.
//
// What it really does: each step answers later on the main thread by the "consent" entries
// of the ads-sim configuration (ads_sim.h); a form is really drawn (a full-screen card with
// the choices and a close button) and completes only when the person answers or closes it.
// The answer is kept in the preference store under "ConsentSdk_Estado" (1 consented, 2 not),
// as the real SDK keeps its own record on the device. Whether the form is required: the
// ads-sim setting consent.required (no, yes, or auto: for devices in the EEA that have not
// answered yet). A phone build plugs the consent SDK in here.
// Main thread only; callbacks run on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace bailo::sdk::consent {

struct FormError {
    int code = 0;
    std::string message;
    [[nodiscard]] std::string toString() const { return message + " (" + std::to_string(code) + ")"; }
};

struct RequestParameters {
    bool tagForUnderAgeOfConsent = false;
};

enum class ConsentStatus { Unknown, Required, NotRequired, Obtained };

using Done = std::function<void(std::optional<FormError>)>;

inline constexpr const char* kStoreKey = "ConsentSdk_Estado";

void update(const RequestParameters& params, Done done);
void loadAndShowConsentFormIfRequired(Done done);
void showPrivacyOptionsForm(Done done);

[[nodiscard]] ConsentStatus status();
// 1: consented, 2: not consented, 0: never answered.
[[nodiscard]] int storedChoice();
// Whether a form is on screen.
[[nodiscard]] bool formShowing();

} // namespace bailo::sdk::consent
