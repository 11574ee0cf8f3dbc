/*
 * Sends an address to the one handler kept in the engine's state, or to the platform's opener
 * while none is set or an empty function was stored.
 */
#include "ads/nuestra_url.h"

#include "platform/core/engine.h"
#include "platform/device/services.h"

namespace bailo {

namespace {
struct UrlState {
    std::function<void(const std::string&)> handler;
};
} // namespace

void setNuestraUrlHandler(std::function<void(const std::string&)> handler) {
    engine().state<UrlState>().handler = std::move(handler);
}

void mostrarURLEnNuestra(const std::string& address) {
    auto& h = engine().state<UrlState>().handler;
    if (h)
        h(address);
    else
        platformServices().openUrl(address);
}

} // namespace bailo
