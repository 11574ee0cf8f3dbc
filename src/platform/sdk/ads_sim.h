// How the stand-in ad networks and consent form behave: fill, latency and failures, set by
// one text (the app's --ads-sim) so that any test can make any network fail, and drawn from
// one seeded random stream per network so that a run with the same seed fills the same way.
//
// Format: entries separated by commas (or lines, in a file), each NETWORK.[FORMAT.]KEY=VALUE.
//   NETWORK  admob (first network), unity (second network), consent, all (both ad networks)
//   FORMAT   banner, inter, rewarded, appopen (admob only); without it the key sets every format
//   KEY      fill=P       chance 0..1 that a load gets an ad (default 0: no ad unless asked)
//            latency=S    seconds of frame time before a load, an initialisation or a consent
//                         step answers (default 0.5; consent 0.3)
//            fail=1       the network's initialisation fails (consent: the information update fails)
//            showfail=1   showing a loaded ad fails to open
//            reward=S     seconds a rewarded ad stays open before the reward is earned (default 5)
//            formfail=1   (consent) the form reports an error
//            required=1|0|auto  (consent) whether the consent form is required; auto: in the EEA
// Shorthands: "on" (every network fills), "off" (none does), "@FILE" (entries read from a file,
// '#' starts a comment). Entries apply in order, so "admob.fill=1,admob.banner.fill=0" leaves
// banners unfilled.
// Main thread only.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace bailo::sdk {

struct FormatSim {
    double fill = 0;       // chance that a load fills
    double latency = 0.5;  // seconds before the load answers
    bool showFail = false; // a show fails to open
};

struct NetworkSim {
    bool initFail = false;
    double initLatency = 0.5;
    double rewardSeconds = 5; // rewarded ads: time on screen before the reward is earned
    FormatSim banner, inter, rewarded, appOpen;
};

struct ConsentSim {
    enum class Required { No, Yes, Auto };
    Required required = Required::No;
    bool updateFail = false;
    bool formFail = false;
    double latency = 0.3;
};

struct AdsSimConfig {
    NetworkSim admob;
    NetworkSim unity;
    ConsentSim consent;
};

// Applies `text` on top of `out`. False with a message naming the bad entry; `out` keeps the
// entries before it.
[[nodiscard]] bool parseAdsSim(std::string_view text, AdsSimConfig& out, std::string& error);

// The stand-ins' configuration in this engine.
class AdsSim {
public:
    AdsSimConfig config;

    // Replaces the configuration and restarts the random streams from `seed`.
    void configure(const AdsSimConfig& c, unsigned seed);
    // Parses and applies; on a bad text logs the error and keeps the defaults.
    void configure(std::string_view text, unsigned seed);
    [[nodiscard]] bool configured() const noexcept { return configured_; }
    // One draw of the network's stream: whether a load with this fill chance gets an ad.
    [[nodiscard]] bool fills(std::string_view network, double fill);

private:
    std::mt19937& stream(std::string_view network);
    bool configured_ = false;
    unsigned seed_ = 1;
    std::mt19937 one_{1}, two_{2};
};

[[nodiscard]] AdsSim& adsSim();

} // namespace bailo::sdk
