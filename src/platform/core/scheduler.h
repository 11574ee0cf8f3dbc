// The routine scheduler: which suspended routine resumes when, in the frame's order. Internal
// to platform/core (the engine drives it; the waits of routine.h suspend into it); no other
// code includes this.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/routine.h"

namespace bailo::detail {

// Runs each routine from one wait to the next on the caller's stack. start resumes a new entry at
// once; suspend, reached from inside that resume, notes on the entry where and why the routine
// stopped; resumeReady and resumeEndOfFrame later pick the entries whose wait is over. running_
// ties these together, as it names the entry a wait belongs to and is null between resumes.
// Stopping only marks an entry finished, and collect frees it once no routine is on the stack.
enum class WaitKind { None, Frame, Seconds, RealSeconds, EndOfFrame, Until, Async };

struct RoutineEntry {
    RoutineId id = 0;
    Ref<Component> owner;
    Routine::Handle top;
    // The innermost suspended coroutine, which differs from top while one routine awaits another.
    std::coroutine_handle<> resumeAt;
    WaitKind kind = WaitKind::None;
    double wake = 0;
    std::int64_t frame = 0;
    std::function<bool()> condition;
    std::shared_ptr<AsyncOperation> op;
    std::function<bool()> pendingCondition; // handed over by a wait being constructed
    std::shared_ptr<AsyncOperation> pendingOp;
    bool running = false;
    bool finished = false;

    // Destroying the outermost frame also destroys the Routine objects held in it, and with them
    // the frames of awaited routines.
    ~RoutineEntry() {
        if (top) top.destroy();
    }
};

class Scheduler {
public:
    explicit Scheduler(const Time& t) : time_(t) {}
    ~Scheduler() {
        // Frames may hold references into components that are about to go: drop them first.
        entries_.clear();
    }

    // Gives 0 for an empty routine, an id no entry has since nextId_ begins at 1. The routine may
    // already have ended when its id is returned.
    RoutineId start(Component& owner, Routine routine) {
        if (!routine.valid()) return 0;
        auto e = std::make_unique<RoutineEntry>();
        e->id = nextId_++;
        e->owner = Ref<Component>(&owner);
        e->top = routine.release();
        e->resumeAt = e->top;
        RoutineEntry* raw = e.get();
        entries_.push_back(std::move(e));
        resume(*raw);
        return raw->id;
    }

    // A routine may stop itself: it runs on to its next suspension and is freed by a later
    // collect.
    void stop(RoutineId id) {
        for (auto& e : entries_)
            if (e->id == id) e->finished = true;
        collect();
    }
    void stopOwnedBy(const Component& owner) {
        for (auto& e : entries_)
            if (e->owner.get() == &owner) e->finished = true;
        collect();
    }

    void resumeReady() {
        std::size_t n = entries_.size(); // routines started while we resume wait for next frame
        for (std::size_t i = 0; i < n && i < entries_.size(); ++i) {
            // Entries are held by pointer, so this reference stays good when a routine starts
            // another and the vector grows.
            RoutineEntry& e = *entries_[i];
            if (e.finished || e.running) continue;
            if (!e.owner) {
                e.finished = true;
                continue;
            }
            bool ready = false;
            switch (e.kind) {
            case WaitKind::Frame: ready = time_.frameCount > e.frame; break;
            // The small margin absorbs floating-point rounding, and the frame test makes a wait of
            // 0 last until the next frame.
            case WaitKind::Seconds: ready = time_.time + 1e-9 >= e.wake && time_.frameCount > e.frame; break;
            case WaitKind::RealSeconds:
                ready = time_.unscaledTime + 1e-9 >= e.wake && time_.frameCount > e.frame;
                break;
            case WaitKind::Until: ready = safeCondition(e); break;
            case WaitKind::Async: ready = !e.op || e.op->isDone(); break;
            case WaitKind::EndOfFrame:
            case WaitKind::None: break;
            }
            if (ready) resume(e);
        }
        collect();
    }

    void resumeEndOfFrame() {
        std::size_t n = entries_.size();
        for (std::size_t i = 0; i < n && i < entries_.size(); ++i) {
            RoutineEntry& e = *entries_[i];
            if (e.finished || e.running || e.kind != WaitKind::EndOfFrame) continue;
            if (!e.owner) {
                e.finished = true;
                continue;
            }
            resume(e);
        }
        collect();
    }

    void suspend(std::coroutine_handle<> h, WaitKind kind) {
        RoutineEntry* e = running_;
        if (!e) {
            log::error("A wait was awaited outside of a running routine; it will never resume");
            return;
        }
        e->resumeAt = h;
        e->kind = kind;
        e->frame = time_.frameCount;
    }
    [[nodiscard]] RoutineEntry* running() const noexcept { return running_; }
    [[nodiscard]] const Time& time() const noexcept { return time_; }
    [[nodiscard]] int count() const {
        int n = 0;
        for (auto& e : entries_) n += e->finished ? 0 : 1;
        return n;
    }

private:
    bool safeCondition(RoutineEntry& e) {
        try {
            return !e.condition || e.condition();
        } catch (const std::exception& ex) {
            log::error("Routine condition failed: ", ex.what());
            // A condition that throws ends its routine, so it is not asked again every frame.
            e.finished = true;
            return false;
        }
    }

    void resume(RoutineEntry& e) {
        // Kept because a running routine may start another: the inner resume must hand running_
        // back to the outer one.
        RoutineEntry* previous = running_;
        running_ = &e;
        e.running = true;
        // Reset so that None after the resume means that no known wait was awaited; the check at
        // the end relies on it.
        e.kind = WaitKind::None;
        e.condition = nullptr;
        e.op.reset();
        e.resumeAt.resume();
        e.running = false;
        running_ = previous;
        // top, not resumeAt, tells the end: an awaited routine that finishes only passes control
        // back to its caller.
        if (e.top.done()) {
            if (e.top.promise().error) {
                try {
                    std::rethrow_exception(e.top.promise().error);
                } catch (const std::exception& ex) {
                    log::error("Routine of ", e.owner ? e.owner->typeName() : "?", " failed: ", ex.what());
                } catch (...) { log::error("Routine failed with an unknown exception"); }
            }
            e.finished = true;
        } else if (e.kind == WaitKind::None && !e.finished) {
            log::error("Routine suspended on something the frame loop does not know; stopping it");
            e.finished = true;
        }
    }

    void collect() {
        if (running_) return; // never free a frame that is on the stack
        std::erase_if(entries_,
                      [](const std::unique_ptr<RoutineEntry>& e) { return e->finished && !e->running; });
    }

    const Time& time_;
    std::vector<std::unique_ptr<RoutineEntry>> entries_;
    RoutineEntry* running_ = nullptr;
    RoutineId nextId_ = 1;
};

// The running engine's scheduler.
Scheduler& scheduler();

} // namespace bailo::detail
