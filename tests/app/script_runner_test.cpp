// The script runner: bad scripts are refused before anything runs (exit 2, naming the line),
// the first failed expectation stops the run (exit 1, naming the line), and `call` reaches
// the same bindable operations a button would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "app/script_runner.h"
#include "platform/core/bindings.h"
#include "platform/core/job_worker.h"
#include "platform/prefs/prefs.h"
#include "test_patience.h"

using namespace bailo;

namespace {

// Each operation leaves a trace a test can read back: a preference or a change of scene. "opened"
// is a counter and not a flag, so a call that ran twice shows as 2.
class Door : public Component {
    BAILO_COMPONENT(Door)
public:
    void open() { prefs().setInt("opened", prefs().getInt("opened", 0) + 1); }
    void goTo(std::string scene) { engine().scenes().loadScene(scene); }
    void setCount(int n) { prefs().setInt("count", n); }
};

struct RunnerTest : ::testing::Test {
    Engine engine;
    // The operations are bound and the scenes registered before the engine starts, so every script
    // finds them in place. Hall holds the one Door that calls can reach; Garden creates nothing.
    void SetUp() override {
        bindings().add<Door>("open", &Door::open);
        bindings().add<Door>("goTo", &Door::goTo);
        bindings().add<Door>("setCount", &Door::setCount);
        engine.scenes().registerScene("Hall", [](Scene& s) { s.create("door")->addComponent<Door>(); });
        engine.scenes().registerScene("Garden", [](Scene&) {});
        engine.start("Hall");
    }
    // Loads the script and runs it only if loading returned kOk, so the code returned belongs to
    // the stage that ended it. The runner is new for each call but the engine is the fixture's:
    // scene, preferences and clock carry over from one script to the next within a test. The
    // message is copied out before the runner goes.
    int run(const std::string& script, std::string* message = nullptr) {
        ScriptRunner r(engine);
        int rc = r.load(script, "t.script");
        if (rc == ScriptRunner::kOk) rc = r.run();
        if (message) *message = r.message();
        return rc;
    }
};

} // namespace

