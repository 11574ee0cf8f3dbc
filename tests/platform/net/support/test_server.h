// An HTTP or HTTPS server on 127.0.0.1 (port picked by the system) running on its own
// thread for the length of a test, and helpers to run the main queue.
#pragma once

#include "platform/core/main_queue.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace bailo::test {

class TestServer {
public:
    // Plain HTTP when cert is empty.
    explicit TestServer(const std::string& cert = {}, const std::string& key = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Register routes before start().
    [[nodiscard]] httplib::Server& routes() { return *server_; }
    [[nodiscard]] bool start();
    void stop();

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] bool tls() const { return tls_; }
    // scheme://host:port + path
    [[nodiscard]] std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

    // For handlers: waits until releaseStalls(), stop() or the bound, whichever is first.
    void stall(std::chrono::milliseconds bound);
    void releaseStalls();
    [[nodiscard]] int stallsEntered() const { return stallsEntered_.load(); }

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::atomic<int> stallsEntered_{0};
};

// Runs queued jobs on this (the test's main) thread until done() or the limit passes. The
// limit only ends a hang: it is well past the client's own time-outs (30 s for a whole
// request by default), which end every request with an answer, so a build however slow
// (sanitizers on two busy cores) waits for the answer instead of failing before it.
bool pumpUntil(MainQueue& queue, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(120));

} // namespace bailo::test
