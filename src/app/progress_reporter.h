// The main job's progress on the terminal: which scene is on screen and how many seconds of
// the dance are recorded out of its length. On a terminal it is one line redrawn in place
// (`ESC_3  [#######.....]  12.4 / 31.0 s`), ended with a newline; into a file or a pipe it
// is plain lines: each scene change, the start of the recording, every five seconds
// recorded and the end. The numbers are what the app's own recorder reports, read on the
// main thread once a frame; this class only decides what to write. Other lines for the same
// terminal go through note(), so that they do not land in the middle of the bar.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace bailo {

struct MakeProgress {
    enum class Step : unsigned char { Road, Recording, Finishing, Done, Failed };
    std::string scene; // the scene on screen
    Step step = Step::Road;
    double recorded = 0; // seconds of the dance recorded so far
    double length = -1;  // the dance's length in seconds; below 0 until the stage has read it
};

class ProgressReporter {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr double kLineEverySeconds = 5; // plain lines: one per this much recorded
    static constexpr int kMaxBar = 30;             // cells of the bar on a wide terminal

    // `columns` is the terminal's width (ignored for plain lines).
    ProgressReporter(bool terminal, int columns, Sink sink);

    // Writes what changed since the last call, if anything.
    void update(const MakeProgress& p);
    // Ends the redrawn line (a newline, once, if anything was drawn). Call before writing
    // anything else to the terminal; update() may be called again afterwards.
    void finish();
    // A line of its own (the log's warnings, say) above the progress, which is drawn again
    // below it. Any thread; update() and finish() may run on another at the same time.
    void note(std::string_view line);

    // The redrawn line for a terminal `columns` wide: never longer than columns - 1
    // characters, so that it cannot wrap and break the redraw.
    [[nodiscard]] static std::string barLine(const MakeProgress& p, int columns);

private:
    void plain(const MakeProgress& p);
    std::mutex mutex_;
    bool terminal_;
    int columns_;
    Sink sink_;
    std::string drawn_; // the line on the terminal now; empty when none
    std::string scene_;
    MakeProgress::Step step_ = MakeProgress::Step::Road;
    double nextMark_ = kLineEverySeconds;
};

// The width of the terminal on file descriptor `fd` ($COLUMNS, else 80, when it does not say).
[[nodiscard]] int terminalColumns(int fd);

} // namespace bailo
