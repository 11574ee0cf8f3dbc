// Stand-in of the second ad network's SDK (network key "Unity"): initialisation with a game
// id and a test-mode flag, ads loaded and shown by placement name with load and show
// listeners, and a banner that is positioned, loaded, shown and hidden by placement name.
//
// What it really does: loads are recorded and answered later on the main thread by the
// fill and latency of the "unity" entries of the ads-sim configuration (ads_sim.h); a
// loaded ad is drawn when shown (a full-screen card with a close button; placements whose
// name contains "ewarded" count down to their reward first) and the show listener hears
// what the person did: completed, or skipped when a rewarded card is closed early. The
// banner is a strip at the bottom. A phone build plugs the network's ads SDK in here.
//
// Listeners are held with a reference to the component that implements them and are
// called only while it lives. Callbacks run on the main thread, never inside the call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/game_object.h"

namespace bailo::sdk::two {

enum class InitializationError { Internal, InvalidArgument, AdBlockerDetected };
enum class LoadError { Initialize, Internal, InvalidArgument, NoFill, Timeout };
enum class ShowError {
    NotInitialized,
    NotReady,
    VideoPlayerError,
    InvalidArgument,
    NoConnection,
    AlreadyShowing,
    Internal
};
enum class ShowCompletionState { Skipped, Completed, Unknown };

[[nodiscard]] const char* toString(InitializationError e) noexcept;
[[nodiscard]] const char* toString(LoadError e) noexcept;
[[nodiscard]] const char* toString(ShowError e) noexcept;
[[nodiscard]] const char* toString(ShowCompletionState s) noexcept;

class InitializationListener {
public:
    virtual ~InitializationListener() = default;
    virtual void OnInitializationComplete() = 0;
    virtual void OnInitializationFailed(InitializationError error, const std::string& message) = 0;
};

class LoadListener {
public:
    virtual ~LoadListener() = default;
    virtual void OnUnityAdsAdLoaded(const std::string& placementId) = 0;
    virtual void OnUnityAdsFailedToLoad(const std::string& placementId, LoadError error,
                                        const std::string& message) = 0;
};

class ShowListener {
public:
    virtual ~ShowListener() = default;
    virtual void OnUnityAdsShowFailure(const std::string& placementId, ShowError error,
                                       const std::string& message) = 0;
    virtual void OnUnityAdsShowStart(const std::string& placementId) = 0;
    virtual void OnUnityAdsShowClick(const std::string& placementId) = 0;
    virtual void OnUnityAdsShowComplete(const std::string& placementId, ShowCompletionState state) = 0;
};

// A listener and the component whose life bounds it.
template <typename L>
struct Listening {
    Ref<Component> owner;
    L* listener = nullptr;
    [[nodiscard]] L* get() const { return owner ? listener : nullptr; }
};
template <typename L, typename C>
[[nodiscard]] Listening<L> listen(C* component) {
    return Listening<L>{Ref<Component>(component), static_cast<L*>(component)};
}

void initialize(const std::string& gameId, bool testMode, Listening<InitializationListener> listener);
[[nodiscard]] bool isInitialized();
void load(const std::string& placementId, Listening<LoadListener> listener);
void show(const std::string& placementId, Listening<ShowListener> listener);

namespace banner {
enum class Position { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight, Center };
struct LoadOptions {
    std::function<void()> loadCallback;
    std::function<void(const std::string&)> errorCallback;
};
void setPosition(Position p);
void load(const std::string& placementId, LoadOptions options);
void show(const std::string& placementId);
// Takes the banner off the screen; unless `destroy`, it can be shown again.
void hide(bool destroy = false);
[[nodiscard]] bool onScreen();
} // namespace banner

// What was asked of the SDK in this engine, oldest first: what tests read.
struct Record {
    std::string call; // "load", "banner.load", "show", "banner.show"
    std::string placementId;
    bool filled = false;
};
[[nodiscard]] const std::vector<Record>& requestLog();

} // namespace bailo::sdk::two
