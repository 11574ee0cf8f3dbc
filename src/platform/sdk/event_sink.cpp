/*
 * Turns each report into a JSON line on the calling thread, then leaves the slow part to one
 * worker. record() copies the destination path and URL into the job, so the worker never reads the
 * settings the main thread may change. run() handles jobs one at a time: a queued function is
 * simply called, while a record goes to write() first and then to post(). The open file, the curl
 * handle and the two failure flags live in WorkerState and are reused from job to job. The flags
 * make a run of failures log one error, and one message when it ends.
 */
#include "platform/sdk/event_sink.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"

namespace bailo::sdk {

namespace fs = std::filesystem;

namespace {

constexpr long kUploadTimeoutMs = 10'000;
constexpr long kUploadConnectTimeoutMs = 5'000;

// The once_flag makes the first caller do the setup and any concurrent caller wait for it. A
// failure is logged once and not tried again.
void ensureCurlGlobal() {
    // Process-wide by libcurl's own rules (not per engine), must not race with itself, and
    // is never undone: TLS libraries cannot be set up again after a cleanup.
    static std::once_flag once;
    std::call_once(once, [] {
        if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            log::error("Analytics: curl_global_init failed: ", curl_easy_strerror(rc));
    });
}

// scheme://host only: queries may carry ids that do not belong in a log.
std::string hostOf(const std::string& url) {
    auto scheme = url.find("://");
    std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Anything before the last @ is user name and password, which must stay out of the log too.
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    return url.substr(0, start) + host;
}

struct CurlDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// Claims the whole chunk as consumed: a smaller count would make libcurl fail the transfer, and
// with no callback set it would print the body to stdout.
std::size_t discardBody(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// libcurl calls this during the transfer, on the worker thread; a non-zero return aborts it, so
// shutdown need not wait for the full upload timeout.
int onProgress(void* sink, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const AnalyticsEventSink*>(sink)->stopping() ? 1 : 0;
}

} // namespace

struct AnalyticsEventSink::WorkerState {
    std::FILE* file = nullptr;
    std::string openPath;
    bool fileFailing = false; // logged once per run of failures
    bool uploadFailing = false;
    std::unique_ptr<CURL, CurlDeleter> curl;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    ~WorkerState() {
        if (file) std::fclose(file);
    }
};

// Defined here because WorkerState is a complete type only in this file, and delete needs the
// complete type to run its destructor.
void AnalyticsEventSink::WorkerStateDeleter::operator()(WorkerState* w) const noexcept { delete w; }

AnalyticsEventSink::AnalyticsEventSink()
    : state_(new WorkerState),
      worker_([this](Job& job) { run(job); },
              {.name = "bailo-analytics", .maxQueued = kMaxQueued, .onStop = OnStop::Drain}) {}

// Stopping drains the queue through run(), which uses state_, so it has to finish while the
// members still exist.
AnalyticsEventSink::~AnalyticsEventSink() { worker_.stop(); }

void AnalyticsEventSink::setFilePath(std::string path) { explicitPath_ = std::move(path); }

std::string AnalyticsEventSink::filePath() const {
    if (!explicitPath_.empty()) return explicitPath_;
    const std::string& dir = device().dataDir;
    if (dir.empty()) return {};
    return (fs::path(dir) / "analytics" / "events.jsonl").string();
}

void AnalyticsEventSink::setUploadUrl(std::string url) { uploadUrl_ = std::move(url); }

std::string AnalyticsEventSink::utcStamp(double unixSeconds) {
    double whole = std::floor(unixSeconds);
    // Rounding can reach 1000, which must carry into the seconds: 1.9996 gives whole 1 and ms
    // 1000, then 2 and 0, so the stamp ends in 02.000Z. Because floor rounds down, times before
    // 1970 also get a non-negative fraction: -0.25 becomes -1 and 750 ms.
    int ms = static_cast<int>(std::lround((unixSeconds - whole) * 1000));
    if (ms >= 1000) {
        whole += 1;
        ms -= 1000;
    }
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

SdkResult AnalyticsEventSink::record(const std::string& sdk, const std::string& type, const std::string& name,
                                     const Fields& extra) {
    nlohmann::json j;
    j["time"] = utcStamp(engine().wallClock().utcSeconds());
    j["sdk"] = sdk;
    j["type"] = type;
    j["name"] = name;
    // Each value keeps its JSON type (string, number or boolean). An extra field called "time",
    // "sdk", "type" or "name" replaces the one set above.
    for (const auto& [key, value] : extra) std::visit([&, k = key](const auto& v) { j[k] = v; }, value);
    Job job;
    try {
        // Invalid UTF-8 is replaced rather than refused: a name typed by a user must not
        // lose the whole record.
        job.line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return SdkResult::failure(log::cat("cannot encode the record: ", e.what()));
    }
    job.path = filePath();
    job.url = uploadUrl_;
    if (job.path.empty() && job.url.empty())
        return SdkResult::failure("no data folder and no upload address: the record has nowhere to go");
    // Success only means the record was queued; later file or upload errors show up in the log,
    // not in this result.
    if (!worker_.push(std::move(job)))
        return SdkResult::failure("the analytics queue is full; the record is dropped");
    return {};
}

bool AnalyticsEventSink::runOnWorker(std::function<void()> work) {
    Job job;
    job.work = std::move(work);
    return worker_.push(std::move(job));
}

void AnalyticsEventSink::flush() { worker_.waitIdle(); }

void AnalyticsEventSink::run(Job& job) {
    if (job.work) {
        job.work();
        return;
    }
    if (!job.path.empty()) write(*state_, job);
    // While the worker is stopping, the remaining records are still written to the file but no new
    // upload starts, so draining a long queue does not wait on the network.
    if (!job.url.empty() && !worker_.stopping()) post(*state_, job);
}

void AnalyticsEventSink::write(WorkerState& w, const Job& job) {
    // Each job carries the path in force when it was recorded, so a changed path takes effect
    // exactly between two records.
    if (w.file && w.openPath != job.path) {
        std::fclose(w.file);
        w.file = nullptr;
    }
    std::string why;
    if (!w.file) {
        std::error_code ec;
        // The error code is ignored on purpose: if the folder is really missing, the open below
        // fails and supplies the reason.
        fs::create_directories(fs::path(job.path).parent_path(), ec);
        w.file = std::fopen(job.path.c_str(), "ab");
        if (w.file)
            w.openPath = job.path;
        else
            why = std::strerror(errno);
    }
    if (w.file) {
        // The flush is part of the success test, since a full disk may only show up when buffered
        // bytes are handed to the system.
        const bool ok = std::fwrite(job.line.data(), 1, job.line.size(), w.file) == job.line.size() &&
                        std::fputc('\n', w.file) != EOF && std::fflush(w.file) == 0;
        if (ok) {
            if (w.fileFailing) log::info("Analytics: the events file ", job.path, " is writable again");
            w.fileFailing = false;
            return;
        }
        why = std::strerror(errno);
        // Reopened on the next record: the failure may be the handle's (a removed folder).
        std::fclose(w.file);
        w.file = nullptr;
    }
    if (!w.fileFailing)
        log::error("Analytics: cannot write the events file ", job.path, ": ", why,
                   "; events still go to the other services");
    w.fileFailing = true;
}

void AnalyticsEventSink::post(WorkerState& w, const Job& job) {
    ensureCurlGlobal();
    if (!w.curl) {
        w.curl.reset(curl_easy_init());
        curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/json");
        w.headers.reset(h);
    }
    CURL* h = w.curl.get();
    if (!h || !w.headers) {
        if (!w.uploadFailing) log::error("Analytics: cannot set up uploads to ", hostOf(job.url));
        w.uploadFailing = true;
        return;
    }
    // Clears the options of the previous post, including its pointers to that call's error buffer
    // and line, but keeps live connections for reuse.
    curl_easy_reset(h);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode rc = CURLE_OK;
    // The first option that fails sticks in rc: later ones are skipped and the transfer is not
    // started, so a post never runs half configured. The line and the header list are passed by
    // pointer and must outlive the transfer.
    const auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_URL, job.url.c_str());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, job.line.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.line.size()));
    set(CURLOPT_HTTPHEADER, w.headers.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L); // a POST that gets redirected is a misconfigured address
    set(CURLOPT_TIMEOUT_MS, kUploadTimeoutMs);
    set(CURLOPT_CONNECTTIMEOUT_MS, kUploadConnectTimeoutMs);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_WRITEFUNCTION, &discardBody);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    if (rc == CURLE_OK) rc = curl_easy_perform(h);
    long status = 0;
    if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 3xx answer counts as a failure, like 4xx and 5xx.
    const bool ok = rc == CURLE_OK && status >= 200 && status < 300;
    if (ok) {
        if (w.uploadFailing) log::info("Analytics: uploads to ", hostOf(job.url), " work again");
        w.uploadFailing = false;
        return;
    }
    if (!w.uploadFailing) {
        if (rc != CURLE_OK)
            log::error("Analytics: posting an event to ", hostOf(job.url),
                       " failed: ", errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        else
            log::error("Analytics: posting an event to ", hostOf(job.url), " got HTTP ", status);
    }
    w.uploadFailing = true;
}

AnalyticsEventSink& eventSink() { return engine().state<AnalyticsEventSink>(); }

} // namespace bailo::sdk
