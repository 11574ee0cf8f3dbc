// The analytics and social SDK stand-ins and their event sink: the events file, uploads,
// an unwritable file, a bounded queue, the worker-side dependency check, the social SDK's
// asynchronous start and the host identity values.
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/core/log.h"
#include "platform/sdk/analytics_sdk.h"
#include "platform/sdk/host_identity.h"
#include "platform/sdk/local_http_server.h"
#include "platform/sdk/sdk_support.h"
#include "platform/sdk/social_sdk.h"
#include "test_patience.h"

using namespace bailo;
using namespace bailo::sdk;
using bailo::testing_sdk::LocalHttpServer;
using bailo::testing_sdk::SdkFixture;

namespace {
using SdkTest = SdkFixture;

// The tests log events through the analytics and social SDKs, which feed one event sink, and check
// what comes out in the events file, at a local HTTP server or in the log. Writing and posting
// happen on the sink's worker, so a test calls flushedLines() or waitFor() before it looks at
// results. Tests about the queue hold that worker at a gate and open it later. Tests that loop
// over cases restart the engine, so that each case begins with a new one.
nlohmann::json parse(const std::string& line) {
    // With exceptions switched off, bad JSON gives a discarded value, and the failure message can
    // show the line itself.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line;
    return j;
}
} // namespace

TEST(EventSinkStamp, UtcStampsWithMilliseconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // 59.9996 s is nearest to 60.000 s, so rounding must carry into the minute; cutting off the
    // digits would give 59.999. The last case is the leap day of 2000, a century year that does
    // have one.
    for (Case c : {Case{0, "1970-01-01T00:00:00.000Z"}, Case{1714564800.25, "2024-05-01T12:00:00.250Z"},
                   Case{59.9996, "1970-01-01T00:01:00.000Z"}, Case{951782400, "2000-02-29T00:00:00.000Z"}})
        EXPECT_EQ(AnalyticsEventSink::utcStamp(c.seconds), c.text) << c.seconds;
}

TEST_F(SdkTest, EveryEventIsOneJsonLineWithItsStampAppendedToTheFile) {
    std::filesystem::create_directories(eventsFile().parent_path());
    std::ofstream(eventsFile()) << "{\"earlier\":true}\n"; // a previous run's line stays
    ASSERT_TRUE(analyticsSdk().logEvent("Scene_03_v1").ok);
    ASSERT_TRUE(socialSdk().logAppEvent("Scene_03_v1", 2.5, {{"k", std::string("v \"quoted\"\n")}}).ok);
    ASSERT_TRUE(socialSdk().activateApp().ok);
    auto lines = flushedLines();
    // The earlier line plus three events. The value with a line break in it must be escaped, or
    // readLines() would split its record and find five.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{\"earlier\":true}");
    auto a = parse(lines[1]), b = parse(lines[2]), c = parse(lines[3]);
    // An exact match works because prepare() fixes the wall clock before the engine starts.
    EXPECT_EQ(a["time"], "2024-05-01T12:00:00.000Z");
    EXPECT_EQ(a["sdk"], "analytics");
    EXPECT_EQ(a["type"], "event");
    EXPECT_EQ(a["name"], "Scene_03_v1");
    EXPECT_EQ(b["sdk"], "social");
    EXPECT_EQ(b["type"], "app_event");
    EXPECT_EQ(b["value_to_sum"], 2.5);
    EXPECT_EQ(b["k"], "v \"quoted\"\n");
    EXPECT_EQ(c["type"], "activate_app");
    EXPECT_EQ(c["advertiser_tracking"], false);
}

TEST_F(SdkTest, BadNamesAreRefusedWithAReason) {
    // An empty name, a name with a line break and one of 101 characters.
    for (const std::string& name : {std::string(), std::string("a\nb"), std::string(101, 'x')}) {
        SdkResult r = analyticsSdk().logEvent(name);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.message.empty());
        EXPECT_FALSE(socialSdk().logAppEvent(name).ok);
    }
    // readLines() also returns nothing for a file that does not exist, so this holds whether or
    // not the sink created one.
    EXPECT_TRUE(flushedLines().empty());
}

