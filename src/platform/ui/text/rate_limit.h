// Internal: keeps problems that recur every frame (the same bad label is laid out 60 times a
// second) to one log line per interval, with a count of what was held back.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace bailo::text::detail {

class LogRateLimit {
public:
    explicit LogRateLimit(std::chrono::steady_clock::duration interval = std::chrono::seconds(10)) noexcept
        : interval_(interval) {}

    // True when a line may be written now; `suppressed` then holds how many were held back.
    [[nodiscard]] bool allow(std::uint64_t& suppressed) noexcept {
        const auto now = std::chrono::steady_clock::now();
        if (!started_ || now - last_ >= interval_) {
            started_ = true;
            last_ = now;
            suppressed = held_;
            held_ = 0;
            return true;
        }
        ++held_;
        return false;
    }

private:
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_{};
    std::uint64_t held_ = 0;
    bool started_ = false;
};

// For limits kept in a function-local static, reached from whichever thread lays out text.
class SharedLogRateLimit {
public:
    [[nodiscard]] bool allow(std::uint64_t& suppressed) noexcept {
        std::lock_guard lock(mutex_);
        return limit_.allow(suppressed);
    }

private:
    std::mutex mutex_;
    LogRateLimit limit_;
};

} // namespace bailo::text::detail
