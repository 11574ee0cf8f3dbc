// The dance stage's components: the choice of dancer bodies (GestorBailarines on a stage,
// GestorPreview on a selector preview, which also loops a section of its sequence), the
// sequence's own audio tracks (muting them, and sounding them when unmuted), and the small
// helpers that keep an object turned to the lead dancer or to a camera.
//
// Sections: body selection; the two managers; sequence audio; look-at helpers.
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/anim/sequence_player.h"
#include "platform/audio/mixer.h"
#include "platform/core/game_object.h"
#include "platform/render/scene_renderer.h"

namespace bailo {

// ---- body selection ----

namespace dancers {

inline constexpr int kBodies = 12;

// "numCharacters" as a group size: 1 and 2 stand for themselves, any other value is 3.
[[nodiscard]] constexpr int groupSize(int numCharacters) noexcept {
    return numCharacters == 1 || numCharacters == 2 ? numCharacters : 3;
}
// Place of a body in the field order chicoPj1Gpr1, chicaPj1Gpr1, chicoPj1Gpr2, ...,
// chicaPj3Gpr3; -1 when the group or position does not exist.
[[nodiscard]] constexpr int bodyIndex(int group, int position, bool boy) noexcept {
    if (group < 1 || group > 3 || position < 1 || position > group) return -1;
    const int base = group == 1 ? 0 : group == 2 ? 2 : 6;
    return base + (position - 1) * 2 + (boy ? 0 : 1);
}

// Reads an integer key with a default; the stage passes the preference store.
using IntReader = std::function<int(const std::string& key, int fallback)>;
// The bodies that stay, in position order: one per position of the group. Body keys are
// read only for the positions of that group ("personaje3" only for three dancers).
[[nodiscard]] std::vector<int> keptBodies(const IntReader& read);
[[nodiscard]] std::vector<int> keptBodiesFromPrefs();

} // namespace dancers

// The twelve body references both managers hold, in this order.
class DancerBodies : public Component {
public:
    Ref<GameObject> chicoPj1Gpr1, chicaPj1Gpr1, chicoPj1Gpr2, chicaPj1Gpr2, chicoPj2Gpr2, chicaPj2Gpr2,
        chicoPj1Gpr3, chicaPj1Gpr3, chicoPj2Gpr3, chicaPj2Gpr3, chicoPj3Gpr3, chicaPj3Gpr3;

    [[nodiscard]] std::array<Ref<GameObject>*, dancers::kBodies> bodies() noexcept;

protected:
    // Destroys every body but the chosen one of each position of the group in use.
    void selectDancers();
    // Slot 1's face on every object tagged "Prota1", slot 2's on "Prota2".
    static void applyFaces();
};

// ---- the two managers ----

class GestorBailarines : public DancerBodies {
    BAILO_COMPONENT(GestorBailarines)
public:
    void awake() override;
    void ElegirBaile(int n);
};

class GestorPreview : public DancerBodies {
    BAILO_COMPONENT(GestorPreview)
public:
    Ref<SequencePlayer> sequencePlayer;
    float timeToReset = 8; // seconds between two restarts
    float timeToStart = 0; // sequence seconds at which each pass starts

    void awake() override;
    void ElegirBaile(int n);

    // Unmutes every audio track of the player's sequence and rebuilds the player.
    static void UnpauseSequenceAudio(SequencePlayer& player);

private:
    Routine RestartSequence(double wait);
};

// On a stage: when the dance's song is first heard later than the dance started (its clip
// was still rendering), it is moved to where the dance has got to, so the music stays on
// the choreography's beat.
class SongSync : public Component {
    BAILO_COMPONENT(SongSync)
public:
    Ref<SequencePlayer> player;
    double tolerance = 0.08; // seconds of drift let be
    void update() override;

private:
    bool done_ = false;
};

// ---- sequence audio ----

// Sets the muted flag of every audio track of the player's sequence; rebuilds the player
// when asked so that the change is heard at once. Unmuting logs "MUTIADO" per track.
void setSequenceAudioMuted(SequencePlayer& player, bool muted, bool rebuild);

// On the object of a stage's sequence player: mutes its audio tracks when the scene starts
// (the song then comes from the music player alone) and unmutes them when it goes, since
// the flags live on the sequence.
class DisableAudioTracks : public Component {
    BAILO_COMPONENT(DisableAudioTracks)
public:
    void start() override;
    void onDestroy() override;
    static void PauseSequenceAudio(SequencePlayer& player) { setSequenceAudioMuted(player, true, true); }
};

// Sounds the audio tracks of the sequence player on its object: one mixer voice per track,
// following the player's cues. A clip not rendered yet starts, when it arrives, where the
// timeline has got to by then.
class SequenceAudio : public Component {
    BAILO_COMPONENT(SequenceAudio)
public:
    // Clip of an audio track's clip name; default: the music player's song of that key
    // (synthesised when first asked for), else the song synthesiser's cache by key.
    std::function<AudioClipPtr(const std::string&)> clips;

    void awake() override;
    void update() override;
    void onDestroy() override;

private:
    struct Voice {
        AudioSource source;
        std::string clipName;
        float volume = 1;
        bool waiting = false; // started before its clip existed
        double startedAt = 0; // game time of the start cue
        double offset = 0;    // clip seconds at that cue
    };
    void onCue(const SequenceAudioCue& cue);
    [[nodiscard]] AudioClipPtr resolve(const std::string& name) const;
    std::vector<Voice> voices_;
    Ref<SequencePlayer> player_;
    ListenerId listener_ = 0;
};

// ---- look-at helpers ----

// Turns its object towards the object tagged "Prota", closing each frame the frame-time
// share (times speed) of the remaining turn.
class MirarAPj : public Component {
    BAILO_COMPONENT(MirarAPj)
public:
    int speed = 1;
    Ref<GameObject> objetivo;
    void lateUpdate() override;
};

// Keeps its object's +Z on the main camera.
class FuncionRotacion : public Component {
    BAILO_COMPONENT(FuncionRotacion)
public:
    void lateUpdate() override;
};

// Keeps its object's +Z on `camera`.
class FuncionRotacionCamara : public Component {
    BAILO_COMPONENT(FuncionRotacionCamara)
public:
    Ref<Camera> camera;
    void lateUpdate() override;
};

// Normalised linear interpolation along the shorter arc, t clamped to 0..1.
[[nodiscard]] Quat nlerp(Quat a, Quat b, float t) noexcept;
// The first live object of the active scene with that tag, or null.
[[nodiscard]] GameObject* findWithTag(std::string_view tag);

} // namespace bailo
