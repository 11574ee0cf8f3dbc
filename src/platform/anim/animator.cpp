/*
 * Turns a controller into index-based tables and plays them on a game object. Compiling resolves
 * state and parameter names once, so a step compares integers and reads vectors directly. Each
 * step first moves every layer's time forward and takes transitions, queueing the clip events that
 * were crossed, then blends the layers into one pose, applies it, and only then dispatches the
 * queue. The compiled tables point into the controller, and the runtime layers and parameters are
 * matched to them by index, so all of these must be rebuilt together.
 */
#include "platform/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "platform/anim/animation_system.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

const char* parameterTypeName(ParameterType t) noexcept {
    switch (t) {
    case ParameterType::Trigger: return "trigger";
    case ParameterType::Bool: return "bool";
    case ParameterType::Int: return "int";
    case ParameterType::Float: return "float";
    }
    return "?";
}

// Rejects unsuitable tests at compile time, which lets holds() treat any Bool mode other than If
// as IfNot, and any Float mode other than Greater as Less.
bool modeFits(ParameterType type, ConditionMode mode) noexcept {
    switch (type) {
    case ParameterType::Trigger: return mode == ConditionMode::If;
    case ParameterType::Bool: return mode == ConditionMode::If || mode == ConditionMode::IfNot;
    case ParameterType::Int: return mode != ConditionMode::If && mode != ConditionMode::IfNot;
    case ParameterType::Float: return mode == ConditionMode::Greater || mode == ConditionMode::Less;
    }
    return false;
}

} // namespace

std::string Animator::ownerName() const { return "Animator on '" + gameObject().name() + "'"; }

void Animator::setController(std::shared_ptr<const AnimatorController> controller) {
    // The old controller may be freed here while compiled_ still points into it, so nothing may
    // step or query the layers until compile() has rebuilt the tables.
    controller_ = std::move(controller);
    paths_.clear();
    compile();
}

void Animator::compile() {
    compiled_.clear();
    parameters_.clear();
    parameterIndex_.clear();
    layers_.clear();
    // With no controller the tables stay empty, layerCount() is 0, and calls that check the layer
    // warn even for layer 0.
    if (!controller_) return;
    const AnimatorController& ctl = *controller_;

    for (const AnimatorParameter& p : ctl.parameters()) {
        Parameter v;
        v.type = p.type;
        v.flag = p.type == ParameterType::Bool && p.defaultValue != 0;
        // Rounds to the nearest integer with halves away from zero, so a default of 2.5 becomes 3.
        v.integer = static_cast<int>(std::lround(p.defaultValue));
        v.real = p.defaultValue;
        // A repeated name points at its last definition. The earlier entry still takes a place in
        // parameters_, because resetRuntime() pairs that vector with the controller's list by
        // position.
        parameterIndex_[p.name] = static_cast<int>(parameters_.size());
        parameters_.push_back(v);
    }

    for (int li = 0; li < ctl.layerCount(); ++li) {
        const AnimatorLayer& layer = ctl.layer(li);
        CompiledLayer cl;
        cl.source = &layer;
        auto indexOf = [&](std::string_view name) {
            for (std::size_t i = 0; i < layer.states().size(); ++i)
                if (layer.states()[i].name == name) return static_cast<int>(i);
            return -1;
        };
        cl.defaultState = indexOf(layer.defaultState());
        // Falls back to the first state. A layer without states keeps -1, which stepLayer() takes
        // as nothing to play.
        if (cl.defaultState < 0 && !layer.states().empty()) {
            log::error(ownerName(), ": default state '", layer.defaultState(), "' of layer '", layer.name(),
                       "' does not exist; using '", layer.states().front().name, "'");
            cl.defaultState = 0;
        }
        for (const AnimatorTransition& t : layer.transitions()) {
            Transition c;
            // -1 stands both for any state and for a name that was not found, so the check below
            // also asks fromAnyState() before it rejects the source.
            c.from = t.fromAnyState() ? -1 : indexOf(t.from);
            c.to = indexOf(t.to);
            c.exitTime = t.exitTime;
            c.duration = t.duration;
            c.offset = t.offset;
            c.toSelf = t.canTransitionToSelf;
            std::string label = (t.fromAnyState() ? std::string("Any State") : t.from) + " -> " + t.to;
            if ((!t.fromAnyState() && c.from < 0) || c.to < 0) {
                log::error(ownerName(), ": transition ", label, " of layer '", layer.name(),
                           "' names a missing state; skipped");
                continue;
            }
            bool ok = true;
            for (const TransitionCondition& cond : t.conditions) {
                auto it = parameterIndex_.find(cond.parameter);
                if (it == parameterIndex_.end()) {
                    log::error(ownerName(), ": transition ", label, " needs missing parameter '",
                               cond.parameter, "'; skipped");
                    // The break leaves only the loop over conditions; this flag is what drops the
                    // whole transition. Keeping it without the failed condition would make it fire
                    // too easily.
                    ok = false;
                    break;
                }
                if (!modeFits(parameters_[static_cast<std::size_t>(it->second)].type, cond.mode)) {
                    log::error(ownerName(), ": transition ", label, " tests ",
                               parameterTypeName(parameters_[static_cast<std::size_t>(it->second)].type),
                               " '", cond.parameter, "' in a way that type does not support; skipped");
                    ok = false;
                    break;
                }
                c.conditions.push_back({it->second, cond.mode, cond.threshold});
            }
            if (!ok) continue;
            // Such a transition would hold on every step and leave its source state at once.
            if (c.conditions.empty() && !c.exitTime) {
                log::error(ownerName(), ": transition ", label,
                           " has neither conditions nor an exit time; skipped");
                continue;
            }
            (c.from < 0 ? cl.anyState : cl.fromState).push_back(std::move(c));
        }
        compiled_.push_back(std::move(cl));
    }
    // Sizes layers_ to match compiled_; the stepping code indexes both with the same layer number.
    resetRuntime();
}

