/*
 * Plays a sequence by moving a time cursor over it and bringing objects, sounds and events in line
 * with the new time. It works from a graph, a snapshot of each track's flags and offsets that is
 * rebuilt when the sequence's revision moves, while clips and bindings are read live from the
 * tracks. A step first gathers the events it crossed, then poses the objects, then cues audio, and
 * only then calls the event receivers. Those may call back into the player, so an epoch counter,
 * raised by each play, pause, stop or seek that takes effect, tells the step whether its own
 * ending still applies.
 */
#include "platform/anim/sequence_player.h"

#include <cmath>

#include "platform/anim/animation_system.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

// As for clips: a stall must not turn into thousands of passes' worth of events.
constexpr double kMaxPassesPerStep = 64;

// The clip a track shows at t: the latest-starting one that spans t, else the one that
// ended last before t (held on its end pose); none before the first clip starts.
const TrackClip* clipAt(const SequenceAnimationTrack& track, double t) {
    // Clips come in start order, so the last match is the latest to start. With clips over 0 to 10
    // and 3 to 6, t = 4 shows the second and t = 7 the first again. The end is exclusive, which
    // lets a clip starting right there take over.
    const TrackClip* spanning = nullptr;
    const TrackClip* ended = nullptr;
    for (const TrackClip& c : track.clips()) {
        if (!c.clip || c.start > t) continue;
        if (t < c.end())
            spanning = &c;
        else if (!ended || c.end() >= ended->end())
            ended = &c;
    }
    return spanning ? spanning : ended;
}

} // namespace

std::string SequencePlayer::ownerName() const { return "SequencePlayer on '" + gameObject().name() + "'"; }

void SequencePlayer::setSequence(std::shared_ptr<Sequence> sequence) {
    // The old graph must still exist for the Stop cues, because the sounding flags live in it.
    stop();
    cueAll(SequenceAudioCue::Action::Stop, true);
    sequence_ = std::move(sequence);
    graph_.clear();
    graphBuilt_ = false;
    reportedMissing_.clear();
    time_ = 0;
    fresh_ = true;
}

double SequencePlayer::duration() const { return sequence_ ? sequence_->duration() : 0.0; }

// The revision moves only when tracks are added or removed; a changed mute flag or offset needs
// rebuildGraph() or a fresh play().
bool SequencePlayer::graphCurrent() const noexcept {
    return graphBuilt_ && sequence_ && graphRevision_ == sequence_->revision();
}

double SequencePlayer::audioEnd(const SequenceAudioTrack& track) const {
    return track.duration > 0 ? track.start + track.duration : duration();
}

void SequencePlayer::buildGraph() {
    std::vector<GraphTrack> old = std::move(graph_);
    graph_.clear();
    // Old and new graph entries pair up by index only while the track list is unchanged.
    bool sameTracks = graphBuilt_ && sequence_ && graphRevision_ == sequence_->revision() &&
                      old.size() == sequence_->tracks().size();
    if (!sameTracks) {
        // The track list changed under us: what was sounding belongs to tracks that may be gone.
        for (GraphTrack& g : old)
            if (g.sounding) cue(g, SequenceAudioCue::Action::Stop);
        reportedMissing_.clear();
    }
    graphBuilt_ = sequence_ != nullptr;
    if (!sequence_) return;
    graphRevision_ = sequence_->revision();
    const auto& tracks = sequence_->tracks();
    graph_.resize(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const SequenceTrack& t = *tracks[i];
        GraphTrack& g = graph_[i];
        g.index = i;
        g.kind = t.kind();
        g.muted = t.muted;
        g.name = t.name;
        if (const auto* a = t.asAnimation()) {
            g.positionOffset = a->positionOffset;
            g.rotationOffset = a->rotationOffset.normalized();
            g.applyOffsets = a->applyOffsets;
        } else if (const auto* s = t.asAudio()) {
            g.clipName = s->clipName;
            g.volume = s->volume;
        }
        // Carrying sounding over keeps a rebuild from restarting voices. If the track was muted
        // meanwhile, the syncAudio() that follows in rebuildGraph() sees it as sounding but not
        // inside, and stops it.
        if (sameTracks) {
            g.sounding = old[i].sounding;
            g.paths = std::move(old[i].paths);
        }
    }
}

