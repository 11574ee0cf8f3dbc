// What the fault tests share: running a real program with a time bound and reading its peak
// memory, the frame statistics the app writes with --frame-stats, a small file system of
// our own (a tmpfs) to fill up or make read-only, and the scripts that walk the app to the
// face editor and to the stage.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bailo::fault {

namespace fs = std::filesystem;

struct RunResult {
    bool started = false;
    bool timedOut = false;
    bool exited = false; // exited on its own (then exitCode), else killed by a signal
    int exitCode = -1;
    int signal = 0;
    long maxRssKb = 0; // peak resident memory of the child
    double wallSeconds = 0;
    std::string output; // standard error (and output) of the run
    [[nodiscard]] bool passed() const { return exited && exitCode == 0; }
    [[nodiscard]] std::string describe() const;
};

// Runs argv[0] with the arguments, standard output and error into `outputFile`, and kills it
// (SIGKILL) after `timeoutSeconds`.
[[nodiscard]] RunResult run(const std::vector<std::string>& argv, const fs::path& outputFile,
                            double timeoutSeconds);

// The app running `script` headless with a data folder, the gallery `work`/gallery, the ad
// server at `adServer` (a closed port on 127.0.0.1 when empty) and --frame-stats into `stats`.
[[nodiscard]] RunResult runApp(const fs::path& work, const std::string& script, const fs::path& dataDir,
                               const fs::path& stats, double timeoutSeconds,
                               std::vector<std::string> extra = {}, const std::string& adServer = "");

struct FrameStats {
    bool ok = false;
    long frames = 0;
    double longestMs = 0;
    double longestAtGameSeconds = 0;
    std::vector<std::pair<double, std::string>> logs; // game time, "level text"
    // Game times of the log lines that contain `fragment`.
    [[nodiscard]] std::vector<double> timesOf(const std::string& fragment) const;
    [[nodiscard]] bool contains(const std::string& fragment) const { return !timesOf(fragment).empty(); }
};
[[nodiscard]] FrameStats readFrameStats(const fs::path& file);

// A tmpfs of `bytes` mounted on `dir` for the object's life.
class SmallFs {
public:
    SmallFs(const fs::path& dir, std::size_t bytes);
    ~SmallFs();
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;
    [[nodiscard]] bool ok() const { return error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }
    // Everything on it stays readable; every write fails with EROFS, root's included.
    [[nodiscard]] bool remountReadOnly();
    // Writes a filler file until the file system refuses more, then frees `leave` bytes of
    // it again: later writes fail with ENOSPC once they pass that.
    [[nodiscard]] bool fillUp(std::size_t leave = 0);

private:
    fs::path dir_;
    std::string error_;
    bool mounted_ = false;
};

// Exit code that ctest reads as "skipped" (SKIP_RETURN_CODE in CMakeLists.txt).
inline constexpr int kSkipExitCode = 77;

[[nodiscard]] std::string readFile(const fs::path& file);
[[nodiscard]] fs::path workDir(const std::string& name); // fresh, below the test's binary folder

// A photo for the face editor: a picture of `w` x `h` with four coloured quarters.
[[nodiscard]] bool writeTestPhoto(const fs::path& file, int w = 640, int h = 800);

// Script lines from launch to the face editor of dancer 1, and from there a picked photo,
// confirmed (the face stored).
[[nodiscard]] std::string scriptToFaceEditor();
[[nodiscard]] std::string scriptStoreFace(const fs::path& photo);
// Script lines from launch to the stage of the first dance (the recording starts there).
[[nodiscard]] std::string scriptToStage();

} // namespace bailo::fault
