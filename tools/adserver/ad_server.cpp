#include "ad_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

namespace bailo::adserver {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxServedFile = 16u * 1024u * 1024u;
constexpr const char* kControlPath = "/_control";
constexpr const char* kConfigPath = "/get_app_cliente";
constexpr const char* kCampaignsPath = "/get_campanas_cliente";
// Replaced by scheme://host:port of the request in served documents, so that campaign
// resources can point back at this server whatever port it got.
constexpr std::string_view kBasePlaceholder = "{{base}}";

// Pages the app asks the makers' web server for when no campaign offers one. Served when
// --pages has no file of that name, so a bare server is enough for the house network.
struct BuiltinPage {
    const char* path;
    const char* title;
};
constexpr BuiltinPage kBuiltinPages[] = {
    {"/publi/htmls/defaultBannerAndroid.html", "Halvane banner"},
    {"/publi/htmls/defaultInterAndroid.html", "Halvane interstitial"},
    {"/publi/htmls/defaultIncentivadoAndroid.html", "Halvane rewarded"},
};

[[nodiscard]] std::string builtinPage(const char* title) {
    return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + title +
           "</title></head>\n<body style=\"margin:0;background:#222;color:#fff;font-family:sans-serif\">\n"
           "<h1 style=\"font-size:6vh;text-align:center\">" +
           title +
           "</h1>\n<p id=\"params\" style=\"font-size:2vh;word-break:break-all\"></p>\n"
           "<script>document.getElementById('params').textContent = location.search;</script>\n"
           "</body></html>\n";
}

[[nodiscard]] bool readFile(const std::string& path, std::string& out, std::string& error) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    if (size > kMaxServedFile) {
        error = path + ": larger than " + std::to_string(kMaxServedFile) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

[[nodiscard]] std::string trimmed(std::string text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

[[nodiscard]] std::string contentTypeFor(const fs::path& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "application/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
    };
    const std::string ext = path.extension().string();
    for (const auto& [e, type] : kTypes)
        if (ext == e) return type;
    return "application/octet-stream";
}

// Control characters would let a request forge lines in the log.
[[nodiscard]] std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    return out;
}

// Other shapes are served all the same (a test may want them); the warning only catches
// the wrong file passed by mistake.
[[nodiscard]] bool validJsonFile(const std::string& path, bool wantObject, std::string& error) {
    std::string text;
    if (!readFile(path, text, error)) return false;
    try {
        const nlohmann::json doc = nlohmann::json::parse(text);
        if (wantObject ? !doc.is_object() : !doc.is_array())
            std::cerr << "adserver: warning: " << path << " is not a JSON "
                      << (wantObject ? "object" : "array") << '\n';
        return true;
    } catch (const std::exception& e) {
        error = path + ": not valid JSON: " + e.what();
        return false;
    }
}

// The socket of a plain-HTTP request: the one whose peer is the request's client. httplib
// gives handlers no socket, only the addresses; they name one connection exactly.
[[nodiscard]] int plainSocketOf(const httplib::Request& req) noexcept {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage peer{}, local{};
        socklen_t peerLen = sizeof peer, localLen = sizeof local;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
        char host[INET6_ADDRSTRLEN] = {};
        int peerPort = -1, localPort = -1;
        if (peer.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
            inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
            peerPort = ntohs(a->sin_port);
            localPort = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
            inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
            peerPort = ntohs(a->sin6_port);
            localPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
        } else {
            continue;
        }
        if (peerPort == req.remote_port && localPort == req.local_port && req.remote_addr == host) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

[[nodiscard]] int socketOf(const httplib::Request& req) noexcept {
    if (req.ssl != nullptr) return SSL_get_fd(req.ssl);
    return plainSocketOf(req);
}

} // namespace

bool RequestLog::open(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    if (path.empty()) {
        file_ = stdout;
        return true;
    }
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        error = "cannot open the log file " + path;
        return false;
    }
    owned_ = true;
    return true;
}

void RequestLog::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

RequestLog::~RequestLog() {
    if (owned_ && file_) std::fclose(file_);
}

void dropConnection(const httplib::Request& req) noexcept {
    const int fd = socketOf(req);
    if (fd < 0) {
        std::cerr << "adserver: cannot find the connection of " << req.remote_addr << ':' << req.remote_port
                  << '\n';
        return;
    }
    // shutdown, not close: httplib still owns the descriptor and closes it itself; a
    // close here could hit a descriptor number reused by another connection.
    ::shutdown(fd, SHUT_RDWR);
}

