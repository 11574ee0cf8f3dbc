/*
 * Checks on a worker thread that the local event store can be written, and passes valid event
 * names to the event sink. The check's result goes only to the caller's callback, which runs on
 * that worker and may call defaultInstance to mark the SDK as started. The atomic checking_ flag
 * admits one check at a time and is cleared last, after the callback has run and been released.
 */
#include "platform/sdk/analytics_sdk.h"

#include <unistd.h>

#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo::sdk {

namespace fs = std::filesystem;

const char* dependencyStatusName(DependencyStatus s) noexcept {
    switch (s) {
    case DependencyStatus::Available: return "Available";
    case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
    case DependencyStatus::UnavailableOther: return "UnavailableOther";
    }
    return "UnavailableOther";
}

std::string eventNameProblem(const std::string& name, std::size_t maxLength) {
    if (name.empty()) return "the event name is empty";
    if (name.size() > maxLength)
        return log::cat("the event name is longer than ", maxLength, " bytes: ", name.substr(0, 40), "...");
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed values they
    // would be negative and fall below 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "the event name has a control character";
    return {};
}

namespace {

// Worker side of the check: the store's folder exists (or can be made) and can be written.
DependencyStatus checkStore(const std::string& file) {
    if (file.empty()) return DependencyStatus::UnavailableMissing;
    std::error_code ec;
    const fs::path dir = fs::path(file).parent_path();
    fs::create_directories(dir, ec);
    // create_directories reports no error for a folder that already exists, even a read-only one,
    // so write access is tested separately.
    if (ec || ::access(dir.c_str(), W_OK) != 0) return DependencyStatus::UnavailablePermission;
    // A missing file is fine, since only an existing one has to be writable itself.
    if (fs::exists(file, ec) && ::access(file.c_str(), W_OK) != 0)
        return DependencyStatus::UnavailablePermission;
    return ec ? DependencyStatus::UnavailableOther : DependencyStatus::Available;
}

} // namespace

// The job uses this object and hands it to the callback, so the worker has to finish before the
// members go.
AnalyticsSdk::~AnalyticsSdk() { checker_.stop(); }

bool AnalyticsSdk::checkAndFixDependenciesAsync(DependencyCallback done) {
    if (checking_.load()) {
        log::warn("Analytics SDK: a dependency check is already running");
        return false;
    }
    // Set before the push: a quick worker could otherwise clear the flag first, and setting it
    // afterwards would leave it stuck at true and block later checks.
    checking_ = true;
    // The path is read here, on the main thread; the worker gets a copy and nothing else.
    std::string file = eventSink().filePath();
    const bool queued = checker_.push([this, file = std::move(file), done = std::move(done)]() mutable {
        DependencyStatus status = DependencyStatus::UnavailableOther;
        try {
            status = checkStore(file);
        } catch (const std::exception& e) {
            log::error("Analytics SDK: the dependency check failed: ", e.what());
        }
        // Guarded apart from the check, so that an exception from the callback still reaches the
        // lines that release it and clear checking_.
        try {
            if (done) done(*this, status);
        } catch (const std::exception& e) {
            log::error("Analytics SDK: the dependency check's continuation failed: ", e.what());
        }
        done = nullptr; // released on this thread, before the check counts as finished
        checking_ = false;
    });
    if (!queued) {
        checking_ = false;
        log::error("Analytics SDK: cannot start the dependency check");
        return false;
    }
    return true;
}

const AnalyticsApp& AnalyticsSdk::defaultInstance() noexcept {
    started_ = true;
    return app_;
}

SdkResult AnalyticsSdk::logEvent(const std::string& name) {
    // The limit is inclusive and counts bytes: a name of 100 bytes is passed on, one of 101 is
    // refused before the sink sees it.
    if (std::string why = eventNameProblem(name, kMaxNameLength); !why.empty())
        return SdkResult::failure(why);
    return eventSink().record("analytics", "event", name);
}

AnalyticsSdk& analyticsSdk() { return engine().state<AnalyticsSdk>(); }

} // namespace bailo::sdk
