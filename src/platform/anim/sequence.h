// Sequence: the timeline asset a SequencePlayer plays (a dance's choreography, camera moves
// and the dance's own sounds). It holds output tracks:
//   - animation tracks, each bound to an Animator or straight to a GameObject, playing
//     clips at start times on that object, with a position and rotation offset that
//     places the bound root in the world (the wardrobe moves a dancer to the centre so);
//   - audio tracks, each naming an audio clip and when it starts; the player reports them
//     through its audioCue event rather than playing sound itself.
// Every track has a `muted` flag stored here, on the asset: a player reads flags and
// offsets when it (re)builds its graph (play() from stopped, or rebuildGraph()), so edits
// take effect then, and survive any number of rebuilds.
//
//   auto seq = std::make_shared<Sequence>("Dance3");
//   auto& body = seq->addAnimationTrack("Pj1");
//   body.bindTo(dancerAnimator);
//   body.addClip(salsa, 0.0);
//   seq->addAudioTrack("Claps", "claps_dance3", 4.0);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/anim/clip.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace bailo {

class Animator;
class GameObject;
class SequenceAnimationTrack;
class SequenceAudioTrack;

enum class TrackKind : std::uint8_t { Animation, Audio };

class SequenceTrack {
public:
    SequenceTrack(std::string name, TrackKind kind) : name(std::move(name)), kind_(kind) {}
    virtual ~SequenceTrack() = default;
    SequenceTrack(const SequenceTrack&) = delete; // a track belongs to one sequence
    SequenceTrack& operator=(const SequenceTrack&) = delete;

    std::string name;
    bool muted = false; // a muted track neither poses nor sounds

    [[nodiscard]] TrackKind kind() const noexcept { return kind_; }
    [[nodiscard]] SequenceAnimationTrack* asAnimation() noexcept;
    [[nodiscard]] SequenceAudioTrack* asAudio() noexcept;
    [[nodiscard]] const SequenceAnimationTrack* asAnimation() const noexcept;
    [[nodiscard]] const SequenceAudioTrack* asAudio() const noexcept;
    // End of the track's content in sequence seconds.
    [[nodiscard]] virtual double end() const = 0;

private:
    TrackKind kind_;
};

// One clip placed on an animation track.
struct TrackClip {
    std::shared_ptr<const AnimationClip> clip;
    double start = 0;    // sequence seconds
    double duration = 0; // sequence seconds; 0: one pass of the clip at `speed`
    double clipIn = 0;   // clip seconds skipped at the start
    double speed = 1;

    [[nodiscard]] double length() const noexcept;
    [[nodiscard]] double end() const noexcept { return start + length(); }
    // Clip time at sequence time t (t clamped into this clip's span).
    [[nodiscard]] double clipTimeAt(double t) const noexcept;
};

class SequenceAnimationTrack final : public SequenceTrack {
public:
    explicit SequenceAnimationTrack(std::string name)
        : SequenceTrack(std::move(name), TrackKind::Animation) {}

    // The clips' paths are relative to the bound object: the animator's object, or the target.
    void bindTo(Animator* animator);
    void bindTo(GameObject* target);
    [[nodiscard]] const Ref<Animator>& boundAnimator() const noexcept { return animator_; }
    [[nodiscard]] const Ref<GameObject>& boundTarget() const noexcept { return target_; }
    [[nodiscard]] bool hasBinding() const noexcept { return bound_; }
    // The object the track animates now; null once it (or its animator) is destroyed.
    [[nodiscard]] GameObject* boundObject() const;

    // Clips are kept in start order; where two overlap, the later one wins.
    TrackClip& addClip(std::shared_ptr<const AnimationClip> clip, double start = 0, double duration = 0);
    [[nodiscard]] const std::vector<TrackClip>& clips() const noexcept { return clips_; }

    // World position and rotation of the bound root: the clip's root channels (or zero and
    // identity when it animates none) are taken relative to them. Setting them turns
    // applyOffsets on; without it the root keeps its scene place unless the clip moves it.
    void setOffsets(Vec3 position, Quat rotation) noexcept {
        positionOffset = position;
        rotationOffset = rotation;
        applyOffsets = true;
    }
    Vec3 positionOffset{};
    Quat rotationOffset{};
    bool applyOffsets = false;

    [[nodiscard]] double end() const override;

private:
    Ref<Animator> animator_;
    Ref<GameObject> target_;
    bool bound_ = false;
    std::vector<TrackClip> clips_;
};

class SequenceAudioTrack final : public SequenceTrack {
public:
    SequenceAudioTrack(std::string name, std::string clipName, double start)
        : SequenceTrack(std::move(name), TrackKind::Audio), clipName(std::move(clipName)), start(start) {}

    std::string clipName; // resolved by whoever plays the sound
    double start = 0;     // sequence seconds
    double duration = 0;  // sequence seconds; 0: to the end of the sequence
    float volume = 1;

    [[nodiscard]] double end() const override { return start + duration; }
};

class Sequence {
public:
    explicit Sequence(std::string name = {}) : name_(std::move(name)) {}
    Sequence(const Sequence&) = delete; // tracks carry references into one scene
    Sequence& operator=(const Sequence&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // 0 (the default) means "the end of the last track".
    void setDuration(double seconds) noexcept { duration_ = seconds < 0 ? 0 : seconds; }
    [[nodiscard]] double duration() const;

    SequenceAnimationTrack& addAnimationTrack(std::string name);
    SequenceAudioTrack& addAudioTrack(std::string name, std::string clipName, double start = 0);
    void removeTrack(std::size_t index);

    [[nodiscard]] const std::vector<std::unique_ptr<SequenceTrack>>& tracks() const noexcept {
        return tracks_;
    }
    [[nodiscard]] std::vector<SequenceAnimationTrack*> animationTracks() const;
    [[nodiscard]] std::vector<SequenceAudioTrack*> audioTracks() const;
    [[nodiscard]] SequenceTrack* findTrack(std::string_view name) const;

    // Changes whenever tracks are added or removed; players rebuild when it moves.
    [[nodiscard]] std::uint64_t revision() const noexcept { return revision_; }

private:
    std::string name_;
    double duration_ = 0;
    std::vector<std::unique_ptr<SequenceTrack>> tracks_;
    std::uint64_t revision_ = 0;
};

} // namespace bailo
