/*
 * Keeps the longest frame and the log lines of a run in memory and writes them out when the system
 * is destroyed. beginFrame() measures the frames and publishes the game time through an atomic;
 * the log sink, which can run on other threads, stamps each line with that time and stores it
 * under the mutex.
 */
#include "app/frame_stats.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

using Clock = std::chrono::steady_clock;

class FrameStatsSystem : public EngineSystem {
public:
    FrameStatsSystem(Engine& engine, std::string path) : engine_(engine), path_(std::move(path)) {
        // Workers log too: they read the game time through the atomic, never the engine.
        sink_ = log::addSink([this](LogLevel level, std::string_view text) {
            std::lock_guard lock(mutex_);
            // Past the cap new lines are dropped, so the earliest ones are kept.
            if (lines_.size() >= kMaxFrameStatsLogLines) return;
            char head[96];
            const double wall = std::chrono::duration<double>(Clock::now() - started_).count();
            std::snprintf(head, sizeof head, "log %.3f %.3f %s ", gameTime_.load(std::memory_order_relaxed),
                          wall, logLevelName(level));
            std::string line = head;
            // A line break inside a message would split its record in two, so it becomes a space.
            for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
            lines_.push_back(std::move(line));
        });
    }

    ~FrameStatsSystem() override {
        // Must come first: the error after fclose is logged with mutex_ held, and this sink would
        // try to lock it again.
        log::removeSink(sink_);
        std::FILE* out = std::fopen(path_.c_str(), "w");
        if (!out) {
            log::error("Cannot write the frame statistics to ", path_);
            return;
        }
        std::fprintf(out, "frames %lld\nlongest_frame_ms %.3f\nlongest_frame_at_game_s %.3f\n", frames_,
                     longestMs_, longestAt_);
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_) std::fprintf(out, "%s\n", line.c_str());
        if (std::fclose(out) != 0) log::error("Cannot write the frame statistics to ", path_);
    }

    FrameStatsSystem(const FrameStatsSystem&) = delete;
    FrameStatsSystem& operator=(const FrameStatsSystem&) = delete;

    void beginFrame() override {
        const Clock::time_point now = Clock::now();
        const double game = engine_.time().time;
        // A frame lasts from one beginFrame to the next: calls at 0, 16 and 66 ms give 16 and 50,
        // and 50 is kept with the game time of the third call. The first call has nothing to
        // measure from.
        if (frames_ > 0) {
            const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
            if (ms > longestMs_) {
                longestMs_ = ms;
                longestAt_ = game;
            }
        }
        last_ = now;
        ++frames_;
        gameTime_.store(game, std::memory_order_relaxed);
    }

private:
    Engine& engine_;
    std::string path_;
    Clock::time_point started_ = Clock::now();
    int sink_ = -1;
    Clock::time_point last_{};
    long long frames_ = 0;
    double longestMs_ = 0;
    double longestAt_ = 0;
    // Stays 0 until the first frame, so lines logged before it carry game time 0.000.
    std::atomic<double> gameTime_{0};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace

void installFrameStats(Engine& engine, const std::string& path) {
    engine.addSystem(std::make_shared<FrameStatsSystem>(engine, path));
}

} // namespace bailo
