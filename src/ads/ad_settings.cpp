#include "ads/ad_settings.h"

#include <memory>

#include "platform/core/engine.h"
#include "platform/sdk/ads_sim.h"
#include "platform/web/web_view.h"

namespace bailo {

namespace {
struct AdsHttpHolder {
    std::unique_ptr<net::HttpClient> client;
};
} // namespace

AdSettings& adSettings() { return engine().state<AdSettings>(); }

net::HttpClient& adsHttp() {
    auto& h = engine().state<AdsHttpHolder>();
    // caFile is read only while the client is being built, so it must be set before the first
    // call; later changes don't reach this client.
    if (!h.client) {
        h.client = std::make_unique<net::HttpClient>(engine().mainQueueHandle());
        if (!adSettings().caFile.empty()) h.client->setExtraCaFile(adSettings().caFile);
    }
    return *h.client;
}

bool isHttps(const std::string& url) noexcept { return url.rfind("https://", 0) == 0; }

std::string encodeQueryValue(const std::string& value) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Byte 0xC3 becomes %C3: the high nibble, 12, picks 'C' and the low nibble picks '3'.
            // The unsigned loop variable keeps both indexes within 0 to 15.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void configureAdPlatform() {
    sdk::AdsSim& sim = sdk::adsSim();
    if (sim.configured()) return;
    const AdSettings& s = adSettings();
    sim.configure(s.simSetting, s.seed);
    // The house network's pages come from the same server as the configuration.
    if (!s.caFile.empty()) web::setExtraCaFile(s.caFile);
}

} // namespace bailo