TEST_F(SdkTest, EventsArePostedAsJsonWhenAnAddressIsSet) {
    LocalHttpServer server;
    ASSERT_TRUE(server.ok());
    eventSink().setUploadUrl(server.url());
    ASSERT_TRUE(analyticsSdk().logEvent("Scene_07_v2.0").ok);
    ASSERT_TRUE(socialSdk().logAppEvent("Scene_07_v2.0").ok);
    // logEvent() returning ok does not mean the event has been posted yet.
    ASSERT_TRUE(server.waitFor(2));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (auto& r : reqs) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/events");
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(parse(r.body)["name"], "Scene_07_v2.0");
    }
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(parse(reqs[0].body), parse(flushedLines()[0])); // the same record in both places
}

TEST_F(SdkTest, AnUnwritableFileIsLoggedOnceAndEventsStillGoToTheUpload) {
    LocalHttpServer server;
    ASSERT_TRUE(server.ok());
    // No folder can be made below a regular file, whatever rights the test runs with, which
    // changing permissions would not ensure.
    std::ofstream(dir.path / "blocker") << "a file where the folder should be";
    eventSink().setFilePath((dir.path / "blocker" / "events.jsonl").string());
    eventSink().setUploadUrl(server.url());
    LogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(analyticsSdk().logEvent("E" + std::to_string(i)).ok);
    eventSink().flush();
    ASSERT_TRUE(server.waitFor(3));
    // Three events failed to reach the file, yet the problem is reported once, not per event.
    EXPECT_EQ(log.count("cannot write the events file"), 1);

    // Once the file can be written again, events land there (and that is said once too).
    eventSink().setFilePath("");
    EXPECT_TRUE(analyticsSdk().logEvent("E3").ok);
    auto lines = flushedLines();
    // Only E3 is there: the three events that missed the file are not written to it afterwards.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parse(lines[0])["name"], "E3");
}

TEST_F(SdkTest, AFailingUploadIsLoggedOnceAndTheFileKeepsEverything) {
    LocalHttpServer server(500);
    ASSERT_TRUE(server.ok());
    eventSink().setUploadUrl(server.url());
    LogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(analyticsSdk().logEvent("E" + std::to_string(i)).ok);
    // The flush waits for the posts as well as the file, so the log count below is final.
    EXPECT_EQ(flushedLines().size(), 3u);
    EXPECT_EQ(log.count("got HTTP 500"), 1);
}

TEST_F(SdkTest, NoDataFolderAndNoUploadIsAFailureNotASilentSuccess) {
    // This test sets no upload address either, so the event has no destination left and the call
    // itself must report it.
    device().dataDir.clear();
    SdkResult r = analyticsSdk().logEvent("E");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("nowhere"), std::string::npos);
}

TEST_F(SdkTest, TheQueueIsBoundedWhileTheWorkerIsBusy) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // While the worker waits at the gate nothing leaves the queue, so the loop below is sure to
    // fill it.
    ASSERT_TRUE(eventSink().runOnWorker([gate] { gate.wait(); }));
    std::size_t accepted = 0;
    SdkResult last;
    for (std::size_t i = 0; i < AnalyticsEventSink::kMaxQueued + 5; ++i) {
        last = analyticsSdk().logEvent("E");
        accepted += last.ok ? 1 : 0;
    }
    // At most, not exactly, so the test does not depend on whether the gate task takes up a place
    // of its own.
    EXPECT_LE(accepted, AnalyticsEventSink::kMaxQueued);
    EXPECT_FALSE(last.ok);
    EXPECT_NE(last.message.find("full"), std::string::npos);
    // Opened before the flush, which would otherwise wait behind the held worker.
    release.set_value();
    // Every event that was accepted is written, and none that was refused.
    EXPECT_EQ(flushedLines().size(), accepted);
}

TEST_F(SdkTest, ClosingTheEngineWritesWhatIsStillQueued) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ASSERT_TRUE(eventSink().runOnWorker([gate] { gate.wait(); }));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(analyticsSdk().logEvent("E" + std::to_string(i)).ok);
    // The gate opens from another thread because engine.reset() keeps this one busy while it waits
    // for the worker. The 20 ms delay gives the reset time to begin with the five events still
    // queued.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    engine.reset();
    opener.join();
    // Read without a flush, which could hide events that closing the engine had failed to write.
    EXPECT_EQ(testing_sdk::readLines(eventsFile()).size(), 5u);
}

