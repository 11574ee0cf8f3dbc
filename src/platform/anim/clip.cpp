/*
 * Stores a clip's keys and events and evaluates them for playback. The key methods find or create
 * the curves of a path and insert into the right channel, and events go into one sorted list.
 * Sampling and event collection take different clocks: sample expects clip time already wrapped by
 * localTime, while collectEvents needs the unwrapped times on both sides of a step so that it can
 * count laps. Both localTime and collectEvents rely on length(), which may be derived from the
 * content.
 */
#include "platform/anim/clip.h"

#include <cmath>

#include "platform/anim/pose.h"
#include "platform/core/log.h"

namespace bailo {

namespace {
// A tiny looping clip under a huge step (a stall, a debugger) must not fire thousands of
// times in one frame; past this many laps the rest of the step fires nothing.
constexpr double kMaxLapsPerStep = 256;
} // namespace

// Maps progress within a segment to a blend factor. Step stays 0 until t reaches 1; Smooth turns
// 0.25 into 0.0625 × 2.5 = 0.15625 and leaves 0.5 at 0.5.
float easeFactor(Interpolation mode, float t) noexcept {
    t = clamp01(t);
    switch (mode) {
    case Interpolation::Step: return t >= 1.0f ? 1.0f : 0.0f;
    case Interpolation::Smooth: return t * t * (3.0f - 2.0f * t);
    case Interpolation::Linear: break;
    }
    return t;
}

// The entries live in a vector, so the returned reference may dangle once another property is
// added to the same path.
Curve<float>& ClipCurves::property(std::string_view name) {
    for (auto& [n, c] : properties)
        if (n == name) return c;
    properties.emplace_back(std::string(name), Curve<float>{});
    return properties.back().second;
}

const Curve<float>* ClipCurves::findProperty(std::string_view name) const {
    for (auto& [n, c] : properties)
        if (n == name) return &c;
    return nullptr;
}

float ClipCurves::endTime() const {
    float t = std::max(
        {position.endTime(), rotation.endTime(), eulerRotation.endTime(), scale.endTime(), active.endTime()});
    for (auto& [n, c] : properties) t = std::max(t, c.endTime());
    return t;
}

AnimationClip::AnimationClip(std::string name, float length, bool loop)
    : name_(std::move(name)), length_(length < 0 ? 0 : length), loop_(loop) {}

// An explicit length wins even if keys lie beyond it. Otherwise the latest key or event decides: a
// last key at 0.8 and a last event at 1.2 give 1.2. Reading only the back event relies on the list
// being sorted.
float AnimationClip::length() const noexcept {
    if (length_ > 0) return length_;
    float t = 0;
    for (auto& c : curves_) t = std::max(t, c.endTime());
    if (!events_.empty()) t = std::max(t, events_.back().time);
    return t;
}

ClipCurves& AnimationClip::curves(std::string_view path) {
    for (auto& c : curves_)
        if (c.path == path) return c;
    curves_.emplace_back();
    curves_.back().path = std::string(path);
    return curves_.back();
}

const ClipCurves* AnimationClip::findCurves(std::string_view path) const {
    for (auto& c : curves_)
        if (c.path == path) return &c;
    return nullptr;
}

AnimationClip& AnimationClip::positionKey(std::string_view path, float time, Vec3 value, Interpolation mode) {
    curves(path).position.add(time, value, mode);
    return *this;
}
AnimationClip& AnimationClip::rotationKey(std::string_view path, float time, Quat value, Interpolation mode) {
    // Curve::sample returns the first and last keys unmixed, so the value has to be unit length
    // when stored.
    curves(path).rotation.add(time, value.normalized(), mode);
    return *this;
}
AnimationClip& AnimationClip::eulerKey(std::string_view path, float time, Vec3 degrees, Interpolation mode) {
    curves(path).eulerRotation.add(time, degrees, mode);
    return *this;
}
AnimationClip& AnimationClip::scaleKey(std::string_view path, float time, Vec3 value, Interpolation mode) {
    curves(path).scale.add(time, value, mode);
    return *this;
}
AnimationClip& AnimationClip::activeKey(std::string_view path, float time, bool value) {
    curves(path).active.add(time, value, Interpolation::Step);
    return *this;
}
AnimationClip& AnimationClip::propertyKey(std::string_view path, std::string_view property, float time,
                                          float value, Interpolation mode) {
    curves(path).property(property).add(time, value, mode);
    return *this;
}

AnimationClip& AnimationClip::addEvent(float time, std::string function, std::string argument) {
    ClipEvent e;
    e.time = time;
    e.function = std::move(function);
    e.argument = std::move(argument);
    return addEvent(std::move(e));
}

AnimationClip& AnimationClip::addCallback(float time,
                                          std::function<void(const AnimationEventInfo&)> callback) {
    ClipEvent e;
    e.time = time;
    e.callback = std::move(callback);
    return addEvent(std::move(e));
}

AnimationClip& AnimationClip::addEvent(ClipEvent e) {
    if (e.time < 0) e.time = 0;
    // upper_bound lands after events of equal time, which keeps them in insertion order.
    auto at = std::upper_bound(events_.begin(), events_.end(), e.time,
                               [](float t, const ClipEvent& x) { return t < x.time; });
    events_.insert(at, std::move(e));
    return *this;
}

// With a length of 2, an elapsed time of 5 gives 1 when looping and 2 when not. Exactly 2 wraps to
// 0 when looping, so a looping clip never reads its end time here.
float AnimationClip::localTime(double elapsed, bool looping) const noexcept {
    double len = length();
    if (elapsed <= 0 || len <= 0) return 0.0f;
    if (!looping) return static_cast<float>(std::min(elapsed, len));
    return static_cast<float>(std::fmod(elapsed, len));
}

// Channels without keys are not written, so whatever the pose already holds for them stays. Euler
// keys take precedence when a path also has quaternion keys.
void AnimationClip::sample(float time, Pose& out) const {
    for (const ClipCurves& c : curves_) {
        PoseEntry& e = out.entry(c.path);
        if (!c.position.empty()) e.position = {c.position.sample(time), 1.0f};
        if (!c.eulerRotation.empty())
            e.rotation = {Quat::euler(c.eulerRotation.sample(time)).normalized(), 1.0f};
        else if (!c.rotation.empty())
            e.rotation = {c.rotation.sample(time), 1.0f};
        if (!c.scale.empty()) e.scale = {c.scale.sample(time), 1.0f};
        if (!c.active.empty()) e.active = {c.active.sample(time), 1.0f};
        for (auto& [name, curve] : c.properties)
            if (!curve.empty()) e.property(name) = {curve.sample(time), 1.0f};
    }
}

void AnimationClip::collectEvents(double from, double to, bool looping, bool includeFrom,
                                  const std::function<void(const ClipEvent&)>& sink) const {
    if (events_.empty() || to < from) return;
    // Leaving out the start lets adjoining steps share a boundary: with (0, 0.1] then (0.1, 0.2],
    // an event at 0.1 fires once. includeFrom lets a first step catch an event at 0.
    auto crosses = [&](double t) { return (t > from || (includeFrom && t == from)) && t <= to; };
    double len = length();
    if (!looping || len <= 0) {
        for (const ClipEvent& e : events_) {
            // An event placed past an explicit length is pulled back to the end, so it can still
            // fire.
            double t = len > 0 ? std::min<double>(e.time, len) : e.time;
            if (crosses(t)) sink(e);
        }
        return;
    }
    // An event at the very end of a lap (time == length) fires as that lap closes, not as
    // the next one opens: lap k's copy of it is at (k + 1) × length.
    double firstLap = std::floor(from / len);
    double lastLap = std::floor(to / len);
    if (lastLap - firstLap > kMaxLapsPerStep) {
        log::warn("Clip '", name_, "': a step of ", to - from, " s spans more than ", kMaxLapsPerStep,
                  " laps; only the first laps fire their events");
        lastLap = firstLap + kMaxLapsPerStep;
    }
    // With a length of 1 and a step from 0.9 to 2.1, laps 0 to 2 are tried: an event at 0.5 has
    // copies at 0.5, 1.5 and 2.5, and only 1.5 fires. Events reach the sink in time order, because
    // the list is sorted and laps ascend.
    for (double lap = firstLap; lap <= lastLap; ++lap)
        for (const ClipEvent& e : events_) {
            double t = lap * len + std::min<double>(e.time, len);
            if (crosses(t)) sink(e);
        }
}

} // namespace bailo
