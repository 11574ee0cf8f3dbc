// bailoteo-adserver: the makers' ad and web server, stood in for tests and local runs.
// See README.md beside this file for the answers it gives and the fault modes.
#include "ad_server.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

using bailo::adserver::AdServer;
using bailo::adserver::FaultRule;
using bailo::adserver::ServerOptions;

// Written under a temporary name and renamed, so a test polling for the file never reads
// half a number.
bool writeReadyFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << '\n';
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    std::vector<std::string> faultRules;
    int maxStallSeconds = 60;

    CLI::App app{"Stand-in of the Bailoteo ad and web server (tests and local runs)"};
    app.add_option("--port", options.port, "Port to listen on; 0 picks a free one and prints it")
        ->check(CLI::Range(0, 65535));
    app.add_option("--bind", options.bind, "Address to listen on")->capture_default_str();
    app.add_option("--cert", options.certFile, "PEM certificate: serve HTTPS")->check(CLI::ExistingFile);
    app.add_option("--key", options.keyFile, "PEM private key of --cert")->check(CLI::ExistingFile);
    app.add_option("--config", options.configFile, "JSON answered to get_app_cliente (wrapped in [ ])")
        ->check(CLI::ExistingFile);
    app.add_option("--campaigns", options.campaignsFile, "JSON answered to get_campanas_cliente")
        ->check(CLI::ExistingFile);
    app.add_option("--pages", options.pagesDir,
                   "Folder of static pages (default, consent and house-ad pages)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--log", options.logFile, "Append request lines here instead of standard output");
    app.add_option("--fault", faultRules,
                   "MODE[:PATH[:COUNT]], MODE one of ok refuse stall 500 garbage truncate huge");
    app.add_option("--max-stall", maxStallSeconds, "Longest stall, in seconds")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    app.add_option("--huge-bytes", options.hugeBytes, "Body length of the huge fault")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 32))
        ->capture_default_str();
    app.add_option("--ready-file", options.readyFile, "Written with the port once listening");
    app.add_option("--seed", options.seed, "Seed of garbage answers")->capture_default_str();
    app.add_option("--threads", options.threads, "Worker threads (each stalled request holds one)")
        ->check(CLI::Range(4, 512))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) { return app.exit(e); }
    options.maxStall = std::chrono::seconds(maxStallSeconds);
    for (const std::string& text : faultRules) {
        std::string error;
        const auto rule = bailo::adserver::parseFaultRule(text, error);
        if (!rule) {
            std::cerr << "bailoteo-adserver: " << error << '\n';
            return 2;
        }
        options.faults.push_back(*rule);
    }

    // A client that hangs up mid-answer must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so only sigwait below ever sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    AdServer server(options);
    std::string error;
    if (!server.start(error)) {
        std::cerr << "bailoteo-adserver: " << error << '\n';
        return 2;
    }

    std::atomic<bool> listening{true};
    std::atomic<bool> listenFailed{false};
    std::thread listener([&] {
        if (!server.run()) listenFailed.store(true);
        listening.store(false);
    });

    // "Ready" means accepting: a test that connects as soon as it reads the file must
    // not race the listen loop.
    const auto readyBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.listening() && listening.load() && std::chrono::steady_clock::now() < readyBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::cout << "bailoteo-adserver listening on " << server.baseUrl() << std::endl;
    if (!options.readyFile.empty() && !writeReadyFile(options.readyFile, server.port()))
        std::cerr << "bailoteo-adserver: cannot write " << options.readyFile << '\n';

    const timespec tick{0, 200'000'000};
    while (listening.load()) {
        siginfo_t info{};
        if (sigtimedwait(&stopSignals, &info, &tick) > 0) break;
    }
    // httplib drops a stop that comes before its listen loop has begun; repeat it until
    // the loop has ended.
    while (listening.load()) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    listener.join();
    if (listenFailed.load()) {
        std::cerr << "bailoteo-adserver: listening failed\n";
        return 1;
    }
    return 0;
}
