/*
 * Drives the frame loop and the life of components: waking, starting, updating, disabling and
 * freeing them. A new component enters components_, is woken by componentActivated, either at once
 * or when the outermost build scope closes, and gets start() in a later pass of frame().
 * Destruction is two-phase: markDestroyed sets flags and queues, and destroyMarked runs the hooks
 * and frees memory near the end of the frame. Registry slots of freed components become null and
 * are squeezed out by compactComponents, so loops over indexes stay valid in between. Hooks run
 * through guarded(), which logs what they throw.
 */
#include "platform/core/engine.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/scheduler.h"

namespace bailo {

namespace {
Engine* g_current = nullptr; // the one process-wide pointer: everything else hangs off the engine

// `hook` only labels the log line. Callers of one-time hooks set their flag (awoken_, started_,
// destroyed_) before coming here, so a hook that throws is not tried again, while update hooks run
// again next frame.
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

// ---- Engine ----

Engine::Engine(std::unique_ptr<FrameClock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<FixedStepClock>()),
      wallClock_(std::make_unique<SystemWallClock>()), mainQueue_(std::make_shared<MainQueue>()),
      scheduler_(std::make_unique<detail::Scheduler>(time_)) {
    // Engines nest: the destructor puts this pointer back, so they must be destroyed in reverse
    // order of creation.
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
    // From here on scheduler_ is null while objects are still being freed, which is why the
    // routine methods and componentDeactivated test it first.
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

// A null clock is ignored, so clock_ can be dereferenced without a check in frame().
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

// The condition is tested before each frame and once after the last, so one that already holds
// runs no frame. A quit request ends the loop after the frame in which it is seen, even with
// frames left.
bool Engine::runUntil(const std::function<bool()>& condition, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (condition()) return true;
        frame();
        if (quitRequested_) return condition();
    }
    return condition();
}

// With two nested scopes the first close takes the depth from 2 to 1 and wakes nothing; the second
// reaches 0 and flushes.
void Engine::endBuild() {
    if (buildDepth_ > 0) --buildDepth_;
    if (buildDepth_ == 0) flushActivations();
}

// Each component remembers its slot, so it can be cleared later without searching the list.
void Engine::registerComponent(Component* c) {
    c->registryIndex_ = components_.size();
    components_.push_back(c);
}

// awake() runs once in a component's life, even if it is disabled; onEnable() runs once per
// enabling. The state is tested again after awake() because that hook may disable, deactivate or
// destroy its own component.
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
    if (c->enabled_ && !c->enabledCalled_ && c->owner_->activeInHierarchy() && !c->destroyMarked_) {
        c->enabledCalled_ = true;
        guarded(*c, "onEnable", [&] { c->onEnable(); });
    }
}

// enabledCalled_ pairs the hooks: onDisable() runs only after an onEnable(), and clearing the flag
// first stops a nested deactivation from running it twice.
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
        // An object may have been deactivated since it was queued; its components are dropped here
        // without waking.
        if (c->owner_->activeInHierarchy()) componentActivated(c);
    }
    pendingActivation_.clear();
}

// The whole subtree is flagged at once, so the frame's loops skip it from now on, but only the top
// object is queued, since freeing it frees its children.
void Engine::markDestroyed(GameObject* go) {
    if (go->destroyMarked_) return;
    go->visit([](const GameObject& g) {
        auto& m = const_cast<GameObject&>(g);
        m.destroyMarked_ = true;
        for (auto& c : m.components_) c->destroyMarked_ = true;
        return true;
    });
    destroyObjects_.emplace_back(go);
}

void Engine::markDestroyed(Component* c) {
    if (c->destroyMarked_) return;
    c->destroyMarked_ = true;
    destroyComponents_.emplace_back(c);
}

// Runs the hooks without freeing anything. The flags make a second call harmless, and a component
// that never woke gets no onDestroy().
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

void Engine::forgetComponents(const GameObject& go) {
    go.visit([this](const GameObject& g) {
        for (auto& c : g.components_) {
            // The slot is cleared, not erased: erasing would shift later entries under a running
            // loop and make their registryIndex_ wrong.
            if (c->registryIndex_ < components_.size() && components_[c->registryIndex_] == c.get())
                components_[c->registryIndex_] = nullptr;
        }
        return true;
    });
    componentsDirty_ = true;
}

// Hooks come first, while the object is still attached to its parent and scene; releasing the
// owning pointer comes last, and `go` must not be used after it.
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
        // The list is moved out so that hooks marking more components add to the emptied member,
        // which the next pass handles, and not to the vector being walked.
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
        // Taken after the component loop, so objects marked by those hooks go in this same pass.
        auto objs = std::move(destroyObjects_);
        destroyObjects_.clear();
        for (auto& ref : objs)
            if (GameObject* go = ref.get()) destroyNow(go);
    }
}

// Keeps creation order: slots [A, null, C] become [A, C], and C's index changes from 2 to 1. Must
// not run while a loop is indexing components_.
void Engine::compactComponents() {
    if (!componentsDirty_) return;
    std::erase(components_, nullptr);
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->registryIndex_ = i;
    componentsDirty_ = false;
}

// Returns 0 when nothing was started. The test is on the object, not the component's own enabled
// flag, so a disabled component on an active object can still start one.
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
    // A time scale of 0 stops scaled time and fixed ticks, while unscaledTime advances and
    // update() still runs.
    time_.deltaTime = dt * time_.timeScale;
    time_.unscaledTime += dt;
    time_.time += time_.deltaTime;
    ++time_.frameCount;
    wallClock_->frameAdvanced(dt);
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->beginFrame();

    // 2. fixed ticks; capped so that a slow frame does not snowball into more work
    fixedAccumulator_ += time_.deltaTime;
    int ticks = 0;
    // With a step of 0.02 s, a 0.05 s frame gives two ticks and carries 0.01 s over. The 1e-9 lets
    // a sum that rounding left just short of a step still tick.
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
    // At the cap the backlog is dropped: for 1 s at a 0.02 s step, ten ticks use 0.2 s and the
    // other 0.8 s never reaches fixedTime.
    if (ticks == 10) fixedAccumulator_ = 0;

    // 3. start, then update. Components added during this pass begin next frame.
    std::size_t n = components_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c && !c->started_ && c->awoken_ && !c->destroyMarked_ && c->isActiveAndEnabled()) {
            c->started_ = true;
            guarded(*c, "start", [&] { c->start(); });
        }
    }
    // A separate pass, so every start() of this frame has run before the first update(). Flags are
    // read per component, so one disabled or destroyed by an earlier update is skipped.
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
    // The new count includes components made since the start pass, but started_ is still false for
    // them, so they are skipped.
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
    // The pending list holds raw pointers, so it is emptied before the next step frees components.
    flushActivations();

    // 10. destruction, then scene loads
    destroyMarked();
    scenes_.applyPending();
    // Picks up what was marked while the load was applied; compaction follows once both passes
    // have left their null slots.
    destroyMarked();
    compactComponents();
}

} // namespace bailo
