// Stand-in of the first ad network's SDK (network key "Admob"): request configuration,
// initialisation, ad requests with keywords and extras ("npa"), and four formats (banner
// view, interstitial, rewarded interstitial, app-open ad) with the load, show and
// full-screen events the adapter listens to.
//
// What it really does: every load is recorded (format, unit, request, test device) and
// answered later on the main thread by the fill and latency of the "admob" entries of the
// ads-sim configuration (ads_sim.h); a filled ad is really drawn when shown (a full-screen
// card with a close button, or a bottom strip) and its events follow what the person does
// with it. It never reports an ad it has not drawn, nor an impression of an ad not shown.
// A phone build plugs the network's mobile ads SDK in behind these same calls.
//
// Callbacks run on the main thread, never inside the call that started the work.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bailo::sdk::one {

struct AdError {
    int code = 0;
    std::string domain = "stand-in";
    std::string message;
    [[nodiscard]] std::string toString() const;
};

struct ResponseInfo {
    std::string responseId;
    std::string adapterClass = "stand-in";
    [[nodiscard]] std::string toString() const;
};

struct AdValue {
    std::int64_t valueMicros = 0;
    std::string currencyCode = "USD";
};

struct Reward {
    std::string type = "coins";
    double amount = 1;
};

struct AdRequest {
    std::vector<std::string> keywords;
    std::map<std::string, std::string> extras; // "npa" = "1": non-personalised ads
};

enum class TagForChildDirectedTreatment { Unspecified, True, False };

struct RequestConfiguration {
    std::vector<std::string> testDeviceIds;
    TagForChildDirectedTreatment tagForChildDirectedTreatment = TagForChildDirectedTreatment::Unspecified;
    bool sameAppKeyEnabled = true;
};

struct InitializationStatus {
    bool ready = false;
    std::string description;
};

// The requests made in this engine, oldest first: what tests read.
struct RequestRecord {
    std::string format; // "banner", "interstitial", "rewarded", "appopen"
    std::string unit;
    AdRequest request;
    bool testDevice = false;
    bool filled = false;
};
[[nodiscard]] const std::vector<RequestRecord>& requestLog();
void clearRequestLog();

void setRequestConfiguration(const RequestConfiguration& config);
[[nodiscard]] const RequestConfiguration& requestConfiguration();
// Starts the SDK; `done` gets the status after the init latency. Loads made before the SDK
// is initialised fail with "SDK not initialised".
void initialize(std::function<void(const InitializationStatus&)> done);
[[nodiscard]] bool initialized();
// This device's id as test-device lists name it: the MD5 of the "android_id" setting in
// upper-case hexadecimal.
[[nodiscard]] std::string deviceIdForTests();
// MD5 of the bytes, 32 lower-case hexadecimal digits.
[[nodiscard]] std::string md5Hex(std::string_view bytes);

// Events of a full-screen ad, set by the owner before showing.
struct FullScreenEvents {
    std::function<void()> opened;
    std::function<void()> closed;
    std::function<void(const AdError&)> failedToOpen;
    std::function<void()> impression;
    std::function<void()> clicked;
    std::function<void(const AdValue&)> paid;
};

// Shared by the three full-screen formats.
class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
public:
    FullScreenAd(std::string format, std::string unit, bool testDevice);
    virtual ~FullScreenAd();
    FullScreenAd(const FullScreenAd&) = delete; // one ad is shown once
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    FullScreenEvents events;
    [[nodiscard]] bool canShowAd() const noexcept { return !used_ && !destroyed_; }
    [[nodiscard]] const ResponseInfo& responseInfo() const noexcept { return info_; }
    [[nodiscard]] bool showing() const noexcept;
    // Removes a showing card without events; later show() calls fail.
    void destroy();

protected:
    void present(double rewardSeconds, std::function<void(const Reward&)> onReward);
    std::string format_;
    std::string unit_;
    bool testDevice_;
    bool used_ = false;
    bool destroyed_ = false;
    ResponseInfo info_;
    std::shared_ptr<struct CardLink> card_;
};

class InterstitialAd : public FullScreenAd {
public:
    using LoadCallback = std::function<void(std::shared_ptr<InterstitialAd>, std::optional<AdError>)>;
    static void load(const std::string& unit, const AdRequest& request, LoadCallback done);
    using FullScreenAd::FullScreenAd;
    void show();
};

class RewardedInterstitialAd : public FullScreenAd {
public:
    using LoadCallback = std::function<void(std::shared_ptr<RewardedInterstitialAd>, std::optional<AdError>)>;
    static void load(const std::string& unit, const AdRequest& request, LoadCallback done);
    using FullScreenAd::FullScreenAd;
    void show(std::function<void(const Reward&)> onReward);
};

enum class ScreenOrientation { Portrait, Landscape };

class AppOpenAd : public FullScreenAd {
public:
    using LoadCallback = std::function<void(std::shared_ptr<AppOpenAd>, std::optional<AdError>)>;
    static void load(const std::string& unit, ScreenOrientation orientation, const AdRequest& request,
                     LoadCallback done);
    using FullScreenAd::FullScreenAd;
    void show();
};

enum class AdSize { Banner };
enum class AdPosition { Bottom, Top };

// A banner view: loading it puts a strip on screen when an ad arrives.
class BannerView {
public:
    BannerView(std::string unit, AdSize size, AdPosition position);
    ~BannerView();
    BannerView(const BannerView&) = delete; // owns what it drew
    BannerView& operator=(const BannerView&) = delete;

    std::function<void()> onLoaded;
    std::function<void(const AdError&)> onLoadFailed;
    std::function<void(const AdValue&)> onPaid;
    std::function<void()> onImpression;
    std::function<void()> onClicked;
    std::function<void()> onFullScreenOpened;
    std::function<void()> onFullScreenClosed;

    void loadAd(const AdRequest& request);
    void destroy();
    [[nodiscard]] bool onScreen() const;
    [[nodiscard]] const ResponseInfo& responseInfo() const noexcept { return info_; }
    [[nodiscard]] const std::string& unit() const noexcept { return unit_; }

private:
    std::string unit_;
    AdPosition position_;
    ResponseInfo info_;
    std::shared_ptr<struct BannerLink> link_;
};

// Banner views alive in this engine that have a strip on screen.
[[nodiscard]] int bannersOnScreen();

} // namespace bailo::sdk::one
