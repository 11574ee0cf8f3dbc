// The app's build settings that every part may read. Their values are set in one place,
// content/settings.h; this is only their shape.
#pragma once

#include <string>

namespace bailo {

struct AppSettings {
    std::string productName;
    std::string storePackageId; // the app's id in the platform store
    std::string privacyPageUrl; // opened full-screen by the splash's privacy button
    // The store app's page for the package ("market://details?id=" + id) and the store's web page for it.
    [[nodiscard]] std::string storeAppAddress() const { return "market://details?id=" + storePackageId; }
    [[nodiscard]] std::string storeWebAddress() const {
        return "https://play.google.com/store/apps/details?id=" + storePackageId;
    }
};

[[nodiscard]] AppSettings& appSettings();

} // namespace bailo
