// The animation phase of the frame (step 6): every enabled Animator advances, in the order
// they were enabled, and then every playing SequencePlayer. Sequences come last so that a
// sequence track overrides the animator pose on the channels both animate; channels the
// track's clip does not touch keep the animator's values.
//
// Each engine gets its own system, created and added to the engine the first time an
// animator or a player is enabled (or ensureAnimationSystem() is called). The engine runs
// systems in the order they were added: a start-up that has other animate() systems
// calls ensureAnimationSystem() early to fix where this one runs among them.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/object.h"

namespace bailo {

class Animator;
class SequencePlayer;

class AnimationSystem final : public EngineSystem {
public:
    void animate() override;

    void add(Animator& animator);
    void remove(const Animator& animator);
    void add(SequencePlayer& player);
    void remove(const SequencePlayer& player);

    [[nodiscard]] int animatorCount() const;
    [[nodiscard]] int playerCount() const;

private:
    std::vector<Ref<Animator>> animators_;
    std::vector<Ref<SequencePlayer>> players_;
};

[[nodiscard]] AnimationSystem& ensureAnimationSystem();
// The current engine's system, or null when nothing has created it yet (and no engine runs).
[[nodiscard]] AnimationSystem* findAnimationSystem() noexcept;

} // namespace bailo