void SequencePlayer::cue(GraphTrack& g, SequenceAudioCue::Action action, double offset) {
    SequenceAudioCue c;
    c.action = action;
    c.trackIndex = g.index;
    c.trackName = g.name;
    c.clipName = g.clipName;
    c.offset = offset;
    c.volume = g.volume;
    // The flag is set before listeners run, so one that calls back into the player sees the new
    // state. Pause and Resume leave it alone: a paused voice still counts as sounding.
    if (action == SequenceAudioCue::Action::Start) g.sounding = true;
    if (action == SequenceAudioCue::Action::Stop) g.sounding = false;
    audioCue.invoke(c);
}

void SequencePlayer::cueAll(SequenceAudioCue::Action action, bool onlySounding) {
    for (GraphTrack& g : graph_)
        if (g.kind == TrackKind::Audio && (!onlySounding || g.sounding)) cue(g, action);
}

// Compares what sounds with what should sound at time_ and cues the difference. `jumped` says that
// time did not run on smoothly, so a voice already playing is started again at its new offset: for
// a track at 4 s, a seek to 5.5 s cues Start with offset 1.5.
void SequencePlayer::syncAudio(bool jumped) {
    if (!sequence_) return;
    const auto& tracks = sequence_->tracks();
    for (GraphTrack& g : graph_) {
        // The track list may have shrunk since the graph was built.
        if (g.kind != TrackKind::Audio || g.index >= tracks.size()) continue;
        const SequenceAudioTrack* a = tracks[g.index]->asAudio();
        if (!a) continue;
        // The end is exclusive, so a track that runs to the end of the sequence is stopped when
        // time_ is held at the duration.
        bool inside = !g.muted && time_ >= a->start && time_ < audioEnd(*a);
        switch (state_) {
        case PlayState::Playing:
            if (g.sounding && !inside)
                cue(g, SequenceAudioCue::Action::Stop);
            else if (inside && (!g.sounding || jumped))
                cue(g, SequenceAudioCue::Action::Start, time_ - a->start);
            break;
        case PlayState::Paused:
            // A paused voice cannot follow a seek; drop it and let play() start it afresh.
            if (g.sounding && (!inside || jumped)) cue(g, SequenceAudioCue::Action::Stop);
            break;
        case PlayState::Stopped:
            if (g.sounding) cue(g, SequenceAudioCue::Action::Stop);
            break;
        }
    }
}

// A sounding track that was muted stops here, and an unmuted one starts if playing. A stopped
// player leaves the objects as they are.
void SequencePlayer::rebuildGraph() {
    buildGraph();
    syncAudio(false);
    if (state_ != PlayState::Stopped) evaluate();
}

void SequencePlayer::play() {
    if (!sequence_) {
        log::warn(ownerName(), ": play() without a sequence; nothing plays");
        return;
    }
    switch (state_) {
    case PlayState::Playing: return;
    case PlayState::Paused:
        state_ = PlayState::Playing;
        ++epoch_;
        // Resume comes before syncAudio(), which starts the voices dropped by a seek during the
        // pause; the other way round those would get a Resume on top of their Start.
        if (isActiveAndEnabled()) cueAll(SequenceAudioCue::Action::Resume, true);
        syncAudio(false);
        return;
    case PlayState::Stopped:
        buildGraph();
        state_ = PlayState::Playing;
        ++epoch_;
        // time_ is not reset, so a seek made while stopped decides where playback begins. fresh_
        // makes the next advance() include events lying exactly on that time.
        fresh_ = true;
        evaluate();
        syncAudio(true);
        return;
    }
}

void SequencePlayer::pause() {
    if (state_ != PlayState::Playing) return;
    state_ = PlayState::Paused;
    ++epoch_;
    // When suspended_ is set, onDisable() has already paused the voices.
    if (!suspended_) cueAll(SequenceAudioCue::Action::Pause, true);
}