void Animator::resetRuntime() {
    if (!controller_) return;
    layers_.assign(compiled_.size(), LayerRun{});
    for (std::size_t li = 0; li < compiled_.size(); ++li) {
        layers_[li].current.state = compiled_[li].defaultState;
        // The base layer ignores its default weight and starts at 1, in line with
        // setLayerWeight(), which refuses to change it.
        layers_[li].weight = li == 0 ? 1.0f : compiled_[li].source->defaultWeight();
    }
    const auto& defs = controller_->parameters();
    for (std::size_t i = 0; i < defs.size() && i < parameters_.size(); ++i) {
        parameters_[i].flag = defs[i].type == ParameterType::Bool && defs[i].defaultValue != 0;
        parameters_[i].integer = static_cast<int>(std::lround(defs[i].defaultValue));
        parameters_[i].real = defs[i].defaultValue;
    }
}

void Animator::onEnable() { ensureAnimationSystem().add(*this); }

void Animator::onDisable() {
    if (AnimationSystem* s = findAnimationSystem()) s->remove(*this);
    // Resetting also marks the default states as fresh at time 0, so events placed at the very
    // start fire again after the object is re-enabled.
    if (!keepStateOnDisable) resetRuntime();
}

// ---- parameters ----

const Animator::Parameter* Animator::parameter(std::string_view name, ParameterType type,
                                               const char* op) const {
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto it = parameterIndex_.find(name);
    if (it == parameterIndex_.end()) {
        log::warn(ownerName(), ": ", op, "('", name, "'): no such parameter");
        return nullptr;
    }
    const Parameter& p = parameters_[static_cast<std::size_t>(it->second)];
    if (p.type != type) {
        log::warn(ownerName(), ": ", op, "('", name, "'): the parameter is a ", parameterTypeName(p.type),
                  ", not a ", parameterTypeName(type));
        return nullptr;
    }
    return &p;
}

Animator::Parameter* Animator::parameter(std::string_view name, ParameterType type, const char* op) {
    // Shares the const lookup and its warnings. The cast only removes the const added on this
    // line, as the animator itself is not const here.
    return const_cast<Parameter*>(static_cast<const Animator*>(this)->parameter(name, type, op));
}

