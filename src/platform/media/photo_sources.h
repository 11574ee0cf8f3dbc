// Photo sources: the device gallery's image picker, the device camera, and the worker that
// decodes and writes still images off the frame loop.
//
// Desktop stand-ins, honest about what they do:
//   - GalleryPicker keeps one request for an image and completes it on the main loop with a
//     file path or none. Who answers is pluggable: a window shows a chooser (the `presenter`,
//     installed by the app: the pictures folder as a grid, plus files dropped on the window),
//     a script answers with `pick-photo`, a test calls answer(). A phone build plugs the
//     system photo picker (its document chooser with the content-type filter) in here.
//   - PhotoCamera "takes" the photo file it was given (`--camera-photo`, a script's
//     `camera-photo`); with none it reports the permission as denied, as a device without a
//     camera does. The file is handed over as it is, whatever its format: a phone build plugs
//     the camera app in here, which stores its picture as JPEG and honours the maximum size,
//     the storage format and the default camera asked for.
//   - Decoding really reads and decodes the file, bounded to a maximum size, on the worker.
//
// Threads: every member function is for the main thread, except where a comment says
// otherwise. Callbacks always run on the main thread, from the main-thread queue, never
// inside the call that started the work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/core/job_worker.h"
#include "platform/core/main_queue.h"
#include "platform/render/image.h"

namespace bailo {

// One background thread for still-image jobs (decoding photos and faces, encoding and
// writing face files). Jobs run one at a time in the order they were given, so two writes
// into one folder never race.
class ImageWorker {
public:
    explicit ImageWorker(MainQueueHandle queue);
    // Finishes every job marked mustFinish (a face being written is data), drops the rest.
    ~ImageWorker();
    ImageWorker(const ImageWorker&) = delete;
    ImageWorker& operator=(const ImageWorker&) = delete;

    // `work` runs on the worker and must touch no app state; `done` runs on the main loop
    // with its result, unless the engine is gone by then. A `work` that throws is logged and
    // its `done` does not run.
    template <typename R>
    void run(std::function<R()> work, std::function<void(R)> done, bool mustFinish = false) {
        auto result = std::make_shared<std::optional<R>>();
        submit([work = std::move(work), result] { *result = work(); },
               [done = std::move(done), result] {
                   if (*result && done) done(std::move(**result));
               },
               mustFinish);
    }

    // Jobs whose `done` has not run yet.
    [[nodiscard]] int outstanding() const noexcept { return static_cast<int>(finishers_->size()); }
    // Blocks until the worker has nothing queued or running; the results are then waiting in
    // the main-thread queue for the next frame. For tests and scripts, which need the same
    // frames on every run whatever the machine's speed.
    void waitIdle();

private:
    struct Job {
        std::uint64_t id = 0;
        std::function<void()> work;
        bool mustFinish = false;
    };
    using Finishers = std::unordered_map<std::uint64_t, std::function<void()>>;

    void submit(std::function<void()> work, std::function<void()> done, bool mustFinish);
    void runJob(Job& job);

    MainQueueHandle queue_;
    // Main-side completions by job id; shared so that a posted completion can tell whether
    // this worker (and so its engine) still exists when it runs.
    std::shared_ptr<Finishers> finishers_ = std::make_shared<Finishers>();
    std::uint64_t nextId_ = 1;
    JobWorker<Job> worker_; // last: joined before the rest goes
};

// Decodes an image file on the worker at a bounded size (the longer side at most maxSize;
// 0 keeps the size), RGBA. `done` gets an empty image when the file is missing or does not
// decode (the codec has logged why).
void decodeImageFileAsync(const std::string& path, int maxSize, std::function<void(Image)> done);

class GalleryPicker {
public:
    // The picked file's path, or empty when the user picked nothing.
    using Callback = std::function<void(const std::string& path)>;

    // Asks for one image with a title and a content-type filter ("image/png"). A request
    // still waiting is answered with none first: the picker shows one chooser at a time.
    void getImageFromGallery(Callback callback, const std::string& title, const std::string& mime);
    [[nodiscard]] bool waiting() const noexcept { return static_cast<bool>(callback_); }
    // Counts requests: a chooser shown for one request can tell that a newer one replaced it.
    [[nodiscard]] std::uint64_t requestNumber() const noexcept { return requests_; }
    [[nodiscard]] const std::string& title() const noexcept { return title_; }
    [[nodiscard]] const std::string& mime() const noexcept { return mime_; }
    // Answers the waiting request with a path (empty: none); its callback runs at the main
    // loop's next turn. False when no request waits.
    bool answer(const std::string& path);
    bool cancel() { return answer({}); }

    // Shows a chooser when a request starts (the app installs the window's grid); empty:
    // nobody is shown anything and a script or test answers.
    std::function<void()> presenter;

private:
    Callback callback_;
    std::string title_, mime_;
    std::uint64_t requests_ = 0;
};

enum class CameraPermission { Denied = 0, Granted = 1, ShouldAsk = 2 };
[[nodiscard]] const char* cameraPermissionName(CameraPermission p) noexcept;

class PhotoCamera {
public:
    using Callback = std::function<void(const std::string& path)>; // empty: no picture

    // The photo the camera "takes" (an existing image file); empty: this machine has no camera.
    void setPhoto(const std::string& path) { photo_ = path; }
    [[nodiscard]] const std::string& photo() const noexcept { return photo_; }

    [[nodiscard]] CameraPermission checkPermission() const noexcept;
    CameraPermission requestPermission() noexcept { return checkPermission(); }
    // Starts a picture and returns the permission state at once; the picture arrives later,
    // on the main loop. Without permission the callback still runs, with no picture, so
    // that a waiting screen always hears back.
    CameraPermission takePicture(Callback callback, int maxSize);
    [[nodiscard]] int lastMaxSize() const noexcept { return lastMaxSize_; }

private:
    std::string photo_;
    int lastMaxSize_ = 0;
};

// The current engine's photo sources and image worker (created on first use).
[[nodiscard]] ImageWorker& imageWorker();
[[nodiscard]] GalleryPicker& galleryPicker();
[[nodiscard]] PhotoCamera& photoCamera();

// Tests and scripts: lets the worker finish and runs frames until every result of the
// photo sources and the worker has been handed back, at most `maxFrames` frames. Returns
// whether everything settled.
bool settleImageWork(int maxFrames = 30);

} // namespace bailo
