// The app's settings, in one place. Each has a default here; nothing else in the code
// holds a value of its own for them.
#pragma once

#include "base/app_settings.h"

namespace bailo::content {

[[nodiscard]] inline AppSettings defaultSettings() {
    AppSettings s;
    s.productName = "Bailoteo";
    s.storePackageId = "com.bailoteo.dance";
    s.privacyPageUrl = "https://www.bailoteo.com/privacy.html";
    return s;
}

} // namespace bailo::content