void Animator::setTrigger(std::string_view name) {
    if (Parameter* p = parameter(name, ParameterType::Trigger, "setTrigger")) p->flag = true;
}
void Animator::resetTrigger(std::string_view name) {
    if (Parameter* p = parameter(name, ParameterType::Trigger, "resetTrigger")) p->flag = false;
}
void Animator::setBool(std::string_view name, bool value) {
    if (Parameter* p = parameter(name, ParameterType::Bool, "setBool")) p->flag = value;
}
void Animator::setInteger(std::string_view name, int value) {
    if (Parameter* p = parameter(name, ParameterType::Int, "setInteger")) p->integer = value;
}
void Animator::setFloat(std::string_view name, float value) {
    if (Parameter* p = parameter(name, ParameterType::Float, "setFloat")) p->real = value;
}
bool Animator::getBool(std::string_view name) const {
    const Parameter* p = parameter(name, ParameterType::Bool, "getBool");
    return p && p->flag;
}
int Animator::getInteger(std::string_view name) const {
    const Parameter* p = parameter(name, ParameterType::Int, "getInteger");
    return p ? p->integer : 0;
}
float Animator::getFloat(std::string_view name) const {
    const Parameter* p = parameter(name, ParameterType::Float, "getFloat");
    return p ? p->real : 0.0f;
}
bool Animator::isTriggerSet(std::string_view name) const {
    const Parameter* p = parameter(name, ParameterType::Trigger, "isTriggerSet");
    return p && p->flag;
}

bool Animator::holds(const Condition& c) const {
    const Parameter& p = parameters_[static_cast<std::size_t>(c.parameter)];
    switch (p.type) {
    case ParameterType::Trigger: return p.flag;
    case ParameterType::Bool: return c.mode == ConditionMode::If ? p.flag : !p.flag;
    case ParameterType::Int: {
        // The threshold is rounded as the defaults are: with 2.5 it becomes 3, so Greater first
        // holds at 4 and Less at 2.
        auto threshold = static_cast<int>(std::lround(c.threshold));
        switch (c.mode) {
        case ConditionMode::Equals: return p.integer == threshold;
        case ConditionMode::NotEqual: return p.integer != threshold;
        case ConditionMode::Greater: return p.integer > threshold;
        case ConditionMode::Less: return p.integer < threshold;
        default: return false;
        }
    }
    // Both comparisons are strict, so a value equal to the threshold satisfies neither.
    case ParameterType::Float:
        return c.mode == ConditionMode::Greater ? p.real > c.threshold : p.real < c.threshold;
    }
    return false;
}

// ---- states ----

bool Animator::validLayer(int layer, const char* op) const {
    if (layer >= 0 && layer < layerCount()) return true;
    log::warn(ownerName(), ": ", op, " on layer ", layer, ", which does not exist (", layerCount(),
              " layers)");
    return false;
}

const AnimatorState* Animator::stateOf(int layer, int state) const {
    // A negative state means the layer or cross-fade slot is empty. Callers rely on the null
    // result to skip it without a warning.
    if (layer < 0 || layer >= static_cast<int>(compiled_.size()) || state < 0) return nullptr;
    const auto& states = compiled_[static_cast<std::size_t>(layer)].source->states();
    return static_cast<std::size_t>(state) < states.size() ? &states[static_cast<std::size_t>(state)]
                                                           : nullptr;
}

