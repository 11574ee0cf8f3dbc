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
    // One request a connection, so no kept-alive connection sits idle holding a pool thread
    // (stop() would wait for it) or races the server's idle close with the client's next
    // request. The time-out also bounds the wait for a new connection's first request: a busy
    // client (forty transfers, half of them TLS handshakes under the sanitizers) can take
    // over a second to send it, and a server that gave up sooner answered "empty reply".
    server_->set_keep_alive_max_count(1);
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
