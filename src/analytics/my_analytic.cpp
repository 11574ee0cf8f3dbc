#include "analytics/my_analytic.h"

#include <cstdlib>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/sdk/analytics_sdk.h"
#include "platform/sdk/host_identity.h"
#include "platform/sdk/social_sdk.h"

namespace bailo {

namespace {
struct MyAnalyticState {
    Ref<MyAnalytic> instance;
};
} // namespace

std::string formatTwoDigits(const std::string& pattern, int value) {
    static constexpr std::string_view kSlot = "{0:00}";
    // The sign goes before the padding, as the custom format "00" writes it.
    const long long v = value;
    std::string digits = std::to_string(std::llabs(v));
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    if (v < 0) digits.insert(0, 1, '-');
    std::string out = pattern;
    if (auto at = out.find(kSlot); at != std::string::npos) out.replace(at, kSlot.size(), digits);
    return out;
}

MyAnalytic* MyAnalytic::instance() { return engine().state<MyAnalyticState>().instance.get(); }

void MyAnalytic::awake() {
    auto& st = engine().state<MyAnalyticState>();
    if (st.instance && st.instance.get() != this) {
        destroy(&gameObject());
        return;
    }
    st.instance = this;
    keepAlive(&gameObject());
}

void MyAnalytic::start() {
    if (instance() != this) return; // a second copy on its way out
    version = CheckVersion();
    // The continuation runs on the SDK's worker: it may only log or finish the SDK's start.
    sdk::analyticsSdk().checkAndFixDependenciesAsync([](sdk::AnalyticsSdk& s, sdk::DependencyStatus status) {
        if (status != sdk::DependencyStatus::Available)
            log::error("MyAnalytic: could not resolve all analytics dependencies: ",
                       sdk::dependencyStatusName(status));
        else
            (void)s.defaultInstance();
    });
}

void MyAnalytic::SeeScene(int nivel) { SendEvent(formatTwoDigits("Scene_{0:00}", nivel)); }

void MyAnalytic::SaveScene(int nivel) { SendEvent(formatTwoDigits("Scene_Save_{0:00}", nivel)); }

void MyAnalytic::ShareScene(int nivel) { SendEvent(formatTwoDigits("Scene_Share_{0:00}", nivel)); }

void MyAnalytic::SendEvent(const std::string& msg) {
    log::info("MyAnalitics ", msg);
    const std::string name = msg + "_v" + version;
    // Each service on its own: one refusing the event must not keep it from the other.
    if (sdk::SdkResult r = sdk::analyticsSdk().logEvent(name); !r.ok) log::error(r.message);
    if (sdk::SdkResult r = sdk::socialSdk().logAppEvent(name); !r.ok) log::error(r.message);
}

std::string MyAnalytic::CheckVersion() { return sdk::packageVersionName().value_or(std::string()); }

} // namespace bailo
