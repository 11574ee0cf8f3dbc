/*
 * Copies videos into the gallery folder on a worker thread and delivers each result through the
 * engine's main queue. saveVideo() gathers all the copy needs into a SaveJob while still on the
 * main thread, starts the worker on first use and pushes the job. copyJob() then runs
 * copyIntoFolder() and posts a completion that raises the counter and calls the callback.
 * Completions share ownership of the counter and do not refer to the saver, so they can still run
 * after it is gone.
 */
#include "platform/device/gallery_saver.h"

#include "platform/core/job_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/device/part_files.h"

namespace bailo {

namespace fs = std::filesystem;

namespace {

// A slash would lead out of the chosen folder, "." and ".." name folders, and a NUL would cut the
// path short in C calls such as open().
[[nodiscard]] bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Reads errno, so it must be called straight after the failing call, before another one can change
// it.
[[nodiscard]] std::string errnoText(const char* what, const std::string& path) {
    return log::cat(what, " ", path, ": ", std::strerror(errno));
}

// Closes on every path out of the copy.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() noexcept {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Whether the two files hold the same bytes (read in blocks; false on any read error).
[[nodiscard]] bool sameContent(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Comparing sizes first spares reading two long videos that cannot match. Doubt counts as
    // different: a wrong "different" costs a duplicate copy, while a wrong "same" would report a
    // video as saved when it is not there.
    const auto sa = fs::file_size(a, ec);
    if (ec) return false;
    const auto sb = fs::file_size(b, ec);
    if (ec || sa != sb) return false;
    Fd fa{::open(a.c_str(), O_RDONLY | O_CLOEXEC)};
    Fd fb{::open(b.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fa.fd < 0 || fb.fd < 0) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        const ssize_t ga = ::read(fa.fd, ba.data(), ba.size());
        if (ga < 0) return false;
        if (ga == 0) return true;
        // read() may return less than asked, so the second file is read until it has filled as
        // many bytes as the first gave; otherwise the blocks compared would not line up. Its end
        // coming early means it is shorter.
        for (ssize_t done = 0; done < ga;) {
            const ssize_t gb = ::read(fb.fd, bb.data() + done, static_cast<std::size_t>(ga - done));
            if (gb <= 0) return false;
            done += gb;
        }
        if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ga)) != 0) return false;
    }
}

} // namespace

std::string nextFreeCandidate(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts a hidden name, not an extension, so ".mp4" is all stem and
    // becomes ".mp4-2".
    const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
    std::size_t first = stemEnd;
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9') --first;
    if (first == stemEnd) return name.substr(0, stemEnd) + "-2" + name.substr(stemEnd);
    std::string digits = name.substr(first, stemEnd - first);
    // Adds one on the text itself, so long digit runs cannot overflow and leading zeros survive.
    // Trailing nines turn to zeros and the digit before them goes up: "099" becomes "100". When
    // all are nines the number grows by a digit: "999" becomes "1000".
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
        digits.insert(digits.begin(), '1');
    else
        ++digits[i - 1];
    return name.substr(0, first) + digits + name.substr(stemEnd);
}

std::string copyIntoFolder(const std::string& from, const std::string& folder, const std::string& fileName,
                           std::string* savedAs) {
    if (!plainFileName(fileName)) return log::cat("'", fileName, "' is not a plain file name");
    if (folder.empty()) return "there is no gallery folder";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return log::cat("cannot make the folder ", folder, ": ", ec.message());

    // Opened before the temporary is begun, so a missing source leaves nothing in the gallery
    // folder.
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return errnoText("cannot open", from);
    // Asked of the open descriptor, so the answer concerns the very file being read. The check is
    // needed because a folder can be opened read-only too.
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return errnoText("cannot read", from);
    if (!S_ISREG(st.st_mode)) return log::cat(from, " is not a file");

    // A temporary of this copy's own (AtomicFile: exclusive, named by process, locked while
    // written), published only under a free name: runs sharing the gallery never write into
    // one another's copy, and a name is taken by one copy only. The same video saved again is
    // already there; another one under that name (a run sharing the gallery) takes the next.
    std::string why;
    AtomicFile out = AtomicFile::begin((fs::path(folder) / fileName).string(), why);
    if (!out.open()) return why;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        // Every return from this loop comes before the commit, so a copy cut short is not
        // published under the final name.
        if (got < 0) {
            if (errno == EINTR) continue;
            return errnoText("cannot read", from);
        }
        if (got == 0) break;
        if (!out.write(buffer.data(), static_cast<std::size_t>(got), why)) return why;
    }
    const auto next = [](const std::string& taken) {
        const fs::path p(taken);
        return (p.parent_path() / nextFreeCandidate(p.filename().string())).string();
    };
    const auto same = [&out](const std::string& taken) { return sameContent(out.tempPath(), taken); };
    const std::string saved = out.commitUnderFreeName(next, 1000, why, same);
    if (saved.empty()) return why;
    if (savedAs) *savedAs = saved;
    return {};
}

namespace {
// All a copy needs, by value or shared: device() and the saver belong to the main thread, so the
// worker must not reach for them.
struct SaveJob {
    std::string from, folder, fileName, album;
    GallerySaver::Done done;
    MainQueueHandle queue;
    std::shared_ptr<int> completed;
};

// On the worker thread.
void copyJob(SaveJob& job) {
    std::string saved;
    const std::string error = copyIntoFolder(job.from, job.folder, job.fileName, &saved);
    // A path goes out only with a success, as Done promises.
    if (!error.empty()) saved.clear();
    if (error.empty())
        log::info("Gallery: saved ", job.from, " into the album '", job.album, "' as ", saved);
    else
        log::error("Gallery: cannot save ", job.from, " into the album '", job.album, "': ", error);
    // The counter is touched only inside the posted function, hence on the main thread and without
    // a lock. It goes up before the callback, which therefore sees its own save counted.
    if (!job.queue.post([done = std::move(job.done), ok = error.empty(), saved, completed = job.completed] {
            ++*completed;
            if (done) done(ok, saved);
        }))
        log::warn("Gallery: the app has gone; the save result is dropped");
}
} // namespace

struct GallerySaver::Worker : JobWorker<SaveJob> {
    using Job = SaveJob;
    Worker() : JobWorker<SaveJob>(copyJob) {}
};

// Defined here, where Worker is complete: destroying the unique_ptr needs the full type, and the
// header only declares it.
GallerySaver::GallerySaver() = default;
GallerySaver::~GallerySaver() = default;

void GallerySaver::saveVideo(const std::string& path, const std::string& album, const std::string& fileName,
                             Done done) {
    Worker::Job job;
    job.from = path;
    job.folder = device().galleryDir;
    job.fileName = fileName;
    job.album = album;
    job.done = std::move(done);
    job.queue = engine().mainQueueHandle();
    job.completed = completed_;
    // Starting a thread can fail when the system is short of resources. The failure takes the same
    // queue as a normal result, so the caller has one path to handle. `worker_` stays null, so the
    // next save tries again.
    try {
        if (!worker_) worker_ = std::make_unique<Worker>();
    } catch (const std::system_error& e) {
        log::error("Gallery: cannot start the copy thread: ", e.what());
        job.queue.post([d = std::move(job.done), completed = completed_] {
            ++*completed;
            if (d) d(false, {});
        });
        return;
    }
    worker_->push(std::move(job));
}

GallerySaver& gallerySaver() { return engine().state<GallerySaver>(); }

} // namespace bailo
