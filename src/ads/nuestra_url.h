// Opens an address full-screen in a web view through the house-ad network's adapter. Until
// that adapter exists (or when it is absent) the platform opens the address instead.
#pragma once

#include <functional>
#include <string>

namespace bailo {

void mostrarURLEnNuestra(const std::string& address);
// Set by the house-ad adapter when it is ready to show pages itself.
void setNuestraUrlHandler(std::function<void(const std::string&)> handler);

} // namespace bailo
