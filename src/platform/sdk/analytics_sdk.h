// The analytics SDK, as the app uses it: a dependency check that completes on a worker
// thread, the default app instance that finishes the SDK's start, and named events.
//
// Desktop stand-in: the dependency check makes sure the SDK's local store (the events
// file's folder) exists and can be written; events are delivered through the event sink
// (event_sink.h): a JSON line in `<data dir>/analytics/events.jsonl` and, when an upload
// address is set, a POST to it. A phone build plugs the platform's analytics SDK in here:
// its dependency check, its default app and its logEvent.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/core/job_worker.h"
#include "platform/sdk/event_sink.h"

namespace bailo::sdk {

enum class DependencyStatus {
    Available,
    UnavailableMissing,    // no data folder: the SDK has no local store
    UnavailablePermission, // the store's folder cannot be created or written
    UnavailableOther,
};
[[nodiscard]] const char* dependencyStatusName(DependencyStatus s) noexcept;

struct AnalyticsApp {
    std::string name = "[DEFAULT]";
};

class AnalyticsSdk {
public:
    // Runs on the checking worker thread. It gets the SDK it came from, which outlives the
    // call; it must touch no other state of the app (logging is fine).
    using DependencyCallback = std::function<void(AnalyticsSdk& sdk, DependencyStatus status)>;

    AnalyticsSdk() = default;
    ~AnalyticsSdk(); // waits for a check still running
    AnalyticsSdk(const AnalyticsSdk&) = delete;
    AnalyticsSdk& operator=(const AnalyticsSdk&) = delete;

    // Main thread. Starts the check; `done` runs once, on the worker, when it completes.
    // A second request while one is running is refused (logged) and its callback never runs.
    bool checkAndFixDependenciesAsync(DependencyCallback done);
    // Any thread. Finishes the SDK's start after a ready check.
    const AnalyticsApp& defaultInstance() noexcept;
    [[nodiscard]] bool started() const noexcept { return started_.load(); }

    // Main thread. Logs one named event without parameters. Fails for an empty name, a
    // name with control characters or longer than kMaxNameLength, or a full queue.
    SdkResult logEvent(const std::string& name);
    static constexpr std::size_t kMaxNameLength = 100;

private:
    AnalyticsApp app_;
    std::atomic<bool> started_{false};
    std::atomic<bool> checking_{false};
    // One check at a time; the destructor lets a running one finish.
    JobWorker<std::function<void()>> checker_{[](std::function<void()>& check) { check(); },
                                              {.name = "bailo-sdk-check", .onStop = OnStop::Drain}};
};

// The running app's analytics SDK.
[[nodiscard]] AnalyticsSdk& analyticsSdk();

// Checks an event name as the SDKs accept it: empty result when fine, else why not.
[[nodiscard]] std::string eventNameProblem(const std::string& name, std::size_t maxLength);

} // namespace bailo::sdk
