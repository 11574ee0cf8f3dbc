/*
 * Creates ".part" files under an exclusive flock, recognises the app's own file names, and deletes
 * matching files whose lock can be had. The lock is the only sign that a writer is alive:
 * PartFileLock holds it by keeping the descriptor open, and removeAbandonedParts() tries for the
 * same lock without waiting and skips the file when refused. Names are tested before anything is
 * opened, so files that do not match are left alone.
 */
#include "platform/device/part_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <utility>

#include "platform/core/file_io.h"
#include "platform/core/log.h"

namespace bailo {

namespace fs = std::filesystem;

PartFileLock::~PartFileLock() { release(); }

// The source is left with -1; if it kept the descriptor, its destructor would close it and drop
// the lock the new object relies on.
PartFileLock::PartFileLock(PartFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PartFileLock& PartFileLock::operator=(PartFileLock&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void PartFileLock::release() noexcept {
    if (fd_ >= 0) ::close(fd_); // closing drops the lock
    fd_ = -1;
}

// Does not wait: a held lock gives false at once, and only an interrupted call is repeated. flock
// belongs to the open file description, so a second open() of the file is refused even within the
// process that holds the lock.
bool PartFileLock::lockOpenFile(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return false;
    return true;
}

PartFileLock PartFileLock::create(const std::string& path, int* errnoOut) {
    PartFileLock lock;
    // O_EXCL makes the creation fail if the name exists. O_CLOEXEC keeps a started program from
    // inheriting the descriptor, which would hold the lock after this process has ended.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errnoOut) *errnoOut = errno;
        return lock;
    }
    struct stat mine {
    }, named{};
    // Between the create and the lock another process's clean-up may take the unlocked file
    // for abandoned and remove it: then the name is free again and the caller tries anew.
    if (!lockOpenFile(fd) || ::fstat(fd, &mine) != 0 || ::stat(path.c_str(), &named) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
        // Covers a failed lock or stat as well as a path that now names another file, told by
        // inode and device. The descriptor is closed and the returned object holds nothing.
        if (errnoOut) *errnoOut = EAGAIN;
        ::close(fd);
        return lock;
    }
    lock.fd_ = fd;
    lock.path_ = path;
    return lock;
}

// The whole name has to match: "recording_12_34.mp4" and "recording_12_34-2.mp4" do,
// "recording_12_34.mp4.part" does not.
bool isRecordingName(std::string_view name) {
    static const std::regex kRecording(R"(recording_[0-9_]+(-[0-9]+)?\.mp4)");
    return std::regex_match(name.begin(), name.end(), kRecording);
}

namespace {
// `prefix` + "<pid>.part" or "<pid>-<n>.part": what a copy of ours names its temporary. Another
// program's file that only starts the same way (".party.mp4.part") is not ours.
[[nodiscard]] bool isNumberedPart(std::string_view name, std::string_view prefix) {
    constexpr std::string_view kPart = ".part";
    // The name must be longer than prefix and suffix together, which rules out an empty id and
    // keeps the subtraction below from wrapping.
    if (!name.starts_with(prefix) || !name.ends_with(kPart) || name.size() <= prefix.size() + kPart.size())
        return false;
    const std::string_view id = name.substr(prefix.size(), name.size() - prefix.size() - kPart.size());
    // With the prefix ".a.mp4.", the name ".a.mp4.123-4.part" leaves "123-4", split into "123" and
    // "4". "123-" fails on its empty second half, and "1-2-3" because that half still has a dash.
    const std::size_t dash = id.find('-');
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash == std::string_view::npos ? digits(id)
                                          : digits(id.substr(0, dash)) && digits(id.substr(dash + 1));
}
} // namespace

bool isOwnPartialName(std::string_view name) {
    constexpr std::string_view kPart = ".part";
    if (!name.ends_with(kPart)) return false;
    std::string target;
    // Once a name has the AtomicFile form, its target alone decides. Other names lose ".part" and
    // one leading dot before the same test.
    if (isAtomicTemp(name, &target)) return isRecordingName(target);
    const std::string_view stem = name.substr(0, name.size() - kPart.size());
    return isRecordingName(stem.starts_with('.') ? stem.substr(1) : stem);
}

int removeAbandonedParts(const std::string& folder, std::string_view namePrefix) {
    if (folder.empty()) return 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return 0;
    int removed = 0;
    // Iteration uses error codes, so a folder that fails midway ends the sweep and still returns
    // the count so far.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        std::error_code fec;
        const std::string name = p.filename().string();
        const bool ours = namePrefix.empty() ? isOwnPartialName(name) : isNumberedPart(name, namePrefix);
        // is_regular_file() follows links, so links are ruled out first; O_NOFOLLOW below covers a
        // name that becomes one in between.
        if (!ours || it->is_symlink(fec) || !it->is_regular_file(fec)) continue;
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Removed while we hold the lock: a writer cannot take it meanwhile.
        if (PartFileLock::lockOpenFile(fd)) {
            struct stat st {};
            // The size is only for the log; the file is removed even if it cannot be read.
            const bool big = ::fstat(fd, &st) == 0;
            if (::unlink(p.c_str()) == 0) {
                ++removed;
                log::info("Removed the abandoned partial file ", p.string(), big ? " (" : "",
                          big ? std::to_string(st.st_size) + " bytes)" : std::string());
            } else {
                log::warn("Cannot remove the abandoned partial file ", p.string(), ": ",
                          std::strerror(errno));
            }
        }
        ::close(fd);
    }
    return removed;
}

} // namespace bailo