AdServer::AdServer(ServerOptions options) : options_(std::move(options)) {}

AdServer::~AdServer() { stop(); }

bool AdServer::start(std::string& error) {
    if (options_.certFile.empty() != options_.keyFile.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    if (!options_.configFile.empty() && !validJsonFile(options_.configFile, true, error)) return false;
    if (!options_.campaignsFile.empty() && !validJsonFile(options_.campaignsFile, false, error)) return false;
    if (!options_.pagesDir.empty() && !fs::is_directory(options_.pagesDir)) {
        error = options_.pagesDir + ": not a folder";
        return false;
    }
    if (!log_.open(options_.logFile, error)) return false;
    for (const FaultRule& rule : options_.faults) faults_.set(rule);

    if (tls())
        server_ = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    if (!server_->is_valid()) {
        error = "cannot set up TLS with " + options_.certFile + " and " + options_.keyFile;
        return false;
    }
    const int threads = std::max(4, options_.threads);
    // httplib takes ownership of the queue it is handed.
    server_->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // One request per connection. A client retries a request by itself when a reused
    // connection drops without an answer (curl does), which would turn "refuse" into a
    // success and use up counted faults unseen. It also keeps idle connections from
    // holding pool threads, which stop() would wait for.
    server_->set_keep_alive_max_count(1);
    server_->set_keep_alive_timeout(1);
    server_->set_read_timeout(5);
    server_->set_payload_max_length(64 * 1024);
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        try {
            handle(req, res);
        } catch (const std::exception& e) {
            std::cerr << "adserver: " << req.method << ' ' << printable(req.path) << ": " << e.what() << '\n';
            res.status = 500;
            res.set_content("internal error\n", "text/plain");
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    port_ = options_.port == 0 ? server_->bind_to_any_port(options_.bind)
                               : (server_->bind_to_port(options_.bind, options_.port) ? options_.port : -1);
    if (port_ <= 0) {
        error = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port);
        return false;
    }
    return true;
}

bool AdServer::run() { return server_ && server_->listen_after_bind(); }

void AdServer::stop() {
    stopping_.store(true);
    if (server_) server_->stop();
}

bool AdServer::listening() const { return server_ && server_->is_running(); }

std::string AdServer::baseUrl() const {
    const bool v6 = options_.bind.find(':') != std::string::npos;
    return std::string(tls() ? "https://" : "http://") + (v6 ? "[" + options_.bind + "]" : options_.bind) +
           ":" + std::to_string(port_);
}

std::string AdServer::baseUrlFor(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const bool plausible =
        !host.empty() && host.size() < 256 &&
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
            std::string::npos;
    if (!plausible) return baseUrl();
    return std::string(tls() ? "https://" : "http://") + host;
}

void AdServer::handle(const httplib::Request& req, httplib::Response& res) {
    log_.line(req.method + " " + printable(req.target.empty() ? req.path : req.target));
    if (req.path == kControlPath) {
        control(req, res);
        return;
    }
    switch (faults_.take(req.path)) {
    case FaultMode::Refuse: dropConnection(req); return;
    case FaultMode::Stall:
        stall(req);
        dropConnection(req);
        return;
    case FaultMode::Error500:
        res.status = 500;
        res.set_content("internal server error\n", "text/plain");
        return;
    case FaultMode::Garbage:
        res.status = 200;
        res.set_content(garbage(), "application/json");
        return;
    case FaultMode::Truncate: {
        Answer a = answer(req);
        a.body.resize(a.body.size() / 2);
        res.status = a.status;
        res.set_content(a.body, a.contentType);
        return;
    }
    case FaultMode::Huge: {
        // Chunked, with no length announced: the client learns the size only by reading, so
        // its cap has to work on the bytes as they come, not on a header. Not a type httplib
        // compresses, so all of it goes over the wire.
        const std::size_t total = options_.hugeBytes;
        res.status = 200;
        res.set_chunked_content_provider(
            "application/octet-stream",
            [this, total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                // Starts like a document, then blanks: a parser that got it all would still wait for more.
                static const std::string block = "[{" + std::string(64 * 1024 - 2, ' ');
                if (stopping_.load() || sent >= total) {
                    sink.done();
                    return true;
                }
                const std::size_t n = std::min(block.size(), total - sent);
                if (!sink.write(block.data(), n)) return false;
                sent += n;
                return true;
            });
        return;
    }
    case FaultMode::Ok: break;
    }
    const Answer a = answer(req);
    res.status = a.status;
    res.set_content(a.body, a.contentType);
}

void AdServer::control(const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("mode")) {
        std::string text = req.get_param_value("mode");
        if (req.has_param("path") || req.has_param("count")) text += ":" + req.get_param_value("path");
        if (req.has_param("count")) text += ":" + req.get_param_value("count");
        std::string error;
        const auto rule = parseFaultRule(text, error);
        if (!rule) {
            res.status = 400;
            res.set_content(error + "\n", "text/plain");
            return;
        }
        faults_.set(*rule);
        std::cerr << "adserver: faults now: " << faults_.describe() << '\n';
    }
    res.set_content(faults_.describe() + "\n", "text/plain");
}

