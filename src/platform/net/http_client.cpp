// One worker thread drives every transfer of a client through one curl multi handle.
// The worker owns all curl state; the main thread owns all callbacks. They meet in two
// places only: the inbox (main -> worker, under a mutex) and the main queue (worker ->
// main, results keyed by request id).
#include "platform/net/http_client.h"

#include "platform/core/job_worker.h"
#include "platform/core/log.h"
#include "platform/net/transfer_support.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>

namespace bailo::net {

namespace {

using Clock = std::chrono::steady_clock;

// Upper bound for both the total and the connect time-out, ten minutes.
constexpr std::chrono::milliseconds kMaxTimeout{10 * 60 * 1000};
constexpr int kMaxRedirectsCap = 20;
// How often the worker looks at cancel tokens while transfers run: tokens are plain
// flags and cannot wake it.
constexpr int kBusyPollMs = 20;
constexpr int kIdlePollMs = 1000;
constexpr const char* kDefaultUserAgent = "Bailoteo/0.1 (Linux)";

// Zero and negative times take the fallback, because curl reads a total time-out of 0 as "no
// limit". For example, 0 ms with a fallback of 30000 gives 30000, and 900000 ms is cut to 600000.
[[nodiscard]] std::chrono::milliseconds clampTimeout(std::chrono::milliseconds t,
                                                     std::chrono::milliseconds fallback) {
    if (t.count() <= 0) return fallback;
    return std::min(t, kMaxTimeout);
}

[[nodiscard]] std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Leaves ok false and status 0, the shape of a request that never got an answer. Callers that
// report a cancel set cancelled on the result themselves.
[[nodiscard]] HttpResponse failure(std::string url, std::string error) {
    HttpResponse r;
    r.finalUrl = std::move(url);
    r.error = std::move(error);
    return r;
}

void ensureCurlGlobal() {
    // curl_global_init is process-wide and must not race with itself; it is never undone
    // because OpenSSL cannot be initialised again after a cleanup.
    static std::once_flag once;
    // Later clients skip the call, even when the first one failed: the failure is logged, not
    // thrown, so call_once counts it as done.
    std::call_once(once, [] {
        if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            log::error("net: curl_global_init failed: ", curl_easy_strerror(rc));
    });
}

struct CurlEasyDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};

// Shared by the main thread and the worker.
struct Control {
    // Copy of MainSide::cancelEpoch for the worker to read. The main thread stores it, and a job
    // with a smaller epoch counts as cancelled.
    std::atomic<std::uint64_t> cancelEpoch{0};
    std::atomic<bool> stopping{false};
};

// Everything the worker needs for one request, moved across through the inbox so that it never has
// to read MainSide.
struct Job {
    std::uint64_t id = 0;
    std::string url;
    RequestOptions options;
    CancelToken token;
    std::uint64_t epoch = 0;
    std::string userAgent;
    // Taken in get(), so the elapsed time reported by finish() includes the wait in the inbox.
    Clock::time_point started;
};

// Travels in the same inbox as the jobs, which keeps its place among them: requests pushed before
// it are set up with the old CAs, those pushed after it with the new ones.
struct CaChange {
    std::string path;
};

} // namespace

// State touched on the main thread only, hence no lock. The client holds it by shared_ptr, while
// the worker and queued results hold weak_ptrs, so a result left in the queue does not keep the
// callbacks alive.
struct HttpClient::MainSide {
    struct Entry {
        Callback callback;
        CancelToken token;
        std::uint64_t epoch = 0;
    };
    std::unordered_map<std::uint64_t, Entry> pending;
    // Ids are not reused, so a late result cannot reach the callback of another request.
    std::uint64_t nextId = 1;
    std::uint64_t cancelEpoch = 0;
    std::string userAgent = kDefaultUserAgent;
    bool stopped = false;

