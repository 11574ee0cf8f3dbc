// Where the analytics and social SDK stand-ins deliver what the app reports. Each record
// is one JSON object with a UTC time stamp, appended as one line to
// `<data dir>/analytics/events.jsonl` and flushed at once; when an upload address is set,
// the same line is also POSTed there (Content-Type: application/json). A file that cannot
// be written is logged and the records keep going to the upload address; a failed upload
// is logged and not retried.
//
// A phone build replaces this with the SDKs' own delivery (their local stores and batched
// uploads); the file and the POST are this stand-in's real, inspectable delivery.
//
// Threads: the main thread only queues (record, runOnWorker); the file and the network are
// touched by one worker thread, started with the first job. At most kMaxQueued jobs wait;
// beyond that a record is refused rather than let memory grow while an upload hangs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/job_worker.h"

namespace bailo::sdk {

// The outcome of an SDK call: what a phone SDK reports by throwing.
struct SdkResult {
    bool ok = true;
    std::string message; // why, when !ok
    [[nodiscard]] static SdkResult failure(std::string why) { return {false, std::move(why)}; }
};

using FieldValue = std::variant<std::string, double, bool>;
using Fields = std::vector<std::pair<std::string, FieldValue>>;

class AnalyticsEventSink {
public:
    static constexpr std::size_t kMaxQueued = 1000;

    AnalyticsEventSink();
    // Writes what is still queued to the file, drops uploads not yet started, cuts short the
    // one in flight, and joins the worker.
    ~AnalyticsEventSink();
    AnalyticsEventSink(const AnalyticsEventSink&) = delete; // one worker, one owner
    AnalyticsEventSink& operator=(const AnalyticsEventSink&) = delete;

    // Main thread. An explicit file path; empty goes back to `<data dir>/analytics/events.jsonl`.
    void setFilePath(std::string path);
    // The file records go to now: the explicit path, else the one under the device's data
    // folder; empty when there is no data folder (records then only go to the upload).
    [[nodiscard]] std::string filePath() const;
    // Main thread. Where each record is also posted; empty: nowhere.
    void setUploadUrl(std::string url);
    [[nodiscard]] const std::string& uploadUrl() const noexcept { return uploadUrl_; }

    // Main thread. Queues one record {"time", "sdk", "type", "name", extra fields...}, the
    // time taken now from the engine's wall clock.
    SdkResult record(const std::string& sdk, const std::string& type, const std::string& name,
                     const Fields& extra = {});
    // Main thread. Runs `job` on the worker after everything queued before it. The job
    // must not touch app state. False when the queue is full (the job is dropped).
    bool runOnWorker(std::function<void()> job);
    // Blocks until everything queued so far is done. For tests and shutdown, never a frame.
    void flush();

    // Any thread: true once the sink is shutting down (an upload in flight gives up).
    [[nodiscard]] bool stopping() const noexcept { return worker_.stopping(); }

    // "2024-05-01T12:00:00.250Z".
    [[nodiscard]] static std::string utcStamp(double unixSeconds);

private:
    struct Job {
        std::function<void()> work; // runOnWorker
        std::string line;           // a record: written to `path`, posted to `url`
        std::string path;
        std::string url;
    };
    struct WorkerState; // the worker's file and connection; only the worker touches it
    struct WorkerStateDeleter {
        void operator()(WorkerState* w) const noexcept;
    };
    void run(Job& job);
    void write(WorkerState& w, const Job& job);
    void post(WorkerState& w, const Job& job);

    std::string explicitPath_;
    std::string uploadUrl_;
    std::unique_ptr<WorkerState, WorkerStateDeleter> state_;
    // Drains on stop: records still queued are written to the file; run() skips their
    // uploads, and an upload in flight gives up through onProgress.
    JobWorker<Job> worker_; // last: joined before the rest goes
};

// The running app's sink.
[[nodiscard]] AnalyticsEventSink& eventSink();

} // namespace bailo::sdk
