// Frame time. Game time is scaled by timeScale; routines and fixed ticks follow it.
#pragma once

#include <cstdint>

namespace bailo {

struct Time {
    double deltaTime = 0;         // seconds of game time in this frame
    double unscaledDeltaTime = 0; // seconds of clock time in this frame
    double time = 0;              // game time since the engine started, seconds
    double unscaledTime = 0;      // clock time since the engine started, seconds
    double timeScale = 1;         // 0 pauses game time
    double fixedDeltaTime = 0.02; // seconds of game time per fixed tick
    double fixedTime = 0;         // game time of the last fixed tick
    std::int64_t frameCount = 0;  // frames begun since start
};

// Where frame durations come from.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Seconds since the previous call (the first call gives one step).
    [[nodiscard]] virtual double nextDelta() = 0;
    [[nodiscard]] virtual bool realTime() const noexcept = 0;
};

// Deterministic: every frame lasts the same.
class FixedStepClock final : public FrameClock {
public:
    explicit FixedStepClock(double step = 1.0 / 30.0) : step_(step) {}
    double nextDelta() override { return step_; }
    bool realTime() const noexcept override { return false; }
    [[nodiscard]] double step() const noexcept { return step_; }

private:
    double step_;
};

// Steady wall time, capped so that a stall (a debugger, a slow disk) does not make one
// huge frame that skips past timed events.
class RealTimeClock final : public FrameClock {
public:
    explicit RealTimeClock(double maxDelta = 0.1) : maxDelta_(maxDelta) {}
    double nextDelta() override;
    bool realTime() const noexcept override { return true; }

private:
    double maxDelta_;
    std::int64_t last_ = -1;
};

} // namespace bailo