int Animator::findState(int layer, std::string_view name) const {
    if (layer < 0 || layer >= static_cast<int>(compiled_.size())) return -1;
    const auto& states = compiled_[static_cast<std::size_t>(layer)].source->states();
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

bool Animator::hasState(std::string_view state, int layer) const { return findState(layer, state) >= 0; }

// Converts a fraction of the state's length to seconds: 0.25 in a state of 2 seconds starts at
// 0.5. Negative fractions start at 0, but values above 1 are kept and count as finished laps.
// Marking the run fresh lets events lying exactly on the start time fire in the next advance.
void Animator::enter(int layer, StateRun& run, int state, float normalizedTime) {
    const AnimatorState* s = stateOf(layer, state);
    run.state = state;
    run.time = s ? static_cast<double>(std::max(0.0f, normalizedTime)) * s->length() : 0.0;
    run.fresh = true;
}

void Animator::play(std::string_view state, int layer, float normalizedTime) {
    if (!validLayer(layer, "play")) return;
    int idx = findState(layer, state);
    if (idx < 0) {
        log::warn(ownerName(), ": play('", state, "'): no such state on layer ", layer);
        return;
    }
    LayerRun& L = layers_[static_cast<std::size_t>(layer)];
    enter(layer, L.current, idx, normalizedTime);
    // Emptying the destination is what ends a cross-fade, since a state of -1 there means none is
    // running.
    L.next = {};
    L.fadeElapsed = L.fadeDuration = 0;
}

void Animator::crossFade(std::string_view state, float seconds, int layer, float normalizedTime) {
    if (seconds <= 0) {
        play(state, layer, normalizedTime);
        return;
    }
    if (!validLayer(layer, "crossFade")) return;
    int idx = findState(layer, state);
    if (idx < 0) {
        log::warn(ownerName(), ": crossFade('", state, "'): no such state on layer ", layer);
        return;
    }
    LayerRun& L = layers_[static_cast<std::size_t>(layer)];
    // If a cross-fade is already running, its destination is replaced and the fade restarts from
    // the current state alone; the partly blended mix is not kept as a starting point.
    enter(layer, L.next, idx, normalizedTime);
    L.fadeElapsed = 0;
    L.fadeDuration = seconds;
}

AnimatorStateInfo Animator::infoOf(int layer, const StateRun& run) const {
    const AnimatorState* s = stateOf(layer, run.state);
    if (!s) return {};
    AnimatorStateInfo info;
    info.name = s->name;
    info.nameHash = stateNameHash(s->name);
    info.length = s->length();
    info.normalizedTime = static_cast<float>(run.time / info.length);
    info.speed = s->speed;
    info.loop = s->looping();
    return info;
}

AnimatorStateInfo Animator::currentStateInfo(int layer) const {
    if (!validLayer(layer, "currentStateInfo")) return {};
    return infoOf(layer, layers_[static_cast<std::size_t>(layer)].current);
}

AnimatorStateInfo Animator::nextStateInfo(int layer) const {
    if (!validLayer(layer, "nextStateInfo")) return {};
    return infoOf(layer, layers_[static_cast<std::size_t>(layer)].next);
}

bool Animator::isInTransition(int layer) const {
    if (!validLayer(layer, "isInTransition")) return false;
    return layers_[static_cast<std::size_t>(layer)].next.state >= 0;
}

void Animator::setLayerWeight(int layer, float weight) {
    if (!validLayer(layer, "setLayerWeight")) return;
    if (layer == 0) return; // the base layer always plays in full
    layers_[static_cast<std::size_t>(layer)].weight = clamp01(weight);
}

float Animator::layerWeight(int layer) const {
    if (!validLayer(layer, "layerWeight")) return 0;
    return layers_[static_cast<std::size_t>(layer)].weight;
}

std::optional<float> Animator::clipLength(std::string_view clipName) const {
    if (!controller_) return std::nullopt;
    auto clip = controller_->findClip(clipName);
    if (!clip) return std::nullopt;
    return clip->length();
}

// ---- stepping ----

void Animator::advanceState(int layer, StateRun& run, double seconds) {
    const AnimatorState* s = stateOf(layer, run.state);
    if (!s) return;
    double from = run.time;
    // Time is left unwrapped, so a looping state goes on past its length. A negative state speed
    // holds the time still instead of running it backwards.
    double to = from + seconds * std::max(0.0f, s->speed);
    if (s->clip) {
        const auto& events = s->clip->events();
        s->clip->collectEvents(from, to, s->looping(), run.fresh, [&](const ClipEvent& e) {
            // Only queued here and dispatched at the end of advance(). The entry shares ownership
            // of the clip and copies the state name, so it stays valid if a receiver replaces the
            // controller. The index comes from pointer subtraction, which needs the callback's
            // event to be an element of the clip's own list.
            pending_.push_back({s->clip, static_cast<std::size_t>(&e - events.data()), s->name});
        });
    }
    run.time = to;
    run.fresh = false;
}

// Answers two questions at once: an empty result means the exit may not be taken in this step, and
// a value tells how many seconds ago the exit moment passed, which take() then plays in the
// destination.
std::optional<double> Animator::exitOvershoot(int layer, const Transition& t, const StateRun& run,
                                              double prevTime, bool prevFresh, double stepSeconds) const {
    const AnimatorState* s = stateOf(layer, run.state);
    if (!s || !t.exitTime) return std::nullopt;
    double len = s->length();
    // From here on positions are counted in laps of the state, the unit of exitTime.
    double cur = run.time / len;
    double prev = prevTime / len;
    double exit = *t.exitTime;
    if (cur < exit) return std::nullopt;
    double crossed = exit;
    // A state that does not loop, or an exit at 1 or later, has a single exit moment and stays
    // open once that is reached.
    if (!s->looping() || exit >= 1) {
        // Reached in an earlier step, waiting on its conditions: they hold now, go at once.
        if (prev > exit || (prev == exit && !prevFresh)) return 0.0;
    } else {
        // A looping state offers an exit below 1 once per lap, at the moment it passes it.
        crossed = exit + std::floor(cur - exit);
        // Takes the latest lap's exit moment and requires that this step passed it. With an exit
        // at 0.25 and a step from 2.1 to 2.4, the moment is 2.25 and the exit is open. A step from
        // 2.3 to 2.4 finds it already behind, so a transition whose conditions were late waits for
        // 3.25. The fresh test admits a state entered exactly on its exit moment.
        if (!(crossed > prev || (prevFresh && crossed == prev))) return std::nullopt;
    }
    // The overshoot is turned from laps back to step seconds by dividing out the state's speed.
    // For a length of 2 seconds, speed 2, an exit at 1 and a position of 1.1, it is 0.1 × 2 / 2 =
    // 0.1 seconds. The animator's own speed is already part of the step.
    double rate = std::max(0.0f, s->speed);
    // A stopped state has no rate to divide by, so the transition carries nothing over.
    if (rate <= 0) return 0.0;
    double overshoot = (cur - crossed) * len / rate;
    // Rounding could push the result slightly outside the step, and no more time than the step may
    // be carried over.
    return std::clamp(overshoot, 0.0, stepSeconds);
}

void Animator::take(int layer, const Transition& t, double overshootSeconds) {
    for (const Condition& c : t.conditions) {
        Parameter& p = parameters_[static_cast<std::size_t>(c.parameter)];
        // Cleared at once, while the layers are still being stepped in order. If layers 0 and 1
        // both wait for the same trigger and layer 0 takes it, layer 1 no longer sees it.
        if (p.type == ParameterType::Trigger) p.flag = false;
    }
    LayerRun& L = layers_[static_cast<std::size_t>(layer)];
    if (t.duration <= 0) {
        enter(layer, L.current, t.to, t.offset);
        L.next = {};
        L.fadeElapsed = L.fadeDuration = 0;
        // Must follow enter(), which sets the start time. Events that the destination crosses
        // within the overshoot are queued as well.
        advanceState(layer, L.current, overshootSeconds);
        return;
    }
    enter(layer, L.next, t.to, t.offset);
    L.fadeDuration = t.duration;
    // The fade is treated as having begun at the exit moment: with a duration of 0.3 and an
    // overshoot of 0.05, the first pose is already one sixth of the way across. Only the
    // destination is advanced, because stepLayer() has moved the source by the full step.
    L.fadeElapsed = overshootSeconds;
    advanceState(layer, L.next, overshootSeconds);
    // A fade shorter than the overshoot is over before it is ever shown, so the destination
    // becomes current within the same step.
    if (L.fadeElapsed >= L.fadeDuration) {
        L.current = L.next;
        L.next = {};
        L.fadeElapsed = L.fadeDuration = 0;
    }
}

void Animator::stepLayer(int layer, double seconds) {
    LayerRun& L = layers_[static_cast<std::size_t>(layer)];
    if (L.current.state < 0) return;
    // Both sides of a cross-fade keep playing and queue their events. The return below means no
    // transition is tested in this step, even when the fade ends in it.
    if (L.next.state >= 0) {
        advanceState(layer, L.current, seconds);
        advanceState(layer, L.next, seconds);
        L.fadeElapsed += seconds;
        if (L.fadeElapsed >= L.fadeDuration) {
            // Copies the destination's time and fresh flag along with its state, so it continues
            // where it is instead of starting again.
            L.current = L.next;
            L.next = {};
            L.fadeElapsed = L.fadeDuration = 0;
        }
        return;
    }
    // Saved before advanceState() overwrites them; exitOvershoot() needs both ends of the step to
    // tell whether the exit was passed.
    double prevTime = L.current.time;
    bool prevFresh = L.current.fresh;
    // The whole step is played before transitions are tested, so source events lying after the
    // exit moment but within this step still fire.
    advanceState(layer, L.current, seconds);

    const CompiledLayer& cl = compiled_[static_cast<std::size_t>(layer)];
    auto tryList = [&](const std::vector<Transition>& list) {
        for (const Transition& t : list) {
            if (t.from >= 0 && t.from != L.current.state) continue;
            // Keeps an any-state transition from restarting its own destination while its
            // conditions go on holding. A transition that names its source state is not limited by
            // this flag.
            if (t.from < 0 && t.to == L.current.state && !t.toSelf) continue;
            // An empty condition list passes, which leaves the decision to the exit time.
            if (!std::all_of(t.conditions.begin(), t.conditions.end(),
                             [&](const Condition& c) { return holds(c); }))
                continue;
            double overshoot = 0;
            if (t.exitTime) {
                auto o = exitOvershoot(layer, t, L.current, prevTime, prevFresh, seconds);
                if (!o) continue;
                overshoot = *o;
            }
            take(layer, t, overshoot);
            return true;
        }
        return false;
    };
    // The state's own transitions get a turn only if no any-state one was taken, which keeps a
    // layer to one transition per step.
    if (!tryList(cl.anyState)) tryList(cl.fromState);
}

void Animator::samplePose(int layer, const StateRun& run, Pose& out) const {
    const AnimatorState* s = stateOf(layer, run.state);
    // A state without a clip adds nothing to the pose, though its time still runs and its exit
    // times still work.
    if (!s || !s->clip) return;
    s->clip->sample(s->clip->localTime(run.time, s->looping()), out);
}

Pose Animator::layerPose(int layer) const {
    const LayerRun& L = layers_[static_cast<std::size_t>(layer)];
    Pose from;
    samplePose(layer, L.current, from);
    // Without a cross-fade the current state's pose is returned as sampled, with no blend.
    if (L.next.state < 0) return from;
    Pose to;
    samplePose(layer, L.next, to);
    float t = L.fadeDuration > 0 ? static_cast<float>(L.fadeElapsed / L.fadeDuration) : 1.0f;
    return Pose::blend(from, to, t);
}

void Animator::advance(double seconds) {
    if (!ready()) {
        // Logged once per animator, since advance() runs every frame; setting a controller does
        // not re-arm the warning.
        if (!warnedController_) {
            warnedController_ = true;
            log::warn(ownerName(), " has no controller; it animates nothing");
        }
        return;
    }
    if (speed < 0 && !warnedSpeed_) {
        warnedSpeed_ = true;
        log::warn(ownerName(), ": negative speed ", speed, " plays as 0");
    }
    // Neither a negative step nor a negative speed can move time backwards. A step of 0 still
    // tests the transitions, so a condition that already holds can change the state.
    double dt = std::max(0.0, seconds) * std::max(0.0f, speed);
    pending_.clear();
    // All layers finish stepping before any is sampled, so the pose reflects the states after this
    // step's transitions.
    for (int li = 0; li < layerCount(); ++li) stepLayer(li, dt);

    Pose pose = layers_.empty() ? Pose{} : layerPose(0);
    for (int li = 1; li < layerCount(); ++li) {
        float w = layers_[static_cast<std::size_t>(li)].weight;
        // Higher layers are blended over the result of the lower ones. At weight 0 a layer is left
        // out of the pose, but it has been stepped above, so its states and events carry on
        // unseen.
        if (w > 0) pose = Pose::blend(pose, layerPose(li), w);
    }
    applyPose(gameObject(), pose, paths_, ownerName());

    // After the pose, and from a copy: a receiver may play(), trigger or advance again.
    auto fired = std::move(pending_);
    // A moved-from vector is valid but has unspecified contents, so it is emptied explicitly
    // before a receiver can start another step.
    pending_.clear();
    // Events already crossed are delivered even if an earlier receiver changes state with play().
    // If a receiver calls advance(), the events of that inner step fire before the rest of this
    // list.
    for (const PendingEvent& ev : fired) {
        AnimationEventInfo info{*ev.clip, ev.clip->events()[ev.index], gameObject(), ev.source};
        dispatchAnimationEvent(info, animationEvent, unanswered_);
    }
}

} // namespace bailo
