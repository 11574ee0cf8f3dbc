// A one-thread HTTP server on 127.0.0.1 for tests: answers every request with a fixed
// status and keeps what it got. Test support only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_patience.h"
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bailo::testing_sdk {

// Listens on a loopback port and takes one connection at a time on a background thread. The
// constructor either ends with that thread running or leaves ok() false, so a test checks ok()
// before it uses url(). For each connection serve() lets handle() read one whole request, answer
// it and store it. The mutex guards the stored requests, which the test thread copies with
// requests() or awaits with waitFor().
class LocalHttpServer {
public:
    struct Request {
        std::string method, path, contentType, body;
    };

    explicit LocalHttpServer(int status = 200) : status_(status) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the kernel for a free port, so tests running side by side do not collide;
        // getsockname() below tells which one it gave.
        a.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started in the body, once every member exists: thread_ is declared before the mutex and
        // the list that its thread uses.
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalHttpServer() {
        stop_ = true;
        // Joined before the socket is closed, since serve() still polls it; an idle thread sees
        // stop_ within about 20 ms.
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    [[nodiscard]] bool ok() const { return port_ != 0; }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/events"; }
    [[nodiscard]] std::vector<Request> requests() const {
        std::lock_guard<std::mutex> l(mutex_);
        return requests_;
    }
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> l(mutex_);
        // Requests already stored count too; false means the time ran out first.
        return got_.wait_for(l, bailo::test::patient(timeout), [&] { return requests_.size() >= n; });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            handle(c);
            ::close(c);
        }
    }
    void handle(int c) {
        std::string data;
        char buf[4096];
        std::size_t headerEnd = std::string::npos, need = 0;
        for (;;) {
            pollfd p{c, POLLIN, 0};
            // A client that stays silent for two seconds gets no reply, and its request is not
            // stored.
            if (::poll(&p, 1, 2000) <= 0) return;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
            // Searched from the start of data each time, so a blank line split between two reads
            // is still found.
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = data.substr(0, headerEnd);
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char ch) { return std::tolower(ch); });
                if (auto at = lower.find("content-length:"); at != std::string::npos)
                    need = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
            }
            // With headerEnd at 60 and a length of 25, reading goes on until 89 bytes are in.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + need) break;
        }
        Request r;
        std::string head = data.substr(0, headerEnd);
        r.method = head.substr(0, head.find(' '));
        auto p1 = head.find(' ') + 1;
        // In "POST /events HTTP/1.1" the spaces are at 4 and 12, so p1 is 5 and seven characters
        // are taken.
        r.path = head.substr(p1, head.find(' ', p1) - p1);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        if (auto at = lower.find("content-type:"); at != std::string::npos) {
            auto end = lower.find("\r\n", at);
            // For the last header end is npos; the count is then huge and substr() stops at the
            // end of head.
            r.contentType = lower.substr(at + 13, end - at - 13);
            r.contentType.erase(0, r.contentType.find_first_not_of(' '));
        }
        r.body = data.substr(headerEnd + 4, need);
        std::string reply =
            "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        {
            // Stored after the reply is sent, so a client may have its answer before requests()
            // shows it; waitFor() closes that gap.
            std::lock_guard<std::mutex> l(mutex_);
            requests_.push_back(std::move(r));
        }
        got_.notify_all();
    }

    int status_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable got_;
    std::vector<Request> requests_;
};

} // namespace bailo::testing_sdk
