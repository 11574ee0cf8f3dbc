// Animator: plays an AnimatorController on its object. Each layer is in one state at a
// time (or cross-fading between two); parameters set from code (triggers, bools, ints,
// floats) drive the transitions. The animation system advances every enabled Animator in
// step 6 of the frame, after update() and routines, so a trigger set in update() takes
// effect in the same frame; lateUpdate() then sees the new pose.
//
// One step of a layer: the current state (and the destination of a cross-fade) advances
// by the frame's delta × animator speed × state speed; then, unless a cross-fade is under
// way, any-state transitions and then the current state's transitions are checked in the
// order they were added, and the first that holds is taken (one per layer per step; a
// running cross-fade is not interrupted). A transition that fires on its exit time carries
// the overshoot into the destination, so chained clips do not drift. The pose of all
// layers is applied, then the events crossed in this step fire: callbacks may call
// play() or setTrigger() safely.
//
// A trigger stays set until a transition that tests it is taken (which clears it) or
// resetTrigger() is called; one trigger therefore fires at most one transition.
// normalizedTime grows past 1 (its integer part counts the laps of a looping state).
// Deactivating the object resets the layers to their default states and the parameters
// to their defaults, unless keepStateOnDisable, so a re-shown object starts from its rest
// state. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/anim/animator_controller.h"
#include "platform/anim/pose.h"
#include "platform/core/event.h"
#include "platform/core/game_object.h"

namespace bailo {

// Which clock drives an animator or a sequence player: game time follows the engine's
// time scale, unscaled time does not (UI that must move while the game is paused).
enum class TimeMode : std::uint8_t { Scaled, Unscaled };

struct AnimatorStateInfo {
    std::string name;           // empty when the layer has no state
    std::uint32_t nameHash = 0; // stateNameHash(name)
    float normalizedTime = 0;   // time in the state / length; past 1 after the end
    float length = 0;           // seconds of one pass at speed 1
    float speed = 1;
    bool loop = false;
    [[nodiscard]] bool isName(std::string_view n) const noexcept { return !name.empty() && name == n; }
    [[nodiscard]] bool valid() const noexcept { return !name.empty(); }
};

class Animator : public Component {
    BAILO_COMPONENT(Animator)
public:
    TimeMode timeMode = TimeMode::Scaled;
    float speed = 1; // multiplies every state's speed; negative plays as 0
    bool keepStateOnDisable = false;

    // Resets layers and parameters to the controller's defaults. Missing states named by
    // transitions or defaults are logged here and the transitions skipped.
    void setController(std::shared_ptr<const AnimatorController> controller);
    [[nodiscard]] const std::shared_ptr<const AnimatorController>& controller() const noexcept {
        return controller_;
    }

    // Unknown names and parameters of another type log a warning and change nothing.
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    void setBool(std::string_view name, bool value);
    void setInteger(std::string_view name, int value);
    void setFloat(std::string_view name, float value);
    [[nodiscard]] bool getBool(std::string_view name) const;
    [[nodiscard]] int getInteger(std::string_view name) const;
    [[nodiscard]] float getFloat(std::string_view name) const;
    [[nodiscard]] bool isTriggerSet(std::string_view name) const;

    // Jumps straight to a state, cancelling any cross-fade; the pose follows at the next
    // evaluation. An unknown state or layer logs a warning and changes nothing.
    void play(std::string_view state, int layer = 0, float normalizedTime = 0);
    // Starts a cross-fade to a state now, as a transition of `seconds` would.
    void crossFade(std::string_view state, float seconds, int layer = 0, float normalizedTime = 0);

