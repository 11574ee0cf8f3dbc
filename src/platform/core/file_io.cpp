/*
 * Opens and reads regular files up to a size limit, and writes files so that the target's name
 * leads to the old content or the whole new one. Both halves report failure alike: the returned
 * object is not open, or the call returns false, and `why` holds the text. A write goes through
 * begin, any number of writes and then commit; an object destroyed before a successful commit
 * removes its temporary. A descriptor of -1 marks an object that owns nothing, so moved-from
 * objects and repeated cleanup do nothing. The temporary's name and its lock are what the tests at
 * the end go by.
 */
#include "platform/core/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/core/log.h"

namespace bailo {

namespace fs = std::filesystem;

namespace {

// What a file that is not a regular one is, as a refusal says it.
[[nodiscard]] std::string notPlain(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is not a plain file (a pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is not a plain file (a device)";
    if (S_ISSOCK(mode)) return "is not a plain file (a socket)";
    return "is not a plain file";
}

// Takes the largest unit that divides the size exactly, so that no limit is rounded: 4194304 gives
// 4 MB, 1572864 gives 1536 KB and 1500 stays 1500 bytes.
[[nodiscard]] std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return log::cat(bytes >> 20, " MB");
    if (bytes >= 1024 && bytes % 1024 == 0) return log::cat(bytes >> 10, " KB");
    return log::cat(bytes, " bytes");
}

[[nodiscard]] std::string tooLarge(const FileKind& kind) {
    return log::cat("is over ", sizeText(kind.maxBytes), ", too large for a ", kind.name);
}

// Does not wait: a lock held elsewhere gives false at once, and only a call cut short by a signal
// is tried again.
[[nodiscard]] bool lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return false;
    return true;
}

// fsync, where a filesystem that cannot (EINVAL, EROFS: some virtual ones) counts as done.
[[nodiscard]] bool syncFd(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// A rename is recorded in the folder, so the folder needs its own flush for the new name to
// outlast a power loss. A bare name such as notes.txt has an empty parent path, which stands for
// the current folder.
void syncFolderOf(const std::string& path) {
    const std::string dir = fs::path(path).parent_path().string();
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    (void)::fsync(dfd); // best effort: the file itself is already on disk
    ::close(dfd);
}

// A name the folder takes: long names leave room for the temporary's decorations.
constexpr std::size_t kTempNameKept = 180;

// Target a.txt, process 42 and serial 3 give .a.txt.42-3.part. With 180 bytes kept and at most ten
// digits in each number, the name is at most 208 bytes, under the usual limit of 255. isAtomicTemp
// parses this shape, so the two must change together.
[[nodiscard]] std::string tempNameFor(std::string_view targetName, unsigned serial) {
    return log::cat(".", targetName.substr(0, kTempNameKept), ".", ::getpid(), "-", serial, ".part");
}

[[nodiscard]] bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Threads share one process id, so this serial is what keeps their temporary names apart.
std::atomic<unsigned> gTempSerial{0};

} // namespace

// ---- reading ----

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

int InputFile::release() noexcept { return std::exchange(fd_, -1); }

InputFile openInputFile(const std::string& path, const FileKind& kind, std::string& why) {
    InputFile file;
    // Must start empty: the checks below report through it, and text left in it would make the
    // open fail.
    why.clear();
    if (path.empty()) {
        why = "is no file name";
        return file;
    }
    // O_NONBLOCK: opening a pipe with no writer, or some devices, would otherwise wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = errno == ENOENT ? "does not exist" : log::cat("cannot be opened: ", std::strerror(errno));
        return file;
    }
    // Asks the open descriptor rather than the path, so that the file checked is the one later
    // read, even if the name is given to another file in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = log::cat("cannot be read: ", std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        why = notPlain(st.st_mode);
    } else if (static_cast<std::uint64_t>(st.st_size) > kind.maxBytes) {
        why = tooLarge(kind);
    }
    if (!why.empty()) {
        ::close(fd);
        return file;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd_ = fd;
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

bool readInputFile(const std::string& path, const FileKind& kind, std::string& bytes, std::string& why) {
    bytes.clear();
    InputFile file = openInputFile(path, kind, why);
    if (!file.open()) return false;
    bytes.reserve(static_cast<std::size_t>(file.size()));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = log::cat("cannot be read: ", std::strerror(errno));
            bytes.clear();
            return false;
        }
        if (n == 0) return true;
        // Tested before the append, so `bytes` never passes the limit. A script of exactly 4194304
        // bytes is accepted, as the sum equals the limit; one byte more is refused.
        if (bytes.size() + static_cast<std::size_t>(n) > kind.maxBytes) { // it grew while read
            why = tooLarge(kind);
            bytes.clear();
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string inputFileRefusal(const std::string& path, const FileKind& kind) {
    std::string why;
    (void)openInputFile(path, kind, why);
    return why;
}

// ---- writing ----

AtomicFile::~AtomicFile() { abandon(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), flushed_(other.flushed_), target_(std::move(other.target_)),
      temp_(std::move(other.temp_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        // Drops this object's own unfinished write while temp_ still names it; once overwritten,
        // nothing would know which file to remove.
        abandon();
        fd_ = std::exchange(other.fd_, -1);
        flushed_ = other.flushed_;
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
    }
    return *this;
}

AtomicFile AtomicFile::begin(const std::string& target, std::string& why, mode_t mode) {
    AtomicFile file;
    why.clear();
    const fs::path t(target);
    if (t.filename().empty() || t.filename() == "." || t.filename() == "..") {
        why = log::cat(target, " is not a file name");
        return file;
    }
    // Followed: a link to a regular file is replaced by the new file, as a rename does; a
    // folder, pipe or device (or a link to one) is never replaced.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = log::cat(target, " ", notPlain(st.st_mode));
        return file;
    }
    const fs::path dir = t.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // In the target's own folder, because rename and link work only within one filesystem.
        const std::string temp =
            (dir / tempNameFor(t.filename().string(), gTempSerial.fetch_add(1))).string();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue; // a dead process of the same id left it
            why = log::cat("cannot create ", temp, ": ", std::strerror(errno));
            return file;
        }
        // Between the create and the lock a sweep may take the unlocked file for abandoned and
        // remove it: then another name is taken.
        struct stat mine {
        }, named{};
        // The lock belongs to the file, not to its name. If the name now leads nowhere or to
        // another inode, the locked file is not the one commit would rename, so the next serial is
        // tried.
        if (!lockExclusive(fd) || ::fstat(fd, &mine) != 0 || ::stat(temp.c_str(), &named) != 0 ||
            mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        file.fd_ = fd;
        file.target_ = target;
        file.temp_ = temp;
        return file;
    }
    why = log::cat("cannot create a temporary file beside ", target);
    return file;
}

bool AtomicFile::write(const void* data, std::size_t size, std::string& why) {
    if (fd_ < 0) {
        why = "not open";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    // The system may take fewer bytes than asked, so each call goes on from where the last
    // stopped: 60 taken of 100 leave 40. A size of zero succeeds without writing.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = log::cat("cannot write ", temp_, ": ", std::strerror(errno));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    flushed_ = false;
    return true;
}

bool AtomicFile::flush(std::string& why) {
    if (fd_ < 0) {
        why = "not open";
        return false;
    }
    // Spares a second fsync when commit is tried again under another name with the same content.
    if (flushed_) return true;
    if (!syncFd(fd_)) {
        why = log::cat("cannot flush ", temp_, ": ", std::strerror(errno));
        return false;
    }
    flushed_ = true;
    return true;
}

// The temporary's name is already gone, so unlike abandon() this unlinks nothing. target_ is kept,
// as commitUnderFreeName returns it after the commit.
void AtomicFile::published() {
    ::close(fd_); // flushed already: nothing of the file depends on the close
    fd_ = -1;
    temp_.clear();
}

bool AtomicFile::commit(Publish publish, std::string& why, bool* nameTaken) {
    if (nameTaken) *nameTaken = false;
    // Data first, name second: if the rename reached the disk before the bytes, a crash could
    // leave an empty or partial file under the target's name.
    if (!flush(why)) return false;
    if (publish == Publish::Replace) {
        struct stat st {};
        if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) { // it appeared meanwhile
            why = log::cat(target_, " ", notPlain(st.st_mode));
            return false;
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            why = log::cat("cannot rename ", temp_, " to ", target_, ": ", std::strerror(errno));
            return false;
        }
    } else {
        // The test for a taken name and the rename are one step in the kernel, so a file created
        // by another process in between cannot be overwritten.
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
            const bool unsupported = errno == EINVAL || errno == ENOSYS;
            // A filesystem without the flag: a hard link fails the same way on a taken name.
            if (unsupported && ::link(temp_.c_str(), target_.c_str()) == 0) {
                ::unlink(temp_.c_str());
            } else {
                // errno comes from link if that was tried, else from renameat2; both report a
                // taken name as EEXIST. The temporary stays open and locked after a failure, so
                // the caller can try again or let the destructor remove it.
                if (errno == EEXIST && nameTaken) *nameTaken = true;
                why = errno == EEXIST
                          ? log::cat(target_, " is taken")
                          : log::cat("cannot name ", temp_, " ", target_, ": ", std::strerror(errno));
                return false;
            }
        }
    }
    const std::string target = target_;
    published();
    syncFolderOf(target);
    return true;
}

