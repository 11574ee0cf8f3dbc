/*
 * Simulates an ad SDK whose loads are decided by the configured fill, written to a log and
 * answered later through deliverAfter. The configuration, initialisation flags, log and banner
 * list live in one state object of the current engine. A full-screen ad starts in the static load
 * of its class, is created by loadFullScreen when the answer is delivered, and is spent by
 * present(), which draws a card and forwards its events. Banner views draw a strip when their load
 * is answered, and share a link with pending answers so that these can tell when the view is gone.
 * A load can fill only after initialize() has delivered success.
 */
#include "platform/sdk/ad_network_one.h"

#include <openssl/evp.h>

#include <cctype>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/sdk/ad_card.h"
#include "platform/sdk/ads_sim.h"
#include "platform/sdk/host_identity.h"
#include "platform/sdk/sdk_delivery.h"

namespace bailo::sdk::one {

// Wraps the Ref so that the header needs just a forward declaration of this type and not the
// card's own header.
struct CardLink {
    Ref<AdCardView> view;
};

// The view owns this link, while pending answers and the engine's banner list hold it weakly.
// alive covers the case that expiry cannot show: destroy() was called but the view object still
// exists.
struct BannerLink {
    Ref<GameObject> strip;
    bool alive = true;
};

namespace {

constexpr const char* kNetwork = "admob";
constexpr const char* kBrand = "Google Admob";

struct OneState {
    RequestConfiguration config;
    bool initialized = false;
    bool initializing = false;
    std::vector<RequestRecord> log;
    std::vector<std::weak_ptr<BannerLink>> banners;
    std::uint64_t responses = 0;
};

// Needs a current engine, which is why the destructors below check Engine::current() before they
// touch engine objects.
OneState& st() { return engine().state<OneState>(); }

NetworkSim& sim() { return adsSim().config.admob; }

// An unknown device id is empty and matches nothing, not even an empty list entry. The comparison
// is case-sensitive, so listed ids must be in upper case like deviceIdForTests().
bool isTestDevice() {
    const std::string me = deviceIdForTests();
    for (const std::string& id : st().config.testDeviceIds)
        if (!me.empty() && id == me) return true;
    return false;
}

ResponseInfo newResponse() {
    ResponseInfo r;
    r.responseId = "stand-in-" + std::to_string(++st().responses);
    return r;
}

// Records the request and decides its answer now, so the log shows what each request got.
// Returns nullopt when it fills, else the error it gets.
std::optional<AdError> decide(const std::string& format, const std::string& unit, const AdRequest& request,
                              const FormatSim& f) {
    RequestRecord rec{format, unit, request, isTestDevice(), false};
    // Initialisation is checked first, so an early request gets code 0 and the fill rule is not
    // consulted for it.
    std::optional<AdError> err;
    if (!st().initialized)
        err = AdError{0, "stand-in", "Internal error: the SDK is not initialised."};
    else if (!adsSim().fills(kNetwork, f.fill))
        err = AdError{3, "stand-in", "No fill."};
    rec.filled = !err;
    st().log.push_back(std::move(rec));
    return err;
}

// The outcome, test flag and latency are fixed at the call, so a configuration change during the
// wait does not alter this answer. The ad object is created only on delivery, and done receives
// either an ad or an error.
template <typename Ad, typename Callback>
void loadFullScreen(const char* format, const std::string& unit, const AdRequest& request, const FormatSim& f,
                    Callback done) {
    std::optional<AdError> err = decide(format, unit, request, f);
    bool test = isTestDevice();
    double latency = st().initialized ? f.latency : 0;
    // format is captured as a bare pointer and read on delivery, so callers must pass text that
    // lives that long, as the string literals below do.
    deliverAfter(latency, [done = std::move(done), err, unit, test, format] {
        if (err) {
            done(nullptr, err);
            return;
        }
        done(std::make_shared<Ad>(format, unit, test), std::nullopt);
    });
}

const char* formatTitle(const std::string& f) {
    if (f == "interstitial") return "Interstitial";
    if (f == "rewarded") return "Rewarded interstitial";
    if (f == "appopen") return "App open";
    return "Ad";
}

} // namespace

std::string AdError::toString() const {
    return "Code: " + std::to_string(code) + ", Domain: " + domain + ", Message: " + message;
}

std::string ResponseInfo::toString() const {
    return "{ResponseId: " + responseId + ", Adapter: " + adapterClass + "}";
}

const std::vector<RequestRecord>& requestLog() { return st().log; }
void clearRequestLog() { st().log.clear(); }

void setRequestConfiguration(const RequestConfiguration& config) { st().config = config; }
const RequestConfiguration& requestConfiguration() { return st().config; }

void initialize(std::function<void(const InitializationStatus&)> done) {
    // Read now, so a change of the simulated configuration during the latency does not affect this
    // outcome.
    bool fail = sim().initFail;
    st().initializing = true;
    deliverAfter(sim().initLatency, [done = std::move(done), fail] {
        // Both flags are updated before done runs, so a load started inside the callback already
        // sees the result. A later call that fails sets initialized back to false.
        st().initializing = false;
        st().initialized = !fail;
        InitializationStatus s{!fail, fail ? "initialisation failed (ads-sim admob.fail=1)" : "ready"};
        if (fail) log::warn("First ad network stand-in: initialisation failed");
        if (done) done(s);
    });
}

bool initialized() { return st().initialized; }

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // EVP_Digest returns 1 on success; on failure the result is an empty string.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half of the byte first: 0x3f is written as "3f".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string deviceIdForTests() {
    auto id = secureSetting("android_id");
    if (!id) return {};
    std::string h = md5Hex(*id);
    // toupper is undefined for negative values, hence the step through unsigned char.
    for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
}

