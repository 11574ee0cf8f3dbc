// Calendar time: UTC seconds (ad spacing, expiry) and local date and time (file names,
// seasonal pictures). Injectable so that tests and `--now` can fix the date.
#pragma once

#include <memory>
#include <string>

namespace bailo {

struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int millisecond = 0;
};

class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual double utcSeconds() const = 0;
    [[nodiscard]] virtual LocalDateTime localNow() const = 0;
    // The engine tells it each frame's time step: a clock that follows game time moves with
    // it, the system's clock has no use for it.
    virtual void frameAdvanced(double /*seconds*/) noexcept {}
};

class SystemWallClock final : public WallClock {
public:
    double utcSeconds() const override;
    LocalDateTime localNow() const override;
};

// Starts at a given local time and moves with a time source the engine supplies (game time
// in headless runs), so that a scripted run sees the same dates every time. The local time
// is taken as UTC: no time zone is applied.
class FixedWallClock final : public WallClock {
public:
    explicit FixedWallClock(LocalDateTime start);
    void setElapsed(double seconds) noexcept { elapsed_ = seconds; }
    void advance(double seconds) noexcept { elapsed_ += seconds; }
    void frameAdvanced(double seconds) noexcept override { advance(seconds); }
    double utcSeconds() const override;
    LocalDateTime localNow() const override;

private:
    double startUtc_;
    double elapsed_ = 0;
};

// "YYYY-MM-DDTHH:MM:SS" (also accepts a space for 'T' and no seconds).
[[nodiscard]] bool parseDateTime(const std::string& text, LocalDateTime& out);
[[nodiscard]] double toUnixSeconds(const LocalDateTime& t);
[[nodiscard]] LocalDateTime fromUnixSeconds(double seconds);

} // namespace bailo
