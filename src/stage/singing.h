// Faces that sing with the music: the mouth opens on each note of the song's sung track and
// closes between them, the brows lift on its loudest notes, and the eyes blink every few
// seconds at seeded random times.
//
// Sections: the song's signal (SingingCurve); the blinks (BlinkSchedule); the settings; the
// component that drives the faces on a stage or a preview (FacesSing).
//
// Times are seconds of the song: on a stage the clock is the song the music player plays, on
// a selector preview the time of the preview's sequence (which sounds the same song). A face
// without points (see characters/face_points.h) keeps still. Main thread only, except the
// two value types (any thread).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/anim/sequence_player.h"
#include "platform/audio/song_score.h"
#include "platform/core/game_object.h"

namespace bailo {

// ---- the song's signal ----

inline constexpr double kMinOpenSeconds =
    0.1; // a note shorter than this opens the mouth this long: two frames at 30

struct SungNote {
    double start = 0, end = 0; // seconds
    float loudness = 1;        // 0.55 .. 1, from the note's velocity within the track's range
    bool loudest = false;      // among the loudest notes of the track: the brows lift
};

class SingingCurve {
public:
    SingingCurve() = default;
    // From the track marked sung; a score without one gives an empty curve (nothing moves).
    [[nodiscard]] static SingingCurve fromScore(const SongScore& score);

    // How far the mouth is open at `t`, 0 closed .. 1 widest: rises on a note's start, eases
    // while it is held, closes by its end; 0 between notes and in rests.
    [[nodiscard]] float opening(double t) const noexcept;
    // Brow lift at `t`, 0..1: up on a loudest note, down again a quarter second after it.
    [[nodiscard]] float browLift(double t) const noexcept;

    [[nodiscard]] bool empty() const noexcept { return notes_.empty(); }
    [[nodiscard]] const std::vector<SungNote>& notes() const noexcept { return notes_; }

private:
    std::vector<SungNote> notes_;   // by start, not overlapping
    std::vector<SungNote> loudest_; // the loudest ones, by start
};

// ---- blinks ----

inline constexpr double kBlinkSeconds = 0.15;
inline constexpr double kBlinkEveryMin = 2, kBlinkEveryMax = 6; // seconds between two blinks' starts

class BlinkSchedule {
public:
    // The same seed and face give the same blinks; the two faces of a stage blink apart.
    BlinkSchedule(std::uint64_t seed, int face, double horizon = 900);
    // 0 open .. 1 closed.
    [[nodiscard]] float closed(double t) const noexcept;
    [[nodiscard]] const std::vector<double>& starts() const noexcept { return starts_; }

private:
    std::vector<double> starts_; // up to the horizon, then again from the start
    double period_ = 0;
};

// ---- settings ----

inline constexpr const char* kCarasCantan = "CarasCantan"; // preference key: 1 (default) faces sing, 0 still

struct SingingSettings {
    unsigned seed = 1; // the run's --seed
};
[[nodiscard]] SingingSettings& singingSettings();
// The preference: faces sing unless "CarasCantan" is 0.
[[nodiscard]] bool facesSing();

// ---- the driver ----

// On a stage's or a preview's root. Each frame, after the animation, puts this frame's pose
// on the face materials of slots 1 and 2 (the holders' materials, which the tagged bodies
// wear): only uniforms change, never a texture.
class FacesSing : public Component {
    BAILO_COMPONENT(FacesSing)
public:
    // A preview: its sequence is the clock and the song is the one its audio track names.
    // Empty: the music player's current song and its time.
    Ref<SequencePlayer> sequence;

    void start() override;
    void lateUpdate() override;
    void onDestroy() override;

    // The clock and the song now, for tests; t < 0 when nothing plays.
    [[nodiscard]] double songTime() const;

private:
    [[nodiscard]] int songIndex() const;
    void rest();

    bool on_ = true;
    int song_ = -2; // the music player's song whose curve is held; -2 none yet
    SingingCurve curve_;
    std::vector<BlinkSchedule> blinks_;
};

} // namespace bailo