    // Main thread, from the queue.
    void deliver(std::uint64_t id, HttpResponse response) {
        const auto it = pending.find(id);
        // Nothing is found once shutdown() has cleared the map; the result is then dropped.
        if (it == pending.end()) return;
        // The entry leaves the map before its callback runs. The callback may call get() or
        // shutdown(), which change pending and would invalidate the iterator, and a second result
        // with this id would find nothing.
        Entry entry = std::move(it->second);
        pending.erase(it);
        // A cancel that came after the worker finished still wins: the caller asked not to
        // act on this answer.
        if (!response.cancelled && (entry.token.cancelled() || entry.epoch < cancelEpoch)) {
            // Built afresh so that the body and status of the finished answer do not reach the
            // caller; only the address and the elapsed time carry over.
            HttpResponse cancelled;
            cancelled.cancelled = true;
            cancelled.error = "cancelled";
            cancelled.finalUrl = std::move(response.finalUrl);
            cancelled.elapsed = response.elapsed;
            response = std::move(cancelled);
        }
        if (!entry.callback) return;
        // An exception from the callback ends here instead of passing into the code that runs the
        // main queue.
        try {
            entry.callback(std::move(response));
        } catch (const std::exception& e) {
            log::error("net: request callback threw: ", e.what());
        } catch (...) { log::error("net: request callback threw"); }
    }
};

// Owns the curl multi handle and the thread that drives it. push(), wake() and stop() are called
// from the main thread; from run() down, the methods belong to the worker thread, which alone
// touches transfers and caPem once it is running.
struct HttpClient::Worker {
    // One request in flight. curl keeps raw pointers to this object, its error buffer and its
    // strings, so it must stay at one address until its easy handle is out of the multi handle.
    struct Transfer {
        Job job;
        std::unique_ptr<CURL, CurlEasyDeleter> easy;
        std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
        std::string body;
        std::size_t maxBytes = 0;
        bool overflow = false;
        const Control* control = nullptr;
        char errorBuffer[CURL_ERROR_SIZE] = {};

        // Relaxed loads are enough: the flags guard no other data, and a change missed now is seen
        // at a later check. A job with epoch 2 stops once cancelEpoch reaches 3; one started after
        // that carries 3 and runs on.
        [[nodiscard]] bool shouldStop() const noexcept {
            return control->stopping.load(std::memory_order_relaxed) || job.token.cancelled() ||
                   job.epoch < control->cancelEpoch.load(std::memory_order_relaxed);
        }
    };

    MainQueueHandle queue;
    std::weak_ptr<MainSide> mainSide;
    std::shared_ptr<Control> control = std::make_shared<Control>();
    std::unique_ptr<CURLM, CurlMultiDeleter> multi;

    std::mutex mutex;
    std::vector<std::variant<Job, CaChange>> inbox; // Guarded by mutex.

    // Worker thread only.
    std::vector<std::unique_ptr<Transfer>> transfers;
    std::string caPem; // Empty: curl's own (system) store.

    // Not a JobWorker: this thread sleeps in curl_multi_poll, which wake() ends, and runs
    // many transfers at once rather than one job at a time.
    WorkerThread thread;

