// Maps the media time of incoming pictures to the slots of a constant-rate video: slot
// round(t * fps). Slots skipped by a time gap are filled (with the previous picture; at the
// very start, with the first one), and a picture landing on a slot already written is
// dropped, so the output keeps its rate and stays in step with audio timed by sample count.
#pragma once

#include <cmath>
#include <cstdint>

namespace bailo {

class FrameTimeline {
public:
    static constexpr double kMaxSeconds = 24.0 * 3600.0; // later times are refused as bogus

    struct Placement {
        bool accepted = false;  // false: dropped (slot already written, or a bad time)
        std::int64_t index = 0; // slot of this picture
        std::int64_t fill = 0;  // empty slots just before it, to be filled first
    };

    explicit FrameTimeline(int fps = 30) noexcept { reset(fps); }

    void reset(int fps) noexcept {
        fps_ = fps > 0 ? fps : 30;
        next_ = filled_ = dropped_ = 0;
    }

    [[nodiscard]] static bool validTime(double seconds) noexcept {
        return std::isfinite(seconds) && seconds <= kMaxSeconds;
    }

    // Negative times count as 0.
    [[nodiscard]] Placement place(double seconds) noexcept {
        if (!validTime(seconds)) return {};
        const std::int64_t index = seconds > 0 ? std::llround(seconds * fps_) : 0;
        if (index < next_) {
            ++dropped_;
            return {false, index, 0};
        }
        const Placement p{true, index, index - next_};
        filled_ += p.fill;
        next_ = index + 1;
        return p;
    }

    [[nodiscard]] int fps() const noexcept { return fps_; }
    [[nodiscard]] std::int64_t frames() const noexcept { return next_; } // slots written, fills included
    [[nodiscard]] std::int64_t filled() const noexcept { return filled_; }
    [[nodiscard]] std::int64_t dropped() const noexcept { return dropped_; }

private:
    int fps_ = 30;
    std::int64_t next_ = 0;
    std::int64_t filled_ = 0;
    std::int64_t dropped_ = 0;
};

} // namespace bailo
