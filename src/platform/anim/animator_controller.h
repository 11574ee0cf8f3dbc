// The animation controller asset: parameters, and layers of named states joined by
// transitions. One controller is shared by every Animator that plays it; each Animator
// keeps its own runtime (current states, times, parameter values). An Animator reads the
// controller when it is given it, so edit a controller before handing it out.
//
//   auto ctl = std::make_shared<AnimatorController>("Dialog");
//   ctl->addTrigger("show");
//   ctl->addTrigger("hide");
//   auto& base = ctl->layer(0);
//   base.addState("Idle");
//   base.addState("Showed", showClip);
//   base.addState("Hiding", hideClip);
//   base.addTransition("Idle", "Showed").whenTrigger("show");
//   base.addTransition("Showed", "Hiding").whenTrigger("hide").crossFade(0.1f);
//   base.addTransition("Hiding", "Idle").atExitTime(1.0f);
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/clip.h"

namespace bailo {

enum class ParameterType : std::uint8_t { Trigger, Bool, Int, Float };

struct AnimatorParameter {
    std::string name;
    ParameterType type = ParameterType::Trigger;
    float defaultValue = 0; // bools as 0/1, ints exactly representable
};

enum class ConditionMode : std::uint8_t {
    If,       // trigger set, or bool true
    IfNot,    // bool false
    Equals,   // int
    NotEqual, // int
    Greater,  // int or float
    Less,     // int or float
};

struct TransitionCondition {
    std::string parameter;
    ConditionMode mode = ConditionMode::If;
    float threshold = 0;
};

// A transition is taken when all its conditions hold and, if it has an exit time, the
// source state's normalized time has reached it. Triggers in its conditions are consumed.
struct AnimatorTransition {
    std::string from; // empty: from any state
    std::string to;
    std::vector<TransitionCondition> conditions;
    std::optional<float> exitTime;    // normalized time of the source state
    float duration = 0;               // seconds of cross-fade; 0 switches at once
    float offset = 0;                 // normalized time at which the destination starts
    bool canTransitionToSelf = false; // any-state transitions only

    [[nodiscard]] bool fromAnyState() const noexcept { return from.empty(); }

    // Chainable setters; the reference stays valid while the layer lives.
    AnimatorTransition& whenTrigger(std::string parameter);
    AnimatorTransition& whenBool(std::string parameter, bool value);
    AnimatorTransition& whenInt(std::string parameter, ConditionMode mode, int value);
    AnimatorTransition& whenFloat(std::string parameter, ConditionMode mode, float value);
    AnimatorTransition& atExitTime(float normalizedTime);
    AnimatorTransition& crossFade(float seconds);
    AnimatorTransition& startingAt(float normalizedTime);
    AnimatorTransition& allowSelf(bool on = true);
};

struct AnimatorState {
    std::string name;
    std::shared_ptr<const AnimationClip> clip; // may be empty: the state poses nothing
    float speed = 1;                           // negative speeds play as 0
    std::optional<bool> loop;                  // default: the clip's own flag
    [[nodiscard]] bool looping() const noexcept { return loop.value_or(clip && clip->loop()); }
    // A state without a clip (or with an empty one) counts as one second long, so that
    // exit times still mean something on it.
    [[nodiscard]] float length() const noexcept {
        float l = clip ? clip->length() : 0.0f;
        return l > 0 ? l : 1.0f;
    }
};

class AnimatorLayer {
public:
    explicit AnimatorLayer(std::string name, float weight = 1) : name_(std::move(name)), weight_(weight) {}

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] float defaultWeight() const noexcept { return weight_; }
    void setDefaultWeight(float w) noexcept { weight_ = clamp01(w); }

    // The first state added is the default one unless setDefaultState says otherwise.
    AnimatorState& addState(std::string name, std::shared_ptr<const AnimationClip> clip = nullptr,
                            float speed = 1);
    void setDefaultState(std::string name) { defaultState_ = std::move(name); }
    [[nodiscard]] const std::string& defaultState() const noexcept { return defaultState_; }
    AnimatorTransition& addTransition(std::string from, std::string to);
    AnimatorTransition& addAnyStateTransition(std::string to) { return addTransition({}, std::move(to)); }

    [[nodiscard]] const std::deque<AnimatorState>& states() const noexcept { return states_; }
    [[nodiscard]] const std::deque<AnimatorTransition>& transitions() const noexcept { return transitions_; }
    [[nodiscard]] const AnimatorState* findState(std::string_view name) const;

private:
    std::string name_;
    float weight_;
    std::string defaultState_;
    std::deque<AnimatorState> states_;
    std::deque<AnimatorTransition> transitions_;
};

class AnimatorController {
public:
    // Starts with one layer, "Base Layer", which always plays at full weight.
    explicit AnimatorController(std::string name = {});
    AnimatorController(const AnimatorController&) = delete; // shared through shared_ptr
    AnimatorController& operator=(const AnimatorController&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // Later layers override the earlier ones on the channels they animate, by their weight.
    AnimatorLayer& addLayer(std::string name, float weight = 1);
    [[nodiscard]] int layerCount() const noexcept { return static_cast<int>(layers_.size()); }
    [[nodiscard]] AnimatorLayer& layer(int index) { return layers_.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] const AnimatorLayer& layer(int index) const {
        return layers_.at(static_cast<std::size_t>(index));
    }

    void addTrigger(std::string name);
    void addBool(std::string name, bool defaultValue = false);
    void addInt(std::string name, int defaultValue = 0);
    void addFloat(std::string name, float defaultValue = 0);
    [[nodiscard]] const std::vector<AnimatorParameter>& parameters() const noexcept { return parameters_; }
    [[nodiscard]] const AnimatorParameter* findParameter(std::string_view name) const;

    // A clip of any state of any layer, by the clip's name.
    [[nodiscard]] std::shared_ptr<const AnimationClip> findClip(std::string_view clipName) const;

private:
    void addParameter(std::string name, ParameterType type, float value);

    std::string name_;
    std::deque<AnimatorLayer> layers_;
    std::vector<AnimatorParameter> parameters_;
};

// The hash an AnimatorStateInfo carries: FNV-1a of the state name.
[[nodiscard]] constexpr std::uint32_t stateNameHash(std::string_view name) noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace bailo