std::string AtomicFile::commitUnderFreeName(const std::function<std::string(const std::string&)>& next,
                                            int tries, std::string& why,
                                            const std::function<bool(const std::string&)>& sameAsTaken) {
    const std::string first = target_;
    for (int i = 0; i < tries && !target_.empty(); ++i) {
        bool taken = false;
        if (commit(Publish::NeverReplace, why, &taken)) return target_;
        // Another name would not help with a failure of any other kind, so the search ends here
        // with commit's message in `why`.
        if (!taken) return {};
        if (sameAsTaken && sameAsTaken(target_)) {
            std::string same = target_;
            abandon();
            why.clear();
            return same;
        }
        target_ = next(target_);
    }
    why = log::cat(first, " and the names after it are taken");
    return {};
}

void AtomicFile::abandon() noexcept {
    if (fd_ < 0) return;
    ::unlink(temp_.c_str()); // while still locked: nothing else can take the name meanwhile
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
}

bool writeFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes, std::string& why,
                         Publish publish) {
    AtomicFile file = AtomicFile::begin(target, why);
    return file.open() && file.write(bytes.data(), bytes.size(), why) && file.commit(publish, why);
}

bool writeFileAtomically(const std::string& target, std::string_view bytes, std::string& why,
                         Publish publish) {
    return writeFileAtomically(
        target,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), why,
        publish);
}

