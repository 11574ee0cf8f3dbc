#include "ads/support/ad_server_process.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_patience.h"
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bailo::testing_ads {

namespace fs = std::filesystem;

namespace {
// A file that does not exist yet gives an empty string, so asking for requests before the log is
// written yields none.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
// Together with the process id it keeps file names apart, both between servers in one test program
// and between programs running at once.
int counter = 0;
} // namespace

fs::path AdServerProcess::sampleDir() { return fs::path(BAILO_ADSERVER_SOURCE_DIR) / "sample"; }

AdServerProcess::AdServerProcess(const fs::path& dir, const std::string& cert, const std::string& key,
                                 std::vector<std::string> args) {
    ready_ = dir / ("adserver-ready-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    log_ = ready_.string() + ".log";
    // Port 0 lets the system pick a free port, so parallel runs do not clash; the number comes
    // back through the ready file.
    std::vector<std::string> all = {BAILO_ADSERVER_PATH,
                                    "--port",
                                    "0",
                                    "--bind",
                                    "127.0.0.1",
                                    "--cert",
                                    cert,
                                    "--key",
                                    key,
                                    "--ready-file",
                                    ready_.string(),
                                    "--log",
                                    log_.string(),
                                    "--max-stall",
                                    "30"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, which must stay unchanged until the spawn is
    // done.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string err = ready_.string() + ".err";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // On failure pid_ is not set here, and the error surfaces later, when waitReady returns -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

AdServerProcess::~AdServerProcess() { stop(); }

void AdServerProcess::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

int AdServerProcess::waitReady() {
    auto until = std::chrono::steady_clock::now() + bailo::test::patient(std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(ready_)) {
            port_ = std::stoi(readAll(ready_));
            return port_;
        }
        int status = 0;
        // WNOHANG only asks whether the child has ended. If so it is now reaped, and pid_ is
        // cleared so that stop cannot signal a process that later gets the same id.
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

std::vector<std::string> AdServerProcess::requests() const {
    std::vector<std::string> out;
    std::istringstream in(readAll(log_));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

int AdServerProcess::count(const std::string& fragment) const {
    int n = 0;
    // Adds 1 per matching line, however often the fragment occurs in it.
    for (const std::string& l : requests()) n += l.find(fragment) != std::string::npos;
    return n;
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Binding to port 0 makes the system choose, and getsockname tells which port it chose. The
    // socket never listens and is closed before the number is returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        a.sin_port = htons(9); // the discard port: closed on any test machine
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace bailo::testing_ads
