// What the host platform tells the SDKs and the app about the installed app and the
// device: the app's version name, the device id setting and the default locale.
//
// Desktop stand-in: the version name is the build's project version (a test or the app
// may replace it, also by "none"); the "android_id" setting is the install's id kept in the
// data folder (DeviceInfo::deviceId); the default locale is the one the device facts were
// read from (LANG, or --lang/--country). A phone build reads the package manager's version
// name, Settings.Secure through the current activity's content resolver, and the default
// Locale here. Main thread only.
#pragma once

#include <optional>
#include <string>

namespace bailo::sdk {

// Per-engine overrides of what the platform reports.
struct HostIdentityOverrides {
    // Set: the version name reported instead of the build's; nullopt inside: "no version".
    std::optional<std::optional<std::string>> versionName;
};

// The installed app's version name, or nullopt when the platform gives none.
[[nodiscard]] std::optional<std::string> packageVersionName();
// Reports `version` (nullopt: none) from now on in this engine.
void setPackageVersionName(std::optional<std::string> version);

// A secure setting by name; nullopt when it cannot be read. Only "android_id" exists here.
[[nodiscard]] std::optional<std::string> secureSetting(const std::string& name);

struct LocaleInfo {
    std::string country;  // ISO 3166-1 alpha-2, may be empty: a locale without a country
    std::string language; // ISO 639-1
};
// The default locale; nullopt when there is none to read.
[[nodiscard]] std::optional<LocaleInfo> defaultLocale();

} // namespace bailo::sdk
