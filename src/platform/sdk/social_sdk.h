// The social SDK, as the app uses it: initialise with a completion and a visibility
// callback, the advertiser settings, app activation and named app events.
//
// Desktop stand-in: initialising prepares the SDK's local store (the events file's folder)
// on the event sink's worker and completes on the main thread in a later frame; it fails
// when that folder cannot be made. Activation and app events are delivered through the
// event sink (event_sink.h), tagged "social". The visibility callback runs whenever the
// window reports that the app was hidden or shown again (notifyAppVisibility). A phone
// build plugs the platform's social SDK in here: its init, its hide-app callback, its
// settings, ActivateApp and LogAppEvent.
// Main thread only; callbacks run on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/sdk/event_sink.h"

namespace bailo::sdk {

class SocialSdk {
public:
    using InitCallback = std::function<void()>;
    using VisibilityCallback = std::function<void(bool appShown)>;

    [[nodiscard]] bool isInitialized() const noexcept { return initialized_; }
    // Starts initialising. `onInitComplete` runs once, in a later frame, whether or not it
    // worked (ask isInitialized()); `onVisibility` from then on whenever the app is hidden
    // or shown. A new init replaces the callbacks of an earlier one still pending.
    void init(InitCallback onInitComplete, VisibilityCallback onVisibility);

    void setAdvertiserTrackingEnabled(bool on) noexcept { advertiserTracking_ = on; }
    void setAdvertiserIdCollectionEnabled(bool on) noexcept { advertiserIdCollection_ = on; }
    void setAutoLogAppEventsEnabled(bool on) noexcept { autoLogAppEvents_ = on; }
    [[nodiscard]] bool advertiserTrackingEnabled() const noexcept { return advertiserTracking_; }
    [[nodiscard]] bool advertiserIdCollectionEnabled() const noexcept { return advertiserIdCollection_; }
    [[nodiscard]] bool autoLogAppEventsEnabled() const noexcept { return autoLogAppEvents_; }

    // Records one activation of the app, with the three settings as they are now.
    SdkResult activateApp();
    // One named app event; valueToSum and parameters are optional.
    SdkResult logAppEvent(const std::string& name, std::optional<double> valueToSum = std::nullopt,
                          const Fields& parameters = {});

    // Called by the window when the app goes to the background (false) or comes back (true).
    void notifyAppVisibility(bool appShown);

private:
    void completeInit(std::uint64_t generation, bool ok, const std::string& why);

    bool initialized_ = false;
    bool advertiserTracking_ = false;
    bool advertiserIdCollection_ = false;
    bool autoLogAppEvents_ = false;
    std::uint64_t generation_ = 0; // which init a completion belongs to
    InitCallback pendingInit_;
    VisibilityCallback visibility_;
};

// The running app's social SDK.
[[nodiscard]] SocialSdk& socialSdk();

} // namespace bailo::sdk
