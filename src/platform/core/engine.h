// The engine: owns the scenes, the clocks, the routine scheduler, the main-thread queue and
// the per-process state, and runs the frame loop. One Engine is current at a time; making
// a new one resets every piece of process-wide state, so each test starts as a fresh process.
//
// One frame, in order:
//   1  advance the clock; systems read input            (EngineSystem::beginFrame)
//   2  fixed-rate ticks (fixedUpdate)
//   3  start() of components not yet started, then update()
//   4  resume routines whose wait is over
//   5  run the main-thread queue
//   6  animation                                          (EngineSystem::animate)
//   7  lateUpdate()
//   8  render                                             (EngineSystem::render)
//   9  resume routines waiting for the end of the frame; systems' endFrame (audio, capture)
//  10  destroy what was marked; apply a pending scene load; report finished loads
// Main thread only, except MainQueue::post.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/core/time.h"
#include "platform/core/wall_clock.h"

namespace bailo {

// A platform service that hooks into the frame (input, animation, renderer, audio, recorder).
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    virtual void beginFrame() {}
    virtual void animate() {}
    virtual void render() {}
    virtual void endFrame() {}
};

namespace detail {
struct RoutineEntry;
class Scheduler;
Scheduler& scheduler();
} // namespace detail

class Engine {
public:
    explicit Engine(std::unique_ptr<FrameClock> clock = nullptr);
    ~Engine();
    Engine(const Engine&) = delete; // one engine is one process's worth of state
    Engine& operator=(const Engine&) = delete;

    [[nodiscard]] static Engine* current() noexcept;

    [[nodiscard]] SceneLoader& scenes() noexcept { return scenes_; }
    [[nodiscard]] const Time& time() const noexcept { return time_; }
    void setTimeScale(double s) noexcept { time_.timeScale = s < 0 ? 0 : s; }
    [[nodiscard]] MainQueue& mainQueue() noexcept { return *mainQueue_; }
    [[nodiscard]] MainQueueHandle mainQueueHandle() const { return MainQueueHandle(mainQueue_); }
    [[nodiscard]] FrameClock& clock() noexcept { return *clock_; }
    void setClock(std::unique_ptr<FrameClock> clock);
    [[nodiscard]] WallClock& wallClock() noexcept { return *wallClock_; }
    void setWallClock(std::unique_ptr<WallClock> clock);

    // Systems run in the order they were added.
    void addSystem(std::shared_ptr<EngineSystem> system);

    // Per-engine state by type: created on first use, gone with the engine. This is where
    // process-wide flags and the `instance` references of long-lived objects live.
    template <typename T>
    [[nodiscard]] T& state() {
        auto& slot = state_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }
    template <typename T>
    void setState(std::shared_ptr<T> value) {
        state_[std::type_index(typeid(T))] = std::move(value);
    }
    template <typename T>
    [[nodiscard]] T* findState() const {
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Builds the first scene now, without waiting for a frame.
    bool start(const std::string& firstScene);
    void frame();
    void runFrames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Runs frames until the condition holds or maxFrames pass; returns whether it held.
    bool runUntil(const std::function<bool()>& condition, int maxFrames);
    void requestQuit() noexcept { quitRequested_ = true; }
    [[nodiscard]] bool quitRequested() const noexcept { return quitRequested_; }

    // Builder scopes: components added inside wake up (awake/onEnable) only when the
    // outermost scope closes, so that builders can set fields before the object wakes.
    void beginBuild() noexcept { ++buildDepth_; }
    void endBuild();
    // Runs a builder (a prefab) inside a build scope and returns what it made.
    template <typename F>
    auto instantiate(F&& builder) {
        beginBuild();
        struct End {
            Engine* e;
            ~End() { e->endBuild(); }
        } end{this};
        return builder();
    }

    // Routines (used through Component::startRoutine).
    RoutineId startRoutine(Component& owner, Routine routine);
    void stopRoutine(RoutineId id);
    void stopRoutinesOf(const Component& owner);
    [[nodiscard]] int routineCount() const;

    // Internal hooks used by GameObject and Component.
    void registerComponent(Component* c);
    void componentActivated(Component* c); // object became active in hierarchy, or component enabled
    void componentDeactivated(Component* c);
    void markDestroyed(GameObject* go);
    void markDestroyed(Component* c);
    void flushActivations();
    [[nodiscard]] bool building() const noexcept { return buildDepth_ > 0; }

private:
    friend class SceneLoader;
    friend detail::Scheduler& detail::scheduler();
    void destroyMarked();
    void destroyNow(GameObject* go); // unload path: hooks, then free
    void runDestroyHooks(GameObject& go);
    void forgetComponents(const GameObject& go);
    void compactComponents();

    std::unique_ptr<FrameClock> clock_;
    std::unique_ptr<WallClock> wallClock_;
    std::shared_ptr<MainQueue> mainQueue_;
    Time time_;
    double fixedAccumulator_ = 0;
    SceneLoader scenes_;
    std::unique_ptr<detail::Scheduler> scheduler_;
    std::vector<std::shared_ptr<EngineSystem>> systems_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;

    std::vector<Component*> components_; // creation order; compacted at end of frame
    std::vector<Component*> pendingActivation_;
    std::vector<Ref<GameObject>> destroyObjects_;
    std::vector<Ref<Component>> destroyComponents_;
    int buildDepth_ = 0;
    bool componentsDirty_ = false;
    bool quitRequested_ = false;
    Engine* previous_ = nullptr;
};

// The current engine. Components reach the engine's services through it.
[[nodiscard]] Engine& engine();

} // namespace bailo