// The objects keep their last pose, as nothing is evaluated at time 0. Listeners of `stopped` come
// last and find the player fully reset, so they may call play().
void SequencePlayer::stop() {
    if (state_ == PlayState::Stopped) return;
    state_ = PlayState::Stopped;
    ++epoch_;
    cueAll(SequenceAudioCue::Action::Stop, true);
    time_ = 0;
    fresh_ = true;
    stopped.invoke(*this);
}

// Past the end, time wraps in Loop mode and is clamped otherwise: with a duration of 10, 23
// becomes 3 or 10. Negative and non-finite input becomes 0. Events skipped by the seek do not
// fire, and the objects are posed even while stopped.
void SequencePlayer::setTime(double seconds) {
    double d = duration();
    double t = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    if (d <= 0)
        t = 0;
    else if (t > d)
        t = wrapMode == WrapMode::Loop ? std::fmod(t, d) : d;
    time_ = t;
    fresh_ = true;
    ++epoch_;
    evaluate();
    syncAudio(true);
}

void SequencePlayer::evaluate() {
    if (!sequence_) return;
    // setTime() relies on this rebuild to have a current graph before it syncs audio.
    if (!graphCurrent()) buildGraph();
    const auto& tracks = sequence_->tracks();
    for (GraphTrack& g : graph_) {
        if (g.kind != TrackKind::Animation || g.muted || g.index >= tracks.size()) continue;
        const SequenceAnimationTrack* track = tracks[g.index]->asAnimation();
        if (!track) continue;
        GameObject* root = track->boundObject();
        if (!root) {
            if (reportedMissing_.insert(track).second)
                log::warn(ownerName(), ": track '", track->name, "' ",
                          track->hasBinding() ? "lost its bound object" : "is bound to nothing",
                          "; it is skipped");
            continue;
        }
        Pose pose;
        // Before the first clip starts the pose stays empty, so applyPose() changes nothing,
        // though the offsets below still place the root.
        if (const TrackClip* c = clipAt(*track, time_))
            c->clip->sample(c->clip->localTime(c->clipTimeAt(time_), c->clip->loop()), pose);
        applyPose(*root, pose, g.paths, ownerName());
        // applyPose() wrote the root's channels as local values; this replaces them with world
        // ones. An offset of (2, 0, 0) without rotation and a root key of (0, 1, 0) give (2, 1,
        // 0). Working from the pose and not from the current transform keeps the offset from
        // adding up frame by frame.
        if (g.applyOffsets) {
            const PoseEntry* r = pose.find("");
            Vec3 p = r && r->position.present() ? r->position.value : Vec3{};
            Quat q = r && r->rotation.present() ? r->rotation.value : Quat{};
            Transform& tr = root->transform();
            tr.setPosition(g.positionOffset + g.rotationOffset * p);
            tr.setRotation((g.rotationOffset * q).normalized());
        }
    }
}

// Needs a sequence and a current graph, which advance() ensures. Overlapping clips all contribute
// their events, including those whose pose is hidden by a later clip.
void SequencePlayer::collectEvents(double from, double to, bool includeFrom) {
    const auto& tracks = sequence_->tracks();
    for (GraphTrack& g : graph_) {
        if (g.kind != TrackKind::Animation || g.muted || g.index >= tracks.size()) continue;
        const SequenceAnimationTrack* track = tracks[g.index]->asAnimation();
        GameObject* root = track ? track->boundObject() : nullptr;
        if (!root) continue;
        for (const TrackClip& c : track->clips()) {
            if (!c.clip || c.clip->events().empty()) continue;
            // The step is cut to the clip's span. For a clip starting at 2, a step from 1.9 to 2.1
            // gives lo = 2 and counts an event at its first instant; a step ending exactly at 2
            // does too, and the next one, starting at 2, does not repeat it.
            double lo = std::max(from, c.start);
            double hi = std::min(to, c.end());
            if (lo > hi) continue;
            // Entering the clip in this step counts its first instant.
            bool inclusive = lo > from || includeFrom;
            const auto& events = c.clip->events();
            c.clip->collectEvents(
                c.clipTimeAt(lo), c.clipTimeAt(hi), c.clip->loop(), inclusive, [&](const ClipEvent& e) {
                    pending_.push_back({c.clip, static_cast<std::size_t>(&e - events.data()), track->name,
                                        Ref<GameObject>(root)});
                });
        }
    }
}

