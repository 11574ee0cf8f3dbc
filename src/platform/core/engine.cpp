/*
 * Runs the app one frame at a time and resumes coroutine routines between the component passes.
 * Components sit in one flat list, walked by index so that hooks can add to it; destruction is
 * only marked during the passes and carried out at the end of the frame. Waits reach the scheduler
 * through the process-wide current engine and record their terms in the entry of the routine that
 * is running.
 */
#include "platform/core/engine.h"

#include <algorithm>

#include "platform/core/log.h"

namespace bailo {

namespace {
Engine* g_current = nullptr; // the one process-wide pointer: everything else hangs off the engine

template <typename F>
void guarded(const Component& c, const char* hook, F&& f) {
    // A failing component is logged and the frame goes on, as a game engine does.
    try {
        f();
    } catch (const std::exception& e) {
        log::error("Exception in ", c.typeName(), ".", hook, " on '", c.gameObject().name(), "': ", e.what());
    } catch (...) {
        log::error("Unknown exception in ", c.typeName(), ".", hook, " on '", c.gameObject().name(), "'");
    }
}
} // namespace

// ---- routines ----

namespace detail {

enum class WaitKind { None, Frame, Seconds, RealSeconds, EndOfFrame, Until, Async };

// One started routine. The entry owns top, the outermost coroutine, and destroys it; resumeAt is
// the handle passed by the latest wait, so a wait inside a nested coroutine resumes there and not
// at top.
struct RoutineEntry {
    RoutineId id = 0;
    Ref<Component> owner;
    Routine::Handle top;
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

    ~RoutineEntry() {
        if (top) top.destroy();
    }
};

// Entries are held by unique_ptr so that a pointer to one survives the vector growing when a
// running routine starts another. Stopping only sets finished; collect() does the freeing once no
// routine is on the stack.
class Scheduler {
public:
    explicit Scheduler(const Time& t) : time_(t) {}
    ~Scheduler() {
        // Frames may hold references into components that are about to go: drop them first.
        entries_.clear();
    }

    // The routine runs at once, up to its first wait, before the id is returned. raw outlives
    // resume() because collect() frees nothing while running_ is set. An empty routine gives 0,
    // which no entry has, as ids begin at 1.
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
            RoutineEntry& e = *entries_[i];
            if (e.finished || e.running) continue;
            if (!e.owner) {
                e.finished = true;
                continue;
            }
            bool ready = false;
            switch (e.kind) {
            // The frame must be later than the one in which the wait began, so a wait of 0 seconds
            // still lasts until the next frame. The 1e-9 absorbs rounding: ten steps of 0.1 add up
            // to 0.9999999999999999, and without the slack a 1 s wait would take an eleventh.
            case WaitKind::Frame: ready = time_.frameCount > e.frame; break;
            case WaitKind::Seconds: ready = time_.time + 1e-9 >= e.wake && time_.frameCount > e.frame; break;
            case WaitKind::RealSeconds:
                ready = time_.unscaledTime + 1e-9 >= e.wake && time_.frameCount > e.frame;
                break;
            // Until and Async have no frame test, so a wait begun in update() can end in the same
            // frame.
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

    // Records only what the waits have in common; the caller then adds wake, condition or op to
    // the same running entry.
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
            e.finished = true;
            return false;
        }
    }

