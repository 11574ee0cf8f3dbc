// One worker thread that runs queued jobs in order, for slow work (file copies, decoding)
// that must stay off the frame loop. Jobs still queued when it is destroyed are dropped;
// the one running is finished first. The handler runs on the worker thread and must hand
// its results back through the main-thread queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bailo {

template <typename Job>
class JobWorker {
public:
    // Throws std::system_error when no thread can be started.
    explicit JobWorker(std::function<void(Job&)> handler)
        : handler_(std::move(handler)), thread_([this] { run(); }) {}
    ~JobWorker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            jobs_.clear();
        }
        ready_.notify_all();
        thread_.join();
    }
    JobWorker(const JobWorker&) = delete; // the thread points at this object
    JobWorker& operator=(const JobWorker&) = delete;

    // Any thread.
    void push(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                if (stop_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            handler_(job);
        }
    }

    std::function<void(Job&)> handler_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    std::thread thread_; // last: it starts once everything above exists
};

} // namespace bailo
