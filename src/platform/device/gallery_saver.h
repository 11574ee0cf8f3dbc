// The device gallery, for videos the user keeps: a file is copied into an album under a
// name, on a worker, and the result comes back on the main thread.
//
// Desktop stand-in: the album is the gallery folder the app was given (device().galleryDir,
// by default $XDG_VIDEOS_DIR/Bailoteo), so the album name is only logged. The copy is
// written beside the final name and renamed into place once it is complete and flushed,
// so a full disk or a crash never leaves a half video in the gallery. A phone build plugs
// in the platform's media store (insert into the album, then the media scan) here.
// Main thread only, except the copy itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bailo {

class GallerySaver {
public:
    // success, and the gallery path of the saved file (empty on failure).
    using Done = std::function<void(bool success, const std::string& path)>;

    GallerySaver();
    ~GallerySaver(); // waits for a copy under way; queued ones are dropped with their callbacks
    GallerySaver(const GallerySaver&) = delete;
    GallerySaver& operator=(const GallerySaver&) = delete;

    // `done` runs on the main thread in a later frame, success or not (a missing source, a
    // file name that is not a plain name, a folder that cannot be made, a full disk).
    void saveVideo(const std::string& path, const std::string& album, const std::string& fileName, Done done);

    // Saves finished since start, successful or not (for tests and logs).
    [[nodiscard]] int completed() const noexcept { return *completed_; }

private:
    struct Worker;
    // Shared with the completions in the main queue; touched on the main thread only.
    std::shared_ptr<int> completed_ = std::make_shared<int>(0);
    std::unique_ptr<Worker> worker_;
};

// The running app's gallery saver.
[[nodiscard]] GallerySaver& gallerySaver();

// The copy on its own, synchronously: `from` into `folder`/`fileName` through a temporary
// file. Empty on success, else what went wrong; `savedAs` receives the path the video has in
// the folder. A name already taken is never written over: the same video saved again is found
// there and is reported as saved; another video under that name takes the next free name
// (the number at the end of the name counted up, so that name order stays age order).
// Used by the saver's worker.
[[nodiscard]] std::string copyIntoFolder(const std::string& from, const std::string& folder,
                                         const std::string& fileName, std::string* savedAs = nullptr);
// `name` with the number that ends its stem counted up by one, keeping its width
// ("a_099.mp4" -> "a_100.mp4"); "-2" appended to a stem without one ("a.mp4" -> "a-2.mp4").
[[nodiscard]] std::string nextFreeCandidate(const std::string& name);

} // namespace bailo
