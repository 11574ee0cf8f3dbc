// The app's one way to run work off the frame loop: a named worker thread that runs queued
// jobs one at a time, in order. Results go back to the app through the main-thread queue
// (a MainQueueHandle the job carries or the owner keeps); a job never touches app state.
//
//     JobWorker<SaveJob> worker(copyJob, {.name = "bailo-gallery"});
//     worker.push(std::move(job));      // false: refused (full, stopping, no thread)
//
// The thread starts with the first job, so an engine that never needs the worker costs no
// thread. The owner chooses what happens at the end: OnStop::Drop throws queued jobs away
// (renders, checks), OnStop::Drain runs them first (data being written). The job running is
// always finished; a long one may watch stopping() to give up early. A queue can be bounded:
// a full one refuses the job (WhenFull::Refuse) or makes the caller wait (WhenFull::Wait, for
// a producer that must not get ahead of its writer).
//
// WorkerThread is the named thread underneath, for the workers whose wait is not a job queue:
// the HTTP client's transfer loop sleeps in libcurl's poll, which its own wake-up ends, and
// the video encoder's pushes are paced by its pool of picture buffers while one recording's
// encoder lives on the thread from open to close. No other code starts a std::thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace bailo {

// A named thread running one body; joined by join() or the destructor. An exception that
// escapes the body is logged with the thread's name instead of ending the process.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread() { join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts `body` on a thread called `name` (the system keeps 15 characters). False, and
    // logged, when a thread already runs or none can be started.
    bool start(std::string name, std::function<void()> body);
    // Waits for the body to return. Not from the thread itself.
    void join();
    [[nodiscard]] bool started() const noexcept { return thread_.joinable(); }
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

private:
    std::string name_;
    std::thread thread_;
};

enum class OnStop { Drop, Drain };
enum class WhenFull { Refuse, Wait };

struct JobWorkerOptions {
    std::string name = "bailo-worker"; // the thread's name, as tools (top -H, gdb) show it
    std::size_t maxQueued = 0;         // jobs waiting at most; 0: no bound
    WhenFull whenFull = WhenFull::Refuse;
    OnStop onStop = OnStop::Drop; // what the destructor does with queued jobs
};

namespace detail {
void logJobFailure(const std::string& worker, const char* what);
}

template <typename Job>
class JobWorker {
public:
    using Handler = std::function<void(Job&)>;

    explicit JobWorker(Handler handler, JobWorkerOptions options = {})
        : handler_(std::move(handler)), options_(std::move(options)) {}
    ~JobWorker() { stop(options_.onStop); }
    JobWorker(const JobWorker&) = delete; // the thread points at this object
    JobWorker& operator=(const JobWorker&) = delete;

    // Any thread but the worker's. False when the job is refused: the queue is full (and
    // whenFull is Refuse), the worker is stopping, or no thread could be started (logged).
    bool push(Job job) {
        {
            std::unique_lock lock(mutex_);
            if (options_.maxQueued > 0 && options_.whenFull == WhenFull::Wait)
                space_.wait(lock, [&] { return stopping_ || jobs_.size() < options_.maxQueued; });
            if (stopping_ || startFailed_) return false;
            if (options_.maxQueued > 0 && jobs_.size() >= options_.maxQueued) return false;
            if (!started_) {
                if (!thread_.start(options_.name, [this] { run(); })) {
                    startFailed_ = true;
                    return false;
                }
                started_ = true;
            }
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
        return true;
    }

    // Ends the worker: Drain runs the queued jobs first, Drop throws them away; the job
    // running is finished either way. Later pushes are refused; a second stop does nothing.
    // Not from the worker itself. An owner whose handler uses the owner's members calls this
    // before those members go.
    void stop() { stop(options_.onStop); }
    void stop(OnStop how) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                stopping_ = true;
                if (how == OnStop::Drop) jobs_.clear();
            }
        }
        ready_.notify_all();
        space_.notify_all();
        thread_.join();
        idle_.notify_all();
    }

    // Blocks until nothing is queued or running. For tests, scripts and shutdown, which need
    // the same results whatever the machine's speed; never from a frame or the worker.
    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return (jobs_.empty() && !busy_) || !started_; });
    }

    // Any thread: a long job may give up early once its worker is stopping.
    [[nodiscard]] bool stopping() const noexcept { return stopping_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t queued() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    [[nodiscard]] const std::string& name() const noexcept { return options_.name; }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return; // stopping, and nothing left to run
            {
                Job job = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
                lock.unlock();
                space_.notify_one();
                try {
                    handler_(job);
                } catch (const std::exception& e) {
                    detail::logJobFailure(options_.name, e.what());
                } catch (...) { detail::logJobFailure(options_.name, nullptr); }
            } // the job's captures go before anyone hears it is done
            lock.lock();
            busy_ = false;
            if (jobs_.empty()) idle_.notify_all();
        }
    }

    Handler handler_;
    JobWorkerOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable ready_; // a job or the stop arrived
    std::condition_variable space_; // a queued job was taken
    std::condition_variable idle_;  // nothing queued or running
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool started_ = false;
    bool startFailed_ = false;
    std::atomic<bool> stopping_{false};
    WorkerThread thread_; // last: joined before anything its jobs use goes
};

} // namespace bailo