// ---- full-screen ads ----

FullScreenAd::FullScreenAd(std::string format, std::string unit, bool testDevice)
    : format_(std::move(format)), unit_(std::move(unit)), testDevice_(testDevice), info_(newResponse()) {}

// Releasing the last reference to a showing ad takes its card down without a closed event. With no
// current engine the card is left alone.
FullScreenAd::~FullScreenAd() {
    if (card_ && Engine::current())
        if (AdCardView* v = card_->view.get()) v->dismissSilently();
}

bool FullScreenAd::showing() const noexcept { return card_ && card_->view; }

void FullScreenAd::destroy() {
    destroyed_ = true;
    if (card_)
        if (AdCardView* v = card_->view.get()) v->dismissSilently();
}

// Events reach the owner only while the ad object lives, since the card's callbacks hold it
// weakly. The ad must therefore be owned by a shared_ptr, as loadFullScreen makes it; otherwise
// self is empty and nothing is reported.
void FullScreenAd::present(double rewardSeconds, std::function<void(const Reward&)> onReward) {
    std::weak_ptr<FullScreenAd> self = weak_from_this();
    // Takes a pointer to one of the FullScreenEvents members and looks the callback up when the
    // event happens. It calls a copy, so a handler may replace its own entry while it runs.
    auto fire = [self](auto member, auto... args) {
        if (auto ad = self.lock())
            if (auto fn = ad->events.*member) fn(args...);
    };
    if (!canShowAd()) {
        AdError e{1, "stand-in",
                  destroyed_ ? "The ad has been destroyed." : "The ad has already been shown."};
        deliverAfter(0, [fire, e] { fire(&FullScreenEvents::failedToOpen, e); });
        return;
    }
    // Marked as used before the simulated failure below, so an ad that failed to show cannot be
    // tried again: the next attempt reports that it has already been shown.
    used_ = true;
    const FormatSim& f = format_ == "interstitial" ? sim().inter
                         : format_ == "rewarded"   ? sim().rewarded
                                                   : sim().appOpen;
    if (f.showFail) {
        AdError e{4, "stand-in", "The ad failed to show (ads-sim showfail=1)."};
        deliverAfter(0, [fire, e] { fire(&FullScreenEvents::failedToOpen, e); });
        return;
    }
    CardContent c;
    c.brand = kBrand;
    c.format = formatTitle(format_);
    c.unit = unit_;
    c.testDevice = testDevice_;
    c.rewardSeconds = rewardSeconds;
    AdCardView* view = showFullScreenCard(c);
    card_ = std::make_shared<CardLink>(CardLink{view});
    view->onClosed = [fire] { fire(&FullScreenEvents::closed); };
    view->onClicked = [fire] { fire(&FullScreenEvents::clicked); };
    // The reward is a default Reward, 1 of type "coins", and is dropped if the ad was released
    // before the countdown ended.
    if (onReward)
        view->onRewardEarned = [self, onReward] {
            if (self.lock()) onReward(Reward{});
        };
    // A real SDK reports these once the ad's view is up: one frame later here.
    deliverAfter(0, [fire] {
        fire(&FullScreenEvents::opened);
        fire(&FullScreenEvents::impression);
        fire(&FullScreenEvents::paid, AdValue{0, "USD"}); // test ads earn nothing
    });
}

