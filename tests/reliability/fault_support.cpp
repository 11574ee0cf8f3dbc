/*
 * Runs the app as a child process on a generated script and turns what it leaves behind into
 * values a test can assert on. Script builders supply the steps, runApp writes them to a file and
 * builds the command line, and run forks, enforces the time limit and gathers exit status, output
 * and peak memory. The app's stats file is parsed separately into timed log lines. A test empties
 * its work folder first, then mounts the small tmpfs on its data folder, stores files there, and
 * only then makes it read-only or full.
 */
#include "reliability/fault_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/media/image_codec.h"

namespace bailo::fault {

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

std::string RunResult::describe() const {
    std::ostringstream out;
    // The time-out is tested before the signal because a timed-out child was killed with SIGKILL
    // and would otherwise be reported as a plain signal 9.
    if (!started)
        out << "did not start";
    else if (timedOut)
        out << "timed out after " << wallSeconds << " s";
    else if (exited)
        out << "exit code " << exitCode;
    else
        out << "killed by signal " << signal << " (" << strsignal(signal) << ")";
    // The tail is kept since the failure is usually at the end: 10000 bytes of output are printed
    // from byte 4000 on.
    const std::size_t keep = 6000;
    out << "\n--- output (last " << keep << " bytes) ---\n"
        << (output.size() > keep ? output.substr(output.size() - keep) : output);
    return out.str();
}

RunResult run(const std::vector<std::string>& argv, const fs::path& outputFile, double timeoutSeconds) {
    RunResult r;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // Close-on-exec applies to this descriptor only; the copies on 1 and 2 survive the exec
        // and carry the app's output.
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // execv needs a null-terminated array and does no PATH search, so argv[0] has to be a
        // path. It returns only on failure, which the parent then sees as exit code 127.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Set once the fork succeeds, so a program that could not be executed still counts as started.
    r.started = true;
    int status = 0;
    rusage usage{};
    const auto deadline = start + std::chrono::duration<double>(timeoutSeconds);
    // Polls so that the deadline can be checked between waits. After the kill the loop goes on
    // until the child is reaped, which also fills in its status and usage; timedOut keeps the kill
    // from being repeated.
    while (true) {
        const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
        if (got == pid) break;
        if (Clock::now() > deadline && !r.timedOut) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes.
    r.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    r.output = readFile(outputFile);
    return r;
}

RunResult runApp(const fs::path& work, const std::string& script, const fs::path& dataDir,
                 const fs::path& stats, double timeoutSeconds, std::vector<std::string> extra,
                 const std::string& adServer) {
    // Numbers the script and output files (run1.script, run1.out, then run2) so that runs sharing
    // a work folder don't overwrite each other.
    static int counter = 0;
    const std::string name = "run" + std::to_string(++counter);
    const fs::path scriptFile = work / (name + ".script");
    // The temporary stream closes at the end of the statement, so the script is on disk before the
    // child starts.
    std::ofstream(scriptFile) << script;
    std::vector<std::string> argv = {BAILOTEO_PATH, "script", scriptFile.string(), "--data-dir",
                                     dataDir.string(), "--gallery-dir", (work / "gallery").string(),
                                     "--ad-server", adServer.empty() ? "https://127.0.0.1:9/" : adServer,
                                     "--frame-stats", stats.string(),
                                     // No fault here depends on pixels: a small screen keeps
                                     // llvmpipe from being most of every run's time.
                                     "--screen", "180x390", "-q"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv, work / (name + ".out"), timeoutSeconds);
}

// Matches substrings and keeps file order and repeats, so the size of the result is the number of
// matching log lines.
std::vector<double> FrameStats::timesOf(const std::string& fragment) const {
    std::vector<double> out;
    for (const auto& [t, text] : logs)
        if (text.find(fragment) != std::string::npos) out.push_back(t);
    return out;
}

// A line "log 12.5 3.1 error X" is stored as time 12.5 with text " error X": the second number is
// dropped and the leading space stays, which substring searches tolerate.
FrameStats readFrameStats(const fs::path& file) {
    FrameStats s;
    std::ifstream in(file);
    std::string line;
    int header = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "frames") {
            words >> s.frames;
            ++header;
        } else if (key == "longest_frame_ms") {
            words >> s.longestMs;
            ++header;
        } else if (key == "longest_frame_at_game_s") {
            words >> s.longestAtGameSeconds;
            ++header;
        } else if (key == "log") {
            double t = 0, wall = 0;
            words >> t >> wall;
            std::string rest;
            std::getline(words, rest);
            s.logs.emplace_back(t, rest);
        }
    }
    // All three header lines must be there, so a missing or cut-off file gives ok = false; having
    // no log lines is acceptable.
    s.ok = header == 3;
    return s;
}

