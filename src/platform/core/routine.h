// Deferred routines: C++20 coroutines that the frame loop resumes. A routine belongs to a
// component and ends with it (destroyed, or its object deactivated). Waits are counted in
// frames and game time by the frame loop itself, never by timers on other threads.
//
//   Routine blink(Ref<Image> img) {
//       co_await WaitSeconds{0.5};
//       if (img) img->hide();
//   }
//   startRoutine(blink(ref));
//
// A routine may co_await another Routine: the caller resumes when the callee finishes.
// Main thread only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "platform/core/event.h"

namespace bailo {

// Completion of work that finishes later (scene loads, web requests, encoders).
class AsyncOperation {
public:
    [[nodiscard]] bool isDone() const noexcept { return done_; }
    [[nodiscard]] bool succeeded() const noexcept { return done_ && ok_; }
    [[nodiscard]] float progress() const noexcept { return done_ ? 1.0f : progress_; }
    void setProgress(float p) noexcept { progress_ = p; }
    void complete(bool ok = true) {
        if (done_) return;
        done_ = true;
        ok_ = ok;
        completed.invoke();
    }
    Event<> completed; // raised once, on the main thread

private:
    bool done_ = false;
    bool ok_ = false;
    float progress_ = 0;
};

class Routine {
public:
    struct promise_type {
        std::coroutine_handle<> continuation; // the routine awaiting this one, if any
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto c = h.promise().continuation;
                return c ? c : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete; // one owner for one coroutine frame
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    [[nodiscard]] bool valid() const noexcept { return static_cast<bool>(handle_); }
    [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, {}); }

    // Awaiting a routine from another routine runs it in place.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
        handle_.promise().continuation = parent;
        return handle_;
    }
    void await_resume() {
        if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    }

private:
    Handle handle_;
};

// Awaitables. Each records what the running routine waits for; the scheduler resumes it.
struct WaitSeconds {          // game time (scaled); 0 waits one frame
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
struct WaitRealSeconds {      // unscaled time
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
struct EndOfFrame {           // after rendering, before destruction: frame read-back happens here
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
struct WaitUntil {            // checked once per frame
    std::function<bool()> condition;
    bool await_ready() const { return condition && condition(); }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
struct WaitAsync {
    std::shared_ptr<AsyncOperation> op;
    bool await_ready() const noexcept { return !op || op->isDone(); }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

using RoutineId = std::uint64_t;

} // namespace bailo
