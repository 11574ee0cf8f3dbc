// Events, the main-thread queue, references and calendar parsing.
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/engine.h"
#include "platform/core/event.h"

using namespace bailo;

// Exercises the small core services through real objects. The Event tests register listeners that
// change the event while it is being invoked. The MainQueue tests post jobs through a handle from
// a worker thread and after the Engine has been destroyed. The WallClock tests parse calendar
// text, convert it to Unix seconds and back, and step a fixed clock by running frames.
TEST(Event, RemovalDuringInvocationIsSafeAndAdditionsWaitForTheNextCall) {
    Event<int> ev;
    std::vector<std::string> calls;
    ListenerId self = 0;
    // The lambda captures self by reference because add returns the id after the lambda is built;
    // self is set by the time invoke runs.
    self = ev.add([&](int v) {
        calls.push_back("a" + std::to_string(v));
        ev.remove(self);
        ev.add([&](int w) { calls.push_back("late" + std::to_string(w)); });
    });
    ListenerId b = ev.add([&](int v) { calls.push_back("b" + std::to_string(v)); });
    ev.invoke(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1"}));
    ev.remove(b);
    calls.clear();
    ev.invoke(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"late2"}));
    EXPECT_EQ(ev.count(), 1);
}

// A listener keeps its own state from call to call, even while others are added under it.
TEST(Event, AListenerIsCalledItselfAndKeepsItsState) {
    Event<> ev;
    std::vector<int> seen;
    // The count lives inside the closure, so calling a copy of the listener each time would give
    // 1, 1, 1 instead of 1, 2, 3.
    ev.add([&, calls = 0]() mutable {
        ++calls;
        for (int i = 0; i < 64; ++i) ev.add([] {}); // the entries move; this function must not
        seen.push_back(calls);
    });
    ev.add(nullptr); // an empty listener is skipped, not thrown from
    ev.invoke();
    ev.invoke();
    ev.invoke();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, JobsFromWorkersRunOnTheMainThreadDuringTheFrame) {
    Engine e;
    e.scenes().registerScene("A", [](Scene&) {});
    e.start("A");
    std::thread::id ranOn;
    MainQueueHandle h = e.mainQueueHandle();
    std::thread worker([&] { h.post([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first proves the post has finished, so an unset ranOn means the job is queued, not
    // late.
    worker.join();
    EXPECT_EQ(ranOn, std::thread::id());
    e.frame();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainQueue, PostingAfterTheEngineIsGoneDropsTheJob) {
    // Declared outside the block so that the handle outlives the engine it came from.
    MainQueueHandle h;
    {
        Engine e;
        h = e.mainQueueHandle();
    }
    EXPECT_FALSE(h.post([] { FAIL() << "must never run"; }));
}

TEST(WallClock, ParsesAndRejectsDates) {
    struct Case {
        const char* text;
        bool ok;
        int y, mo, d, h, mi, s;
    };
    for (Case c :
         {Case{"2026-12-24T18:30:05", true, 2026, 12, 24, 18, 30, 5},
          Case{"2026-01-06 00:00", true, 2026, 1, 6, 0, 0, 0}, Case{"2027-01-07", true, 2027, 1, 7, 0, 0, 0},
          Case{"2026-13-01T00:00:00", false, 0, 0, 0, 0, 0, 0},
          Case{"2026-02-30T00:00:00", false, 0, 0, 0, 0, 0, 0}, Case{"yesterday", false, 0, 0, 0, 0, 0, 0},
          Case{"2026-12-24X18:30:05", false, 0, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.text);
        LocalDateTime t;
        ASSERT_EQ(parseDateTime(c.text, t), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  (std::vector<int>{c.y, c.mo, c.d, c.h, c.mi, c.s}));
        LocalDateTime back = fromUnixSeconds(toUnixSeconds(t));
        EXPECT_EQ(back.day, t.day);
        EXPECT_EQ(back.second, t.second);
    }
}

TEST(WallClock, AFixedClockMovesWithTheFrames) {
    Engine e;
    LocalDateTime start;
    ASSERT_TRUE(parseDateTime("2026-12-31T23:59:59", start));
    e.setWallClock(std::make_unique<FixedWallClock>(start));
    e.scenes().registerScene("A", [](Scene&) {});
    e.start("A");
    double t0 = e.wallClock().utcSeconds();
    e.runFrames(30);
    // Thirty default frames make one second, which carries 23:59:59 on 31 December into the next
    // year.
    EXPECT_NEAR(e.wallClock().utcSeconds() - t0, 1.0, 1e-6);
    EXPECT_EQ(e.wallClock().localNow().year, 2027);
}
