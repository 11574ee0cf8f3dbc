/*
 * Simulates an ad SDK addressed by placement name, where a filled load marks the placement as
 * ready and show() uses that mark up to draw a card. The expected order is initialize, load, show;
 * a full-screen call made too early gets its error through the listener. Results of loading and
 * initialising are posted with deliverAfter, and a listener that has gone by then is skipped while
 * the state still changes. Banners follow a separate path with one ready placement, one strip and
 * plain callbacks in place of listeners. Both paths share a single state object of the current
 * engine.
 */
#include "platform/sdk/ad_network_two.h"

#include <memory>
#include <set>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/sdk/ad_card.h"
#include "platform/sdk/ads_sim.h"
#include "platform/sdk/sdk_delivery.h"

namespace bailo::sdk::two {

namespace {

constexpr const char* kNetwork = "unity";
constexpr const char* kBrand = "Unity Ads";

struct TwoState {
    bool initialized = false;
    bool testMode = false;
    std::string gameId;
    // A set, so loading the same placement twice before showing it still gives one show.
    std::set<std::string> loaded; // placements with an ad ready
    std::string bannerLoaded;     // the banner placement with an ad ready, if any
    banner::Position position = banner::Position::BottomCenter;
    Ref<GameObject> bannerStrip;
    // Becomes empty when the card is destroyed, which is what ends the "already showing" state; no
    // code here resets it.
    Ref<AdCardView> showing;
    std::vector<Record> log;
};

TwoState& st() { return engine().state<TwoState>(); }
NetworkSim& sim() { return adsSim().config.unity; }

// Leaving out the first letter accepts both "Rewarded_1" and "myrewarded", but "REWARDED" does not
// match. The banner test below works the same way.
bool isRewardedPlacement(const std::string& id) { return id.find("ewarded") != std::string::npos; }
bool isBannerPlacement(const std::string& id) { return id.find("anner") != std::string::npos; }

// Banner is tested first, so a name containing both words uses the banner settings; a name with
// neither counts as an interstitial.
const FormatSim& formatOf(const std::string& id) {
    if (isBannerPlacement(id)) return sim().banner;
    if (isRewardedPlacement(id)) return sim().rewarded;
    return sim().inter;
}

} // namespace

const char* toString(InitializationError e) noexcept {
    switch (e) {
    case InitializationError::Internal: return "INTERNAL_ERROR";
    case InitializationError::InvalidArgument: return "INVALID_ARGUMENT";
    case InitializationError::AdBlockerDetected: return "AD_BLOCKER_DETECTED";
    }
    // Reached only by a value that matches no case above, such as one cast from an integer.
    return "UNKNOWN";
}
const char* toString(LoadError e) noexcept {
    switch (e) {
    case LoadError::Initialize: return "INITIALIZE_FAILED";
    case LoadError::Internal: return "INTERNAL_ERROR";
    case LoadError::InvalidArgument: return "INVALID_ARGUMENT";
    case LoadError::NoFill: return "NO_FILL";
    case LoadError::Timeout: return "TIMEOUT";
    }
    return "UNKNOWN";
}
const char* toString(ShowError e) noexcept {
    switch (e) {
    case ShowError::NotInitialized: return "NOT_INITIALIZED";
    case ShowError::NotReady: return "NOT_READY";
    case ShowError::VideoPlayerError: return "VIDEO_PLAYER_ERROR";
    case ShowError::InvalidArgument: return "INVALID_ARGUMENT";
    case ShowError::NoConnection: return "NO_CONNECTION";
    case ShowError::AlreadyShowing: return "ALREADY_SHOWING";
    case ShowError::Internal: return "INTERNAL_ERROR";
    }
    return "UNKNOWN";
}
const char* toString(ShowCompletionState s) noexcept {
    switch (s) {
    case ShowCompletionState::Skipped: return "SKIPPED";
    case ShowCompletionState::Completed: return "COMPLETED";
    case ShowCompletionState::Unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

// The game id and test mode apply at once, while the initialised flag waits for the latency. The
// outcome is fixed at the call.
void initialize(const std::string& gameId, bool testMode, Listening<InitializationListener> listener) {
    st().gameId = gameId;
    st().testMode = testMode;
    bool fail = sim().initFail;
    deliverAfter(sim().initLatency, [listener, fail] {
        // Set before the listener is looked up, so initialisation counts even if the listener is
        // gone, and a load made from OnInitializationComplete can already fill.
        st().initialized = !fail;
        InitializationListener* l = listener.get();
        if (!l) return;
        if (fail)
            l->OnInitializationFailed(InitializationError::Internal,
                                      "initialisation failed (ads-sim unity.fail=1)");
        else
            l->OnInitializationComplete();
    });
}

bool isInitialized() { return st().initialized; }

void load(const std::string& placementId, Listening<LoadListener> listener) {
    // Remembered for the answer: a load made too early fails with Initialize even if
    // initialisation finishes before the answer arrives.
    bool init = st().initialized;
    bool filled = init && adsSim().fills(kNetwork, formatOf(placementId).fill);
    st().log.push_back({"load", placementId, filled});
    double latency = init ? formatOf(placementId).latency : 0;
    deliverAfter(latency, [listener, placementId, filled, init] {
        // Marked ready before the listener hears of it, so it can call show() straight from
        // OnUnityAdsAdLoaded.
        if (filled) st().loaded.insert(placementId);
        LoadListener* l = listener.get();
        if (!l) return;
        if (filled)
            l->OnUnityAdsAdLoaded(placementId);
        else if (!init)
            l->OnUnityAdsFailedToLoad(placementId, LoadError::Initialize, "the SDK is not initialised");
        else
            l->OnUnityAdsFailedToLoad(placementId, LoadError::NoFill, "No fill for placement " + placementId);
    });
}

void show(const std::string& placementId, Listening<ShowListener> listener) {
    st().log.push_back({"show", placementId, false});
    // Copies what it needs and posts the failure, so the listener is called after show() has
    // returned and not from inside it.
    auto fail = [listener, placementId](ShowError e, std::string msg) {
        deliverAfter(0, [listener, placementId, e, msg] {
            if (ShowListener* l = listener.get()) l->OnUnityAdsShowFailure(placementId, e, msg);
        });
    };
    if (!st().initialized) return fail(ShowError::NotInitialized, "the SDK is not initialised");
    // Checked before the placement is used up, so a show refused because another ad is up leaves
    // the loaded ad available for later.
    if (st().showing) return fail(ShowError::AlreadyShowing, "an ad is already showing");
    // erase both tests and consumes the ready mark: it returns 0 when the placement was not
    // loaded, and otherwise one load has paid for this one show.
    if (!st().loaded.erase(placementId))
        return fail(ShowError::NotReady, "placement " + placementId + " is not ready");
    // Comes after the erase, so an ad that fails to play is lost and the placement must be loaded
    // again.
    if (formatOf(placementId).showFail)
        return fail(ShowError::VideoPlayerError, "the ad failed to play (ads-sim showfail=1)");
    CardContent c;
    c.brand = kBrand;
    c.format = isRewardedPlacement(placementId) ? "Rewarded video" : "Video interstitial";
    c.unit = placementId;
    c.testDevice = st().testMode;
    // A placement that is not rewarded passes -1, which gives a card without a countdown.
    c.rewardSeconds = isRewardedPlacement(placementId) ? sim().rewardSeconds : -1;
    AdCardView* v = showFullScreenCard(c);
    st().showing = v;
    // The closing callback is stored inside the view itself, so it refers back through a Ref and
    // checks it before reading the reward state.
    Ref<AdCardView> view(v);
    v->onClicked = [listener, placementId] {
        if (ShowListener* l = listener.get()) l->OnUnityAdsShowClick(placementId);
    };
    v->onClosed = [listener, placementId, view] {
        AdCardView* card = view.get();
        bool rewardedAd = isRewardedPlacement(placementId);
        // A rewarded ad is Completed only when its countdown has ended: closing after 3 of 5
        // seconds gives Skipped. Other ads are Completed however early they are closed.
        ShowCompletionState s = !rewardedAd || (card && card->rewardEarned()) ? ShowCompletionState::Completed
                                                                              : ShowCompletionState::Skipped;
        if (ShowListener* l = listener.get()) l->OnUnityAdsShowComplete(placementId, s);
    };
    deliverAfter(0, [listener, placementId] {
        if (ShowListener* l = listener.get()) l->OnUnityAdsShowStart(placementId);
    });
}

namespace banner {

void setPosition(Position p) { st().position = p; }

void load(const std::string& placementId, LoadOptions options) {
    bool init = st().initialized;
    bool filled = init && adsSim().fills(kNetwork, sim().banner.fill);
    st().log.push_back({"banner.load", placementId, filled});
    double latency = init ? sim().banner.latency : 0;
    deliverAfter(latency, [options = std::move(options), placementId, filled, init] {
        if (filled) {
            // There is one slot, so a newly filled banner replaces the previous placement, while a
            // failed load leaves it ready. It is filled before the callback, which may therefore
            // call show() directly.
            st().bannerLoaded = placementId;
            if (options.loadCallback) options.loadCallback();
        } else if (options.errorCallback) {
            options.errorCallback(init ? "No fill for banner " + placementId : "the SDK is not initialised");
        }
    });
}

void show(const std::string& placementId) {
    st().log.push_back({"banner.show", placementId, false});
    // Unlike the full-screen show(), a banner that is not ready produces just a log warning, as
    // there is no listener to tell. The ready mark is not used up by showing.
    if (st().bannerLoaded != placementId) {
        log::warn("Second ad network stand-in: banner ", placementId, " is not loaded");
        return;
    }
    // A strip already on screen stays, even if it was drawn for another placement; hide() has to
    // come first to change it.
    if (st().bannerStrip) return;
    st().bannerStrip = showBannerStrip(kBrand, placementId, st().testMode);
}

// Hiding with destroyIt false keeps the placement ready, so show() can bring it back without a
// load; with true a new load is needed. Calling it with no strip on screen is harmless.
void hide(bool destroyIt) {
    if (GameObject* g = st().bannerStrip.get()) bailo::destroy(g);
    st().bannerStrip.reset();
    if (destroyIt) st().bannerLoaded.clear();
}

bool onScreen() { return static_cast<bool>(st().bannerStrip); }

} // namespace banner

const std::vector<Record>& requestLog() { return st().log; }

} // namespace bailo::sdk::two