    // On either failure the thread is not started, so running() is false and get() refuses each
    // request through its callback instead of leaving it to wait.
    Worker(MainQueueHandle q, std::weak_ptr<MainSide> side) : queue(std::move(q)), mainSide(std::move(side)) {
        ensureCurlGlobal();
        multi.reset(curl_multi_init());
        if (!multi) {
            log::error("net: curl_multi_init failed; every request will fail");
            return;
        }
        // At most 6 connections to one host and 16 in total. Transfers beyond that wait inside
        // curl until a connection is free.
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, 16L);
        if (!thread.start("bailo-http", [this] { run(); }))
            log::error("net: cannot start the transfer thread; every request will fail");
    }

    ~Worker() { stop(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    [[nodiscard]] bool running() const noexcept { return thread.started(); }

    // Main thread.
    void push(std::variant<Job, CaChange> item) {
        {
            std::lock_guard lock(mutex);
            inbox.push_back(std::move(item));
        }
        // Done after the lock is released, so that the woken worker does not run straight into a
        // held mutex.
        wake();
    }

    void wake() noexcept {
        // curl_multi_wakeup is the one multi function that may be called from another thread while
        // the worker uses the handle. A wake sent before the worker reaches curl_multi_poll is not
        // lost: that poll returns at once.
        if (multi) curl_multi_wakeup(multi.get());
    }

    // Main thread.
    void stop() noexcept {
        // The flag must be set before the wake. The other way round, the worker could wake, see no
        // stop and sleep again for up to kIdlePollMs. shutdown() comes through here twice, by its
        // own call and then through the destructor, so the steps have to bear repeating.
        control->stopping.store(true);
        wake();
        thread.join();
    }

    // Any thread: the worker for transfers, the main thread for requests refused up front.
    void post(std::uint64_t id, HttpResponse response) {
        // Copied first because the response moves into the job below, and the warning still needs
        // the address.
        const std::string where = response.finalUrl;
        auto job = [side = mainSide, id, r = std::move(response)]() mutable {
            // The weak_ptr is locked only when the job runs on the main thread. Locking it on the
            // worker could make the worker the last owner and destroy the callbacks there.
            if (auto s = side.lock()) s->deliver(id, std::move(r));
        };
        if (!queue.post(std::move(job)))
            log::warn("net: main queue is gone; dropped the result of ", detail::redactUrl(where));
    }

    // Worker thread from here on.

    void run() noexcept {
        try {
            loop();
        } catch (const std::exception& e) {
            log::error("net: transfer thread stopped: ", e.what());
        } catch (...) { log::error("net: transfer thread stopped"); }
        // Each easy handle has to leave the multi handle before clear() frees it. On shutdown
        // nothing is posted for these transfers, as shutdown() empties pending anyway.
        for (auto& t : transfers) curl_multi_remove_handle(multi.get(), t->easy.get());
        transfers.clear();
    }

    void loop() {
        while (!control->stopping.load()) {
            std::vector<std::variant<Job, CaChange>> batch;
            {
                std::lock_guard lock(mutex);
                // Swapping with an empty vector keeps the lock short. Reading files and setting up
                // transfers then happen without it, so push() on the main thread does not wait for
                // them.
                batch.swap(inbox);
            }
            for (auto& item : batch) {
                if (auto* change = std::get_if<CaChange>(&item))
                    applyCa(change->path);
                else
                    start(std::move(std::get<Job>(item)));
            }
            // A stop may have come while the batch was being handled; leaving here goes straight
            // to the cleanup in run().
            if (control->stopping.load()) break;

            abortStopped();
            int stillRunning = 0;
            if (const CURLMcode mc = curl_multi_perform(multi.get(), &stillRunning); mc != CURLM_OK)
                log::error("net: curl_multi_perform: ", curl_multi_strerror(mc));
            collectFinished();

            // These are upper limits: curl_multi_poll returns sooner on socket activity or a wake.
            // With transfers running the wait is at most 20 ms, so a cancelled token is noticed
            // soon; with none it is 1000 ms, as new work wakes the worker.
            const int waitMs = transfers.empty() ? kIdlePollMs : kBusyPollMs;
            if (const CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
                mc != CURLM_OK) {
                log::error("net: curl_multi_poll: ", curl_multi_strerror(mc));
                // Without this pause a poll that keeps failing at once would turn the loop into a
                // busy spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
            }
        }
    }

    void applyCa(const std::string& path) {
        if (path.empty()) {
            caPem.clear();
            log::info("net: trusting the system CA store only");
            return;
        }
        detail::CaBundle bundle = detail::buildCaBundle(path, detail::kSystemCaBundle);
        if (!bundle.ok) {
            // Also drops the CAs of an earlier, successful call, so a failed change does not leave
            // the previous extra file trusted.
            caPem.clear();
            log::error("net: ", bundle.error, "; trusting the system CA store only");
            return;
        }
        if (bundle.systemMissing)
            log::warn("net: system CA bundle ", detail::kSystemCaBundle, " not readable; trusting only ",
                      path);
        // Used by configure() for transfers set up from now on; those already running hold their
        // own copy.
        caPem = std::move(bundle.pem);
        log::info("net: trusting the CAs of ", path, " in addition to the system store");
    }

    // Common end of every request that reached start(): it stamps the time, logs and posts. HTTP
    // error statuses are logged as failures too, since ok is false for them.
    void finish(Job& job, HttpResponse response) {
        response.elapsed = since(job.started);
        if (response.cancelled)
            log::info("net: GET ", detail::redactUrl(job.url), " cancelled");
        else if (!response.ok)
            log::warn("net: GET ", detail::redactUrl(job.url), " failed: ", response.error);
        post(job.id, std::move(response));
    }

    void start(Job job) {
        // Catches a cancel that came while the job sat in the inbox, before any file or connection
        // is opened.
        if (job.token.cancelled() || job.epoch < control->cancelEpoch.load()) {
            HttpResponse r = failure(job.url, "cancelled");
            r.cancelled = true;
            finish(job, std::move(r));
            return;
        }
        // File addresses are answered here and not by curl, whose allowed protocols in configure()
        // are http and https only.
        if (detail::schemeOf(job.url) == detail::Scheme::File) {
            readFile(std::move(job));
            return;
        }
        // On the heap because curl gets its address; growth of the transfers vector then moves
        // only the pointers.
        auto t = std::make_unique<Transfer>();
        t->job = std::move(job);
        t->control = control.get();
        t->maxBytes = t->job.options.maxBytes;
        // On an error the handle has not joined the multi handle yet, so letting the Transfer go
        // is all the cleanup needed.
        if (std::string error = configure(*t); !error.empty()) {
            finish(t->job, failure(t->job.url, std::move(error)));
            return;
        }
        if (const CURLMcode mc = curl_multi_add_handle(multi.get(), t->easy.get()); mc != CURLM_OK) {
            finish(t->job,
                   failure(t->job.url, log::cat("cannot start the transfer: ", curl_multi_strerror(mc))));
            return;
        }
        // Nothing is sent until the curl_multi_perform call later in the same pass of loop().
        transfers.push_back(std::move(t));
    }

    void readFile(Job job) {
        const detail::FilePath path = detail::filePathFromUrl(job.url);
        if (!path.ok) {
            finish(job, failure(job.url, path.error));
            return;
        }
        // Reads on the worker thread itself, so the running transfers make no progress until it
        // returns.
        detail::FileRead read = detail::readFileCapped(path.path, job.options.maxBytes);
        HttpResponse r;
        r.finalUrl = job.url;
        if (read.ok) {
            r.ok = true;
            // There is no real HTTP status here; 200 lets callers handle a file like a web answer.
            // A failed read keeps status 0.
            r.status = 200;
            r.body = std::move(read.body);
        } else {
            r.error = log::cat(path.path, ": ", read.error);
        }
        finish(job, std::move(r));
    }

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        // The body never grows past maxBytes, so the subtraction cannot wrap, whereas adding n to
        // the size could. With a cap of 10 and 8 bytes held, a chunk of 2 fits and one of 3 aborts
        // the transfer.
        if (n > t->maxBytes - t->body.size()) {
            t->overflow = true;
            return 0; // Any value other than n aborts the transfer.
        }
        try {
            t->body.append(data, n);
        } catch (...) {
            t->overflow = true;
            return 0;
        }
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
        // A non-zero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
        // result() reports as cancelled. This covers stops that arrive during curl_multi_perform;
        // abortStopped() covers those between calls.
        return static_cast<const Transfer*>(user)->shouldStop() ? 1 : 0;
    }

    // Returns an error text, empty on success.
    std::string configure(Transfer& t) {
        const RequestOptions& o = t.job.options;
        t.easy.reset(curl_easy_init());
        if (!t.easy) return "curl_easy_init failed";
        CURL* h = t.easy.get();

        for (const HttpHeader& header : o.headers) {
            // curl's own notation: "Name;" sends the header with an empty value, while "Name:"
            // with nothing after it would remove that header from the request.
            const std::string line =
                header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
            curl_slist* next = curl_slist_append(t.headers.get(), line.c_str());
            if (!next) return "out of memory for request headers";
            // The list grew in place: `next` is the same list, so hand it over without freeing it.
            static_cast<void>(t.headers.release());
            t.headers.reset(next);
        }

        const auto timeout = clampTimeout(o.timeout, RequestOptions{}.timeout);
        const auto connectTimeout = clampTimeout(o.connectTimeout, RequestOptions{}.connectTimeout);
        // Held as a long because curl_easy_setopt is variadic and reads this option as a long;
        // passing an int would be undefined.
        const long redirects = std::clamp(o.maxRedirects, 0, kMaxRedirectsCap);

        CURLcode rc = CURLE_OK;
        const auto set = [&](CURLoption opt, auto value) {
            // After the first failure the remaining options are skipped, so rc keeps the error
            // that is reported at the end.
            if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
        };
        set(CURLOPT_ERRORBUFFER, t.errorBuffer);
        set(CURLOPT_PRIVATE, static_cast<void*>(&t));
        set(CURLOPT_URL, t.job.url.c_str());
        set(CURLOPT_HTTPGET, 1L);
        // An https address that redirects to http would give up the TLS it was asked for.
        set(CURLOPT_PROTOCOLS_STR, o.httpsOnly ? "https" : "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, o.httpsOnly ? "https" : "http,https");
        set(CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
        set(CURLOPT_MAXREDIRS, redirects);
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        set(CURLOPT_USERAGENT, t.job.userAgent.c_str());
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_WRITEFUNCTION, &Worker::onWrite);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
        // 0 would mean "no limit" to curl; the write callback enforces an empty cap.
        if (t.maxBytes > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBytes));
        // curl does not copy this list, which is why the Transfer owns it for as long as the
        // handle is in use.
        if (t.headers) set(CURLOPT_HTTPHEADER, t.headers.get());
        if (!caPem.empty()) {
            // CURL_BLOB_COPY gives the handle its own bytes, so applyCa() may replace caPem while
            // this transfer is still running.
            curl_blob blob{caPem.data(), caPem.size(), CURL_BLOB_COPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
        }
        if (rc != CURLE_OK) return log::cat("cannot set up the transfer: ", curl_easy_strerror(rc));
        return {};
    }

    void abortStopped() {
        for (auto it = transfers.begin(); it != transfers.end();) {
            Transfer& t = **it;
            if (!t.shouldStop()) {
                ++it;
                continue;
            }
            // The handle leaves the multi handle first, because erasing the Transfer below frees
            // it.
            curl_multi_remove_handle(multi.get(), t.easy.get());
            HttpResponse r = failure(t.job.url, "cancelled");
            r.cancelled = true;
            finish(t.job, std::move(r));
            it = transfers.erase(it);
        }
    }

    void collectFinished() {
        int left = 0;
        // One curl_multi_perform can finish several transfers, so the messages are read until none
        // is left.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // The handle and the result code are copied out now, since the message is no longer
            // valid after curl_multi_remove_handle.
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            const auto it = std::find_if(transfers.begin(), transfers.end(),
                                         [easy](const auto& t) { return t->easy.get() == easy; });
            if (it == transfers.end()) {
                curl_multi_remove_handle(multi.get(), easy);
                continue;
            }
            std::unique_ptr<Transfer> t = std::move(*it);
            transfers.erase(it);
            curl_multi_remove_handle(multi.get(), easy);
            finish(t->job, result(*t, code));
        }
    }

    [[nodiscard]] HttpResponse result(Transfer& t, CURLcode code) {
        HttpResponse r;
        long status = 0;
        curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        r.status = static_cast<int>(status);
        const char* effective = nullptr;
        curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
        // After redirects this is the last address curl used; the requested one stands in when
        // curl gives none.
        r.finalUrl = effective ? effective : t.job.url;

        if (code == CURLE_OK) {
            // The body is kept for error statuses as well: a 404 ends with ok false, the error
            // "HTTP status 404" and the page the server sent. With redirects switched off, a 302
            // ends the same way.
            r.body = std::move(t.body);
            r.ok = r.status >= 200 && r.status < 300;
            if (!r.ok) r.error = log::cat("HTTP status ", r.status);
            return r;
        }
        // Tested before the generic error text, because a refused chunk reaches this point only as
        // curl's write error. CURLE_FILESIZE_EXCEEDED is the case where curl itself applied the
        // size option set in configure().
        if (t.overflow || code == CURLE_FILESIZE_EXCEEDED) {
            r.error = log::cat("response body exceeds the limit of ", t.maxBytes, " bytes");
            return r;
        }
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            r.cancelled = true;
            r.error = "cancelled";
            return r;
        }
        // The buffer often says more than the code's general text, but curl may leave it empty;
        // then only the general text is used.
        const std::string detail = t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : std::string();
        r.error = log::cat(curl_easy_strerror(code), detail.empty() ? "" : ": ", detail);
        return r;
    }
};

