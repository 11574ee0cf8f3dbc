// Web requests: GET over HTTP(S) and reads of file:// addresses, run on one worker
// thread and finished on the main thread.
//
//     HttpClient client(MainQueueHandle(queue));
//     client.get("https://ads.example/get_app_cliente?id=7", {}, [](HttpResponse r) {
//         if (!r.ok) return;            // r.error says why; already logged
//         ...                           // main thread: app state is safe to touch
//     });
//
// Security is not configurable: certificates and host names are always verified (an
// extra trusted CA can be added, never removed), redirects are bounded and may only go to
// http/https, every request has a connect and a total time-out, and bodies are capped.
//
// Threads: every member function is for the main thread. Callbacks run on the main
// thread, from MainQueue::runPending(), never inside get(). Callbacks are only ever
// called, copied and destroyed on the main thread.
#pragma once

#include "platform/core/main_queue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bailo::net {

inline constexpr std::size_t kDefaultMaxBodyBytes = 8u * 1024u * 1024u;

// Cancels the requests it was given to. Copies share one flag, so a screen can hand the
// same token to all its requests and cancel them together.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    // Any thread. The request's callback still runs once, with cancelled = true, unless
    // it had already run.
    void cancel() const noexcept { flag_->store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool cancelled() const noexcept { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

struct RequestOptions {
    std::chrono::milliseconds timeout{30'000};        // Whole request, redirects included.
    std::chrono::milliseconds connectTimeout{10'000}; // Each connection: TCP and TLS handshake.
    std::size_t maxBytes = kDefaultMaxBodyBytes;      // Body cap, after decompression; a larger body fails.
    int maxRedirects = 5;                             // Redirects followed; 0 = none. Clamped to 0..20.
    bool httpsOnly = false;          // Only https, redirects included: a redirect to http fails the request.
    std::vector<HttpHeader> headers; // Extra request headers; CR or LF in them fails the request.
    std::optional<CancelToken> cancel; // Shared token; get() makes a fresh one when empty.
};

struct HttpResponse {
    bool ok = false;        // Completed with a 2xx status (file reads: 200).
    bool cancelled = false; // Ended by a cancel token, cancelAll() or shutdown.
    int status = 0;         // HTTP status of the last response; 0 when none arrived.
    std::string body;       // Kept for error statuses too; empty when the body was over the cap.
    std::string error;      // Why ok is false; empty when ok.
    std::string finalUrl;   // After redirects.
    std::chrono::milliseconds elapsed{0}; // From get() to the end of the transfer.
};

class HttpClient {
public:
    using Callback = std::function<void(HttpResponse)>;

    // Starts the worker thread. Results are posted to the queue behind the handle; when
    // that queue is gone they are dropped.
    explicit HttpClient(MainQueueHandle queue);
    // Same as shutdown().
    ~HttpClient();
    HttpClient(const HttpClient&) = delete; // One worker and its transfers belong to one owner.
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a GET of an http://, https:// or file:// address. The callback runs later on
    // the main thread, exactly once, unless the client is shut down first. Returns the
    // token that cancels this request (options.cancel when given).
    CancelToken get(std::string url, RequestOptions options, Callback callback);

    // Cancels every request started so far; their callbacks run with cancelled = true.
    // Requests started afterwards are not affected.
    void cancelAll();

    // The User-Agent header of requests started from now on.
    void setUserAgent(std::string userAgent);
    [[nodiscard]] std::string userAgent() const;

    // Trusts the CAs in this PEM file in addition to the system store, for requests started
    // from now on (the app's --ca-file, for local test servers). The file is read on the
    // worker; when it cannot be read or holds no certificate, an error is logged and only
    // the system store is trusted. An empty path goes back to the system store alone.
    void setExtraCaFile(std::string path);

    // Aborts every transfer and joins the worker; takes at most a few tens of
    // milliseconds, whatever the servers do. No callback runs afterwards, not even one
    // already posted to the queue. Idempotent; get() afterwards is ignored (logged) and
    // its callback never runs.
    void shutdown();

private:
    struct MainSide;
    struct Worker;
    std::shared_ptr<MainSide> main_;
    std::unique_ptr<Worker> worker_;
};

} // namespace bailo::net