SmallFs::SmallFs(const fs::path& dir, std::size_t bytes) : dir_(dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // A failed mount is recorded instead of thrown, leaving the caller to decide whether to skip.
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = std::string("cannot mount a tmpfs on ") + dir.string() + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFs::~SmallFs() {
    // A lazy detach works even if something still has a file open on the mount.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallFs::remountReadOnly() {
    if (!mounted_) return false;
    // A remount replaces the mount flags, so nosuid and nodev are repeated to keep them.
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) ==
           0;
}

bool SmallFs::fillUp(std::size_t leave) {
    const fs::path filler = dir_ / "filler.bin";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> block(64 * 1024, 'x');
    bool full = false;
    // One byte at a time at the end, so not even a small write fits afterwards.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (true) {
            const ssize_t w = ::write(fd, block.data(), size);
            if (w < static_cast<ssize_t>(size)) {
                // A short write or ENOSPC means the space ran out; any other error ends this block
                // size without counting as full.
                full = full || (w < 0 && errno == ENOSPC) || w >= 0;
                break;
            }
        }
    }
    // Cutting the filler's end gives back about `leave` bytes, so with 8192 a later write gets
    // going before it hits the limit. The filler itself stays in the folder.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (leave > 0 && size > static_cast<off_t>(leave))
        full = ::ftruncate(fd, size - static_cast<off_t>(leave)) == 0 && full;
    ::close(fd);
    return full;
}

// A file that cannot be opened reads as an empty string, so callers that care must check existence
// separately.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Deletes whatever an earlier run left under this name, so call it before mounting or writing
// anything there.
fs::path workDir(const std::string& name) {
    fs::path dir = fs::path(FAULT_WORK_DIR) / name;
    std::error_code ec;
    // A mount left by a killed earlier run would make the removal fail.
    ::umount2((dir / "data").c_str(), MNT_DETACH);
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir;
}

bool writeTestPhoto(const fs::path& file, int w, int h) {
    Image img(w, h, PixelFormat::RGB24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four quadrants differ in red and green, with a diagonal blue ramp: in a 64x64
            // picture, pixel (40, 10) is 230, 60, 50.
            const bool right = x >= w / 2, low = y >= h / 2;
            img.setPixel(x, y,
                         Color32{static_cast<std::uint8_t>(right ? 230 : 40),
                                 static_cast<std::uint8_t>(low ? 200 : 60),
                                 static_cast<std::uint8_t>((x + y) & 0xff), 255});
        }
    return writePng(img, file.string(), 1);
}

std::string scriptToFaceEditor() {
    return "wait-scene 1_Splash 20\n"
           "wait 4\n"
           "tap StartButton\n"
           "wait-scene 2_Select_Num_Jug\n"
           "tap NextButton\n"
           "wait-scene 3_Selector_Gen\n"
           "tap OkButton\n"
           "wait 1\n"
           "tap button_pj1_grp1\n"
           "expect-active FaceEditor true\n";
}

// Continues from the open editor that scriptToFaceEditor ends on.
std::string scriptStoreFace(const fs::path& photo) {
    return "tap GaleriaButton\n"
           "pick-photo \"" +
           photo.string() +
           "\"\n"
           "tap ConfirmarButton\n"
           "frames 2\n"
           "wait-images\n"
           "wait 1\n";
}

// Sets the face preference directly instead of going through the editor, and ends once the stage
// scene is up, leaving the caller to wait for the recording's outcome.
std::string scriptToStage() {
    return "wait-scene 1_Splash 20\n"
           "wait 4\n"
           "tap StartButton\n"
           "wait-scene 2_Select_Num_Jug\n"
           "tap NextButton\n"
           "wait-scene 3_Selector_Gen\n"
           "tap OkButton\n"
           "wait 1\n"
           "set-pref-int materialCaraInicializada1 1\n"
           "call CheckCaras.CheckCarasSprite\n"
           "tap NextButton\n"
           "wait-scene 4_Selector_Bailes\n"
           "tap LaunchButton\n"
           "wait-scene ESC_1 20\n";
}

} // namespace bailo::fault