HttpClient::HttpClient(MainQueueHandle queue) : main_(std::make_shared<MainSide>()) {
    worker_ = std::make_unique<Worker>(std::move(queue), main_);
}

HttpClient::~HttpClient() { shutdown(); }

CancelToken HttpClient::get(std::string url, RequestOptions options, Callback callback) {
    // The copy shares its flag with the caller's token, so cancelling either one stops this
    // request.
    CancelToken token = options.cancel.value_or(CancelToken());
    options.cancel.reset();
    if (main_->stopped || !worker_) {
        log::warn("net: GET ", detail::redactUrl(url), " after shutdown; ignored");
        return token;
    }
    const std::uint64_t id = main_->nextId++;
    // The token and epoch are kept here as well as in the job, so that deliver() can still honour
    // a cancel made after the worker has finished.
    main_->pending.emplace(id, MainSide::Entry{std::move(callback), token, main_->cancelEpoch});

    std::string refusal;
    if (url.empty())
        refusal = "empty address";
    else if (detail::schemeOf(url) == detail::Scheme::Unsupported)
        refusal = "unsupported address scheme (only http, https and file)";
    else if (detail::hasLineBreak(url))
        refusal = "address holds a line break";
    else if (!worker_->running())
        refusal = "the transfer thread is not running";
    // The first reason found is the one reported, so this loop ends at once when the address has
    // already been refused.
    for (const HttpHeader& h : options.headers) {
        if (!refusal.empty()) break;
        // A line break would split the header into further lines, and a colon in the name would
        // end the name early. An empty value is allowed; configure() has a form for it.
        if (h.name.empty() || detail::hasLineBreak(h.name) || detail::hasLineBreak(h.value) ||
            h.name.find(':') != std::string::npos)
            refusal =
                log::cat("malformed request header '", detail::hasLineBreak(h.name) ? "?" : h.name, "'");
    }
    if (!refusal.empty()) {
        log::warn("net: GET ", detail::redactUrl(url), " refused: ", refusal);
        // Posted rather than called directly, so that even a refused request gets its callback
        // after get() has returned.
        worker_->post(id, failure(std::move(url), std::move(refusal)));
        return token;
    }

    Job job;
    job.id = id;
    job.url = std::move(url);
    job.options = std::move(options);
    job.token = token;
    job.epoch = main_->cancelEpoch;
    // Copied into each job, so a later setUserAgent() affects neither queued nor running requests
    // and the worker shares no string with the main thread.
    job.userAgent = main_->userAgent;
    job.started = Clock::now();
    worker_->push(std::move(job));
    return token;
}

