// The main-thread queue: the one way a worker thread hands a result back to the app.
// post() may be called from any thread; the frame loop runs the queued jobs on the
// main thread, in the order they were posted, once per frame.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace bailo {

class MainQueue {
public:
    using Job = std::function<void()>;

    // Any thread.
    void post(Job job);
    // Main thread only. Jobs posted while running wait for the next call.
    // Returns how many ran.
    int runPending();
    [[nodiscard]] bool empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<Job> jobs_;
};

// A handle that workers can keep after the engine is gone: posting to a queue that no
// longer exists drops the job instead of touching freed memory.
class MainQueueHandle {
public:
    MainQueueHandle() = default;
    explicit MainQueueHandle(const std::shared_ptr<MainQueue>& queue) : queue_(queue) {}
    // Any thread. Returns false when the queue is gone (the job is dropped).
    bool post(MainQueue::Job job) const {
        if (auto q = queue_.lock()) {
            q->post(std::move(job));
            return true;
        }
        return false;
    }

private:
    std::weak_ptr<MainQueue> queue_;
};

} // namespace bailo
