#include "platform/media/photo_sources.h"

#include <exception>
#include <utility>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/media/image_codec.h"

namespace bailo {

// ---- ImageWorker ----

// Drains on stop so that a face being written is finished; jobs that need not finish are
// skipped by runJob once the worker is stopping.
ImageWorker::ImageWorker(MainQueueHandle queue)
    : queue_(std::move(queue)),
      worker_([this](Job& job) { runJob(job); }, {.name = "bailo-images", .onStop = OnStop::Drain}) {}

ImageWorker::~ImageWorker() { worker_.stop(); }

void ImageWorker::submit(std::function<void()> work, std::function<void()> done, bool mustFinish) {
    const std::uint64_t id = nextId_++;
    (*finishers_)[id] = std::move(done);
    if (!worker_.push({id, std::move(work), mustFinish})) {
        // No thread (logged): the caller hears nothing, as for a job that failed.
        finishers_->erase(id);
    }
}

void ImageWorker::runJob(Job& job) {
    if (worker_.stopping() && !job.mustFinish) return;
    bool ok = true;
    try {
        job.work();
    } catch (const std::exception& e) {
        ok = false;
        log::error("Image worker: a job failed: ", e.what());
    } catch (...) {
        ok = false;
        log::error("Image worker: a job failed");
    }
    // The completion finds its `done` by id on the main thread; a worker that is gone by
    // then (its engine was destroyed) leaves nothing to run.
    std::weak_ptr<Finishers> finishers = finishers_;
    queue_.post([finishers, id = job.id, ok] {
        auto f = finishers.lock();
        if (!f) return;
        auto it = f->find(id);
        if (it == f->end()) return;
        std::function<void()> done = std::move(it->second);
        f->erase(it);
        if (ok && done) done();
    });
}

void ImageWorker::waitIdle() { worker_.waitIdle(); }

// ---- per-engine sources ----

namespace {

struct PhotoSources {
    ImageWorker worker{engine().mainQueueHandle()};
    GalleryPicker picker;
    PhotoCamera camera;
    int posted = 0; // picker and camera answers posted and not yet run
};

PhotoSources& sources() { return engine().state<PhotoSources>(); }

// Runs `job` at the main loop's next turn, counted so that settleImageWork waits for it.
void postCounted(std::function<void()> job) {
    ++sources().posted;
    engine().mainQueue().post([job = std::move(job)] {
        // Counted down before the job runs, so an answer that posts another is counted separately.
        // findState() is used because a late job must not create the sources anew.
        if (auto* s = engine().findState<PhotoSources>()) --s->posted;
        if (job) job();
    });
}

} // namespace

ImageWorker& imageWorker() { return sources().worker; }
GalleryPicker& galleryPicker() { return sources().picker; }
PhotoCamera& photoCamera() { return sources().camera; }

void decodeImageFileAsync(const std::string& path, int maxSize, std::function<void(Image)> done) {
    imageWorker().run<Image>(
        [path, maxSize] {
            return decodeImageFile(path, DecodeOptions{PixelFormat::RGBA32, maxSize, true});
        },
        std::move(done));
}

// ---- GalleryPicker ----

void GalleryPicker::getImageFromGallery(Callback callback, const std::string& title,
                                        const std::string& mime) {
    // If A waits when B arrives, A's empty answer is posted first and then B is installed; A's
    // callback runs a turn later, with B already waiting.
    if (waiting()) {
        log::warn("Gallery picker: a new request replaces the one still waiting, which gets no image");
        answer({});
    }
    // waiting() tests callback_, so a request without a callback gets one that does nothing and
    // still counts as waiting.
    if (!callback) callback = [](const std::string&) {};
    callback_ = std::move(callback);
    ++requests_;
    title_ = title;
    mime_ = mime;
    // The request is complete by now, so the presenter may read its title or even answer it at
    // once. If it throws, the request stays open for a later answer() or cancel().
    if (presenter) {
        try {
            presenter();
        } catch (const std::exception& e) {
            log::error("Gallery picker: the chooser could not be shown: ", e.what());
        }
    }
}

bool GalleryPicker::answer(const std::string& path) {
    if (!callback_) return false;
    Callback cb = std::move(callback_);
    // A moved-from std::function has an unspecified state; clearing it makes waiting() false and a
    // second answer() return false.
    callback_ = nullptr;
    postCounted([cb = std::move(cb), path] { cb(path); });
    return true;
}

// ---- PhotoCamera ----

const char* cameraPermissionName(CameraPermission p) noexcept {
    switch (p) {
    case CameraPermission::Denied: return "Denied";
    case CameraPermission::Granted: return "Granted";
    case CameraPermission::ShouldAsk: return "ShouldAsk";
    }
    return "Denied";
}

CameraPermission PhotoCamera::checkPermission() const noexcept {
    return photo_.empty() ? CameraPermission::Denied : CameraPermission::Granted;
}

CameraPermission PhotoCamera::takePicture(Callback callback, int maxSize) {
    lastMaxSize_ = maxSize;
    const CameraPermission p = checkPermission();
    // The path is fixed now, so a setPhoto() before the callback runs does not change this
    // picture.
    const std::string path = p == CameraPermission::Granted ? photo_ : std::string();
    if (callback) postCounted([callback = std::move(callback), path] { callback(path); });
    return p;
}

// ---- settling ----

bool settleImageWork(int maxFrames) {
    Engine& e = engine();
    for (int i = 0; i < maxFrames; ++i) {
        PhotoSources* s = e.findState<PhotoSources>();
        if (!s || (s->worker.outstanding() == 0 && s->posted == 0)) return true;
        // Waiting first puts the results in the queue, and the frame then runs them. A callback
        // may start further work, so a decode that starts a second decode needs another round.
        s->worker.waitIdle();
        e.frame();
    }
    // Checks again for what the last frame settled: with maxFrames at 1, a single decode finishes
    // in that frame and still returns true.
    PhotoSources* s = e.findState<PhotoSources>();
    return !s || (s->worker.outstanding() == 0 && s->posted == 0);
}

} // namespace bailo
