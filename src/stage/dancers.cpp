/*
 * Sets up the dancers of a stage or a preview copy and keeps sound, sequence and looks together.
 * Both managers drop the bodies the stored choice does not use, then apply faces and make sure a
 * FacesSing is present; the stage one also starts the song, while the preview one loops its
 * sequence. SongSync corrects a song that began late, once. SequenceAudio turns the sequence's
 * cues into one voice per track and starts a clip late, at the right place, if it was not ready.
 * The remaining components turn objects towards a dancer or a camera.
 */
#include "stage/dancers.h"

#include <algorithm>
#include <limits>

#include "base/keys.h"
#include "characters/material_master.h"
#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "stage/music_manager.h"
#include "stage/singing.h"

namespace bailo {

// ---- body selection ----

namespace dancers {

// Yields one body index for each person in the group. The indices refer to the order of
// DancerBodies::bodies(), so the two must change together. Taking the reader as a parameter lets
// the same choice run on values from elsewhere than the preferences; a missing key reads as 1.
std::vector<int> keptBodies(const IntReader& read) {
    const int g = groupSize(read(keys::kNumCharacters, 1));
    std::vector<int> kept;
    for (int p = 1; p <= g; ++p) kept.push_back(bodyIndex(g, p, read(keys::personaje(p), 1) == 1));
    return kept;
}

std::vector<int> keptBodiesFromPrefs() {
    return keptBodies([](const std::string& key, int fallback) { return prefs().getInt(key, fallback); });
}

} // namespace dancers

// The order is a contract with dancers::bodyIndex: groups of one, two and three start at entries
// 0, 2 and 6, and each person has a chico, then a chica. The pointers lead to this component's own
// fields and are good only while it lives.
std::array<Ref<GameObject>*, dancers::kBodies> DancerBodies::bodies() noexcept {
    return {&chicoPj1Gpr1, &chicaPj1Gpr1, &chicoPj1Gpr2, &chicaPj1Gpr2, &chicoPj2Gpr2, &chicaPj2Gpr2,
            &chicoPj1Gpr3, &chicaPj1Gpr3, &chicoPj2Gpr3, &chicaPj2Gpr3, &chicoPj3Gpr3, &chicaPj3Gpr3};
}

void DancerBodies::selectDancers() {
    const std::vector<int> kept = dancers::keptBodiesFromPrefs();
    const auto all = bodies();
    for (int i = 0; i < dancers::kBodies; ++i) {
        // Unused bodies are destroyed, not hidden, so a different choice needs the scene or
        // preview copy built again. For a group of two, 2 of the 12 entries are kept; empty
        // references are skipped.
        if (std::find(kept.begin(), kept.end(), i) != kept.end()) continue;
        if (GameObject* g = all[static_cast<std::size_t>(i)]->get()) destroy(g);
    }
}

void DancerBodies::applyFaces() {
    applyFaceMaterialToTagged("Prota1", 1);
    applyFaceMaterialToTagged("Prota2", 2);
}

// ---- the two managers ----

namespace {
// Song index of a dance number; the lowest int has no predecessor, so it names no song.
int songOf(int dance) noexcept { return dance > std::numeric_limits<int>::min() ? dance - 1 : -1; }
} // namespace

void GestorBailarines::awake() {
    selectDancers();
    applyFaces();
    // Added only when absent, so an object that already carries one does not get a second.
    if (!gameObject().getComponent<FacesSing>()) gameObject().addComponent<FacesSing>();
    // The long-lived player owns the song, so a paused or restarted sequence leaves it be.
    if (MusicManager* m = MusicManager::Instance()) m->PlaySong(songOf(prefs().getInt(keys::kBaile, 1)));
}

// Stores the number as given, counted from 1, and switches the song at once: 3 plays song index 2.
void GestorBailarines::ElegirBaile(int n) {
    prefs().setInt(keys::kBaile, n);
    prefs().save();
    if (MusicManager* m = MusicManager::Instance()) m->PlaySong(songOf(n));
}

void GestorPreview::awake() {
    if (SequencePlayer* p = sequencePlayer.get()) {
        p->setTime(timeToStart);
        UnpauseSequenceAudio(*p);
    }
    selectDancers();
    applyFaces();
    if (!gameObject().getComponent<FacesSing>())
        gameObject().addComponent<FacesSing>()->sequence = sequencePlayer;
    startRoutine(RestartSequence(timeToReset));
}

// A dance choice leaves a preview as it is: neither the stored number nor the song changes.
void GestorPreview::ElegirBaile(int) {}

void GestorPreview::UnpauseSequenceAudio(SequencePlayer& player) {
    setSequenceAudioMuted(player, false, true);
}

Routine GestorPreview::RestartSequence(double wait) {
    // One routine that loops rather than one per pass: it ends with the preview copy.
    for (;;) {
        co_await WaitSeconds{wait};
        SequencePlayer* p = sequencePlayer.get();
        // Without a player there is nothing left to restart, so the loop ends.
        if (!p) co_return;
        p->stop();
        // The time is set between stop and play so that each pass begins at timeToStart.
        p->setTime(timeToStart);
        p->play();
        // Read again after each pass, so a changed timeToReset counts from the next wait on.
        wait = timeToReset;
    }
}

void SongSync::update() {
    if (done_) return;
    MusicManager* m = MusicManager::Instance();
    SoundSource* song = m ? m->actual.get() : nullptr;
    SequencePlayer* p = player.get();
    if (!song || !p || !song->wantsToPlay()) return;
    // The song may have been asked to play while its clip is still being made; measuring before it
    // sounds would give a false drift.
    if (!song->isPlaying()) return;
    // Set before the comparison, so there is one measurement per component whether or not it leads
    // to a correction.
    done_ = true;
    const double drift = p->time() - song->time();
    // Only a late song is moved. With the sequence at 2.4 s and the song at 0.3 s the drift is 2.1
    // s and the song jumps to 2.4; a song that is ahead gives a negative drift and is left alone.
    if (drift > tolerance) {
        log::info("SongSync: the song came ", drift, " s late; moved to the dance's time");
        song->setTime(p->time());
    }
}

// ---- sequence audio ----

void setSequenceAudioMuted(SequencePlayer& player, bool muted, bool rebuild) {
    const auto& seq = player.sequence();
    if (!seq) return;
    for (SequenceAudioTrack* t : seq->audioTracks()) {
        t->muted = muted;
        if (!muted) log::info("MUTIADO");
    }
    // With rebuild false only the track flags change and the player's graph is left as it is.
    if (rebuild) player.rebuildGraph();
}

void DisableAudioTracks::start() {
    if (auto* p = gameObject().getComponent<SequencePlayer>()) PauseSequenceAudio(*p);
}

void DisableAudioTracks::onDestroy() {
    // The mute flags sit on the sequence's tracks, not on this component, so they are put back
    // when it goes. No rebuild is asked for here.
    if (auto* p = gameObject().getComponent<SequencePlayer>()) setSequenceAudioMuted(*p, false, false);
}

void SequenceAudio::awake() {
    auto* p = gameObject().getComponent<SequencePlayer>();
    if (!p) {
        log::error("SequenceAudio: no sequence player on '", gameObject().name(), "'");
        return;
    }
    player_ = p;
    Ref<SequenceAudio> self(this);
    listener_ = p->audioCue.add([self](const SequenceAudioCue& cue) {
        if (SequenceAudio* s = self.get()) s->onCue(cue);
    });
}

// A null result means "not ready yet" to the callers, which then wait and ask again. When the
// clips function is set it is the sole source, even if it returns null; otherwise the music player
// is asked first and the song cache last.
AudioClipPtr SequenceAudio::resolve(const std::string& name) const {
    if (clips) return clips(name);
    // The music player's songs are made when first asked for; asking starts that.
    if (MusicManager* m = MusicManager::Instance())
        if (AudioClipPtr clip = m->clipFor(name)) return clip;
    return audio().songs().cached(name);
}

void SequenceAudio::onCue(const SequenceAudioCue& cue) {
    // Voices are indexed by track, so a cue for track 3 with one voice present grows the list to
    // four. The reference below is taken after the resize, which may move the elements.
    if (cue.trackIndex >= voices_.size()) voices_.resize(cue.trackIndex + 1);
    Voice& v = voices_[cue.trackIndex];
    switch (cue.action) {
    case SequenceAudioCue::Action::Start: {
        v.clipName = cue.clipName;
        v.volume = cue.volume;
        v.offset = cue.offset;
        v.startedAt = engine().time().time;
        AudioClipPtr clip = resolve(cue.clipName);
        // A clip that is not ready leaves the voice waiting; update asks again each frame, using
        // the offset and start time noted above.
        v.waiting = !clip;
        if (!clip) break;
        if (!v.source.valid()) v.source = audio().mixer().createSource();
        v.source.setClip(clip);
        v.source.setVolume(v.volume);
        v.source.setTime(v.offset);
        v.source.play();
        break;
    }
    case SequenceAudioCue::Action::Stop:
        // Without this, a clip that became ready after the stop would still start.
        v.waiting = false;
        if (v.source.valid()) v.source.stop();
        break;
    case SequenceAudioCue::Action::Pause:
        if (v.waiting) {
            // The time already waited is moved into the offset, so the pause itself does not
            // count. Offset 1, cued at 10 s and paused at 12 s, becomes 3; resumed at 20 s with
            // the clip ready at 21 s, it starts at 4.
            v.offset += engine().time().time - v.startedAt;
            v.waiting = false;
            v.startedAt = -1; // marks a wait to take up again on Resume
        }
        if (v.source.valid()) v.source.pause();
        break;
    case SequenceAudioCue::Action::Resume:
        if (v.startedAt < 0) {
            v.startedAt = engine().time().time;
            v.waiting = true;
        } else if (v.source.valid()) {
            v.source.play();
        }
        break;
    }
}

void SequenceAudio::update() {
    for (Voice& v : voices_) {
        if (!v.waiting) continue;
        AudioClipPtr clip = resolve(v.clipName);
        if (!clip) continue;
        v.waiting = false;
        if (!v.source.valid()) v.source = audio().mixer().createSource();
        v.source.setClip(clip);
        v.source.setVolume(v.volume);
        // Starts where the track would be by now: offset 1, cued at 10 s and ready at 12.5 s,
        // begins at 3.5 s into the clip.
        v.source.setTime(v.offset + (engine().time().time - v.startedAt));
        v.source.play();
    }
}

void SequenceAudio::onDestroy() {
    if (SequencePlayer* p = player_.get()) p->audioCue.remove(listener_);
    for (Voice& v : voices_)
        if (v.source.valid()) v.source.stop();
    voices_.clear();
}

// ---- look-at helpers ----

Quat nlerp(Quat a, Quat b, float t) noexcept {
    // Callers pass frame time times speed, which exceeds 1 on a slow frame; clamped, the turn ends
    // on the target instead of passing it.
    t = clamp01(t);
    // q and -q are the same turn: take the one nearer to a so the blend goes the short way.
    if (dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    // Blending component by component shortens the quaternion: halfway through a 90 degree turn
    // its length is about 0.92, so it is normalised to remain a pure rotation.
    return normalize(Quat{lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), lerp(a.w, b.w, t)});
}

GameObject* findWithTag(std::string_view tag) {
    Scene* s = engine().scenes().activeScene();
    if (!s) return nullptr;
    GameObject* found = nullptr;
    s->visit([&](const GameObject& g) {
        if (found || g.isDestroyed()) return false;
        // Inactive objects do not count, so the result is the first active match in visiting
        // order, or null.
        if (g.compareTag(tag) && g.activeInHierarchy()) found = const_cast<GameObject*>(&g);
        return !found;
    });
    return found;
}

void MirarAPj::lateUpdate() {
    GameObject* target = findWithTag("Prota");
    if (!target) {
        log::error("Error ", "no object tagged Prota for '", gameObject().name(), "' to look at");
        return;
    }
    objetivo = target;
    Transform& tr = transform();
    const Vec3 to = target->transform().position() - tr.position();
    // At almost no distance there is no direction to normalise, so the rotation is kept for this
    // frame.
    if (to.length() < 1e-5f) return;
    const Quat r0 = tr.rotation();
    const Quat r1 = Quat::lookRotation(to.normalized());
    // Each frame covers a fraction of the remaining turn, so it slows as it nears the target:
    // speed 3 at 60 frames a second covers 0.05 of it per frame.
    tr.setRotation(nlerp(r0, r1, static_cast<float>(engine().time().deltaTime) * static_cast<float>(speed)));
}

void FuncionRotacion::lateUpdate() {
    // Turns at once, without easing, and keeps the last rotation while there is no main camera.
    if (Camera* c = Camera::main()) transform().lookAt(c->transform().position());
}

void FuncionRotacionCamara::lateUpdate() {
    if (Camera* c = camera.get()) transform().lookAt(c->transform().position());
}

} // namespace bailo
