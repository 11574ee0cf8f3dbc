// A song as data: tempo, length and tracks of notes, in beats. It says nothing about
// how it will sound; SongSynth turns it into a clip.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace bailo {

struct ScoreNote {
    double beat = 0.0;   // start, in beats from the song start
    double length = 1.0; // in beats
    int key = 60;        // MIDI key, 60 = middle C; for drums the GM percussion number
    int velocity = 100;  // 1..127
};

struct ScoreTrack {
    std::string name;
    int program = 0;      // General MIDI program 0..127 (ignored for drums)
    bool drums = false;   // plays on MIDI channel 10 (index 9), keys are percussion
    float volume = 0.8f;  // 0..1
    float pan = 0.0f;     // -1 left .. +1 right
    float reverb = 0.25f; // send, 0..1
    bool sung = false;    // the song's voice: the dancers' faces sing its notes (no part in the sound)
    std::vector<ScoreNote> notes;
};

struct SongScore {
    std::string name;
    double bpm = 120.0;
    int beatsPerBar = 4;
    // Length: `seconds` when positive, else `bars` when positive, else up to the last note end.
    int bars = 0;
    double seconds = 0.0;
    // The render is exactly the song length with the tail folded onto the start, so a
    // looping source plays it seamlessly. Otherwise the tail rings out after the end.
    bool seamlessLoop = false;
    std::vector<ScoreTrack> tracks;

    [[nodiscard]] double secondsPerBeat() const noexcept { return 60.0 / bpm; }
    [[nodiscard]] double lengthBeats() const noexcept;
    [[nodiscard]] double lengthSeconds() const noexcept { return lengthBeats() * secondsPerBeat(); }
    // The track marked sung, or null.
    [[nodiscard]] const ScoreTrack* sungTrack() const noexcept;
};

// Stable across runs and builds of the same code: used as the disk cache's validity check.
[[nodiscard]] std::uint64_t hashScore(const SongScore& score) noexcept;

// General MIDI names the songs use.
namespace gm {
inline constexpr int kAcousticGrand = 0;
inline constexpr int kElectricPiano = 4;
inline constexpr int kVibraphone = 11;
inline constexpr int kMarimba = 12;
inline constexpr int kDrawbarOrgan = 16;
inline constexpr int kNylonGuitar = 24;
inline constexpr int kCleanGuitar = 27;
inline constexpr int kFingerBass = 33;
inline constexpr int kSlapBass = 36;
inline constexpr int kSynthBass1 = 38;
inline constexpr int kStrings = 48;
inline constexpr int kSynthStrings = 50;
inline constexpr int kBrassSection = 61;
inline constexpr int kSynthBrass = 62;
inline constexpr int kAltoSax = 65;
inline constexpr int kFlute = 73;
inline constexpr int kSquareLead = 80;
inline constexpr int kSawLead = 81;
inline constexpr int kWarmPad = 89;

inline constexpr int kKick = 36;
inline constexpr int kRimshot = 37;
inline constexpr int kSnare = 38;
inline constexpr int kClap = 39;
inline constexpr int kClosedHat = 42;
inline constexpr int kPedalHat = 44;
inline constexpr int kOpenHat = 46;
inline constexpr int kLowTom = 45;
inline constexpr int kHighTom = 50;
inline constexpr int kCrash = 49;
inline constexpr int kRide = 51;
inline constexpr int kTambourine = 54;
inline constexpr int kCowbell = 56;
inline constexpr int kShaker = 70; // maracas
} // namespace gm

// Notes named the usual way: noteKey("C4") == 60, noteKey("F#3") == 54, noteKey("Bb2") == 46.
// An unreadable name is logged and gives 60.
[[nodiscard]] int noteKey(std::string_view name);

// Writing scores in code. Out-of-range values are clamped with a warning, never fatal.
// Not thread-safe; build on one thread, then hand the finished SongScore anywhere.
class ScoreBuilder {
public:
    ScoreBuilder(std::string name, double bpm, int beatsPerBar = 4);

    // Song length in bars (see SongScore for how length is chosen).
    ScoreBuilder& bars(int count);
    ScoreBuilder& seconds(double length);
    ScoreBuilder& seamlessLoop(bool on = true);

    // The beat at which bar `index` (from 0) starts.
    [[nodiscard]] double bar(int index) const noexcept { return static_cast<double>(index) * beatsPerBar_; }

    // Track indices for note() and friends.
    [[nodiscard]] int track(std::string name, int program, float volume = 0.8f, float pan = 0.0f,
                            float reverb = 0.25f);
    [[nodiscard]] int drumTrack(std::string name = "drums", float volume = 0.9f);
    // Marks the track the faces sing (one per song; a later mark moves it).
    ScoreBuilder& sung(int track);

    ScoreBuilder& note(int track, double beat, double length, int key, int velocity = 100);
    ScoreBuilder& chord(int track, double beat, double length, std::initializer_list<int> keys,
                        int velocity = 90);

    // One bar's worth of notes (beats relative to the bar start) copied into each bar of
    // [firstBar, firstBar + count).
    ScoreBuilder& pattern(int track, int firstBar, int count, const std::vector<ScoreNote>& barNotes);
    // Step sequencing, one character per step: 'x' hit, 'X' accent, '.' or ' ' rest,
    // '|' ignored (for readability). The string spans one bar; steps = its length.
    ScoreBuilder& steps(int track, int firstBar, int count, int key, std::string_view pattern,
                        int velocity = 100);

    ScoreBuilder& kick(int track, double beat, int velocity = 110) {
        return hit(track, beat, gm::kKick, velocity);
    }
    ScoreBuilder& snare(int track, double beat, int velocity = 100) {
        return hit(track, beat, gm::kSnare, velocity);
    }
    ScoreBuilder& hat(int track, double beat, int velocity = 80) {
        return hit(track, beat, gm::kClosedHat, velocity);
    }
    ScoreBuilder& hit(int track, double beat, int drumKey, int velocity = 100);

    [[nodiscard]] const SongScore& score() const noexcept { return score_; }
    [[nodiscard]] SongScore build() const { return score_; }

private:
    [[nodiscard]] bool validTrack(int track) const;
    int beatsPerBar_;
    SongScore score_;
};

} // namespace bailo
