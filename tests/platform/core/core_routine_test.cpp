// Deferred routines: waits in game time under time scale, frame waits, nesting, and
// routines that end with their owner.
#include <gtest/gtest.h>

#include "platform/core/engine.h"

using namespace bailo;

namespace {

// Drives Routine coroutines on an engine whose frames last 0.1 s, so waits can be checked as frame
// counts. Host is an empty component that gives routines an owner, and the fixture places one in
// scene A before each test. A test starts a routine through host, which runs it at once to its
// first wait, then steps frames and checks what the routine wrote through its pointers. Other
// tests end the routine early by destroying or deactivating the owner, or by throwing.
class Host : public Component {
    BAILO_COMPONENT(Host)
};

struct RoutineTest : ::testing::Test {
    Engine engine{std::make_unique<FixedStepClock>(0.1)};
    Host* host = nullptr;
    void SetUp() override {
        engine.scenes().registerScene("A", [](Scene&) {});
        engine.start("A");
        host = engine.scenes().activeScene()->create("host")->addComponent<Host>();
    }
};

// The coroutine frame keeps copies of these pointers, not of what they point to, so marks and the
// engine's time must outlive the wait.
Routine waitThenMark(double s, std::vector<double>* marks, const Time* t) {
    co_await WaitSeconds{s};
    marks->push_back(t->time);
}

} // namespace

TEST_F(RoutineTest, RunsAtOnceUpToItsFirstWait) {
    int step = 0;
    // State comes in as a parameter because parameters are copied into the coroutine frame, while
    // captures would stay in the lambda object and be lost if it died before the routine resumed.
    auto r = [](int* st) -> Routine {
        *st = 1;
        co_await NextFrame{};
        *st = 2;
    };
    host->startRoutine(r(&step));
    EXPECT_EQ(step, 1);
    engine.frame();
    EXPECT_EQ(step, 2);
    EXPECT_EQ(engine.routineCount(), 0);
}

TEST_F(RoutineTest, WaitSecondsFollowsScaledGameTime) {
    struct Case {
        double scale;
        double wait;
        int framesUntilDone; // 0.1 s frames
    };
    // At scale 0.5 a 0.1 s frame adds 0.05 s of game time, so a 1 s wait takes 20 frames; at scale
    // 2 it takes 5. A wait of zero still suspends and ends on the next frame.
    for (Case c : {Case{1.0, 1.0, 10}, Case{0.5, 1.0, 20}, Case{2.0, 1.0, 5}, Case{1.0, 0.0, 1}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " wait " << c.wait);
        engine.setTimeScale(c.scale);
        std::vector<double> marks;
        host->startRoutine(waitThenMark(c.wait, &marks, &engine.time()));
        int frames = 0;
        // The cap of 100 frames turns a wait that never ends into a failed count instead of a hung
        // test.
        while (marks.empty() && frames < 100) {
            engine.frame();
            ++frames;
        }
        EXPECT_EQ(frames, c.framesUntilDone);
    }
}

TEST_F(RoutineTest, TimeScaleZeroPausesGameTimeWaitsButNotRealTimeOnes) {
    engine.setTimeScale(0);
    bool game = false, real = false;
    auto g = [](bool* f) -> Routine {
        co_await WaitSeconds{0.5};
        *f = true;
    };
    auto r = [](bool* f) -> Routine {
        co_await WaitRealSeconds{0.5};
        *f = true;
    };
    host->startRoutine(g(&game));
    host->startRoutine(r(&real));
    // Ten frames make 1 s of real time, past the 0.5 s wait, while game time stays at zero.
    engine.runFrames(10);
    EXPECT_FALSE(game);
    EXPECT_TRUE(real);
}

TEST_F(RoutineTest, NestedRoutinesResumeTheCallerWhenDone) {
    std::vector<std::string> trace;
    struct R {
        static Routine inner(std::vector<std::string>* t) {
            t->push_back("inner-begin");
            co_await WaitSeconds{0.2};
            t->push_back("inner-end");
        }
        static Routine outer(std::vector<std::string>* t) {
            t->push_back("outer-begin");
            co_await inner(t);
            t->push_back("outer-end");
        }
    };
    host->startRoutine(R::outer(&trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"outer-begin", "inner-begin"}));
    // The 0.2 s wait ends on the second frame, and the outer routine continues in that same frame,
    // with no extra frame for the return.
    engine.runFrames(2);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer-begin", "inner-begin", "inner-end", "outer-end"}));
}

