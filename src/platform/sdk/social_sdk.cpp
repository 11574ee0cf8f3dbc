/*
 * Turns the app's social SDK calls into event sink records and runs its initialisation across two
 * threads. init sends a folder check to the sink's worker, whose answer returns through the main
 * queue to completeInit. A generation number ties each answer to the init that asked for it. The
 * isInitialized state keeps its earlier value until such an answer arrives.
 */
#include "platform/sdk/social_sdk.h"

#include <unistd.h>

#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/sdk/analytics_sdk.h"

namespace bailo::sdk {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxEventNameLength = 100;
}

void SocialSdk::init(InitCallback onInitComplete, VisibilityCallback onVisibility) {
    const std::uint64_t generation = ++generation_;
    pendingInit_ = std::move(onInitComplete);
    visibility_ = std::move(onVisibility);
    // Worker side gets plain values only; the answer comes back through the main queue.
    std::string file = eventSink().filePath();
    // Fetched here on the main thread, because the job below runs on the worker and must not reach
    // for the engine.
    MainQueueHandle queue = engine().mainQueueHandle();
    bool queued = eventSink().runOnWorker([file, queue, generation] {
        bool ok = true;
        std::string why;
        // Without a file path there is no folder to prepare, so initialising succeeds.
        if (!file.empty()) {
            std::error_code ec;
            const fs::path dir = fs::path(file).parent_path();
            fs::create_directories(dir, ec);
            // An existing folder is no error for create_directories, so write access needs its own
            // test.
            if (ec)
                why = ec.message();
            else if (::access(dir.c_str(), W_OK) != 0)
                why = "the folder " + dir.string() + " is not writable";
            ok = why.empty();
        }
        queue.post([generation, ok, why] { socialSdk().completeInit(generation, ok, why); });
    });
    // A refused job would never answer; posting the failure keeps the completion callback coming,
    // and not from inside init.
    if (!queued)
        engine().mainQueue().post(
            [generation] { socialSdk().completeInit(generation, false, "the SDK's queue is full"); });
}

void SocialSdk::completeInit(std::uint64_t generation, bool ok, const std::string& why) {
    // After two quick inits the generations are 1 and 2: answer 1 stops here, answer 2 completes.
    if (generation != generation_) return; // a later init took over its callbacks
    initialized_ = ok;
    if (!ok) log::warn("Social SDK: cannot prepare its store: ", why);
    // Moved out and cleared before the call, since the callback may call init and store a new one.
    InitCallback done = std::move(pendingInit_);
    pendingInit_ = nullptr;
    if (done) done();
}

SdkResult SocialSdk::activateApp() {
    return eventSink().record("social", "activate_app", "",
                              {{"advertiser_tracking", advertiserTracking_},
                               {"advertiser_id_collection", advertiserIdCollection_},
                               {"auto_log_app_events", autoLogAppEvents_}});
}

SdkResult SocialSdk::logAppEvent(const std::string& name, std::optional<double> valueToSum,
                                 const Fields& parameters) {
    if (std::string why = eventNameProblem(name, kMaxEventNameLength); !why.empty())
        return SdkResult::failure(why);
    Fields extra;
    // A missing value adds no field, which keeps it distinct from a value of 0.
    if (valueToSum) extra.emplace_back("value_to_sum", *valueToSum);
    for (const auto& p : parameters) extra.push_back(p);
    return eventSink().record("social", "app_event", name, extra);
}

void SocialSdk::notifyAppVisibility(bool appShown) {
    if (!visibility_) return;
    VisibilityCallback cb = visibility_; // a copy: the callback may call init again
    cb(appShown);
}

SocialSdk& socialSdk() { return engine().state<SocialSdk>(); }

} // namespace bailo::sdk