bool isAtomicTemp(std::string_view name, std::string* targetName) {
    constexpr std::string_view kEnd = ".part";
    // The length test matters: .part alone passes the other two with its single dot, and the
    // subtraction below would then wrap around.
    if (name.size() < 1 + kEnd.size() || name[0] != '.' || !name.ends_with(kEnd)) return false;
    std::string_view middle = name.substr(1, name.size() - 1 - kEnd.size()); // "<target>.<pid>-<n>"
    // The last dot, since targets may hold dots themselves: a.txt.42-3 splits into a.txt and 42-3.
    const std::size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view id = middle.substr(dot + 1);
    const std::size_t dash = id.find('-');
    if (dash == std::string_view::npos || !allDigits(id.substr(0, dash)) || !allDigits(id.substr(dash + 1)))
        return false;
    if (targetName) *targetName = std::string(middle.substr(0, dot));
    return true;
}

bool isAtomicTempOf(std::string_view name, std::string_view targetName) {
    std::string target;
    // The temporary holds only the shortened name, so targets that share their first 180 bytes
    // cannot be told apart here.
    return isAtomicTemp(name, &target) && target == targetName.substr(0, kTempNameKept);
}

bool heldByLiveWriter(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // Tries to take the lock: only a refusal because it is held means a live writer, and any other
    // error counts as not held. A lock gained by this test ends with the close. flock goes by the
    // opening, not the process, so a writer in this same process is seen too.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace bailo