TEST_F(RoutineTest, RoutinesEndWithTheirOwner) {
    // The frame's destructor must run (it holds the marker), and the body never continues.
    auto marker = std::make_shared<int>(0);
    auto r = [](std::shared_ptr<int> m) -> Routine {
        co_await WaitSeconds{1};
        *m = 1;
    };
    host->startRoutine(r(marker));
    // One reference is the test's own and the other is the parameter held in the suspended
    // coroutine frame.
    EXPECT_EQ(marker.use_count(), 2);
    destroy(&host->gameObject());
    // Twenty frames cover 2 s, twice the wait, so a routine that had survived its owner would have
    // set the marker by now.
    engine.runFrames(20);
    EXPECT_EQ(*marker, 0);
    EXPECT_EQ(marker.use_count(), 1);
    EXPECT_EQ(engine.routineCount(), 0);
}

TEST_F(RoutineTest, DeactivatingTheObjectStopsItsRoutines) {
    bool done = false;
    auto r = [](bool* d) -> Routine {
        co_await WaitSeconds{0.3};
        *d = true;
    };
    host->startRoutine(r(&done));
    host->gameObject().setActive(false);
    // Switching the object back on must not revive the routine; the ten frames that follow would
    // cover its 0.3 s wait.
    host->gameObject().setActive(true);
    engine.runFrames(10);
    EXPECT_FALSE(done);
}

TEST_F(RoutineTest, EndOfFrameWaitsResumeAfterLateUpdateInTheSameFrame) {
    std::vector<std::string> trace;
    struct Late : Component {
        BAILO_COMPONENT(Late)
        std::vector<std::string>* t = nullptr;
        void lateUpdate() override { t->push_back("late"); }
    };
    engine.scenes().activeScene()->create("l")->addComponent<Late>()->t = &trace;
    // Lets the new component go through its first frame, whose entries are then cleared so that
    // the trace holds a single frame.
    engine.frame();
    trace.clear();
    auto r = [](std::vector<std::string>* t) -> Routine {
        co_await EndOfFrame{};
        t->push_back("end-of-frame");
    };
    host->startRoutine(r(&trace));
    engine.frame();
    EXPECT_EQ(trace, (std::vector<std::string>{"late", "end-of-frame"}));
}

TEST_F(RoutineTest, WaitUntilAndAsyncOperations) {
    auto op = std::make_shared<AsyncOperation>();
    int counter = 0;
    bool condDone = false, asyncDone = false;
    auto a = [](std::shared_ptr<AsyncOperation> o, bool* d) -> Routine {
        co_await WaitAsync{o};
        *d = true;
    };
    // A condition holding a reference is named before it is awaited.
    auto holdsRef = [](std::shared_ptr<int> level, bool* d) -> Routine {
        auto reached = [level] { return *level >= 2; };
        co_await WaitUntil{reached};
        *d = true;
    };
    auto shared = std::make_shared<int>(0);
    bool refDone = false;
    host->startRoutine(holdsRef(shared, &refDone));
    auto c = [](const int* n, bool* d) -> Routine {
        co_await WaitUntil{[n] { return *n >= 3; }};
        *d = true;
    };
    host->startRoutine(a(op, &asyncDone));
    host->startRoutine(c(&counter, &condDone));
    // The three routines stay suspended over several frames while nothing they wait for has
    // happened. Once the counter, the shared level and the operation are all set between frames,
    // one frame is enough to finish them.
    engine.runFrames(3);
    EXPECT_FALSE(asyncDone);
    EXPECT_FALSE(condDone);
    counter = 3;
    *shared = 2;
    op->complete();
    engine.frame();
    EXPECT_TRUE(asyncDone);
    EXPECT_TRUE(condDone);
    EXPECT_TRUE(refDone);
}

TEST_F(RoutineTest, AFailingRoutineIsLoggedAndRemoved) {
    LogCapture logs;
    auto r = []() -> Routine {
        // Waiting first moves the throw into a later frame, so the test covers an exception raised
        // while the engine resumes the routine, not one raised inside startRoutine. The exception
        // must not escape runFrames.
        co_await NextFrame{};
        throw std::runtime_error("bad data");
    };
    host->startRoutine(r());
    engine.runFrames(2);
    EXPECT_TRUE(logs.contains("bad data"));
    EXPECT_EQ(engine.routineCount(), 0);
}
