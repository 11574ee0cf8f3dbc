// What the stand-in networks put on screen: a labelled full-screen card with a close button
// (interstitials, rewarded and app-open ads, consent forms) and a strip at the bottom
// (banners). Cards sit in the persistent scene on canvases above every screen of the app, so
// a scene change under a showing ad leaves it up, as a phone's ad activity would be. The
// close button and the back key close a card. A phone build draws none of this: the real
// SDKs bring their own views.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/game_object.h"

namespace bailo::sdk {

inline constexpr int kBannerSortingOrder = 1500;     // under the web views' pages (1800)
inline constexpr int kFullScreenSortingOrder = 2000; // over the web views and the house layers
inline constexpr int kConsentFormSortingOrder = 2100;

struct CardContent {
    std::string brand;         // the network's public name
    std::string format;        // "Interstitial", "Rewarded", "App open", "Consent"...
    std::string unit;          // ad unit or placement name
    bool testDevice = false;   // the request named this device as a test device
    double rewardSeconds = -1; // rewarded: time before the reward is earned; below 0: none
    // Consent forms: a title, a text and the choice buttons; an ad card has none.
    std::string title;
    std::string message;
    std::vector<std::string> choices;
};

// The behaviour of a card: countdown, back key, closing. Callbacks run on the main thread
// in the frame of the tap or key press.
class AdCardView : public Component {
    BAILO_COMPONENT(AdCardView)
public:
    std::function<void()> onClicked;      // the ad's body was tapped
    std::function<void()> onRewardEarned; // once, when the countdown ends
    std::function<void(int)> onChoice;    // consent: index of the chosen button
    std::function<void()> onClosed;       // once, by the close button, the back key or a choice

    void awake() override; // takes the back key over everything under it
    void update() override;
    // What the close button and the back key do.
    void close();
    void choose(int index);
    // Removes the card without any notification (the ad object was destroyed).
    void dismissSilently();
    [[nodiscard]] bool rewardEarned() const noexcept { return rewarded_; }
    [[nodiscard]] double elapsed() const noexcept { return elapsed_; }

    double rewardSeconds = -1;
    Ref<GameObject> countdownLabel;

private:
    void finish();
    double elapsed_ = 0;
    bool rewarded_ = false;
    bool closed_ = false;
};

// A full-screen card in the persistent scene; the returned view lives until it is closed.
AdCardView* showFullScreenCard(const CardContent& content, int sortingOrder = kFullScreenSortingOrder);
// A banner strip across the bottom of the screen; destroy the object to remove it.
GameObject* showBannerStrip(const std::string& brand, const std::string& unit, bool testDevice);

} // namespace bailo::sdk
