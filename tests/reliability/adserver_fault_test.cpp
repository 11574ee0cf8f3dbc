// The whole app, headless, against the stand-in ad server failing in each way a real one
// can: a closed port, a stall (accepted, never answered), 500, garbage, a 50 MiB body. The
// frame loop goes on (the longest frame is printed as a figure, not asserted: CI machines
// differ), the configuration is asked for again 30 seconds of game time after each failure,
// the body cap is enforced with a log line, and peak memory stays near the healthy run's.
#include <gtest/gtest.h>

#include <cstdio>

#include "ads/support/ad_server_process.h"
#include "platform/net/support/test_pki.h"
#include "reliability/fault_support.h"

using namespace bailo;
using namespace bailo::fault;

namespace {

constexpr const char* kConfigFailed = "PubliController-leerDatosApp: no se pudo leer la configuración";
constexpr const char* kConfigUnreadable = "PubliController-leerDatosApp: respuesta ilegible";
constexpr const char* kAsking = "PubliController-leerDatosApp: pidiendo la configuración";
// Fail, wait 30 s, wait 0.5 s, ask again: game time, the same on every machine.
constexpr double kRetryMin = 30.4, kRetryMax = 30.7;

struct Case {
    const char* mode; // bailoteo-adserver --fault MODE; "closed" is a port nothing listens on
    const char* failureLine;
    const char* alsoLogged; // empty: nothing more
    int gameSeconds;        // long enough for two failures and the retry between them
};

struct Figures {
    std::string mode;
    double longestMs = 0;
    long frames = 0;
    long rssKb = 0;
    int failures = 0;
    int gameSeconds = 0;
};

std::string sampleArgs(const std::string& name) {
    return (testing_ads::AdServerProcess::sampleDir() / name).string();
}

} // namespace

TEST(AdServerFaultTest, TheFrameLoopAndTheRetryGoOnWhateverTheServerDoes) {
    test::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error;
    const fs::path work = workDir("adserver");
    // Reading 2 MiB over TLS takes a while in game time, which runs ahead of the wall clock.
    const Case cases[] = {
        {"closed", kConfigFailed, "Couldn't connect", 80},
        {"500", kConfigFailed, "HTTP status 500", 80},
        {"garbage", kConfigUnreadable, "", 80},
        {"huge", kConfigFailed, "response body exceeds the limit of 2097152 bytes", 160},
    };
    std::vector<Figures> figures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::unique_ptr<testing_ads::AdServerProcess> server;
        std::string base;
        if (std::string(c.mode) == "closed") {
            base = "https://127.0.0.1:" + std::to_string(testing_ads::closedPort());
        } else {
            server = std::make_unique<testing_ads::AdServerProcess>(
                work, pki.serverCert.string(), pki.serverKey.string(),
                std::vector<std::string>{"--config", sampleArgs("config.json"), "--campaigns",
                                         sampleArgs("campaigns.json"), "--fault", c.mode});
            ASSERT_GT(server->waitReady(), 0);
            base = server->base();
        }
        const fs::path stats = work / (std::string(c.mode) + "-stats.txt");
        const std::string script = "wait-scene 1_Splash 20\nwait " + std::to_string(c.gameSeconds) + "\n";
        const RunResult r = runApp(work, script, work / (std::string(c.mode) + "-data"), stats, 240,
                                   {"--ca-file", pki.caCert.string()}, base);
        ASSERT_TRUE(r.passed()) << r.describe();
        const FrameStats s = readFrameStats(stats);
        ASSERT_TRUE(s.ok);
        const std::vector<double> failures = s.timesOf(c.failureLine);
        const std::vector<double> asks = s.timesOf(kAsking);
        ASSERT_GE(failures.size(), 2u) << "failures of the configuration request seen: " << failures.size();
        ASSERT_GE(asks.size(), failures.size());
        // Each failure is followed by the next attempt 30.5 s of game time later, whatever
        // the failure cost in frames.
        for (std::size_t i = 0; i + 1 < asks.size() && i < failures.size(); ++i) {
            EXPECT_GE(asks[i + 1] - failures[i], kRetryMin) << "retry " << i + 1;
            EXPECT_LE(asks[i + 1] - failures[i], kRetryMax) << "retry " << i + 1;
        }
        if (*c.alsoLogged) { EXPECT_TRUE(s.contains(c.alsoLogged)) << c.alsoLogged; }
        // The server saw every request the app logged, bar the last one when the run ended
        // while it was still on its way.
        if (server) {
            const int seen = server->count("/get_app_cliente");
            EXPECT_LE(seen, static_cast<int>(asks.size()));
            EXPECT_GE(seen, static_cast<int>(asks.size()) - 1);
        }
        figures.push_back(
            {c.mode, s.longestMs, s.frames, r.maxRssKb, static_cast<int>(failures.size()), c.gameSeconds});
    }
    // A 50 MiB answer is never held: the huge run's peak stays near the closed port's.
    ASSERT_EQ(figures.size(), 4u);
    EXPECT_LT(figures[3].rssKb, figures[0].rssKb + 64 * 1024)
        << "huge body peak " << figures[3].rssKb << " KB";
    for (const Figures& f : figures)
        std::printf("[figures] ad server %-8s: %ld frames, longest frame %.1f ms, peak RSS %ld MB, %d failed "
                    "configuration requests in %d s of game time\n",
                    f.mode.c_str(), f.frames, f.longestMs, f.rssKb / 1024, f.failures, f.gameSeconds);
}