    [[nodiscard]] AnimatorStateInfo currentStateInfo(int layer = 0) const;
    [[nodiscard]] AnimatorStateInfo
    nextStateInfo(int layer = 0) const; // the cross-fade's destination, else empty
    [[nodiscard]] bool isInTransition(int layer = 0) const;
    [[nodiscard]] bool hasState(std::string_view state, int layer = 0) const;
    [[nodiscard]] int layerCount() const noexcept { return static_cast<int>(layers_.size()); }
    void setLayerWeight(int layer, float weight);
    [[nodiscard]] float layerWeight(int layer) const;

    // Length in seconds of a clip that one of the controller's states plays.
    [[nodiscard]] std::optional<float> clipLength(std::string_view clipName) const;

    // Runs one step of `seconds` and applies the pose. The animation system calls it; a
    // test or an editor preview may call it directly. 0 re-applies the current pose.
    void advance(double seconds);

    // Every event that fires, after the clip's own callback.
    Event<const AnimationEventInfo&> animationEvent;

    void onEnable() override;
    void onDisable() override;

private:
    struct StateRun {
        int state = -1;
        double time = 0;   // clip seconds since the state was entered (unwrapped)
        bool fresh = true; // events at exactly `time` have not been fired yet
    };
    struct LayerRun {
        StateRun current;
        StateRun next; // state < 0 unless cross-fading
        double fadeElapsed = 0;
        double fadeDuration = 0;
        float weight = 1;
    };
    struct Condition {
        int parameter = -1;
        ConditionMode mode = ConditionMode::If;
        float threshold = 0;
    };
    struct Transition {
        int from = -1; // -1: any state
        int to = -1;
        std::vector<Condition> conditions;
        std::optional<float> exitTime;
        float duration = 0;
        float offset = 0;
        bool toSelf = false;
    };
    struct CompiledLayer {
        const AnimatorLayer* source = nullptr; // owned by controller_
        int defaultState = -1;
        std::vector<Transition> anyState;
        std::vector<Transition> fromState;
    };
    struct Parameter {
        ParameterType type = ParameterType::Trigger;
        bool flag = false; // trigger and bool
        int integer = 0;
        float real = 0;
    };
    struct PendingEvent {
        std::shared_ptr<const AnimationClip> clip;
        std::size_t index = 0;
        std::string source;
    };

    void compile();
    void resetRuntime();
    [[nodiscard]] bool ready() const noexcept { return controller_ != nullptr; }
    [[nodiscard]] const AnimatorState* stateOf(int layer, int state) const;
    [[nodiscard]] int findState(int layer, std::string_view name) const;
    [[nodiscard]] Parameter* parameter(std::string_view name, ParameterType type, const char* op);
    [[nodiscard]] const Parameter* parameter(std::string_view name, ParameterType type, const char* op) const;
    [[nodiscard]] bool validLayer(int layer, const char* op) const;
    [[nodiscard]] bool holds(const Condition& c) const;
    [[nodiscard]] std::optional<double> exitOvershoot(int layer, const Transition& t, const StateRun& run,
                                                      double prevTime, bool prevFresh,
                                                      double stepSeconds) const;
    void advanceState(int layer, StateRun& run, double seconds);
    void stepLayer(int layer, double seconds);
    void take(int layer, const Transition& t, double overshootSeconds);
    void enter(int layer, StateRun& run, int state, float normalizedTime);
    [[nodiscard]] Pose layerPose(int layer) const;
    void samplePose(int layer, const StateRun& run, Pose& out) const;
    [[nodiscard]] AnimatorStateInfo infoOf(int layer, const StateRun& run) const;
    [[nodiscard]] std::string ownerName() const;

    std::shared_ptr<const AnimatorController> controller_;
    std::vector<CompiledLayer> compiled_;
    std::vector<LayerRun> layers_;
    std::vector<Parameter> parameters_;
    std::map<std::string, int, std::less<>> parameterIndex_;
    PathResolver paths_;
    std::vector<PendingEvent> pending_;
    std::unordered_set<std::string> unanswered_;
    bool warnedSpeed_ = false;
    bool warnedController_ = false;
};

} // namespace bailo
