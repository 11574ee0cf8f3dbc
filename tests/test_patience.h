// How long a test waits for work on another thread or process before it calls it hung. It is
// a bound only a hang reaches, never a timing assertion: a sanitizer build on two busy cores
// runs many times slower than a plain one, so the plain bound is stretched for it, and
// BAILO_TEST_PATIENCE=N stretches any build N times more (a loaded machine, valgrind).
#pragma once

#include <chrono>
#include <cstdlib>

namespace bailo::test {

[[nodiscard]] inline double patienceFactor() {
    static const double factor = [] {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        double f = 10;
#else
        double f = 3;
#endif
        if (const char* extra = std::getenv("BAILO_TEST_PATIENCE"); extra && std::atof(extra) > 0)
            f *= std::atof(extra);
        return f;
    }();
    return factor;
}

// `plain`, stretched for this build.
template <class Rep, class Period>
[[nodiscard]] std::chrono::milliseconds patient(std::chrono::duration<Rep, Period> plain) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(plain * patienceFactor());
}
[[nodiscard]] inline double patientSeconds(double plain) { return plain * patienceFactor(); }

} // namespace bailo::test
