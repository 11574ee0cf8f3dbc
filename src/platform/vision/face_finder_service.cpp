/*
 * Runs face searches on one worker and posts each answer back to the main thread. A search goes
 * through push(), which counts it for waitIdle(), then looks among the remembered faces and turns
 * to the detector when they hold no answer. onWorker_ falls when a job ends, outstanding_ when the
 * main thread takes the answer or it cannot be posted. mutex_ guards settings_ and onWorker_,
 * while finder_ and builtWith_ are touched on the worker and need no lock.
 */
#include "platform/vision/face_finder_service.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

FaceFinderService::FaceFinderService(MainQueueHandle queue, FaceFinderSettings settings)
    : queue_(std::move(queue)), settings_(std::move(settings)),
      worker_([](std::function<void()>& job) { job(); }, {.name = "bailo-faces"}) {}

FaceFinderService::~FaceFinderService() = default;

bool FaceFinderService::push(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the job is queued. Counted afterwards, waitIdle() could see zero while a
        // job was already waiting.
        ++onWorker_;
    }
    const bool queued = worker_.push([this, job = std::move(job)] {
        // Runs without mutex_, because the jobs take it themselves to read settings_ and would
        // deadlock.
        job();
        std::lock_guard lock(mutex_);
        --onWorker_;
        idle_.notify_all();
    });
    if (!queued) {
        // No thread for it (logged by the worker): nothing runs, and nobody waits for it.
        std::lock_guard lock(mutex_);
        --onWorker_;
        idle_.notify_all();
    }
    return queued;
}

FaceFinder& FaceFinderService::finder() {
    if (!finder_) {
        // The settings are copied under the lock and the finder is built outside it, so
        // setSettings() does not wait for a build.
        FaceFinderSettings s;
        {
            std::lock_guard lock(mutex_);
            s = settings_;
        }
        builtWith_ = s;
        finder_ = std::make_unique<FaceFinder>(std::move(s));
    }
    if (!finder_->loaded()) {
        finder_->load();
        holdsModels_ = true;
    }
    return *finder_;
}

void FaceFinderService::find(Image picture, Done done) {
    ++outstanding_;
    auto shared = std::make_shared<Image>(std::move(picture));
    // done is copied here, not moved, since the fallback below still needs it when push() returns
    // false.
    const bool queued = push([this, shared, done, alive = std::weak_ptr<int>(alive_)]() mutable {
        // The answer must be the one this worker's finder would give: new settings apply
        // only from its next build.
        FaceFinderSettings settings = builtWith_;
        if (!finder_) {
            std::lock_guard lock(mutex_);
            settings = settings_;
        }
        std::optional<std::vector<FoundFace>> known = rememberedFaces(*shared, settings);
        std::vector<FoundFace> faces;
        if (known) {
            faces = std::move(*known);
        } else {
            faces = finder().find(*shared);
            rememberFaces(*shared, settings, faces);
        }
        shared.reset();
        const bool posted =
            queue_.post([this, alive, done = std::move(done), faces = std::move(faces)]() mutable {
                if (alive.expired()) return;
                // Lowered before done runs, so a callback that reads outstanding() no longer
                // counts its own search.
                --outstanding_;
                if (done) done(std::move(faces));
            });
        if (!posted) --outstanding_;
    });
    if (queued) return;
    // The search cannot run: the photo is answered as one without a face, as always on the
    // main loop's next turn.
    log::warn("Face finder: no worker to search the photo; it is placed as one without a face");
    const bool posted = queue_.post([this, alive = std::weak_ptr<int>(alive_), done = std::move(done)] {
        if (alive.expired()) return;
        --outstanding_;
        if (done) done({});
    });
    if (!posted) --outstanding_;
}

void FaceFinderService::release() {
    // Queued like a search, so finder_ is not destroyed under one that is still using it.
    push([this] {
        if (!finder_) return;
        finder_.reset();
        holdsModels_ = false;
        returnFreedMemory();
        log::info("Face finder: released");
    });
}

void FaceFinderService::setSettings(FaceFinderSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

void FaceFinderService::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return onWorker_ == 0; });
}

namespace {
struct FaceFinderState {
    FaceFinderService service{engine().mainQueueHandle()};
};
} // namespace

FaceFinderService& faceFinder() { return engine().state<FaceFinderState>().service; }

void releaseFaceFinder() {
    if (auto* s = engine().findState<FaceFinderState>()) s->service.release();
}

} // namespace bailo
