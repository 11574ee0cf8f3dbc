/*
 * Records the states, transitions and parameters of a state machine and looks them up by name;
 * nothing here plays an animation. A transition refers to its states and parameters by string, and
 * nothing here checks that they exist, so they can be declared in any order. Redeclaring a state
 * or parameter overwrites the existing entry with a warning, while transitions simply accumulate.
 * Lookups are linear scans that return null when no name matches.
 */
#include "platform/anim/animator_controller.h"

#include "platform/core/log.h"

namespace bailo {

AnimatorTransition& AnimatorTransition::whenTrigger(std::string parameter) {
    // A bool expected to be true yields the same If condition; only the parameter's declared type
    // separates the two.
    conditions.push_back({std::move(parameter), ConditionMode::If, 0});
    return *this;
}
AnimatorTransition& AnimatorTransition::whenBool(std::string parameter, bool value) {
    conditions.push_back({std::move(parameter), value ? ConditionMode::If : ConditionMode::IfNot, 0});
    return *this;
}
AnimatorTransition& AnimatorTransition::whenInt(std::string parameter, ConditionMode mode, int value) {
    // The shared threshold is a float, exact for integers up to 16,777,216 in magnitude;
    // 16,777,217 would be stored as 16,777,216.
    conditions.push_back({std::move(parameter), mode, static_cast<float>(value)});
    return *this;
}
AnimatorTransition& AnimatorTransition::whenFloat(std::string parameter, ConditionMode mode, float value) {
    conditions.push_back({std::move(parameter), mode, value});
    return *this;
}
AnimatorTransition& AnimatorTransition::atExitTime(float normalizedTime) {
    // Only the lower end is clamped, so 1.5 stays 1.5. Passing 0 still sets the optional, which
    // differs from having no exit time.
    exitTime = normalizedTime < 0 ? 0 : normalizedTime;
    return *this;
}
AnimatorTransition& AnimatorTransition::crossFade(float seconds) {
    duration = seconds < 0 ? 0 : seconds;
    return *this;
}
AnimatorTransition& AnimatorTransition::startingAt(float normalizedTime) {
    offset = normalizedTime < 0 ? 0 : normalizedTime;
    return *this;
}
AnimatorTransition& AnimatorTransition::allowSelf(bool on) {
    canTransitionToSelf = on;
    return *this;
}

AnimatorState& AnimatorLayer::addState(std::string name, std::shared_ptr<const AnimationClip> clip,
                                       float speed) {
    for (auto& s : states_)
        if (s.name == name) {
            log::warn("Animator layer '", name_, "': state '", name,
                      "' defined twice; the later definition wins");
            s.clip = std::move(clip);
            s.speed = speed;
            return s;
        }
    // Must come before the push below, which moves name away. A default chosen through
    // setDefaultState before the first state is added is kept.
    if (states_.empty() && defaultState_.empty()) defaultState_ = name;
    states_.push_back({std::move(name), std::move(clip), speed, std::nullopt});
    return states_.back();
}

AnimatorTransition& AnimatorLayer::addTransition(std::string from, std::string to) {
    transitions_.emplace_back();
    transitions_.back().from = std::move(from);
    transitions_.back().to = std::move(to);
    return transitions_.back();
}

const AnimatorState* AnimatorLayer::findState(std::string_view name) const {
    for (auto& s : states_)
        if (s.name == name) return &s;
    return nullptr;
}

AnimatorController::AnimatorController(std::string name) : name_(std::move(name)) {
    layers_.emplace_back("Base Layer", 1.0f);
}

AnimatorLayer& AnimatorController::addLayer(std::string name, float weight) {
    // The layer's constructor stores its weight as given, so the range 0 to 1 is enforced here.
    layers_.emplace_back(std::move(name), clamp01(weight));
    return layers_.back();
}

void AnimatorController::addParameter(std::string name, ParameterType type, float value) {
    for (auto& p : parameters_)
        if (p.name == name) {
            log::warn("Animator controller '", name_, "': parameter '", name,
                      "' declared twice; keeping the later one");
            p.type = type;
            p.defaultValue = value;
            return;
        }
    // This container is a vector, so growth can invalidate pointers obtained earlier from
    // findParameter.
    parameters_.push_back({std::move(name), type, value});
}

void AnimatorController::addTrigger(std::string name) {
    addParameter(std::move(name), ParameterType::Trigger, 0);
}
void AnimatorController::addBool(std::string name, bool v) {
    addParameter(std::move(name), ParameterType::Bool, v ? 1.0f : 0.0f);
}
void AnimatorController::addInt(std::string name, int v) {
    addParameter(std::move(name), ParameterType::Int, static_cast<float>(v));
}
void AnimatorController::addFloat(std::string name, float v) {
    addParameter(std::move(name), ParameterType::Float, v);
}

const AnimatorParameter* AnimatorController::findParameter(std::string_view name) const {
    for (auto& p : parameters_)
        if (p.name == name) return &p;
    return nullptr;
}

// Goes through the layers in order and the states in order within each, so the first match wins
// when several clips share a name. States without a clip are skipped.
std::shared_ptr<const AnimationClip> AnimatorController::findClip(std::string_view clipName) const {
    for (auto& l : layers_)
        for (auto& s : l.states())
            if (s.clip && s.clip->name() == clipName) return s.clip;
    return nullptr;
}

} // namespace bailo
