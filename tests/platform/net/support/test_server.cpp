#include "platform/net/support/test_server.h"

namespace bailo::test {

TestServer::TestServer(const std::string& cert, const std::string& key) {
    if (!cert.empty()) {
        server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        tls_ = true;
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Stalled handlers each hold a pool thread; the default pool is as small as 8.
    server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // Connections are kept alive, as a real server keeps them: one request a connection made
    // every redirect hop a new TCP connection and, over TLS, a new handshake, which under the
    // sanitizers on two busy cores took the forty-request test past ten seconds. The client
    // holds at most 6 connections to a host (16 in all), well inside the pool, so idle ones
    // never starve a new request; the time-out also bounds the wait for a new connection's
    // first request from a busy client (a server that gave up sooner answered "empty reply").
    server_->set_keep_alive_max_count(100);
    server_->set_keep_alive_timeout(10);
}

TestServer::~TestServer() { stop(); }

bool TestServer::start() {
    if (!server_->is_valid()) return false;
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the listen loop has begun would be lost, and the join would hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void TestServer::stop() {
    releaseStalls();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string TestServer::url(std::string_view path, std::string_view host) const {
    std::string out = tls_ ? "https://" : "http://";
    out.append(host);
    out += ':' + std::to_string(port_);
    out.append(path);
    return out;
}

void TestServer::stall(std::chrono::milliseconds bound) {
    ++stallsEntered_;
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, bound, [this] { return release_; });
}

void TestServer::releaseStalls() {
    {
        std::lock_guard lock(mutex_);
        release_ = true;
    }
    released_.notify_all();
}

bool pumpUntil(MainQueue& queue, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        queue.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace bailo::test
