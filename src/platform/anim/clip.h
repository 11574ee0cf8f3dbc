// Animation clips: keyframed curves of transform channels, active flags and named float
// properties, addressed by object paths relative to the animated root ("" is the root
// itself, "Body/Hips/Spine" a descendant), plus events fired when playback crosses them.
//
// A clip is an asset: build it once, share it as std::shared_ptr<const AnimationClip>
// between as many animators and sequence tracks as need it. Times are seconds of clip time.
//
//   auto fade = std::make_shared<AnimationClip>("Hide", 0.25f);
//   fade->propertyKey("", "alpha", 0.0f, 1.0f).propertyKey("", "alpha", 0.25f, 0.0f);
//   fade->addEvent(0.25f, "onHidden");
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/math.h"

namespace bailo {

class AnimationClip;
class GameObject;
class Pose;
struct ClipEvent;

// How a keyframe moves towards the next one.
enum class Interpolation : std::uint8_t {
    Linear,
    Step,   // holds this key's value until the next key
    Smooth, // cubic ease in and out (zero slope at both keys)
};

[[nodiscard]] float easeFactor(Interpolation mode, float t) noexcept;

namespace detail {
[[nodiscard]] inline float mixValue(float a, float b, float t) noexcept { return lerp(a, b, t); }
[[nodiscard]] inline Vec3 mixValue(Vec3 a, Vec3 b, float t) noexcept { return lerp(a, b, t); }
[[nodiscard]] inline Quat mixValue(Quat a, Quat b, float t) noexcept { return slerp(a, b, t).normalized(); }
[[nodiscard]] inline bool mixValue(bool a, bool b, float t) noexcept { return t >= 1.0f ? b : a; }
} // namespace detail

template <typename T>
struct Keyframe {
    float time = 0;
    T value{};
    Interpolation interpolation = Interpolation::Linear; // of the segment that starts here
};

// Keys sorted by time. Before the first key the curve reads the first value, after the
// last key the last one.
template <typename T>
class Curve {
public:
    // A key at the time of an existing one replaces it.
    void add(float time, T value, Interpolation mode = Interpolation::Linear) {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), time,
                                   [](const Keyframe<T>& k, float t) { return k.time < t; });
        if (it != keys_.end() && it->time == time)
            *it = {time, value, mode};
        else
            keys_.insert(it, Keyframe<T>{time, value, mode});
    }
    [[nodiscard]] bool empty() const noexcept { return keys_.empty(); }
    [[nodiscard]] const std::vector<Keyframe<T>>& keys() const noexcept { return keys_; }
    [[nodiscard]] float endTime() const noexcept { return keys_.empty() ? 0.0f : keys_.back().time; }

    // Reads T{} on an empty curve.
    [[nodiscard]] T sample(float time) const {
        if (keys_.empty()) return T{};
        if (time <= keys_.front().time) return keys_.front().value;
        if (time >= keys_.back().time) return keys_.back().value;
        auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                     [](float t, const Keyframe<T>& k) { return t < k.time; });
        const Keyframe<T>& b = *next;
        const Keyframe<T>& a = *(next - 1);
        float span = b.time - a.time;
        float t = span > 0 ? (time - a.time) / span : 1.0f;
        return detail::mixValue(a.value, b.value, easeFactor(a.interpolation, t));
    }

private:
    std::vector<Keyframe<T>> keys_;
};

// All curves of one object path.
struct ClipCurves {
    std::string path;
    Curve<Vec3> position; // local position
    Curve<Quat> rotation; // local rotation, slerped
    Curve<Vec3>
        eulerRotation;  // local rotation as degrees, interpolated per axis: a key of 360 spins a full turn
    Curve<Vec3> scale;  // local scale
    Curve<bool> active; // always stepped
    std::vector<std::pair<std::string, Curve<float>>> properties;

    [[nodiscard]] Curve<float>& property(std::string_view name);
    [[nodiscard]] const Curve<float>* findProperty(std::string_view name) const;
    [[nodiscard]] float endTime() const;
};

// What a listener of a fired event gets. The references are valid during the call only.
struct AnimationEventInfo {
    const AnimationClip& clip;
    const ClipEvent& event;
    GameObject& root;        // the animated root: the animator's object or the track's bound object
    std::string_view source; // the animator state or the sequence track that played the clip
};

// An event is either a named operation, called through the bindings registry on every
// component of the animated root whose class registers it (with `argument` when the
// operation takes one), or a callback, or both.
struct ClipEvent {
    float time = 0;
    std::string function;
    std::string argument;
    std::function<void(const AnimationEventInfo&)> callback;
};

class AnimationClip {
public:
    // A length of 0 means "up to the last key or event".
    explicit AnimationClip(std::string name, float length = 0, bool loop = false);

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] float length() const noexcept;
    void setLength(float seconds) noexcept { length_ = seconds < 0 ? 0 : seconds; }
    [[nodiscard]] bool loop() const noexcept { return loop_; }
    void setLoop(bool on) noexcept { loop_ = on; }

    AnimationClip& positionKey(std::string_view path, float time, Vec3 value,
                               Interpolation mode = Interpolation::Linear);
    AnimationClip& rotationKey(std::string_view path, float time, Quat value,
                               Interpolation mode = Interpolation::Linear);
    AnimationClip& eulerKey(std::string_view path, float time, Vec3 degrees,
                            Interpolation mode = Interpolation::Linear);
    AnimationClip& scaleKey(std::string_view path, float time, Vec3 value,
                            Interpolation mode = Interpolation::Linear);
    AnimationClip& activeKey(std::string_view path, float time, bool value);
    AnimationClip& propertyKey(std::string_view path, std::string_view property, float time, float value,
                               Interpolation mode = Interpolation::Linear);
    AnimationClip& addEvent(float time, std::string function, std::string argument = {});
    AnimationClip& addCallback(float time, std::function<void(const AnimationEventInfo&)> callback);
    AnimationClip& addEvent(ClipEvent event);

    // Curves of a path, created on first use. References stay valid while the clip lives.
    [[nodiscard]] ClipCurves& curves(std::string_view path);
    [[nodiscard]] const ClipCurves* findCurves(std::string_view path) const;
    [[nodiscard]] const std::deque<ClipCurves>& allCurves() const noexcept { return curves_; }
    [[nodiscard]] std::deque<ClipCurves>& allCurves() noexcept { return curves_; }
    [[nodiscard]] const std::vector<ClipEvent>& events() const noexcept { return events_; }

    // Clip time for a playhead that has run `elapsed` seconds of clip time: wrapped when
    // looping, else held at the end.
    [[nodiscard]] float localTime(double elapsed, bool looping) const noexcept;
    // Writes every channel at `time` (clip seconds, already wrapped) into `out` at full weight.
    void sample(float time, Pose& out) const;

    // Calls sink(event) for every event whose time lies in (from, to], or [from, to] when
    // includeFrom; `from` and `to` are unwrapped clip times (to >= from). A looping clip
    // fires an event once per lap crossed, however long the step.
    void collectEvents(double from, double to, bool looping, bool includeFrom,
                       const std::function<void(const ClipEvent&)>& sink) const;

private:
    std::string name_;
    float length_ = 0;
    bool loop_ = false;
    std::deque<ClipCurves> curves_;
    std::vector<ClipEvent> events_; // sorted by time, insertion order among equal times
};

} // namespace bailo
