/*
 * Jobs gather under a mutex and are swapped out as one batch, so they run unlocked and may post
 * more without deadlocking.
 */
#include "platform/core/main_queue.h"

namespace bailo {

void MainQueue::post(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

int MainQueue::runPending() {
    std::vector<Job> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(jobs_);
    }
    for (auto& job : batch) job();
    return static_cast<int>(batch.size());
}

bool MainQueue::empty() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty();
}

} // namespace bailo