void SequencePlayer::advance(double seconds) {
    if (state_ != PlayState::Playing || !sequence_) return;
    if (!graphCurrent()) {
        buildGraph();
        syncAudio(false);
    }
    double d = duration();
    double t0 = time_;
    double t1 = t0 + std::max(0.0, seconds);
    // Taken and cleared before any receiver runs, so a seek made by one can set it again for the
    // next step.
    bool inclusive = fresh_;
    fresh_ = false;
    std::uint64_t epoch = epoch_;
    bool jumped = false;
    bool finished = false;
    pending_.clear();

    // With no length there is nothing to cross: None finishes at once, while Hold and Loop keep
    // playing at 0.
    if (d <= 0) {
        time_ = 0;
        finished = wrapMode == WrapMode::None;
    } else if (t1 < d) {
        collectEvents(t0, t1, inclusive);
        time_ = t1;
    } else {
        collectEvents(t0, d, inclusive);
        switch (wrapMode) {
        // Hold stays in the Playing state at the end and goes on posing the last instant.
        case WrapMode::Hold: time_ = d; break;
        case WrapMode::None:
            time_ = d;
            finished = true;
            break;
        case WrapMode::Loop: {
            // With d = 4, t0 = 3 and t1 = 13, passes is 3 and rest 1: after the events from 3 to 4
            // come two whole passes and then 0 to 1. The cap on whole passes drops events only;
            // time_ still lands on rest.
            double passes = std::floor(t1 / d);
            double rest = t1 - passes * d;
            double whole = std::min(passes - 1, kMaxPassesPerStep);
            for (double i = 0; i < whole; ++i) collectEvents(0, d, true);
            collectEvents(0, rest, true);
            time_ = rest;
            jumped = true;
            break;
        }
        }
    }

    // Posing before dispatch lets receivers find the objects where the new time puts them.
    evaluate();
    syncAudio(jumped);

    // The list is moved out because a receiver may re-enter the player and fill pending_ again.
    auto fired = std::move(pending_);
    pending_.clear();
    for (const PendingEvent& ev : fired) {
        GameObject* root = ev.root.get();
        // A receiver earlier in the list may have destroyed the object.
        if (!root) continue;
        AnimationEventInfo info{*ev.clip, ev.clip->events()[ev.eventIndex], *root, ev.trackName};
        dispatchAnimationEvent(info, animationEvent, unanswered_);
    }
    // A receiver that played, paused, stopped or sought has already decided what comes next.
    if (finished && epoch == epoch_ && state_ == PlayState::Playing) stop();
}

void SequencePlayer::awake() {
    if (playOnAwake) play();
}

void SequencePlayer::onEnable() {
    ensureAnimationSystem().add(*this);
    if (suspended_) {
        suspended_ = false;
        // If pause() or stop() was called while disabled, the voices must stay silent, so only a
        // player still in Playing resumes them.
        if (state_ == PlayState::Playing) cueAll(SequenceAudioCue::Action::Resume, true);
    }
}

void SequencePlayer::onDisable() {
    if (AnimationSystem* s = findAnimationSystem()) s->remove(*this);
    // On the way to onDestroy the sound is stopped there; a pause first would only be noise.
    if (state_ == PlayState::Playing && !suspended_ && !isDestroyed()) {
        // state_ stays Playing; this flag alone records that the pause came from disabling and not
        // from pause().
        suspended_ = true;
        cueAll(SequenceAudioCue::Action::Pause, true);
    }
}

// Only the voices are ended here; `stopped` is not raised.
void SequencePlayer::onDestroy() { cueAll(SequenceAudioCue::Action::Stop, true); }

} // namespace bailo
