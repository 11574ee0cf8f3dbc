/*
 * Builds a clip step by step, with times given in beats or seconds. at() and atSeconds() set a
 * time cursor, the key methods write into the clip at now(), and ease() and rootPath() are
 * settings that affect only later calls. hold() and repeat() work on the keys already present, so
 * they must follow the calls whose keys they extend. build() hands out a copy of the result.
 */
#include "platform/anim/clip_builder.h"

#include <algorithm>

#include "platform/core/log.h"

namespace bailo {

namespace {

// Writes the value read at from as a key at to. Curves without keys are skipped, since sampling
// one would add a default value to a channel that the clip does not animate.
template <typename T>
void holdCurve(Curve<T>& curve, float from, float to, Interpolation mode) {
    if (!curve.empty()) curve.add(to, curve.sample(from), mode);
}

// Copies the keys in [from, to) so that the copies follow one another. With from 0, to 2 and two
// repeats, a key at 0.5 reappears at 2.5 and 4.5. The copy of a key at 0 lands on 2 and replaces
// any key already there, which is why a key at to is itself left out.
template <typename T>
void repeatCurve(Curve<T>& curve, float from, float to, int times) {
    float span = to - from;
    auto keys = curve.keys(); // copied: the curve grows while we read
    for (int k = 1; k <= times; ++k)
        for (const Keyframe<T>& key : keys)
            if (key.time >= from && key.time < to)
                curve.add(key.time + span * static_cast<float>(k), key.value, key.interpolation);
}

} // namespace

SkeletonPose& SkeletonPose::bone(std::string path, Vec3 eulerDegrees) {
    for (auto& [p, v] : bones_)
        if (p == path) {
            v = eulerDegrees;
            return *this;
        }
    bones_.emplace_back(std::move(path), eulerDegrees);
    return *this;
}

SkeletonPose& SkeletonPose::root(Vec3 position) {
    root_ = position;
    return *this;
}

// Returns a merged copy and leaves both inputs unchanged. Bones in other win over those of the
// same path here, and the root is overridden only if other has one.
SkeletonPose SkeletonPose::with(const SkeletonPose& other) const {
    SkeletonPose out = *this;
    for (auto& [p, v] : other.bones_) out.bone(p, v);
    if (other.root_) out.root_ = other.root_;
    return out;
}

ClipBuilder::ClipBuilder(std::string clipName, Tempo tempo) : tempo_(tempo), clip_(std::move(clipName)) {
    // The messages read clip_.name() because clipName has already been moved from.
    if (tempo_.bpm <= 0) {
        log::error("ClipBuilder '", clip_.name(), "': tempo of ", tempo_.bpm, " bpm; using 120");
        tempo_.bpm = 120;
    }
}

ClipBuilder& ClipBuilder::rootPath(std::string path) {
    rootPath_ = std::move(path);
    return *this;
}

// A key's mode shapes the segment that starts at it, so set the easing before writing the key that
// begins the movement.
ClipBuilder& ClipBuilder::ease(Interpolation mode) {
    mode_ = mode;
    return *this;
}

ClipBuilder& ClipBuilder::at(double beat) { return atSeconds(tempo_.seconds(beat)); }

ClipBuilder& ClipBuilder::atSeconds(double seconds) {
    if (seconds < 0) {
        log::warn("ClipBuilder '", clip_.name(), "': key at ", seconds, " s moved to 0");
        seconds = 0;
    }
    // The cursor may also go backwards, since curves and events sort themselves on insertion.
    cursor_ = seconds;
    return *this;
}

// Only the bones listed in the posture get a key; others keep interpolating between their own
// neighbouring keys. Without a root position the root's curve is untouched.
ClipBuilder& ClipBuilder::pose(const SkeletonPose& posture) {
    for (auto& [path, euler] : posture.bones()) clip_.eulerKey(path, now(), euler, mode_);
    if (posture.rootPosition()) clip_.positionKey(rootPath_, now(), *posture.rootPosition(), mode_);
    return *this;
}

ClipBuilder& ClipBuilder::bone(std::string_view path, Vec3 eulerDegrees) {
    clip_.eulerKey(path, now(), eulerDegrees, mode_);
    return *this;
}

ClipBuilder& ClipBuilder::root(Vec3 position) {
    clip_.positionKey(rootPath_, now(), position, mode_);
    return *this;
}

ClipBuilder& ClipBuilder::move(std::string_view path, Vec3 localPosition) {
    clip_.positionKey(path, now(), localPosition, mode_);
    return *this;
}

ClipBuilder& ClipBuilder::scale(std::string_view path, Vec3 localScale) {
    clip_.scaleKey(path, now(), localScale, mode_);
    return *this;
}

ClipBuilder& ClipBuilder::show(std::string_view path) {
    // The current ease does not apply here, because active keys are always stepped.
    clip_.activeKey(path, now(), true);
    return *this;
}

ClipBuilder& ClipBuilder::hide(std::string_view path) {
    clip_.activeKey(path, now(), false);
    return *this;
}

ClipBuilder& ClipBuilder::property(std::string_view path, std::string_view name, float value) {
    clip_.propertyKey(path, name, now(), value, mode_);
    return *this;
}

ClipBuilder& ClipBuilder::event(std::string function, std::string argument) {
    clip_.addEvent(now(), std::move(function), std::move(argument));
    return *this;
}

// Extends every non-empty curve in the clip, not just those keyed at this moment. Zero or negative
// beats change nothing.
ClipBuilder& ClipBuilder::hold(double beats) {
    if (beats <= 0) return *this;
    float from = now();
    float to = static_cast<float>(cursor_ + beatsToSeconds(beats, tempo_.bpm));
    for (ClipCurves& c : clip_.allCurves()) {
        holdCurve(c.position, from, to, mode_);
        holdCurve(c.rotation, from, to, mode_);
        holdCurve(c.eulerRotation, from, to, mode_);
        holdCurve(c.scale, from, to, mode_);
        holdCurve(c.active, from, to, Interpolation::Step);
        for (auto& [name, curve] : c.properties) holdCurve(curve, from, to, mode_);
    }
    // Takes the same rounded float that the held keys received, because Curve::add replaces a key
    // only when the times are exactly equal.
    cursor_ = to;
    return *this;
}

// Keys after the range are not shifted to make room, and the cursor does not move.
ClipBuilder& ClipBuilder::repeat(double fromBeat, double toBeat, int times) {
    if (toBeat <= fromBeat || times <= 0) {
        log::warn("ClipBuilder '", clip_.name(), "': repeat(", fromBeat, ", ", toBeat, ", ", times,
                  ") repeats nothing");
        return *this;
    }
    auto from = static_cast<float>(tempo_.seconds(fromBeat));
    auto to = static_cast<float>(tempo_.seconds(toBeat));
    for (ClipCurves& c : clip_.allCurves()) {
        repeatCurve(c.position, from, to, times);
        repeatCurve(c.rotation, from, to, times);
        repeatCurve(c.eulerRotation, from, to, times);
        repeatCurve(c.scale, from, to, times);
        repeatCurve(c.active, from, to, times);
        for (auto& [name, curve] : c.properties) repeatCurve(curve, from, to, times);
    }
    // A copy is needed because addEvent inserts into the list being read. Unlike a curve key, a
    // repeated event does not replace one already at its time: both remain and both can fire.
    auto events = clip_.events();
    for (int k = 1; k <= times; ++k)
        for (const ClipEvent& e : events)
            if (e.time >= from && e.time < to) {
                ClipEvent copy = e;
                copy.time = e.time + (to - from) * static_cast<float>(k);
                clip_.addEvent(std::move(copy));
            }
    return *this;
}

ClipBuilder& ClipBuilder::lengthBeats(double beats) { return lengthSeconds(tempo_.seconds(beats)); }

ClipBuilder& ClipBuilder::lengthSeconds(double seconds) {
    // A length of 0 makes the clip fall back to its last key or event.
    clip_.setLength(static_cast<float>(std::max(0.0, seconds)));
    return *this;
}

ClipBuilder& ClipBuilder::loop(bool on) {
    clip_.setLoop(on);
    return *this;
}

// Each call returns a separate clip, so the builder can go on being edited without changing clips
// built earlier.
std::shared_ptr<AnimationClip> ClipBuilder::build() const { return std::make_shared<AnimationClip>(clip_); }

} // namespace bailo
