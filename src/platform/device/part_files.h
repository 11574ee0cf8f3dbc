// Files being written under a ".part" name, and what is left of them when a writer dies.
//
// The writer of a ".part" file holds an exclusive advisory lock (flock) on it for as long as
// it writes; the kernel drops the lock when the process ends, however it ends. A ".part"
// file nobody holds a lock on is therefore abandoned, and removeAbandonedParts() clears it.
// Several processes may share one folder: creating a ".part" is exclusive (O_EXCL), so two
// writers never pick the same name.
#pragma once

#include <string>
#include <string_view>

namespace bailo {

class PartFileLock {
public:
    PartFileLock() = default;
    ~PartFileLock();
    PartFileLock(PartFileLock&& other) noexcept;
    PartFileLock& operator=(PartFileLock&& other) noexcept;
    PartFileLock(const PartFileLock&) = delete;
    PartFileLock& operator=(const PartFileLock&) = delete;

    // Creates `path` (which must not exist yet) and locks it. Not held on failure; `errnoOut`
    // then says why (EEXIST: the name is taken; EAGAIN: try again).
    [[nodiscard]] static PartFileLock create(const std::string& path, int* errnoOut = nullptr);
    // Locks a file the caller has already opened for writing; the lock stays with that
    // descriptor (closing it releases the lock). False when another process holds it.
    [[nodiscard]] static bool lockOpenFile(int fd);

    [[nodiscard]] bool held() const noexcept { return fd_ >= 0; }
    // The locked descriptor, open for writing (-1 when not held); it stays ours.
    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // Lets go of the lock (the file stays).
    void release() noexcept;

private:
    int fd_ = -1;
    std::string path_;
};

// Whether `name` is one of the app's own partial files, by name: a recording being written
// ("recording_<date and time>.mp4.part"), a gallery copy of one being written (an AtomicFile's
// temporary, ".recording_<date and time>.mp4.<pid>-<n>.part") or such a copy of an earlier
// version (".recording_<date and time>.mp4.part"). Nothing else is ours: the gallery may be a
// shared folder where other programs' downloads end in ".part" too.
[[nodiscard]] bool isOwnPartialName(std::string_view name);
// Whether `name` is a recording's own name ("recording_<date and time>.mp4", or one of the
// next free names a gallery copy counts up to).
[[nodiscard]] bool isRecordingName(std::string_view name);

// Removes every partial file of our own names (isOwnPartialName) in `folder` (not below it)
// that is a regular file no live process holds a lock on; returns how many. Logs each one
// removed. With a `namePrefix`, the files named `namePrefix` + "<pid>.part" or "<pid>-<n>.part"
// instead: a copy's own temporaries in a folder the app does not own.
int removeAbandonedParts(const std::string& folder, std::string_view namePrefix = {});

} // namespace bailo