TEST_F(SdkTest, DependencyCheckCompletesOnAWorkerWithTheStoresStatus) {
    struct Case {
        const char* name;
        std::string filePath; // "" + dataDir cleared: no data folder
        bool clearDataDir;
        DependencyStatus expected;
    };
    std::ofstream(dir.path / "blocker") << "x";
    const Case cases[] = {
        {"writable data folder", "", false, DependencyStatus::Available},
        {"folder blocked by a file", (dir.path / "blocker" / "e.jsonl").string(), false,
         DependencyStatus::UnavailablePermission},
        {"no data folder", "", true, DependencyStatus::UnavailableMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that a started SDK or a file path from the case before
        // does not carry over.
        restart();
        eventSink().setFilePath(c.filePath);
        if (c.clearDataDir) device().dataDir.clear();
        std::promise<std::pair<DependencyStatus, std::thread::id>> result;
        ASSERT_TRUE(analyticsSdk().checkAndFixDependenciesAsync([&](AnalyticsSdk& s, DependencyStatus st) {
            // Asking for the default instance is what starts the SDK, so started() below is
            // expected to be true in the available case alone.
            if (st == DependencyStatus::Available) (void)s.defaultInstance();
            result.set_value({st, std::this_thread::get_id()});
        }));
        // The promise keeps its value, so it does no harm if the callback has already run by now.
        auto fut = result.get_future();
        ASSERT_EQ(fut.wait_for(bailo::test::patient(std::chrono::seconds(10))), std::future_status::ready);
        auto [status, thread] = fut.get();
        EXPECT_EQ(status, c.expected) << dependencyStatusName(status);
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(analyticsSdk().started(), c.expected == DependencyStatus::Available);
    }
}

TEST_F(SdkTest, SocialInitCompletesInALaterFrameAndReportsVisibility) {
    struct Case {
        const char* name;
        bool blocked;
        bool initialised;
    };
    std::ofstream(dir.path / "blocker") << "x";
    for (Case c : {Case{"store can be made", false, true}, Case{"store blocked", true, false}}) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.blocked) eventSink().setFilePath((dir.path / "blocker" / "e.jsonl").string());
        int completions = 0;
        std::vector<bool> shown;
        socialSdk().init([&] { ++completions; }, [&](bool s) { shown.push_back(s); });
        // Even a quick check must not call back from within init(); the caller may not be ready
        // for it yet.
        EXPECT_EQ(completions, 0); // never inside init
        // Lets the worker finish its part first, so the frames below only have to deliver the
        // result.
        eventSink().flush();
        engine->runUntil([&] { return completions > 0; }, 100);
        // Two more frames would reveal a completion that is delivered twice.
        engine->runFrames(2);
        EXPECT_EQ(completions, 1);
        // Completion comes in both cases, so a caller has to ask isInitialized() whether the start
        // succeeded.
        EXPECT_EQ(socialSdk().isInitialized(), c.initialised);
        socialSdk().notifyAppVisibility(false);
        socialSdk().notifyAppVisibility(true);
        // Visibility changes are passed on in order, even when the store is blocked.
        EXPECT_EQ(shown, (std::vector<bool>{false, true}));
    }
}

TEST_F(SdkTest, HostIdentityValues) {
    // The id that prepare() gave the device; a setting that is not known reads as nullopt.
    EXPECT_EQ(secureSetting("android_id"), std::optional<std::string>("0123456789abcdef"));
    EXPECT_EQ(secureSetting("bluetooth_name"), std::nullopt);
    device().deviceId.clear();
    EXPECT_EQ(secureSetting("android_id"), std::nullopt); // a failed read, not an empty id

    device().localeCountry = "";
    device().localeLanguage = "es";
    auto l = defaultLocale();
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->country, ""); // as the locale gives it
    EXPECT_EQ(l->language, "es");
    device().localeLanguage = "";
    // A missing country still leaves a usable locale, but a missing language means there is none.
    EXPECT_FALSE(defaultLocale().has_value());

    EXPECT_TRUE(packageVersionName().has_value()); // the build's version
    setPackageVersionName("2.0");
    EXPECT_EQ(packageVersionName(), std::optional<std::string>("2.0"));
    setPackageVersionName(std::nullopt);
    // Setting nullopt makes the version unreadable; it does not bring back the build's own.
    EXPECT_EQ(packageVersionName(), std::nullopt);
}
