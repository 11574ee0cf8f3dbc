// Writing choreography in code: tempo helpers, skeleton postures and a builder that keys
// them on beats.
//
//   const SkeletonPose armsUp = SkeletonPose()
//       .bone("Body/Hips/Spine/ArmL", {0, 0, 160}).bone("Body/Hips/Spine/ArmR", {0, 0, -160});
//   const SkeletonPose armsDown = SkeletonPose()
//       .bone("Body/Hips/Spine/ArmL", {0, 0, 10}).bone("Body/Hips/Spine/ArmR", {0, 0, -10});
//   const SkeletonPose hipsLeft = SkeletonPose().bone("Body/Hips", {0, 0, 12}).root({-0.1f, 0, 0});
//
//   auto clip = ClipBuilder("Salsa", Tempo{.bpm = 96})
//       .at(0).pose(armsDown)
//       .at(4).pose(armsUp)                        // at beat 4, arms up
//       .at(5).pose(armsDown.with(hipsLeft))       // at beat 5, arms down, hips left
//       .at(6).ease(Interpolation::Step).event("onClap")
//       .repeat(0, 8, 3)                           // the 8-beat phrase three more times
//       .lengthBeats(32).loop()
//       .build();
//
// Bone rotations are euler degrees (x pitch, y yaw, z roll, as Quat::euler), interpolated
// per axis, so a key of 360 turns a full circle. Beats count from 0.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/anim/clip.h"

namespace bailo {

[[nodiscard]] constexpr double secondsPerBeat(double bpm) noexcept { return bpm > 0 ? 60.0 / bpm : 0.0; }
[[nodiscard]] constexpr double beatsToSeconds(double beats, double bpm) noexcept {
    return beats * secondsPerBeat(bpm);
}
[[nodiscard]] constexpr double secondsToBeats(double seconds, double bpm) noexcept {
    return bpm > 0 ? seconds * bpm / 60.0 : 0.0;
}

struct Tempo {
    double bpm = 120;
    double firstBeat = 0; // seconds into the clip at which beat 0 falls (a song's pick-up)
    [[nodiscard]] constexpr double seconds(double beat) const noexcept {
        return firstBeat + beatsToSeconds(beat, bpm);
    }
    [[nodiscard]] constexpr double beat(double secondsIn) const noexcept {
        return secondsToBeats(secondsIn - firstBeat, bpm);
    }
};

// A posture: euler rotations of bones (paths under the animated root) and, optionally,
// the position of the root bone.
class SkeletonPose {
public:
    SkeletonPose& bone(std::string path, Vec3 eulerDegrees);
    SkeletonPose& root(Vec3 position);
    // This posture with `other` laid over it: its bones and root replace ours.
    [[nodiscard]] SkeletonPose with(const SkeletonPose& other) const;

    [[nodiscard]] const std::vector<std::pair<std::string, Vec3>>& bones() const noexcept { return bones_; }
    [[nodiscard]] const std::optional<Vec3>& rootPosition() const noexcept { return root_; }

private:
    std::vector<std::pair<std::string, Vec3>> bones_;
    std::optional<Vec3> root_;
};

class ClipBuilder {
public:
    ClipBuilder(std::string clipName, Tempo tempo);

    // Where root() and SkeletonPose::root positions go; default the animated object itself.
    ClipBuilder& rootPath(std::string path);
    // Interpolation of the keys written from here on (Linear at first).
    ClipBuilder& ease(Interpolation mode);

    // Moves the cursor; keys are written at the cursor.
    ClipBuilder& at(double beat);
    ClipBuilder& atSeconds(double seconds);

    ClipBuilder& pose(const SkeletonPose& posture);
    ClipBuilder& bone(std::string_view path, Vec3 eulerDegrees);
    ClipBuilder& root(Vec3 position);
    ClipBuilder& move(std::string_view path, Vec3 localPosition);
    ClipBuilder& scale(std::string_view path, Vec3 localScale);
    ClipBuilder& show(std::string_view path);
    ClipBuilder& hide(std::string_view path);
    ClipBuilder& property(std::string_view path, std::string_view name, float value);
    ClipBuilder& event(std::string function, std::string argument = {});

    // Keys every animated channel again, `beats` later, at the value it has at the cursor
    // (a pose kept still), and moves the cursor there.
    ClipBuilder& hold(double beats);
    // Copies the keys and events in [fromBeat, toBeat) `times` more times right after it.
    ClipBuilder& repeat(double fromBeat, double toBeat, int times);

    ClipBuilder& lengthBeats(double beats);
    ClipBuilder& lengthSeconds(double seconds);
    ClipBuilder& loop(bool on = true);

    [[nodiscard]] const Tempo& tempo() const noexcept { return tempo_; }
    [[nodiscard]] double cursorSeconds() const noexcept { return cursor_; }
    // A new clip each call: the builder may go on and build variants.
    [[nodiscard]] std::shared_ptr<AnimationClip> build() const;

private:
    [[nodiscard]] float now() const noexcept { return static_cast<float>(cursor_); }

    Tempo tempo_;
    AnimationClip clip_;
    std::string rootPath_;
    Interpolation mode_ = Interpolation::Linear;
    double cursor_ = 0;
};

} // namespace bailo
