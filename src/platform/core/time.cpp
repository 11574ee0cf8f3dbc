/*
 * Measures frame durations on the steady clock, holding every one after the first between zero and
 * maxDelta_.
 */
#include "platform/core/time.h"

#include <chrono>

namespace bailo {

double RealTimeClock::nextDelta() {
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    // Negative means no earlier reading to subtract.
    if (last_ < 0) {
        last_ = now;
        return 1.0 / 60.0;
    }
    double d = static_cast<double>(now - last_) * 1e-9;
    last_ = now;
    if (d > maxDelta_) d = maxDelta_;
    if (d < 0) d = 0;
    return d;
}

} // namespace bailo
