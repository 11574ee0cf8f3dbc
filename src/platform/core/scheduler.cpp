/*
 * Connects the waits to the scheduler of the current engine. When a routine awaits one,
 * suspendCurrent records the handle and the kind of wait in the entry being resumed, and the wait
 * then adds its own detail, such as a wake time or a condition, to that same entry. With no
 * engine, or outside a running routine, there is no entry and nothing is recorded.
 */
#include "platform/core/scheduler.h"

namespace bailo {

namespace {
detail::Scheduler* currentScheduler() {
    Engine* e = Engine::current();
    return e ? &detail::scheduler() : nullptr;
}
void suspendCurrent(std::coroutine_handle<> h, detail::WaitKind kind) {
    if (auto* s = currentScheduler()) s->suspend(h, kind);
}
} // namespace

void WaitSeconds::await_suspend(std::coroutine_handle<> h) const {
    suspendCurrent(h, detail::WaitKind::Seconds);
    // Awaited at game time 10.0 with 0.5 seconds, the routine is due at 10.5.
    if (auto* s = currentScheduler(); s && s->running()) s->running()->wake = s->time().time + seconds;
}
void WaitRealSeconds::await_suspend(std::coroutine_handle<> h) const {
    suspendCurrent(h, detail::WaitKind::RealSeconds);
    if (auto* s = currentScheduler(); s && s->running())
        s->running()->wake = s->time().unscaledTime + seconds;
}
void NextFrame::await_suspend(std::coroutine_handle<> h) const { suspendCurrent(h, detail::WaitKind::Frame); }
void EndOfFrame::await_suspend(std::coroutine_handle<> h) const {
    suspendCurrent(h, detail::WaitKind::EndOfFrame);
}
void WaitUntil::stash(std::function<bool()> condition) {
    // The routine constructing the wait is the one that will await it.
    if (auto* s = currentScheduler(); s && s->running())
        s->running()->pendingCondition = std::move(condition);
}
void WaitUntil::await_suspend(std::coroutine_handle<> h) const {
    suspendCurrent(h, detail::WaitKind::Until);
    if (auto* s = currentScheduler(); s && s->running())
        s->running()->condition = std::move(s->running()->pendingCondition);
}
// A null operation counts as ready, as a finished one does, so the routine goes on without
// suspending.
WaitAsync::WaitAsync(const std::shared_ptr<AsyncOperation>& op) : ready_(!op || op->isDone()) {
    if (auto* s = currentScheduler(); !ready_ && s && s->running()) s->running()->pendingOp = op;
}
void WaitAsync::await_suspend(std::coroutine_handle<> h) const {
    suspendCurrent(h, detail::WaitKind::Async);
    if (auto* s = currentScheduler(); s && s->running())
        s->running()->op = std::move(s->running()->pendingOp);
}

detail::Scheduler& detail::scheduler() { return *engine().scheduler_; }

} // namespace bailo
