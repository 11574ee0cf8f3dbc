/*
 * Turns snapshots of a recording's progress into text for a sink: one bar redrawn in place on a
 * terminal, separate lines elsewhere. The terminal form remembers the text last drawn, which
 * decides whether a redraw, a repaint after a note or a closing newline is due. The plain form
 * remembers scene, step and next time mark instead, so that repeated snapshots stay quiet. One
 * mutex covers this state and the sink calls.
 */
#include "app/progress_reporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bailo {

namespace {

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", std::max(0.0, s));
    return buf;
}

std::string numbers(const MakeProgress& p) {
    // The clock may run past the length: 31.2 of 31.0 shows as "31.0 / 31.0 s". An unknown length
    // leaves the time uncapped, over "?".
    const double shown = p.length >= 0 ? std::min(p.recorded, p.length) : p.recorded;
    return seconds(shown) + " / " + (p.length >= 0 ? seconds(p.length) : std::string("?")) + " s";
}

const char* stepNote(MakeProgress::Step s) {
    switch (s) {
    case MakeProgress::Step::Finishing: return "  finishing";
    case MakeProgress::Step::Done: return "  done";
    case MakeProgress::Step::Failed: return "  failed";
    default: return "";
    }
}

} // namespace

ProgressReporter::ProgressReporter(bool terminal, int columns, Sink sink)
    : terminal_(terminal), columns_(columns), sink_(std::move(sink)) {}

std::string ProgressReporter::barLine(const MakeProgress& p, int columns) {
    const std::string tail = numbers(p) + stepNote(p.step);
    const int room = std::max(0, columns - 1);
    // scene, two spaces, "[" bar "]", two spaces, tail
    const int fixed = static_cast<int>(p.scene.size() + tail.size()) + 6;
    // With 40 columns, room is 39; scene "ESC_3" (5) and tail "12.4 / 31.0 s" (13) make fixed 24,
    // leaving 15 cells.
    const int cells = std::min(kMaxBar, room - fixed);
    std::string line;
    if (cells >= 4) {
        // Once the recording has stopped it is whole, whatever the clock last said.
        double ratio = p.length > 0 ? std::clamp(p.recorded / p.length, 0.0, 1.0) : 0.0;
        if (p.step == MakeProgress::Step::Finishing || p.step == MakeProgress::Step::Done) ratio = 1;
        if (p.step == MakeProgress::Step::Failed) ratio = 0;
        // The small addition keeps a product such as 0.4 * 15 from rounding down to 5 when
        // floating point lands just under 6.
        const int filled = static_cast<int>(std::floor(ratio * cells + 1e-9));
        line = p.scene + "  [" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(cells - filled), '.') + "]  " + tail;
    } else {
        line = p.scene + "  " + tail; // too narrow for a bar worth drawing
    }
    if (static_cast<int>(line.size()) > room) line.resize(static_cast<std::size_t>(room));
    return line;
}

void ProgressReporter::update(const MakeProgress& p) {
    std::lock_guard lock(mutex_);
    if (!terminal_) {
        plain(p);
        return;
    }
    std::string line = barLine(p, columns_);
    if (line == drawn_) return;
    // Back to the line's start, the new text, and the rest of the old one cleared.
    sink_("\r" + line + "\x1b[K");
    drawn_ = std::move(line);
}

// Runs under the lock update() holds, so it must not take the mutex itself.
void ProgressReporter::plain(const MakeProgress& p) {
    using Step = MakeProgress::Step;
    if (p.scene != scene_) {
        scene_ = p.scene;
        sink_("bailoteo make: scene " + p.scene + "\n");
    }
    if (p.step != step_) {
        step_ = p.step;
        if (p.step == Step::Recording) {
            nextMark_ = kLineEverySeconds;
            sink_("bailoteo make: recording " + p.scene + ", " + numbers(p) + "\n");
        } else if (p.step == Step::Finishing) {
            sink_("bailoteo make: recorded " + numbers(p) + ", finishing the video\n");
        } else if (p.step == Step::Done) {
            sink_("bailoteo make: video finished\n");
        } else if (p.step == Step::Failed) {
            sink_("bailoteo make: the recording failed\n");
        }
    }
    // A jump from 4 to 12 seconds writes one line, then moves the mark to 15. At full length
    // nothing is written, since the finishing line gives that total.
    if (p.step == Step::Recording && p.recorded + 1e-9 >= nextMark_ &&
        (p.length < 0 || p.recorded < p.length)) {
        sink_("bailoteo make: recorded " + numbers(p) + "\n");
        while (nextMark_ <= p.recorded + 1e-9) nextMark_ += kLineEverySeconds;
    }
}

void ProgressReporter::note(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!terminal_ || drawn_.empty()) {
        sink_(std::string(line) + "\n");
        return;
    }
    // The note overwrites the bar, and the bar is repeated on the row below, so drawn_ stays true.
    sink_("\r" + std::string(line) + "\x1b[K\n" + drawn_);
}

void ProgressReporter::finish() {
    std::lock_guard lock(mutex_);
    if (!terminal_ || drawn_.empty()) return;
    sink_("\n");
    // Emptied so that a second finish() writes nothing and the next update() draws even unchanged
    // text.
    drawn_.clear();
}

int terminalColumns(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* c = std::getenv("COLUMNS")) {
        const int n = std::atoi(c);
        if (n > 0) return n;
    }
    return 80;
}

} // namespace bailo
