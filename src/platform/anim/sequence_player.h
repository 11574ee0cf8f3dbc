// SequencePlayer: plays a Sequence on the scene (a stage's dance, a preview's loop).
//
// States: Stopped (time 0 unless set since) → play() → Playing ⇄ pause()/play() → Paused;
// stop() from either returns to Stopped at time 0 and raises `stopped`. The last pose
// stays on the objects after a stop. play() from Stopped rebuilds the graph first, so
// offsets and muted flags edited while stopped take effect on that play.
//
// Time: advanced in the animation phase (step 6) after every Animator, so the tracks
// override animator poses on the channels both animate. At the end, by wrapMode:
//   Hold  time stays at the duration, still Playing, showing the last pose;
//   Loop  time wraps (an event is fired once per pass crossed, however long the frame);
//   None  the last pose is applied, its events fire, then the player stops.
// setTime() seeks in any state and applies the pose at once; seeks fire no events, but
// events at exactly the new time fire when playback moves on from it.
//
// Audio: the player makes no sound. It raises audioCue so that the stage keeps the
// sequence's audio tracks in step with the timeline; the mixer side is a few lines:
//
//   std::vector<AudioSource> voices(player->sequence()->tracks().size());
//   player->audioCue.add([&](const SequenceAudioCue& cue) {
//       AudioSource& v = voices[cue.trackIndex];
//       switch (cue.action) {
//       case SequenceAudioCue::Action::Start:                       // also a re-seek of a sounding track
//           v.setClip(clips.find(cue.clipName)); v.setVolume(cue.volume); v.setTime(cue.offset); v.play(); break;
//       case SequenceAudioCue::Action::Stop: v.stop(); break;
//       case SequenceAudioCue::Action::Pause: v.pause(); break;
//       case SequenceAudioCue::Action::Resume: v.play(); break;
//       }
//   });
//
// Start comes when playback reaches a track's start (or lands inside it by play, seek or
// loop), Stop when it leaves the track's span, is stopped, muted by a rebuild, or the
// player goes away; Pause/Resume follow pause() and the object being hidden and shown.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/anim/pose.h"
#include "platform/anim/sequence.h"
#include "platform/core/event.h"
#include "platform/core/game_object.h"

namespace bailo {

enum class PlayState : std::uint8_t { Stopped, Playing, Paused };
enum class WrapMode : std::uint8_t { Hold, Loop, None };

struct SequenceAudioCue {
    enum class Action : std::uint8_t { Start, Stop, Pause, Resume };
    Action action = Action::Start;
    std::size_t trackIndex = 0; // place of the track in Sequence::tracks()
    std::string trackName;
    std::string clipName;
    double offset = 0; // Start: seconds into the audio clip
    float volume = 1;
};

class SequencePlayer : public Component {
    BAILO_COMPONENT(SequencePlayer)
public:
    bool playOnAwake = false; // plays as soon as the object is created (after its builder)
    WrapMode wrapMode = WrapMode::Hold;
    TimeMode timeMode = TimeMode::Scaled;

    // Stops the current sequence (if playing) and rewinds.
    void setSequence(std::shared_ptr<Sequence> sequence);
    [[nodiscard]] const std::shared_ptr<Sequence>& sequence() const noexcept { return sequence_; }

    void play();
    void pause();
    void stop();
    [[nodiscard]] PlayState state() const noexcept { return state_; }
    [[nodiscard]] bool isPlaying() const noexcept { return state_ == PlayState::Playing; }

    [[nodiscard]] double time() const noexcept { return time_; }
    // Clamped to [0, duration]; wrapped instead when looping.
    void setTime(double seconds);
    [[nodiscard]] double duration() const;

    // Re-reads every track's muted flag and offsets; audio follows at once (newly muted
    // tracks stop, unmuted ones start where the timeline is) and the pose is re-applied.
    void rebuildGraph();
    // Applies the pose at time() now.
    void evaluate();
    // One step of playback; the animation system calls it with the frame's delta.
    void advance(double seconds);

    Event<SequencePlayer&> stopped;
    Event<const SequenceAudioCue&> audioCue;
    Event<const AnimationEventInfo&> animationEvent;

    void awake() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    struct GraphTrack {
        std::size_t index = 0;
        TrackKind kind = TrackKind::Animation;
        bool muted = false;
        Vec3 positionOffset{};
        Quat rotationOffset{};
        bool applyOffsets = false;
        bool sounding = false;      // audio: a Start was sent without a Stop since
        std::string name, clipName; // audio: kept so a Stop can be sent after the track is removed
        float volume = 1;
        PathResolver paths;
    };
    struct PendingEvent {
        std::shared_ptr<const AnimationClip> clip;
        std::size_t eventIndex = 0;
        std::string trackName;
        Ref<GameObject> root;
    };

    void buildGraph();
    [[nodiscard]] bool graphCurrent() const noexcept;
    void syncAudio(bool jumped);
    void cueAll(SequenceAudioCue::Action action, bool onlySounding);
    void cue(GraphTrack& g, SequenceAudioCue::Action action, double offset = 0);
    void collectEvents(double from, double to, bool includeFrom);
    [[nodiscard]] double audioEnd(const SequenceAudioTrack& track) const;
    [[nodiscard]] std::string ownerName() const;

    std::shared_ptr<Sequence> sequence_;
    PlayState state_ = PlayState::Stopped;
    double time_ = 0;
    bool fresh_ = true;       // events at exactly time_ have not fired yet
    bool suspended_ = false;  // hidden while playing: audio was paused for it
    std::uint64_t epoch_ = 0; // moves on every play/pause/stop/seek, so a step sees a receiver's intervention
    std::vector<GraphTrack> graph_;
    bool graphBuilt_ = false;
    std::uint64_t graphRevision_ = 0;
    std::unordered_set<const SequenceTrack*> reportedMissing_; // identity only, never dereferenced
    std::vector<PendingEvent> pending_;
    std::unordered_set<std::string> unanswered_;
};

} // namespace bailo
