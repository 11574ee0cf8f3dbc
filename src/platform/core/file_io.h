// Reading files the app did not write itself, and writing the files it keeps, each in one
// place so that every caller gets the same care.
//
// Reading (settings, scripts, photos, faces, models, ad simulations): a file is opened
// without blocking, so that a pipe or a device never holds the caller, and is taken only
// when it is a regular file within the size limit of its kind. Anything else is refused with
// what it is ("is a folder, not a file", "is not a plain file (a pipe)", "is over 4 MB, too
// large for a script") before a byte of it is read.
//
// Writing: the bytes go to a temporary file beside the target, ".<name>.<pid>-<n>.part",
// locked (flock) while it is written so that a sweep can tell a live write from one a killed
// process left; it is flushed, then renamed over the target (Publish::Replace) or linked to
// it only while that name is free (Publish::NeverReplace, for files nothing may write over:
// faces, gallery videos), and the folder is flushed. A target that exists and is not a
// regular file (a folder, a pipe, a device) is refused: writing never replaces one.
// Filesystems that refuse fsync (EINVAL, EROFS on some virtual ones) are taken as they are:
// the data is written, only its durability is theirs.
//
// Any thread; nothing here touches app state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace bailo {

// What a file is read as, and the most it may hold.
struct FileKind {
    std::string_view name;  // "script", "photo", … as messages say it
    std::uint64_t maxBytes; // larger files are refused unread
};

inline constexpr FileKind kSettingsFileKind{"settings file", 1u << 20};
inline constexpr FileKind kScriptFileKind{"script", 4u << 20};
inline constexpr FileKind kPhotoFileKind{"photo", 256u << 20};
inline constexpr FileKind kFaceFileKind{"face", 64u << 20};
// The packaged 68-point model is 99.7 MB.
inline constexpr FileKind kModelFileKind{"landmark model", 256u << 20};

// A file opened for reading, closed with the object.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    [[nodiscard]] bool open() const noexcept { return fd_ >= 0; }
    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; } // when it was opened
    // Hands the descriptor over (to fdopen, say); the caller closes it.
    [[nodiscard]] int release() noexcept;

private:
    friend InputFile openInputFile(const std::string& path, const FileKind& kind, std::string& why);
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Opens `path` as a `kind`: a regular file within its size limit, opened without blocking
// (the descriptor is then set back to blocking reads). Not open on refusal; `why` says why,
// phrased to follow the path ("does not exist", "is a folder, not a file", …).
[[nodiscard]] InputFile openInputFile(const std::string& path, const FileKind& kind, std::string& why);
// Reads all of `path` as a `kind` into `bytes`; a file that grows past the limit while it is
// read is refused too. False, with `why`, on refusal or a read error.
[[nodiscard]] bool readInputFile(const std::string& path, const FileKind& kind, std::string& bytes,
                                 std::string& why);
// The check alone: empty when `path` would be read as a `kind`.
[[nodiscard]] std::string inputFileRefusal(const std::string& path, const FileKind& kind);

enum class Publish { Replace, NeverReplace };

// A file being written atomically; abandoned (its temporary removed) unless committed.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts writing `target`: its temporary is created (exclusively) and locked. Not open on
    // failure, `why` then says why (the target is a folder or device, the folder is missing or
    // unwritable).
    [[nodiscard]] static AtomicFile begin(const std::string& target, std::string& why, mode_t mode = 0644);

    [[nodiscard]] bool open() const noexcept { return fd_ >= 0; }
    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] const std::string& target() const noexcept { return target_; }
    [[nodiscard]] const std::string& tempPath() const noexcept { return temp_; }

    // Appends; false (with `why`) on a write error such as a full disk.
    [[nodiscard]] bool write(const void* data, std::size_t size, std::string& why);
    // Flushes and puts the file under the target's name. With Publish::NeverReplace a taken
    // name fails with `nameTaken` set (the temporary is kept for another try, see
    // commitUnderFreeName). True when the file is in place.
    [[nodiscard]] bool commit(Publish publish, std::string& why, bool* nameTaken = nullptr);
    // Publish::NeverReplace under the first free name of `target`, next(target), next(next(
    // target)), …, at most `tries` names; an empty next name ends the search. `sameAsTaken`, when
    // given, is asked of each taken name first: true publishes nothing and returns that name
    // (the same file is already there). Returns the path taken, empty on failure.
    [[nodiscard]] std::string
    commitUnderFreeName(const std::function<std::string(const std::string&)>& next, int tries,
                        std::string& why, const std::function<bool(const std::string&)>& sameAsTaken = {});
    // Removes the temporary and closes it; the target is left as it was.
    void abandon() noexcept;

private:
    [[nodiscard]] bool flush(std::string& why);
    void published();
    int fd_ = -1;
    bool flushed_ = false;
    std::string target_, temp_;
};

// The whole of `bytes` into `target` through an AtomicFile; false with `why` on failure, the
// target then left as it was.
[[nodiscard]] bool writeFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes,
                                       std::string& why, Publish publish = Publish::Replace);
[[nodiscard]] bool writeFileAtomically(const std::string& target, std::string_view bytes, std::string& why,
                                       Publish publish = Publish::Replace);

// Whether `name` is the temporary name an AtomicFile gives while writing `targetName`.
[[nodiscard]] bool isAtomicTempOf(std::string_view name, std::string_view targetName);
// Whether `name` is an AtomicFile's temporary of any target, and of which (into `targetName`).
[[nodiscard]] bool isAtomicTemp(std::string_view name, std::string* targetName = nullptr);
// Whether some live process holds the write lock of the file at `path` (an AtomicFile's
// temporary, a recording's ".part"). False for a file that cannot be opened.
[[nodiscard]] bool heldByLiveWriter(const std::string& path);

} // namespace bailo
