// The stand-in of the makers' ad and web server: answers the configuration and campaign
// requests from files, serves static pages, logs every request line, and fails on demand.
#pragma once

#include "faults.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace bailo::adserver {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 0;         // 0: the system picks one.
    std::string certFile; // Both set: HTTPS; both empty: plain HTTP.
    std::string keyFile;
    std::string configFile;    // Answer to get_app_cliente, wrapped in '[' and ']'.
    std::string campaignsFile; // Answer to get_campanas_cliente, as it is.
    std::string pagesDir;      // Static pages; request paths map below it.
    std::string logFile;       // Request lines; empty: standard output.
    std::vector<FaultRule> faults;
    std::chrono::seconds maxStall{60};
    std::string readyFile;                       // Gets the port once the server listens.
    unsigned seed = 1;                           // For garbage answers.
    int threads = 32;                            // Each stalled request holds one.
    std::size_t hugeBytes = 50u * 1024u * 1024u; // Body length of the huge fault.
};

// Request lines, one per line, flushed at once so that a test can read them while the
// server runs. Any thread.
class RequestLog {
public:
    [[nodiscard]] bool open(const std::string& path, std::string& error);
    void line(const std::string& text);
    ~RequestLog();

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

class AdServer {
public:
    explicit AdServer(ServerOptions options);
    ~AdServer();
    AdServer(const AdServer&) = delete; // Owns a listening socket and its pool threads.
    AdServer& operator=(const AdServer&) = delete;

    // Checks the files and binds the port. On failure, error says why.
    [[nodiscard]] bool start(std::string& error);
    // Serves until stop(); on the calling thread. Returns false when listening failed.
    bool run();
    // Any thread. Ends stalls at once and makes run() return, if run() has begun to
    // listen: a stop before that is lost, so call it until run() has returned.
    void stop();
    // Any thread: whether run() has begun to accept connections.
    [[nodiscard]] bool listening() const;

    [[nodiscard]] int port() const noexcept { return port_; }
    [[nodiscard]] bool tls() const noexcept { return !options_.certFile.empty(); }
    [[nodiscard]] std::string baseUrl() const;

private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "text/plain; charset=utf-8";
    };

    void handle(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);
    [[nodiscard]] Answer answer(const httplib::Request& req) const;
    [[nodiscard]] Answer document(const std::string& file, const httplib::Request& req, bool wrap) const;
    [[nodiscard]] Answer staticPage(const std::string& path) const;
    [[nodiscard]] std::string garbage();
    void stall(const httplib::Request& req) const;
    [[nodiscard]] std::string baseUrlFor(const httplib::Request& req) const;

    ServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
    FaultTable faults_;
    RequestLog log_;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> garbageCount_{0};
    int port_ = -1;
};

// Closes the connection that carries this request, so the client gets no answer.
void dropConnection(const httplib::Request& req) noexcept;

} // namespace bailo::adserver
