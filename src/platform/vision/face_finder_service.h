// The app's face finder, off the frame loop: searches run one at a time on their own worker
// (JobWorker) and their results come back on the main thread through the main-thread queue.
// The detector and the landmark model are built lazily by the first search, on the worker, and kept for the next photo; release() drops them and hands their memory
// back to the system, for when no more photos are coming (the stage needs the room).
//
// Threads: every member function is for the main thread. `done` callbacks run on the main
// thread, from the main-thread queue, never inside the call that started the search, and not
// at all once the service is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/job_worker.h"
#include "platform/core/main_queue.h"
#include "platform/vision/face_finder.h"

namespace bailo {

class FaceFinderService {
public:
    using Done = std::function<void(std::vector<FoundFace>)>;

    explicit FaceFinderService(MainQueueHandle queue, FaceFinderSettings settings = {});
    ~FaceFinderService();
    FaceFinderService(const FaceFinderService&) = delete; // its worker points at it
    FaceFinderService& operator=(const FaceFinderService&) = delete;

    // Searches an upright 8-bit picture (see FaceFinder::find).
    void find(Image picture, Done done);
    // Drops the detector and the model once the searches before it are done.
    void release();
    // Applies from the next build of the models (after a release, or before the first).
    void setSettings(FaceFinderSettings settings);

    // Searches whose `done` has not run yet.
    [[nodiscard]] int outstanding() const noexcept { return outstanding_.load(); }
    // Whether the models are built now (as last seen by the worker).
    [[nodiscard]] bool holdsModels() const noexcept { return holdsModels_.load(); }
    // Blocks until the worker has nothing queued or running; results then wait in the
    // main-thread queue. For tests and scripts, which step frames at a fixed pace.
    void waitIdle();

private:
    bool push(std::function<void()> job); // false: no worker thread to run it
    FaceFinder& finder();                 // worker thread only

    MainQueueHandle queue_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // posted results check it is still here
    std::mutex mutex_;
    std::condition_variable idle_;
    int onWorker_ = 0;
    std::atomic<int> outstanding_{0};
    std::atomic<bool> holdsModels_{false};
    FaceFinderSettings settings_;             // guarded by mutex_
    std::unique_ptr<FaceFinder> finder_;      // worker thread only
    FaceFinderSettings builtWith_;            // finder_'s; worker thread only
    JobWorker<std::function<void()>> worker_; // last: its thread stops before the rest goes
};

// The current engine's face finder (created on first use).
[[nodiscard]] FaceFinderService& faceFinder();
// Releases the current engine's face finder when it has one; nothing is built otherwise.
void releaseFaceFinder();

} // namespace bailo
