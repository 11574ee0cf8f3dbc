// The ad layer's settings, in one struct: what the app's build sets (hosts, app id,
// version, default network orders, scenes, ad units, page addresses) and what the command
// line may change (the ad server, an extra CA, the stand-in networks' behaviour, the seed).
// It lives in engine().state<AdSettings>(); the app fills the command-line fields before the
// first scene starts (AdSettings::useServer for --ad-server). The defaults work with no
// options at all: the makers' real hosts, no test ads.
#pragma once

#include <string>
#include <vector>

#include "platform/net/http_client.h"

namespace bailo {

struct AdSettings {
    // ---- hosts (https only) ----
    std::string adServer = "https://ads.bailoteo.com/"; // base of get_app_cliente and get_campanas_cliente
    std::string webServer = "https://www.bailoteo.com"; // default house-ad pages, consent and privacy pages
    std::string caFile;                                 // extra trusted CA for a local server (--ca-file)
    std::string simSetting;  // the stand-in networks' behaviour (--ads-sim, ads_sim.h)
    unsigned seed = 1;       // the stand-ins' and the house ads' random streams (--seed)
    std::string packagedDir; // read-only folder of pages packaged with the app; empty: none

    // ---- identity of the app in the makers' ad system ----
    int idApp = 7;
    std::string versionApp = "1";

    // ---- placements: one default order per placement; their count is fixed by these ----
    std::vector<std::string> ordenPorDefectoBanners{"Admob-Unity-Zevezoz"};
    // 0: scene changes and the start button; 1: more apps (the house network alone, so it
    // always shows and ignores the spacing when the server gives nothing); 2: after a save or share.
    std::vector<std::string> ordenPorDefectoInters{"Admob-Unity-Zevezoz", "Zevezoz", "Admob-Unity-Zevezoz"};
    std::vector<std::string> ordenPorDefectoIncentivados{"Admob-Unity-Zevezoz"};
    std::vector<std::string> ordenPorDefectoNativos{"Admob"};
    std::vector<int> tiemposEntreInters; // empty: none
    std::vector<std::string> categories{"baile", "musica"};
    // Stages record their video: an interstitial there would be recorded or break the take.
    std::string escenasConBanners = "2_Select_Num_Jug,4_Selector_Bailes";
    std::string escenasSinInters =
        "0_Inicio,1_Splash,2_Select_Num_Jug,3b_Textos,ESC_1,ESC_2,ESC_3,ESC_4,ESC_5,ESC_6";

    // ---- first network ----
    bool admobModoTest = false;
    std::string admobBanner = "admob-test/banner";
    std::string admobInter = "admob-test/interstitial";
    std::string admobIncentivado = "admob-test/rewarded-interstitial";
    std::string admobCargaApp = "admob-test/app-open";
    bool admobCargaAppActiva = true;

    // ---- second network ----
    std::string unityAppId = "0000000";
    bool unityModoTest = false;
    std::string unityBanner = "Banner_Android";
    std::string unityInter = "Interstitial_Android";
    std::string unityRewarded = "Rewarded_Android";
    std::string unityNombrePublico = "Unity Ads";

    // ---- pages on the web server (paths) ----
    std::string paginaConsentimientoAdmob = "/publi/htmls/consentimiento/admob.html";
    std::string paginaConsentimientoUnity = "/publi/htmls/consentimiento/unity.html";
    std::string paginaConsentimientoNuestra = "/publi/htmls/consentimiento/zevezoz.html";
    std::string paginaPrivacidad = "/publi/htmls/privacidad.html";

    // Both hosts at one base address: the stand-in server serves both (--ad-server URL).
    void useServer(const std::string& base) {
        adServer = base;
        webServer = base;
    }
    // webServer + path, with exactly one '/' between them.
    [[nodiscard]] std::string webPage(const std::string& path) const {
        std::string b = webServer;
        while (!b.empty() && b.back() == '/') b.pop_back();
        return b + (path.empty() || path.front() != '/' ? "/" : "") + path;
    }
    [[nodiscard]] std::string adServerRequest(const std::string& pathAndQuery) const {
        std::string b = adServer;
        if (b.empty() || b.back() != '/') b += '/';
        return b + pathAndQuery;
    }
};

// The running app's ad settings.
[[nodiscard]] AdSettings& adSettings();
// The ad layer's HTTP client (configuration and campaign requests), trusting
// adSettings().caFile as well as the system's CAs.
[[nodiscard]] net::HttpClient& adsHttp();
// "https://..." only: the ad layer never sends its requests in the clear.
[[nodiscard]] bool isHttps(const std::string& url) noexcept;
// Percent-encodes a query value (everything but letters, digits and -._~), so that a value
// from a server cannot add parameters of its own.
[[nodiscard]] std::string encodeQueryValue(const std::string& value);
// Once per engine, from adSettings(): the stand-in networks' ads-sim configuration and
// seed, and the extra CA for the web views' pages.
void configureAdPlatform();

} // namespace bailo
