/*
 * Steps the enabled animators and sequence players of one engine, once per animate() call. Objects
 * enter and leave the two lists through add() and remove(), and a shared template walks each list
 * with the clock each item asks for. Leaving only empties a slot; the slots are compacted after
 * the walk, so code run by an item can enable or disable others without shifting the indices in
 * use.
 */
#include "platform/anim/animation_system.h"

#include <algorithm>
#include <exception>

#include "platform/anim/animator.h"
#include "platform/anim/sequence_player.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

struct AnimationSystemSlot {
    std::shared_ptr<AnimationSystem> system;
};

template <typename T>
void runAll(std::vector<Ref<T>>& list, const Time& time) {
    // Advancing may enable more (an event showing an object): those start next frame.
    std::size_t n = list.size();
    // The count is taken up front, and the second bound covers a list that shrinks during the
    // walk. With two items, if the first disables and re-enables the second, slot 1 is emptied and
    // the item returns at index 2, so it waits for the next frame.
    for (std::size_t i = 0; i < n && i < list.size(); ++i) {
        T* item = list[i].get();
        if (!item || item->isDestroyed() || !item->isActiveAndEnabled()) continue;
        double dt = item->timeMode == TimeMode::Unscaled ? time.unscaledDeltaTime : time.deltaTime;
        // An exception is caught per item, so one failing object does not stop the rest of the
        // list.
        try {
            item->advance(dt);
        } catch (const std::exception& e) {
            log::error(T::staticTypeName(), " on '", item->gameObject().name(),
                       "' failed to animate: ", e.what());
        } catch (...) {
            log::error(T::staticTypeName(), " on '", item->gameObject().name(), "' failed to animate");
        }
    }
    std::erase_if(list, [](const Ref<T>& r) { return !r; });
}

template <typename T>
void addUnique(std::vector<Ref<T>>& list, T& item) {
    for (auto& r : list)
        if (r == &item) return;
    list.emplace_back(&item);
}

template <typename T>
void removeFrom(std::vector<Ref<T>>& list, const T& item) {
    // Only emptied here: the list may be under iteration in animate().
    for (auto& r : list)
        if (r == &item) r.reset();
}

template <typename T>
int countLive(const std::vector<Ref<T>>& list) {
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [](const Ref<T>& r) { return static_cast<bool>(r); }));
}

} // namespace

void AnimationSystem::animate() {
    const Time& time = engine().time();
    runAll(animators_, time);
    runAll(players_, time);
}

void AnimationSystem::add(Animator& animator) { addUnique(animators_, animator); }
void AnimationSystem::remove(const Animator& animator) { removeFrom(animators_, animator); }
void AnimationSystem::add(SequencePlayer& player) { addUnique(players_, player); }
void AnimationSystem::remove(const SequencePlayer& player) { removeFrom(players_, player); }
int AnimationSystem::animatorCount() const { return countLive(animators_); }
int AnimationSystem::playerCount() const { return countLive(players_); }

AnimationSystem& ensureAnimationSystem() {
    Engine& e = engine();
    // The slot lives in the engine's own state, so a later call on the same engine finds the
    // system instead of adding a second one.
    auto& slot = e.state<AnimationSystemSlot>();
    if (!slot.system) {
        slot.system = std::make_shared<AnimationSystem>();
        e.addSystem(slot.system);
    }
    return *slot.system;
}

// Creates nothing, so that disabling an animator does not bring a system into being.
AnimationSystem* findAnimationSystem() noexcept {
    Engine* e = Engine::current();
    if (!e) return nullptr;
    auto* slot = e->findState<AnimationSystemSlot>();
    return slot ? slot->system.get() : nullptr;
}

} // namespace bailo
