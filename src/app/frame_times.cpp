#include "app/frame_times.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/app_options.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/scene_renderer.h"

namespace bailo {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point& mainEntered() {
    static Clock::time_point t = Clock::now();
    return t;
}

double msSince(Clock::time_point origin, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - origin).count();
}

// How long ago, in ms, the kernel started this process (exec included), or a negative
// number when /proc cannot tell. The start time is kept in clock ticks (10 ms here).
double processAgeMs() {
    std::ifstream in("/proc/self/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const auto close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(s.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); the start time is field 22.
    for (int i = 3; i < 22; ++i)
        if (!(fields >> field)) return -1;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return -1;
    const long hz = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return -1;
    const double nowMs = static_cast<double>(boot.tv_sec) * 1e3 + static_cast<double>(boot.tv_nsec) / 1e6;
    return nowMs - static_cast<double>(ticks) * 1e3 / static_cast<double>(hz);
}

class FrameTimelineSystem : public EngineSystem {
public:
    FrameTimelineSystem(Engine& engine, std::string path, std::function<double()> pacing)
        : engine_(engine), path_(std::move(path)), pacing_(std::move(pacing)) {
        frames_.reserve(1 << 14);
    }
    ~FrameTimelineSystem() override { write(); }
    FrameTimelineSystem(const FrameTimelineSystem&) = delete;
    FrameTimelineSystem& operator=(const FrameTimelineSystem&) = delete;

    // A frame runs from the end of the one before (after its swap, its pacing, its pixels) to
    // its own end, so that the window's event polling at the start of a frame counts in it and
    // the frames of a paced window are the intervals between its presents.
    void beginFrame() override {
        const Clock::time_point now = Clock::now();
        const Clock::time_point boundary = ended_ ? end_ : now;
        closeFrame(boundary);
        open_ = true;
        ended_ = false;
        paced_ = 0;
        start_ = boundary;
        scene_ = sceneIndex(engine_.scenes().activeSceneName());
    }

    void endFrame() override {
        paced_ = pacing_ ? pacing_() : 0;
        // Headless, draw calls are only queued: without a wait here the GPU's work of many
        // frames would land on whichever later frame first has to wait for it (a texture
        // update, a read-back). Waiting for this frame's pixels, as a window's swap does, puts
        // each frame's drawing in that frame.
        const AppOptions* options = engine_.findState<AppOptions>();
        if (!(options && options->window) && renderSystem().renderer() && renderSystem().frameDrawn()) {
            Image px = renderSystem().readScreen({0, 0, 1, 1});
            (void)px;
        }
        end_ = Clock::now();
        ended_ = true;
        if (firstDone_) return;
        firstDone_ = true;
        firstDoneAt_ = end_;
        firstAge_ = processAgeMs();
        timespec real{};
        clock_gettime(CLOCK_REALTIME, &real);
        firstUnixNs_ = static_cast<long long>(real.tv_sec) * 1000000000LL + real.tv_nsec;
        firstScene_ = engine_.scenes().activeSceneName();
    }

private:
    struct Frame {
        long long index;
        double startMs;
        double durationMs;
        double pacedMs;
        int scene;
        int next; // the scene loaded at its end, or -1
    };

    int sceneIndex(const std::string& name) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<int>(i);
        names_.push_back(name);
        return static_cast<int>(names_.size() - 1);
    }

    void closeFrame(Clock::time_point now) {
        if (!open_) return;
        const int after = sceneIndex(engine_.scenes().activeSceneName());
        frames_.push_back({engine_.time().frameCount - 1, msSince(mainEntered(), start_),
                           msSince(start_, now), paced_, scene_, after == scene_ ? -1 : after});
        open_ = false;
    }

    void write() {
        closeFrame(ended_ ? end_ : Clock::now());
        std::FILE* out = std::fopen(path_.c_str(), "w");
        if (!out) {
            log::error("Cannot write the frame times to ", path_);
            return;
        }
        std::fprintf(out, "# bailoteo frame times\n");
        if (firstDone_) {
            const double sinceMain = msSince(mainEntered(), firstDoneAt_);
            // The process age was read at the first frame: measured then, it is exact to a tick.
            if (firstAge_ >= 0)
                std::fprintf(out, "process_start_to_first_frame_ms %.1f %s\n", firstAge_,
                             firstScene_.c_str());
            std::fprintf(out, "main_to_first_frame_ms %.3f\nfirst_frame_done_unix_ns %lld\n", sinceMain,
                         firstUnixNs_);
        }
        for (const Frame& f : frames_) {
            std::fprintf(out, "frame %lld %.3f %.3f %.3f %s", f.index, f.startMs, f.durationMs, f.pacedMs,
                         names_[f.scene].c_str());
            if (f.next >= 0) std::fprintf(out, " -> %s", names_[f.next].c_str());
            std::fputc('\n', out);
        }
        if (std::fclose(out) != 0) log::error("Cannot write the frame times to ", path_);
    }

    Engine& engine_;
    std::string path_;
    std::function<double()> pacing_;
    double paced_ = 0;
    std::vector<Frame> frames_;
    std::vector<std::string> names_;
    Clock::time_point start_{};
    Clock::time_point end_{}; // when the last frame ended, if ended_
    bool ended_ = false;
    int scene_ = 0;
    bool open_ = false;
    bool firstDone_ = false;
    Clock::time_point firstDoneAt_{};
    double firstAge_ = -1;
    long long firstUnixNs_ = 0;
    std::string firstScene_;
};

} // namespace

void markMainEntered() { (void)mainEntered(); }

void installFrameTimes(Engine& engine, const std::string& path, std::function<double()> pacingSleepMs) {
    engine.addSystem(std::make_shared<FrameTimelineSystem>(engine, path, std::move(pacingSleepMs)));
}

} // namespace bailo