void InterstitialAd::load(const std::string& unit, const AdRequest& request, LoadCallback done) {
    loadFullScreen<InterstitialAd>("interstitial", unit, request, sim().inter, std::move(done));
}
void InterstitialAd::show() { present(-1, nullptr); }

void RewardedInterstitialAd::load(const std::string& unit, const AdRequest& request, LoadCallback done) {
    loadFullScreen<RewardedInterstitialAd>("rewarded", unit, request, sim().rewarded, std::move(done));
}
void RewardedInterstitialAd::show(std::function<void(const Reward&)> onReward) {
    // The countdown length is read when the ad is shown, not when it was loaded.
    present(sim().rewardSeconds, std::move(onReward));
}

void AppOpenAd::load(const std::string& unit, ScreenOrientation, const AdRequest& request,
                     LoadCallback done) {
    loadFullScreen<AppOpenAd>("appopen", unit, request, sim().appOpen, std::move(done));
}
void AppOpenAd::show() { present(-1, nullptr); }

// ---- banners ----

BannerView::BannerView(std::string unit, AdSize, AdPosition position)
    : unit_(std::move(unit)), position_(position), link_(std::make_shared<BannerLink>()) {
    st().banners.push_back(link_);
}

// Without a current engine the strip is left alone, but the link still expires with the view, so
// pending answers stay silent.
BannerView::~BannerView() {
    if (Engine::current()) destroy();
}

void BannerView::loadAd(const AdRequest& request) {
    std::optional<AdError> err = decide("banner", unit_, request, sim().banner);
    bool test = isTestDevice();
    std::weak_ptr<BannerLink> link = link_;
    // The view answers through its own callbacks, read when the answer comes: the owner may
    // set them after calling loadAd. The link dies with the view, so `self` is only read
    // while the view lives.
    BannerView* self = this;
    double latency = st().initialized ? sim().banner.latency : 0;
    deliverAfter(latency, [link, self, err, test] {
        auto l = link.lock();
        if (!l || !l->alive) return; // destroyed meanwhile: nothing is drawn, nothing reported
        // A failed load returns before the old strip is touched, so an earlier banner stays on
        // screen.
        if (err) {
            if (self->onLoadFailed) self->onLoadFailed(*err);
            return;
        }
        // A repeated load replaces the strip, which keeps one view from having two on screen.
        if (GameObject* old = l->strip.get()) bailo::destroy(old);
        l->strip = showBannerStrip(kBrand, self->unit_, test);
        self->info_ = newResponse();
        if (self->onLoaded) self->onLoaded();
        // onLoaded may have destroyed the view, so self is only copied here, and the link and
        // strip are checked again before the impression is reported.
        deliverAfter(0, [link, self] {
            auto l2 = link.lock();
            if (!l2 || !l2->alive || !l2->strip) return;
            if (self->onImpression) self->onImpression();
            if (self->onPaid) self->onPaid(AdValue{0, "USD"});
        });
    });
}

// alive is not set back to true, so a loadAd made after this is still logged but draws nothing and
// calls nobody.
void BannerView::destroy() {
    if (!link_) return;
    link_->alive = false;
    if (GameObject* g = link_->strip.get()) bailo::destroy(g);
    link_->strip.reset();
}

bool BannerView::onScreen() const { return link_ && link_->alive && link_->strip; }

int bannersOnScreen() {
    int n = 0;
    auto& list = st().banners;
    // Links of deleted views are dropped here, so the list does not keep growing with banners long
    // gone.
    std::erase_if(list, [](const std::weak_ptr<BannerLink>& w) { return w.expired(); });
    for (auto& w : list)
        if (auto l = w.lock(); l && l->alive && l->strip) ++n;
    return n;
}

} // namespace bailo::sdk::one