TEST_F(RunnerTest, BadScriptsAreRefusedBeforeRunning) {
    struct Case {
        const char* script;
        const char* fragment;
    };
    const Case cases[] = {
        {"call Door.open\nfly away\n", "t.script:2: unknown command 'fly'"},
        {"\n# comment\nwait\n", "t.script:3: wait takes 1 argument(s), got 0"},
        {"wait soon\n", "t.script:1: wait: 'soon' is not a number"},
        {"frames 2 3\n", "t.script:1: frames takes 1 argument(s), got 2"},
        {"call Window.open\n", "unknown class 'Window'"},
        {"call Door.slam\n", "unknown operation 'slam' of Door"},
        {"call Door.setCount\n", "Door.setCount takes 1 argument(s), got 0"},
        {"call Door\n", "'Door' is not Class.operation"},
        {"expect-text \"unterminated\n", "t.script:1: unterminated quote"},
        {"set-pref-int k x\n", "'x' is not an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string msg;
        EXPECT_EQ(run(c.script, &msg), ScriptRunner::kBadScript);
        EXPECT_NE(msg.find(c.fragment), std::string::npos) << msg;
    }
    EXPECT_FALSE(prefs().hasKey("opened")) << "nothing ran";
}

TEST_F(RunnerTest, TheFirstFailedExpectationNamesItsLine) {
    std::string msg;
    EXPECT_EQ(run("call Door.open\nexpect-pref-int opened 1\nexpect-scene Garden\ncall Door.open\n", &msg),
              ScriptRunner::kFailed);
    EXPECT_EQ(msg, "t.script:3: expect-scene: expected scene 'Garden', active scene is 'Hall'");
    EXPECT_EQ(prefs().getInt("opened", 0), 1) << "lines after the failure do not run";
}

TEST_F(RunnerTest, CallsWaitsAndSceneChanges) {
    std::string msg;
    // The quotes keep "two words" a single argument both when it is stored and when it is
    // compared. The scene change is awaited for up to 2 seconds before it is checked.
    EXPECT_EQ(run("call Door.setCount 7\n"
                  "expect-pref-int count 7\n"
                  "set-pref-string name \"two words\"\n"
                  "expect-pref-string name \"two words\"\n"
                  "wait 0.5\n"
                  "call Door.goTo Garden\n"
                  "wait-scene Garden 2\n"
                  "expect-scene Garden\n"
                  "expect-log \"Scene loaded: Garden\"\n"
                  "expect-no-log \"Scene loaded: Cellar\"\n",
                  &msg),
              ScriptRunner::kOk)
        << msg;
    EXPECT_GE(engine.time().time, 0.5);
}

TEST_F(RunnerTest, RunTimeFailuresOfCallsAndWaits) {
    struct Case {
        const char* script;
        const char* fragment;
    };
    // These scripts load, since their words and argument counts are right, and fail only when run.
    // 1.5 is one argument as setCount wants, but cannot become its int. The missing key is
    // expected to be 0, so a default of 0 must not pass for a stored value.
    const Case cases[] = {
        {"call Door.setCount 1.5\n", "argument '1.5' has the wrong type"},
        {"wait-scene Garden 0.3\n", "scene 'Garden' not reached within 0.3 s; active scene is 'Hall'"},
        {"expect-pref-int missing 0\n", "key 'missing' is absent"},
        {"expect-log \"never said\"\n", "no log line contains \"never said\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string msg;
        EXPECT_EQ(run(c.script, &msg), ScriptRunner::kFailed);
        EXPECT_NE(msg.find(c.fragment), std::string::npos) << msg;
    }
}

TEST(ScriptTokenize, QuotesAndEscapes) {
    std::string err;
    // After C++ unescaping the runner sees \" and \n inside the quotes and turns them into a quote
    // and a line break. The # stands outside quotes, so it and the rest are dropped.
    EXPECT_EQ(ScriptRunner::tokenize("type \"a \\\"b\\\"\\nc\" d # tail", err),
              (std::vector<std::string>{"type", "a \"b\"\nc", "d"}));
    EXPECT_TRUE(err.empty());
    EXPECT_TRUE(ScriptRunner::tokenize("   # only a comment", err).empty());
}

// A worker's result (the encoder's end, a gallery copy) comes in wall time, however many
// frames the loop runs meanwhile: here the worker needs the loop to have run 120 frames (four
// seconds of game time) before it can finish, as a starved thread on a loaded machine does.
TEST_F(RunnerTest, AWaitOnAWorkerIsBoundedByTheWallClockNotByTheFramesItOutruns) {
    ScriptRunner r(engine);
    // Written by the loop's thread and read by the worker, hence atomic; done goes the other way.
    std::atomic<std::int64_t> frames{0};
    std::atomic<bool> done{false};
    JobWorker<std::function<void()>> worker([](std::function<void()>& job) { job(); });
    const auto slowJob = [&] {
        // Captured by value below, because this local is gone once slowJob returns its job.
        const std::int64_t until = engine.time().frameCount + 120; // read here, on the loop's thread
        return [&, until] {
            // Lets the job end by itself if the frames stop coming, so that waitIdle cannot hang.
            const auto giveUp = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(30));
            while (frames.load() < until && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done = true;
        };
    };
    // Called by the waiting loop. It publishes the frame count as well as asking for the answer;
    // without that the worker would never see the loop advance.
    auto answered = [&] {
        frames = engine.time().frameCount;
        return done.load();
    };

    ASSERT_TRUE(worker.push(slowJob()));
    // One second of game time is about 30 frames here, well short of the 120 the job needs. The
    // job goes on running, and the next wait picks up the same one.
    EXPECT_FALSE(r.runFramesUntil(answered, 1.0)) << "a game-time bound gives up on a worker it outruns";
    EXPECT_TRUE(r.runFramesUntilWall(answered, test::patientSeconds(30)))
        << "a wall-clock bound waits for it";
    // The job refers to locals of this test, so it has to be finished before they go out of scope.
    worker.waitIdle();

    // Unmet, it ends once its time has passed on the wall clock; a quit ends it at once.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.runFramesUntilWall([] { return false; }, 0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    // With a bound this long, a wait that ignored the quit would hold up the test noticeably.
    engine.requestQuit();
    EXPECT_FALSE(r.runFramesUntilWall([] { return false; }, test::patientSeconds(600)));
}
