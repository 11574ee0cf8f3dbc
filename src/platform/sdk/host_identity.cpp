/*
 * Reports the app's version name, one device setting and the locale, read on each call from engine
 * state, the build macro or the device facts. An override stored in the engine state wins over the
 * build's version.
 */
#include "platform/sdk/host_identity.h"

#include "platform/core/engine.h"
#include "platform/device/device.h"

#ifndef BAILO_APP_VERSION
#define BAILO_APP_VERSION ""
#endif

namespace bailo::sdk {

std::optional<std::string> packageVersionName() {
    if (auto* o = engine().findState<HostIdentityOverrides>(); o && o->versionName) return *o->versionName;
    const std::string built = BAILO_APP_VERSION;
    if (built.empty()) return std::nullopt;
    return built;
}

void setPackageVersionName(std::optional<std::string> version) {
    // The assignment engages the outer optional even for nullopt, so "no version" is itself an
    // override.
    engine().state<HostIdentityOverrides>().versionName = std::move(version);
}

std::optional<std::string> secureSetting(const std::string& name) {
    if (name != "android_id") return std::nullopt;
    // No id yet means the data folder could not give one: a failed read, not an empty id.
    const std::string& id = device().deviceId;
    if (id.empty()) return std::nullopt;
    return id;
}

std::optional<LocaleInfo> defaultLocale() {
    const DeviceInfo& d = device();
    // One part is enough: a language without a country is still reported.
    if (d.localeLanguage.empty() && d.localeCountry.empty()) return std::nullopt;
    return LocaleInfo{d.localeCountry, d.localeLanguage};
}

} // namespace bailo::sdk