void HttpClient::cancelAll() {
    if (!worker_) return;
    // Requests with epoch 0 fall behind once this becomes 1, while those started next carry 1 and
    // are left alone. The main copy serves results already in the queue; the atomic copy below
    // serves the worker.
    main_->cancelEpoch += 1;
    worker_->control->cancelEpoch.store(main_->cancelEpoch);
    worker_->wake();
}

void HttpClient::setUserAgent(std::string userAgent) {
    if (detail::hasLineBreak(userAgent)) {
        // The previous user agent stays in use.
        log::warn("net: user agent with a line break ignored");
        return;
    }
    main_->userAgent = std::move(userAgent);
}

std::string HttpClient::userAgent() const { return main_->userAgent; }

void HttpClient::setExtraCaFile(std::string path) {
    if (worker_) worker_->push(CaChange{std::move(path)});
}

void HttpClient::shutdown() {
    if (!main_ || main_->stopped) return;
    // Set before anything is torn down: if destroying a callback below leads to another get(),
    // that call returns early and leaves pending alone.
    main_->stopped = true;
    if (worker_) {
        // The worker is joined before pending is cleared. Results it has already posted then find
        // no entry and are dropped.
        worker_->stop();
        worker_.reset();
    }
    // Destroyed here, on the main thread, rather than wherever the last result lands.
    main_->pending.clear();
}

} // namespace bailo::net
