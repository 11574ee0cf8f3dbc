// The ad layer's bindable operations (buttons, scripts' `call`).
#pragma once

namespace bailo {

void registerAdsBindings();

} // namespace bailo
