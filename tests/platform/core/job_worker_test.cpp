// The worker primitive: order, what a stop does with queued jobs, bounded queues, failures.
// A gate holds the running job where a case needs the queue to fill; no case waits on time.
#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/job_worker.h"
#include "platform/core/log.h"

using namespace bailo;

namespace {

// Jobs are numbers; job 0 waits at the gate until the test opens it.
struct Recorder {
    std::mutex mutex;
    std::vector<int> ran;
    std::promise<void> entered; // job 0 has started
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();

    void handle(int& job) {
        if (job == 0) {
            entered.set_value();
            gate.wait();
        }
        std::lock_guard lock(mutex);
        ran.push_back(job);
    }
    std::vector<int> done() {
        std::lock_guard lock(mutex);
        return ran;
    }
};

struct StopCase {
    const char* name;
    OnStop how;
    std::vector<int> expected; // what ran: the gated job always finishes
};

class JobWorkerStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(JobWorkerStop, QueuedJobsRunOrGoAsChosenAndTheRunningOneFinishes) {
    Recorder r;
    JobWorker<int> worker([&](int& j) { r.handle(j); });
    ASSERT_TRUE(worker.push(0));
    r.entered.get_future().wait();
    for (int j : {1, 2, 3}) ASSERT_TRUE(worker.push(j));
    // The stop must be under way before the gate opens, or the queue would simply empty.
    std::thread opener([&] {
        while (!worker.stopping()) std::this_thread::yield();
        r.open.set_value();
    });
    worker.stop(GetParam().how);
    opener.join();
    EXPECT_EQ(r.done(), GetParam().expected);
    EXPECT_FALSE(worker.push(4)) << "a stopped worker takes no job";
}

INSTANTIATE_TEST_SUITE_P(Modes, JobWorkerStop,
                         ::testing::Values(StopCase{"Drain", OnStop::Drain, {0, 1, 2, 3}},
                                           StopCase{"Drop", OnStop::Drop, {0}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JobWorker, AFullQueueRefusesOrMakesTheCallerWaitAsChosen) {
    {
        Recorder r;
        JobWorker<int> worker([&](int& j) { r.handle(j); }, {.maxQueued = 2});
        ASSERT_TRUE(worker.push(0));
        r.entered.get_future().wait();
        EXPECT_TRUE(worker.push(1));
        EXPECT_TRUE(worker.push(2));
        EXPECT_FALSE(worker.push(3)) << "a third waiting job is over the bound";
        EXPECT_EQ(worker.queued(), 2U);
        r.open.set_value();
        worker.waitIdle();
        EXPECT_EQ(r.done(), (std::vector<int>{0, 1, 2}));
    }
    {
        Recorder r;
        JobWorker<int> worker([&](int& j) { r.handle(j); }, {.maxQueued = 1, .whenFull = WhenFull::Wait});
        ASSERT_TRUE(worker.push(0));
        r.entered.get_future().wait();
        ASSERT_TRUE(worker.push(1));
        // The producer blocks on the full queue until the gate lets the worker take job 1.
        auto late = std::async(std::launch::async, [&] { return worker.push(2); });
        r.open.set_value();
        EXPECT_TRUE(late.get());
        worker.waitIdle();
        EXPECT_EQ(r.done(), (std::vector<int>{0, 1, 2}));
    }
}

TEST(JobWorker, AFailingJobIsLoggedWithTheWorkersNameAndTheNextStillRuns) {
    LogCapture log;
    std::vector<int> ran;
    JobWorker<int> worker(
        [&](int& j) {
            if (j < 0) throw std::runtime_error("bad input");
            ran.push_back(j);
        },
        {.name = "bailo-test"});
    ASSERT_TRUE(worker.push(-1));
    ASSERT_TRUE(worker.push(5));
    worker.waitIdle();
    EXPECT_EQ(ran, (std::vector<int>{5}));
    EXPECT_TRUE(log.contains("Worker bailo-test: a job failed: bad input"));
}

TEST(JobWorker, TheThreadCarriesItsNameAndStartsWithTheFirstJob) {
    std::string seen;
    JobWorker<int> worker(
        [&](int&) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
        },
        {.name = "bailo-a-long-thread-name"});
    worker.waitIdle(); // nothing started: returns at once
    ASSERT_TRUE(worker.push(1));
    worker.waitIdle();
    EXPECT_EQ(seen, "bailo-a-long-th") << "the system keeps the first 15 characters";
}

TEST(WorkerThread, AnEscapingErrorIsLoggedAndAStartedThreadIsNotStartedTwice) {
    LogCapture log;
    WorkerThread t;
    ASSERT_TRUE(t.start("bailo-body", [] { throw std::runtime_error("lost"); }));
    EXPECT_FALSE(t.start("bailo-body", [] {}));
    t.join();
    EXPECT_TRUE(log.contains("Worker bailo-body: stopped by an error: lost"));
    EXPECT_TRUE(log.contains("Worker bailo-body: already running"));
}

} // namespace