AdServer::Answer AdServer::answer(const httplib::Request& req) const {
    if (req.method != "GET" && req.method != "HEAD") return Answer{405, "only GET\n"};
    if (pathMatches(kConfigPath, req.path)) {
        if (options_.configFile.empty()) return Answer{404, "no --config given\n"};
        return document(options_.configFile, req, true);
    }
    if (pathMatches(kCampaignsPath, req.path)) {
        if (options_.campaignsFile.empty()) return Answer{404, "no --campaigns given\n"};
        return document(options_.campaignsFile, req, false);
    }
    return staticPage(req.path);
}

AdServer::Answer AdServer::document(const std::string& file, const httplib::Request& req, bool wrap) const {
    std::string text;
    std::string error;
    // Read per request, so a test can change the answer by rewriting the file.
    if (!readFile(file, text, error)) {
        std::cerr << "adserver: " << error << '\n';
        return Answer{500, "cannot read the document\n"};
    }
    text = trimmed(std::move(text));
    replaceAll(text, kBasePlaceholder, baseUrlFor(req));
    // The app strips one character from each end of the configuration answer; an array
    // around the object keeps the answer itself valid JSON.
    if (wrap) text = "[" + text + "]";
    return Answer{200, std::move(text), "application/json; charset=utf-8"};
}

AdServer::Answer AdServer::staticPage(const std::string& path) const {
    if (!options_.pagesDir.empty() && !path.empty() && path.front() == '/' &&
        path.find('\0') == std::string::npos) {
        const fs::path relative = fs::path(path.substr(1)).lexically_normal();
        const bool escapes = relative.empty() || relative.is_absolute() || *relative.begin() == "..";
        if (!escapes) {
            std::error_code ec;
            fs::path file = fs::path(options_.pagesDir) / relative;
            if (fs::is_directory(file, ec)) file /= "index.html";
            const fs::path root = fs::weakly_canonical(options_.pagesDir, ec);
            const fs::path real = fs::weakly_canonical(file, ec);
            const auto [rootEnd, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
            // Symbolic links must not lead out of the folder either.
            if (!ec && rootEnd == root.end() && fs::is_regular_file(real, ec)) {
                std::string body;
                std::string error;
                if (readFile(real.string(), body, error))
                    return Answer{200, std::move(body), contentTypeFor(real)};
                std::cerr << "adserver: " << error << '\n';
                return Answer{500, "cannot read the page\n"};
            }
        }
    }
    for (const BuiltinPage& page : kBuiltinPages)
        if (path == page.path) return Answer{200, builtinPage(page.title), "text/html; charset=utf-8"};
    return Answer{404, "not found\n"};
}

std::string AdServer::garbage() {
    // Seeded per answer so that a run with the same seed sends the same bytes.
    std::mt19937 rng(options_.seed + garbageCount_.fetch_add(1));
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(64, 512);
    std::string out(static_cast<std::size_t>(length(rng)), '\0');
    for (char& c : out) c = static_cast<char>(byte(rng));
    // Starting like a document makes the client's parser, not its first check, meet it.
    out[0] = '[';
    out[1] = '{';
    return out;
}

void AdServer::stall(const httplib::Request& req) const {
    const int fd = socketOf(req);
    const auto deadline = std::chrono::steady_clock::now() + options_.maxStall;
    while (!stopping_.load() && std::chrono::steady_clock::now() < deadline) {
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // The client hanging up ends the stall, so stalls do not pile up on the pool.
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
    }
}

} // namespace bailo::adserver