// A stalled answer holds the request until the client's 20 s time-out (wall clock); frames
// go on meanwhile, and the next request comes 30 s of game time after the time-out.
TEST(AdServerFaultTest, AStalledServerTimesOutAndIsAskedAgainThirtySecondsLater) {
    test::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error;
    const fs::path work = workDir("adserver-stall");
    testing_ads::AdServerProcess server(work, pki.serverCert.string(), pki.serverKey.string(),
                                        {"--config", sampleArgs("config.json"), "--campaigns",
                                         sampleArgs("campaigns.json"), "--fault", "stall"});
    ASSERT_GT(server.waitReady(), 0);
    const fs::path stats = work / "stall-stats.txt";
    // Game time runs far ahead of the wall clock headless: wait for the time-out by its line.
    const std::string script =
        std::string("wait-scene 1_Splash 20\nwait-log \"") + kConfigFailed + "\" 100000\nwait 32\n";
    const RunResult r =
        runApp(work, script, work / "data", stats, 240, {"--ca-file", pki.caCert.string()}, server.base());
    ASSERT_TRUE(r.passed()) << r.describe();
    const FrameStats s = readFrameStats(stats);
    ASSERT_TRUE(s.ok);
    const std::vector<double> failures = s.timesOf(kConfigFailed);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(s.contains("Timeout was reached")) << "the failure is the client's time-out";
    EXPECT_GE(r.wallSeconds, 20.0) << "the stall lasted until the time-out";
    // Asked once at start, once 30.5 s after the time-out (the run ends 32 s after it). The
    // second request may still be on its way to the server when the run ends (a small screen
    // makes those 1.5 s of game time a few milliseconds), so the app's own line dates it.
    const std::vector<double> asks = s.timesOf(kAsking);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_GE(asks[1] - failures[0], kRetryMin);
    EXPECT_LE(asks[1] - failures[0], kRetryMax);
    EXPECT_GE(server.count("/get_app_cliente"), 1);
    EXPECT_LE(server.count("/get_app_cliente"), 2);
    std::printf(
        "[figures] ad server stall   : %ld frames, longest frame %.1f ms, peak RSS %ld MB, run %.1f s "
        "wall, time-out at %.1f s of game time\n",
        s.frames, s.longestMs, r.maxRssKb / 1024, r.wallSeconds, failures[0]);
}
