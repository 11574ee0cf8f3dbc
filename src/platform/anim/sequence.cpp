/*
 * Stores the tracks of a timeline and answers questions of time about them. A sequence owns its
 * tracks and bumps a revision number when the list changes, while each animation track keeps its
 * clips sorted by start and knows the object it moves. Lengths are worked out on request from the
 * clips, so edits to a clip show up in the next duration asked for.
 */
#include "platform/anim/sequence.h"

#include <algorithm>

#include "platform/anim/animator.h"
#include "platform/core/log.h"

namespace bailo {

// The cast rests on kind_ alone, which the constructors of the two final track classes set to
// match their type.
SequenceAnimationTrack* SequenceTrack::asAnimation() noexcept {
    return kind_ == TrackKind::Animation ? static_cast<SequenceAnimationTrack*>(this) : nullptr;
}
SequenceAudioTrack* SequenceTrack::asAudio() noexcept {
    return kind_ == TrackKind::Audio ? static_cast<SequenceAudioTrack*>(this) : nullptr;
}
const SequenceAnimationTrack* SequenceTrack::asAnimation() const noexcept {
    return kind_ == TrackKind::Animation ? static_cast<const SequenceAnimationTrack*>(this) : nullptr;
}
const SequenceAudioTrack* SequenceTrack::asAudio() const noexcept {
    return kind_ == TrackKind::Audio ? static_cast<const SequenceAudioTrack*>(this) : nullptr;
}

// A set duration wins, even over a missing clip. Otherwise it is one pass: a 4 s clip with clipIn
// 1 at speed 2 lasts 1.5 s. The speed check also keeps the division from zero.
double TrackClip::length() const noexcept {
    if (duration > 0) return duration;
    if (!clip || speed <= 0) return 0;
    return std::max(0.0, (clip->length() - clipIn) / speed);
}

// The result is not wrapped to the clip, so it can pass the clip's end when duration covers
// several passes; the player wraps it through localTime. A negative speed counts as 0 and freezes
// the clip at clipIn.
double TrackClip::clipTimeAt(double t) const noexcept {
    double local = std::clamp(t - start, 0.0, length());
    return clipIn + local * std::max(0.0, speed);
}

// The two kinds of binding replace each other. bound_ stays true after the object dies, which
// tells a lost binding from one never made.
void SequenceAnimationTrack::bindTo(Animator* animator) {
    animator_ = animator;
    target_.reset();
    bound_ = animator != nullptr;
}

void SequenceAnimationTrack::bindTo(GameObject* target) {
    target_ = target;
    animator_.reset();
    bound_ = target != nullptr;
}

GameObject* SequenceAnimationTrack::boundObject() const {
    if (Animator* a = animator_.get()) return a->isDestroyed() ? nullptr : &a->gameObject();
    GameObject* go = target_.get();
    return go && !go->isDestroyed() ? go : nullptr;
}

// Equal starts go in after those already there, so the clip added last wins an overlap. The
// returned reference lasts until the next addClip, and changing start through it does not sort the
// list again.
TrackClip& SequenceAnimationTrack::addClip(std::shared_ptr<const AnimationClip> clip, double start,
                                           double duration) {
    if (!clip)
        log::warn("Sequence track '", name, "': an empty clip was added at ", start, " s; it poses nothing");
    TrackClip c;
    c.clip = std::move(clip);
    c.start = std::max(0.0, start);
    c.duration = std::max(0.0, duration);
    auto at = std::upper_bound(clips_.begin(), clips_.end(), c.start,
                               [](double s, const TrackClip& x) { return s < x.start; });
    return *clips_.insert(at, std::move(c));
}

double SequenceAnimationTrack::end() const {
    double e = 0;
    for (auto& c : clips_) e = std::max(e, c.end());
    return e;
}

// An audio track with duration 0 counts only up to its start here, since its real end is taken
// from this very result.
double Sequence::duration() const {
    if (duration_ > 0) return duration_;
    double d = 0;
    for (auto& t : tracks_) d = std::max(d, t->end());
    return d;
}

// Tracks are held by pointer, so the reference survives later additions and ends with removeTrack.
SequenceAnimationTrack& Sequence::addAnimationTrack(std::string name) {
    auto t = std::make_unique<SequenceAnimationTrack>(std::move(name));
    auto& ref = *t;
    tracks_.push_back(std::move(t));
    ++revision_;
    return ref;
}

SequenceAudioTrack& Sequence::addAudioTrack(std::string name, std::string clipName, double start) {
    auto t = std::make_unique<SequenceAudioTrack>(std::move(name), std::move(clipName), std::max(0.0, start));
    auto& ref = *t;
    tracks_.push_back(std::move(t));
    ++revision_;
    return ref;
}

void Sequence::removeTrack(std::size_t index) {
    if (index >= tracks_.size()) {
        log::warn("Sequence '", name_, "': no track ", index, " to remove (", tracks_.size(), " tracks)");
        return;
    }
    tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(index));
    ++revision_;
}

std::vector<SequenceAnimationTrack*> Sequence::animationTracks() const {
    std::vector<SequenceAnimationTrack*> out;
    for (auto& t : tracks_)
        if (auto* a = t->asAnimation()) out.push_back(a);
    return out;
}

std::vector<SequenceAudioTrack*> Sequence::audioTracks() const {
    std::vector<SequenceAudioTrack*> out;
    for (auto& t : tracks_)
        if (auto* a = t->asAudio()) out.push_back(a);
    return out;
}

SequenceTrack* Sequence::findTrack(std::string_view name) const {
    for (auto& t : tracks_)
        if (t->name == name) return t.get();
    return nullptr;
}

} // namespace bailo
