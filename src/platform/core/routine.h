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
#include <type_traits>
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

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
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
struct WaitSeconds { // game time (scaled); 0 waits one frame
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
struct WaitRealSeconds { // unscaled time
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
struct EndOfFrame { // after rendering, before destruction: frame read-back happens here
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
// GCC 12 destroys non-trivial temporaries of a co_await operand twice, so the two waits
// that carry a payload hand it to the running routine at construction and keep nothing
// themselves, and they refuse temporaries that would need destroying: name a lambda that
// captures a Ref or a shared_ptr (or an operation) before awaiting it.
class WaitUntil { // checked once per frame
public:
    template <typename F>
    // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): built in place in a co_await, never copied
    explicit WaitUntil(F&& condition) {
        static_assert(
            std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::decay_t<F>>,
            "name the condition before co_await: temporaries that need destroying are unsafe there");
        ready_ = condition();
        if (!ready_) stash(std::function<bool()>(condition));
    }
    bool await_ready() const noexcept { return ready_; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}

private:
    static void stash(std::function<bool()> condition);
    bool ready_ = false;
};

class WaitAsync {
public:
    explicit WaitAsync(const std::shared_ptr<AsyncOperation>& op);
    explicit WaitAsync(std::shared_ptr<AsyncOperation>&& op) = delete; // name it first: see WaitUntil
    bool await_ready() const noexcept { return ready_; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}

private:
    bool ready_ = false;
};

using RoutineId = std::uint64_t;

} // namespace bailo