    // Runs the routine to its next wait or its end. The old wait is cleared first, so a kind of
    // None afterwards means no known wait was reached. running_ is saved and put back because a
    // routine can start another in the middle of its own run.
    void resume(RoutineEntry& e) {
        RoutineEntry* previous = running_;
        running_ = &e;
        e.running = true;
        e.kind = WaitKind::None;
        e.condition = nullptr;
        e.op.reset();
        e.resumeAt.resume();
        e.running = false;
        running_ = previous;
        // Completion is asked of top, not resumeAt: a nested coroutine may have ended while the
        // outer one goes on.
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

Scheduler& scheduler();

} // namespace detail

namespace {
detail::Scheduler* currentScheduler() {
    Engine* e = Engine::current();
    return e ? &detail::scheduler() : nullptr;
}
void suspendCurrent(std::coroutine_handle<> h, detail::WaitKind kind) {
    if (auto* s = currentScheduler()) s->suspend(h, kind);
}
} // namespace

// Counts in scaled time: at time 2.0 a wait of 0.5 sets wake to 2.5, and with timeScale 0 it gets
// no nearer. WaitRealSeconds uses unscaledTime and so goes on regardless.
void WaitSeconds::await_suspend(std::coroutine_handle<> h) const {
    suspendCurrent(h, detail::WaitKind::Seconds);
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
// A null or finished operation makes the wait ready from the start and leaves pendingOp alone.
// Otherwise the entry shares ownership, so the operation outlives a caller that lets go of it.
WaitAsync::WaitAsync(const std::shared_ptr<AsyncOperation>& op) : ready_(!op || op->isDone()) {
    if (auto* s = currentScheduler(); !ready_ && s && s->running()) s->running()->pendingOp = op;
}
void WaitAsync::await_suspend(std::coroutine_handle<> h) const {
    suspendCurrent(h, detail::WaitKind::Async);
    if (auto* s = currentScheduler(); s && s->running())
        s->running()->op = std::move(s->running()->pendingOp);
}

// ---- Engine ----

Engine::Engine(std::unique_ptr<FrameClock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<FixedStepClock>()),
      wallClock_(std::make_unique<SystemWallClock>()), mainQueue_(std::make_shared<MainQueue>()),
      scheduler_(std::make_unique<detail::Scheduler>(time_)) {
    // Engines nest: the newest becomes current and its destructor puts the one before it back, so
    // they must be destroyed in reverse order of creation.
    previous_ = g_current;
    g_current = this;
}

Engine::~Engine() {
    // Tear down while still current: hooks of dying components may reach engine(), and may
    // deactivate other objects (which stops their routines), so the scheduler goes last.
    scenes_.pendingAsync_.reset();
    if (scenes_.active_) {
        for (auto& r : scenes_.active_->roots_) runDestroyHooks(*r);
        scenes_.active_->loaded_ = false;
    }
    for (auto& r : scenes_.persistent_.roots_) runDestroyHooks(*r);
    // Routine frames go after the last destroy hook and before the objects, as they may hold
    // references into components. Systems and state follow the objects, so component destructors
    // run while both are still there.
    scheduler_.reset();
    scenes_.active_.reset();
    scenes_.persistent_.roots_.clear();
    systems_.clear();
    state_.clear();
    g_current = previous_;
}

Engine* Engine::current() noexcept { return g_current; }

Engine& engine() {
    if (!g_current) {
        log::error("No engine is running");
        std::abort(); // a programming error, not a runtime failure: nothing could work without one
    }
    return *g_current;
}

detail::Scheduler& detail::scheduler() { return *engine().scheduler_; }

void Engine::setClock(std::unique_ptr<FrameClock> clock) {
    if (clock) clock_ = std::move(clock);
}

void Engine::setWallClock(std::unique_ptr<WallClock> clock) {
    if (clock) wallClock_ = std::move(clock);
}

void Engine::addSystem(std::shared_ptr<EngineSystem> system) {
    if (system) systems_.push_back(std::move(system));
}

bool Engine::start(const std::string& firstScene) {
    scenes_.persistent_.loaded_ = true;
    if (!scenes_.hasScene(firstScene)) {
        log::error("Scene '", firstScene, "' cannot be loaded: no such scene");
        return false;
    }
    scenes_.switchTo(scenes_.resolve(firstScene));
    return true;
}

// The condition is tested before each frame and once more after the last, so maxFrames 0 runs no
// frame but still reports the condition.
bool Engine::runUntil(const std::function<bool()>& condition, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (condition()) return true;
        frame();
        if (quitRequested_) return condition();
    }
    return condition();
}

void Engine::endBuild() {
    if (buildDepth_ > 0) --buildDepth_;
    if (buildDepth_ == 0) flushActivations();
}

// registryIndex_ is the component's slot in components_, so removal can clear the slot without a
// search. It must be rewritten whenever slots move.
void Engine::registerComponent(Component* c) {
    c->registryIndex_ = components_.size();
    components_.push_back(c);
}

// During a build the component is only queued, so awake() waits until the outermost build ends.
// awake() runs once in a component's life, even for a disabled one, while onEnable() needs
// enabled_ as well.
void Engine::componentActivated(Component* c) {
    if (buildDepth_ > 0) {
        pendingActivation_.push_back(c);
        return;
    }
    if (c->destroyMarked_) return;
    if (!c->awoken_) {
        c->awoken_ = true;
        guarded(*c, "awake", [&] { c->awake(); });
    }
    // Tested after awake(), which may itself have disabled, deactivated or destroyed the
    // component.
    if (c->enabled_ && !c->enabledCalled_ && c->owner_->activeInHierarchy() && !c->destroyMarked_) {
        c->enabledCalled_ = true;
        guarded(*c, "onEnable", [&] { c->onEnable(); });
    }
}

void Engine::componentDeactivated(Component* c) {
    if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        guarded(*c, "onDisable", [&] { c->onDisable(); });
    }
    if (scheduler_) scheduler_->stopOwnedBy(*c); // routines end when their object goes inactive
}

void Engine::flushActivations() {
    // Activation may create more objects (and so more pending entries): index, don't iterate.
    for (std::size_t i = 0; i < pendingActivation_.size(); ++i) {
        Component* c = pendingActivation_[i];
        if (c->owner_->activeInHierarchy()) componentActivated(c);
    }
    pendingActivation_.clear();
}

void Engine::markDestroyed(GameObject* go) {
    if (go->destroyMarked_) return;
    go->visit([](const GameObject& g) {
        auto& m = const_cast<GameObject&>(g);
        m.destroyMarked_ = true;
        for (auto& c : m.components_) c->destroyMarked_ = true;
        return true;
    });
    // Only the top object is queued, as its children are freed with it. The queue holds references
    // that turn null, so an entry already freed through its parent is skipped.
    destroyObjects_.emplace_back(go);
}

void Engine::markDestroyed(Component* c) {
    if (c->destroyMarked_) return;
    c->destroyMarked_ = true;
    destroyComponents_.emplace_back(c);
}

// Only what was begun is ended: onDisable() needs an earlier onEnable(), onDestroy() an earlier
// awake(). destroyed_ keeps onDestroy() to one call if the object comes through here again.
void Engine::runDestroyHooks(GameObject& go) {
    go.visit([this](const GameObject& g) {
        for (auto& c : g.components_) {
            Component* comp = c.get();
            if (comp->enabledCalled_) {
                comp->enabledCalled_ = false;
                guarded(*comp, "onDisable", [&] { comp->onDisable(); });
            }
            if (comp->awoken_ && !comp->destroyed_) {
                comp->destroyed_ = true;
                guarded(*comp, "onDestroy", [&] { comp->onDestroy(); });
            }
            if (scheduler_) scheduler_->stopOwnedBy(*comp);
        }
        return true;
    });
}

// Slots are set to null instead of erased, so the indices of the other components stay right until
// compactComponents() renumbers them.
void Engine::forgetComponents(const GameObject& go) {
    go.visit([this](const GameObject& g) {
        for (auto& c : g.components_) {
            if (c->registryIndex_ < components_.size() && components_[c->registryIndex_] == c.get())
                components_[c->registryIndex_] = nullptr;
        }
        return true;
    });
    componentsDirty_ = true;
}

// Hooks run while the object is still attached, then the registry slots are cleared, and only then
// does removal from the parent or the scene free it. go is dangling after that.
void Engine::destroyNow(GameObject* go) {
    runDestroyHooks(*go);
    forgetComponents(*go);
    go->activeInHierarchy_ = false;
    if (GameObject* p = go->parent_) {
        std::erase_if(p->children_, [go](const std::unique_ptr<GameObject>& c) { return c.get() == go; });
    } else if (Scene* s = go->scene_) {
        auto self = s->detachRoot(go); // freed here
    }
}

void Engine::destroyMarked() {
    // Destroying may mark more (an onDestroy destroying a sibling): loop until quiet.
    for (int pass = 0; pass < 8 && (!destroyObjects_.empty() || !destroyComponents_.empty()); ++pass) {
        // The list is moved out first, so hooks can queue more without disturbing this loop. What
        // is still queued after 8 passes waits for a later call.
        auto comps = std::move(destroyComponents_);
        destroyComponents_.clear();
        for (auto& ref : comps) {
            Component* c = ref.get();
            if (!c) continue;
            if (c->enabledCalled_) {
                c->enabledCalled_ = false;
                guarded(*c, "onDisable", [&] { c->onDisable(); });
            }
            if (c->awoken_ && !c->destroyed_) {
                c->destroyed_ = true;
                guarded(*c, "onDestroy", [&] { c->onDestroy(); });
            }
            scheduler_->stopOwnedBy(*c);
            if (c->registryIndex_ < components_.size() && components_[c->registryIndex_] == c)
                components_[c->registryIndex_] = nullptr;
            componentsDirty_ = true;
            auto& list = c->owner_->components_;
            std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
        }
        auto objs = std::move(destroyObjects_);
        destroyObjects_.clear();
        for (auto& ref : objs)
            if (GameObject* go = ref.get()) destroyNow(go);
    }
}

// Must not run while a loop holds indices into components_, since erasing the null slots moves the
// others. frame() calls it last.
void Engine::compactComponents() {
    if (!componentsDirty_) return;
    std::erase(components_, nullptr);
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->registryIndex_ = i;
    componentsDirty_ = false;
}

RoutineId Engine::startRoutine(Component& owner, Routine routine) {
    if (!scheduler_) return 0;
    if (owner.destroyMarked_ || !owner.owner_->activeInHierarchy()) {
        log::warn("Routine not started: ", owner.typeName(), " on '", owner.gameObject().name(),
                  "' is inactive");
        return 0;
    }
    return scheduler_->start(owner, std::move(routine));
}
void Engine::stopRoutine(RoutineId id) {
    if (scheduler_) scheduler_->stop(id);
}
void Engine::stopRoutinesOf(const Component& owner) {
    if (scheduler_) scheduler_->stopOwnedBy(owner);
}
int Engine::routineCount() const { return scheduler_ ? scheduler_->count() : 0; }

void Engine::frame() {
    flushActivations();
    // 1. clock and input
    double dt = clock_->nextDelta();
    time_.unscaledDeltaTime = dt;
    time_.deltaTime = dt * time_.timeScale;
    time_.unscaledTime += dt;
    time_.time += time_.deltaTime;
    ++time_.frameCount;
    if (auto* fixed = dynamic_cast<FixedWallClock*>(wallClock_.get())) fixed->advance(dt);
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->beginFrame();

    // 2. fixed ticks; capped so that a slow frame does not snowball into more work
    fixedAccumulator_ += time_.deltaTime;
    int ticks = 0;
    // With a fixed step of 0.02, a delta of 0.05 runs two ticks and leaves about 0.01 for the next
    // frame. The 1e-9 keeps a step that falls short by rounding from being put off a frame.
    while (fixedAccumulator_ + 1e-9 >= time_.fixedDeltaTime && ticks < 10) {
        fixedAccumulator_ -= time_.fixedDeltaTime;
        time_.fixedTime += time_.fixedDeltaTime;
        ++ticks;
        std::size_t n = components_.size();
        for (std::size_t i = 0; i < n; ++i) {
            Component* c = components_[i];
            if (c && (c->phases_ & detail::kFixedUpdate) && c->started_ && !c->destroyMarked_ &&
                c->isActiveAndEnabled())
                guarded(*c, "fixedUpdate", [&] { c->fixedUpdate(); });
        }
    }
    // At the cap the backlog is dropped: a delta of 0.5 at a step of 0.02 runs ten ticks and
    // discards the remaining 0.3.
    if (ticks == 10) fixedAccumulator_ = 0;

    // 3. start, then update. Components added during this pass begin next frame.
    std::size_t n = components_.size();
    // The starts finish before the first update(). A component that is inactive now keeps started_
    // false and gets its start() in a later frame.
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c && !c->started_ && c->awoken_ && !c->destroyMarked_ && c->isActiveAndEnabled()) {
            c->started_ = true;
            guarded(*c, "start", [&] { c->start(); });
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c && (c->phases_ & detail::kUpdate) && c->started_ && !c->destroyMarked_ &&
            c->isActiveAndEnabled())
            guarded(*c, "update", [&] { c->update(); });
    }
    flushActivations();

    // 4. routines, 5. main-thread queue
    scheduler_->resumeReady();
    mainQueue_->runPending();
    flushActivations();

    // 6. animation, 7. late update
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->animate();
    // The list may have grown since, but newcomers have started_ false and so get no lateUpdate()
    // before their start().
    n = components_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c && (c->phases_ & detail::kLateUpdate) && c->started_ && !c->destroyMarked_ &&
            c->isActiveAndEnabled())
            guarded(*c, "lateUpdate", [&] { c->lateUpdate(); });
    }

    // 8. render, 9. end of frame
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->render();
    scheduler_->resumeEndOfFrame();
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->endFrame();
    flushActivations();

    // 10. destruction, then scene loads
    destroyMarked();
    // Marked objects go before the scene changes, and the second pass takes those marked while it
    // changed. Compaction waits for both, so it renumbers once.
    scenes_.applyPending();
    destroyMarked();
    compactComponents();
}

} // namespace bailo
