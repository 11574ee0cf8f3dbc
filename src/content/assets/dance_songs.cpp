/*
 * Turns a dance number from 1 to 6 into a note score, or into the key, tempo and length that go
 * with it. A song function lays drum step patterns over its bars, walks a chord table with one
 * entry a bar to write bass and harmony, then places a melody spelled as text. The public
 * functions go through one table, which pairs a song function with its tempo and bar count so that
 * timing can be asked for without building a score. That table, the key and the song functions
 * state the same names, tempos and lengths separately, so an edit to one has to be carried to the
 * others. Beats count from the start of the song, four to a bar.
 */
#include "content/assets/dance_songs.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/core/log.h"

namespace bailo::content {

namespace {

// General MIDI programs beyond the ones gm:: names.
constexpr int kAccordion = 21;
// Program numbers count from 0 here: 1 is the bright piano that General MIDI lists print as 2, and
// 21 the accordion they print as 22.
constexpr int kBrightPiano = 1;

// Song forms share one shape: a line of notes written as "E5:0.5 r:1 ..." (name:beats,
// "r" a rest) laid from a beat onwards.
double line(ScoreBuilder& b, int track, double beat, std::string_view notes, int velocity = 100) {
    // The bar sign is skipped like a space: it helps the reader, and nothing checks that the
    // lengths between two signs add up to four beats. A hook that is short by half a beat simply
    // ends early.
    std::size_t i = 0;
    bool onBeat = true;
    while (i < notes.size()) {
        while (i < notes.size() && (notes[i] == ' ' || notes[i] == '|')) ++i;
        // Trailing spaces or bar signs bring the index to the end here, before a token is looked
        // for.
        if (i >= notes.size()) break;
        std::size_t end = notes.find(' ', i);
        if (end == std::string_view::npos) end = notes.size();
        const std::string_view tok = notes.substr(i, end - i);
        i = end;
        const std::size_t colon = tok.find(':');
        // A token without a colon is logged and takes no time, so the notes after it sound earlier
        // by the length it should have carried.
        if (colon == std::string_view::npos) {
            log::warn("Song line: '", tok, "' has no length");
            continue;
        }
        const std::string name(tok.substr(0, colon));
        // strtod needs a terminated string, hence the copy of the view. Text that is not a number
        // gives length 0.
        const double len = std::strtod(std::string(tok.substr(colon + 1)).c_str(), nullptr);
        if (name != "r") {
            // Notes that fall on a beat carry the groove: a little louder.
            onBeat = std::abs(beat - static_cast<double>(static_cast<long>(beat + 1e-6))) < 1e-3;
            // Sounding 92% of the length leaves a gap, so that repeated notes are heard apart.
            // With velocity 100, a note at beat 16 gets 100 and one at 16.5 gets 86; the small
            // tolerances let sums such as 0.6667 + 0.3333 still count as a whole beat.
            b.note(track, beat, len * 0.92, noteKey(name), onBeat ? velocity : velocity - 14);
        }
        // Rests advance the time too; that is their whole effect.
        beat += len;
    }
    // The beat just after the last note or rest, so that a following line can start there, as
    // twist() does.
    return beat;
}

// One bar of harmony. Unused places in the voicing are null pointers, not empty strings.
struct Chord {
    const char* bass;                   // root of the bass line
    std::array<const char*, 4> voicing; // empty entries are skipped
};

// Keeps the written order and drops the nulls. The pads index the first three results directly, so
// a chord used with them needs at least three notes.
std::vector<int> keysOf(const Chord& c) {
    std::vector<int> k;
    for (const char* n : c.voicing)
        if (n) k.push_back(noteKey(n));
    return k;
}

// The chord's notes share one start, length and velocity, including a fourth note where the chord
// has one.
void stab(ScoreBuilder& b, int track, double beat, double len, const Chord& c, int velocity) {
    for (int k : keysOf(c)) b.note(track, beat, len, k, velocity);
}

// ---- 1: Fiesta, latin house ----
SongScore fiesta() {
    // The name has to equal danceSongKey(1), and the tempo and bar count have to equal the first
    // row of kSongs.
    ScoreBuilder b("baile1", 124.0);
    constexpr int bars = 16;
    b.bars(bars);
    const int drums = b.drumTrack("drums", 0.9f);
    const int bass = b.track("bass", gm::kFingerBass, 0.85f);
    const int piano = b.track("piano", gm::kElectricPiano, 0.6f, -0.25f);
    const int pad = b.track("pad", gm::kWarmPad, 0.3f, 0.2f);
    const int lead = b.track("lead", gm::kBrassSection, 0.75f, 0.1f, 0.3f);
    b.sung(lead);
    // Sixteen characters to a bar make a step a quarter of a beat: marks at 0, 4, 8 and 12 put the
    // kick on the four beats.
    b.steps(drums, 0, bars, gm::kKick, "x...x...x...x...", 112);
    b.steps(drums, 1, bars - 1, gm::kClap, "....x.......x...", 96);
    b.steps(drums, 0, bars, gm::kOpenHat, "..x...x...x...x.", 70);
    b.steps(drums, 0, bars, gm::kShaker, "xxxxxxxxxxxxxxxx", 46);
    b.steps(drums, 2, bars - 4, gm::kCowbell, "x..x..x...x..x..", 62);
    const Chord am{"A2", {"A3", "C4", "E4", nullptr}}, f{"F2", {"F3", "A3", "C4", nullptr}},
        c{"C3", {"G3", "C4", "E4", nullptr}}, g{"G2", {"G3", "B3", "D4", nullptr}},
        e{"E2", {"G#3", "B3", "E4", nullptr}};
    // One chord for each bar, so the size goes with `bars`. An entry left out would compile and
    // leave a chord of null names. The e chord in bar 11 carries the G#4 that ends hookB.
    const std::array<Chord, 16> prog{am, f, c, g, am, f, c, g, f, g, c, e, am, f, c, g};
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& ch = prog[static_cast<std::size_t>(bar)];
        const double s = b.bar(bar);
        const int r = noteKey(ch.bass);
        // The bass answers between the kicks: low root at 0.5 and 2.5, an octave up at 1.5 and
        // 3.5.
        for (double off : {0.5, 1.5, 2.5, 3.5})
            b.note(bass, s + off, 0.45, off == 1.5 || off == 3.5 ? r + 12 : r, 100);
        // Short enough to end before the bass note at 0.5.
        b.note(bass, s, 0.3, r, 90);
        // Gaps of 1.5, 1.5 and 1 beats give the syncopated 3+3+2 latin pattern.
        for (double off : {0.0, 1.5, 3.0}) stab(b, piano, s + off, 0.4, ch, 84);
        // The first voice drops an octave to widen the pad: the am chord becomes A2, C4, E4.
        b.chord(pad, s, 4.0, {keysOf(ch)[0] - 12, keysOf(ch)[1], keysOf(ch)[2]}, 56);
    }
    // Adjacent literals join without a space, so the bar sign closing the first one keeps its last
    // note apart from the next E5.
    const char* hookA = "E5:0.5 E5:0.5 D5:0.5 E5:0.5 G5:1 E5:1 | D5:0.5 C5:0.5 A4:1 r:0.5 C5:0.5 D5:1 |"
                        "E5:0.5 E5:0.5 D5:0.5 E5:0.5 G5:0.5 A5:0.5 G5:1 | E5:0.5 D5:0.5 B4:1 D5:1 r:1";
    const char* hookB = "A5:1 G5:0.5 E5:0.5 r:0.5 E5:0.5 D5:1 | G5:1 F5:0.5 D5:0.5 r:0.5 D5:0.5 C5:1 |"
                        "E5:0.5 F5:0.5 G5:1 A5:0.5 G5:0.5 E5:1 | D5:0.5 C5:0.5 B4:0.5 C5:0.5 B4:1 G#4:1";
    // The hooks are four bars long and fill bars 4 to 7, 8 to 11 and 12 to 15.
    line(b, lead, b.bar(4), hookA);
    line(b, lead, b.bar(8), hookB);
    line(b, lead, b.bar(12), hookA);
    // A softer pickup: three beats of rest in bar 2, then two notes leading to A4 in bar 3. It may
    // be added after the hooks because it brings its own start beat.
    line(b, lead, b.bar(2), "r:3 E4:0.5 G4:0.5 | A4:1 r:3", 84);
    b.hit(drums, b.bar(bars - 1) + 3.5, gm::kCrash, 100);
    return b.build();
}

// ---- 2: Robot, electro funk ----
SongScore robot() {
    ScoreBuilder b("baile2", 108.0);
    constexpr int bars = 16;
    b.bars(bars);
    const int drums = b.drumTrack("drums", 0.9f);
    const int bass = b.track("bass", gm::kSynthBass1, 0.85f);
    const int stabs = b.track("stabs", gm::kSynthBrass, 0.55f, -0.3f);
    const int pad = b.track("pad", gm::kSynthStrings, 0.3f, 0.3f);
    const int lead = b.track("lead", gm::kSquareLead, 0.6f, 0.1f, 0.2f);
    b.sung(lead);
    b.steps(drums, 0, bars, gm::kKick, "x.....x...x.....", 112);
    b.steps(drums, 0, bars, gm::kClap, "....x.......x...", 100);
    b.steps(drums, 0, bars, gm::kClosedHat, "x.x.x.x.x.x.x.x.", 62);
    b.steps(drums, 2, bars - 3, gm::kRimshot, "......x........x", 70);
    // em and cm have four voices: the stabs play them in full, the pad takes the first three. cm
    // is C, E, G and B, a C major seventh.
    const Chord em{"E2", {"E3", "G3", "B3", "D4"}}, cm{"C2", {"E3", "G3", "B3", "C4"}},
        d{"D2", {"D3", "F#3", "A3", nullptr}}, bmaj{"B1", {"D#3", "F#3", "B3", nullptr}};
    const std::array<Chord, 16> prog{em, em, cm, d, em, em, cm, d, cm, d, em, bmaj, em, em, cm, d};
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& ch = prog[static_cast<std::size_t>(bar)];
        const double s = b.bar(bar);
        const int r = noteKey(ch.bass);
        // Root at 0 and 0.75, then its octave at 1.5. The second half adds r + 10, the flat
        // seventh: D over an E root.
        b.note(bass, s, 0.25, r, 110).note(bass, s + 0.75, 0.25, r, 90).note(bass, s + 1.5, 0.25, r + 12, 96);
        b.note(bass, s + 2, 0.5, r, 104)
            .note(bass, s + 3, 0.25, r + 10, 90)
            .note(bass, s + 3.5, 0.25, r + 12, 96);
        stab(b, stabs, s + 1, 0.25, ch, 86);
        // A sixteenth ahead of beat 3, and softer than the stab on beat 1.
        stab(b, stabs, s + 2.75, 0.25, ch, 80);
        b.chord(pad, s, 4.0, {keysOf(ch)[0], keysOf(ch)[1], keysOf(ch)[2]}, 48);
    }
    const char* hookA =
        "E5:0.5 r:0.5 E5:0.5 G5:0.5 r:0.5 A5:0.5 G5:0.5 E5:0.5 | D5:0.5 E5:0.5 r:1 B4:0.5 D5:0.5 E5:1 |"
        "E5:0.5 r:0.5 E5:0.5 G5:0.5 r:0.5 B5:0.5 A5:0.5 G5:0.5 | F#5:1 E5:0.5 D5:0.5 E5:2";
    const char* hookB = "G5:0.5 G5:0.5 G5:0.5 A5:0.5 B5:1 G5:1 | A5:0.5 A5:0.5 A5:0.5 B5:0.5 A5:1 F#5:1 |"
                        "E5:0.5 F#5:0.5 G5:0.5 E5:0.5 B4:1 E5:1 | D#5:1 F#5:1 B5:2";
    line(b, lead, b.bar(4), hookA);
    line(b, lead, b.bar(8), hookB);
    line(b, lead, b.bar(12), hookA);
    line(b, lead, b.bar(2), "r:2 B4:0.5 r:0.5 B4:0.5 D5:0.5 | E5:0.5 r:3.5", 80);
    b.hit(drums, b.bar(bars - 1) + 3, gm::kCrash, 96);
    return b.build();
}

// ---- 3: Cumbia ----
SongScore cumbia() {
    ScoreBuilder b("baile3", 96.0);
    constexpr int bars = 12;
    b.bars(bars);
    const int drums = b.drumTrack("drums", 0.85f);
    const int bass = b.track("bass", gm::kFingerBass, 0.85f);
    const int guitar = b.track("guitar", gm::kNylonGuitar, 0.6f, -0.3f);
    const int lead = b.track("accordion", kAccordion, 0.7f, 0.2f, 0.3f);
    b.sung(lead);
    b.steps(drums, 0, bars, gm::kShaker, "x.xxx.xxx.xxx.xx", 70);
    b.steps(drums, 0, bars, gm::kKick, "x.......x.......", 96);
    b.steps(drums, 0, bars, gm::kRimshot, "..x...x...x...x.", 74);
    b.steps(drums, 2, bars - 3, gm::kLowTom, "............x.x.", 84);
    const Chord dM{"D2", {"D4", "F#4", "A4", nullptr}}, aM{"A1", {"C#4", "E4", "A4", nullptr}},
        gM{"G1", {"D4", "G4", "B4", nullptr}};
    const std::array<Chord, 12> prog{dM, aM, dM, aM, aM, dM, gM, dM, aM, dM, aM, dM};
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& ch = prog[static_cast<std::size_t>(bar)];
        const double s = b.bar(bar);
        // The roots are written an octave below where they sound: D2 in the table plays as D3.
        const int r = noteKey(ch.bass) + 12;
        // Root, then the fifth at beat 2 and the fourth at 3.5: D, A and G over dM. Beat 1 stays
        // empty for the guitar and rimshot around it.
        b.note(bass, s, 1.0, r, 106).note(bass, s + 2, 1.0, r + 7, 96).note(bass, s + 3.5, 0.5, r + 5, 84);
        for (double off : {0.5, 1.5, 2.5, 3.5}) stab(b, guitar, s + off, 0.4, ch, 78);
    }
    const char* hookA = "F#5:0.5 E5:0.5 D5:0.5 E5:0.5 F#5:1 A5:1 | G5:0.5 F#5:0.5 E5:1 C#5:0.5 E5:0.5 A4:1 |"
                        "A4:0.5 C#5:0.5 E5:0.5 G5:0.5 F#5:0.5 E5:0.5 C#5:1 | D5:1 F#5:0.5 A5:0.5 D5:2";
    const char* hookB = "B5:1 A5:0.5 G5:0.5 D5:1 G5:1 | A5:0.5 G5:0.5 F#5:1 D5:1 F#5:1 |"
                        "E5:0.5 F#5:0.5 G5:0.5 A5:0.5 C#5:1 E5:1 | D5:0.5 E5:0.5 F#5:1 D5:2";
    line(b, lead, b.bar(2), hookA);
    line(b, lead, b.bar(6), hookB);
    // A two-bar ending for bars 10 and 11, since twelve bars leave no room for a third full hook.
    line(b, lead, b.bar(10), "A5:0.5 F#5:0.5 D5:0.5 A4:0.5 D5:1 r:1 | D5:1 r:3");
    line(b, lead, b.bar(0), "r:2 A4:0.5 B4:0.5 C#5:0.5 D5:0.5 | E5:1 r:3", 80);
    return b.build();
}

// ---- 4: Disco ----
SongScore disco() {
    ScoreBuilder b("baile4", 118.0);
    constexpr int bars = 16;
    b.bars(bars);
    const int drums = b.drumTrack("drums", 0.9f);
    const int bass = b.track("bass", gm::kSlapBass, 0.8f);
    const int strings = b.track("strings", gm::kStrings, 0.45f, 0.3f, 0.35f);
    const int guitar = b.track("guitar", gm::kCleanGuitar, 0.45f, -0.35f);
    const int lead = b.track("brass", gm::kSynthBrass, 0.7f, 0.0f, 0.3f);
    b.sung(lead);
    b.steps(drums, 0, bars, gm::kKick, "x...x...x...x...", 110);
    b.steps(drums, 0, bars, gm::kSnare, "....x.......x...", 96);
    b.steps(drums, 0, bars, gm::kOpenHat, "..x...x...x...x.", 74);
    b.steps(drums, 0, bars, gm::kClosedHat, "x.x.x.x.x.x.x.x.", 40);
    b.steps(drums, 4, 8, gm::kTambourine, "....x.......x...", 64);
    // Flats are spelled as sharps: A#3 is the B flat of G minor, and the eb chord stands on D#2.
    const Chord gm7{"G2", {"G3", "A#3", "D4", "F4"}}, c7{"C2", {"G3", "A#3", "C4", "E4"}},
        eb{"D#2", {"G3", "A#3", "D#4", nullptr}}, fM{"F2", {"F3", "A3", "C4", nullptr}},
        gmin{"G2", {"G3", "A#3", "D4", nullptr}}, d7{"D2", {"F#3", "A3", "C4", "D4"}};
    const std::array<Chord, 16> prog{gm7, c7, gm7, c7, gm7, c7, gm7, c7, eb, fM, gmin, d7, gm7, c7, gm7, c7};
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& ch = prog[static_cast<std::size_t>(bar)];
        const double s = b.bar(bar);
        const int r = noteKey(ch.bass);
        // Eight half-beat steps alternate the root at 104 with its octave at 88.
        for (int k = 0; k < 8; ++k) b.note(bass, s + 0.5 * k, 0.4, k % 2 ? r + 12 : r, k % 2 ? 88 : 104);
        b.chord(strings, s, 4.0, {keysOf(ch)[0], keysOf(ch)[1], keysOf(ch)[2]}, 60);
        // The second and fourth sixteenths of each beat, in the gaps between the closed hats.
        for (double off : {0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 3.25, 3.75})
            stab(b, guitar, s + off, 0.15, ch, 64);
    }
    const char* hookA =
        "G5:0.5 A#5:0.5 r:0.5 G5:0.5 F5:0.5 G5:0.5 r:1 | E5:0.5 F5:0.5 G5:0.5 E5:0.5 C5:2 |"
        "G5:0.5 A#5:0.5 r:0.5 G5:0.5 F5:0.5 G5:0.5 A#5:0.5 C6:0.5 | A#5:0.5 G5:0.5 F5:0.5 E5:0.5 F5:1 r:1";
    const char* hookB =
        "A#5:1 G5:1 D#5:1 G5:1 | C6:1 A5:1 F5:1 A5:1 | D6:0.5 C6:0.5 A#5:0.5 A5:0.5 G5:2 | F#5:1 A5:1 D6:2";
    line(b, lead, b.bar(4), hookA);
    line(b, lead, b.bar(8), hookB);
    line(b, lead, b.bar(12), hookA);
    line(b, lead, b.bar(2), "r:3 D5:0.5 F5:0.5 | G5:0.5 r:3.5", 82);
    b.hit(drums, b.bar(bars - 1) + 3.5, gm::kCrash, 100);
    return b.build();
}

// ---- 5: Reggaeton ----
SongScore reggaeton() {
    ScoreBuilder b("baile5", 92.0);
    constexpr int bars = 12;
    b.bars(bars);
    const int drums = b.drumTrack("drums", 0.95f);
    const int bass = b.track("bass", gm::kSynthBass1, 0.85f);
    const int pad = b.track("pad", gm::kWarmPad, 0.4f, 0.2f);
    const int pluck = b.track("pluck", gm::kMarimba, 0.75f, -0.1f, 0.3f);
    b.sung(pluck);
    b.steps(drums, 0, bars, gm::kKick, "x...x...x...x...", 116);
    // Steps 3, 6, 11 and 14 fall on beats 0.75, 1.5, 2.75 and 3.5, the reggaeton pattern against
    // the straight kick.
    b.steps(drums, 0, bars, gm::kSnare, "...x..x....x..x.", 98);
    b.steps(drums, 0, bars, gm::kClosedHat, "x.x.x.x.x.x.x.x.", 54);
    b.steps(drums, 2, bars - 3, gm::kTambourine, "..x...x...x...x.", 58);
    const Chord bm{"B1", {"B3", "D4", "F#4", nullptr}}, gM{"G1", {"B3", "D4", "G4", nullptr}},
        dM{"D2", {"A3", "D4", "F#4", nullptr}}, aM{"A1", {"A3", "C#4", "E4", nullptr}},
        fs{"F#1", {"A#3", "C#4", "F#4", nullptr}};
    const std::array<Chord, 12> prog{bm, gM, dM, aM, bm, gM, dM, aM, gM, aM, fs, bm};
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& ch = prog[static_cast<std::size_t>(bar)];
        const double s = b.bar(bar);
        const int r = noteKey(ch.bass) + 12;
        // The notes at 0.75 and 1.5 land with the first two snare hits, so moving one means moving
        // the other.
        b.note(bass, s, 0.75, r, 110).note(bass, s + 0.75, 0.75, r, 96).note(bass, s + 1.5, 1.5, r, 100);
        b.note(bass, s + 3, 0.5, r + 12, 90).note(bass, s + 3.5, 0.5, r + 7, 90);
        b.chord(pad, s, 4.0, {keysOf(ch)[0], keysOf(ch)[1], keysOf(ch)[2]}, 58);
    }
    const char* hookA = "F#5:0.75 F#5:0.75 E5:0.5 D5:0.5 E5:0.5 F#5:1 | D5:0.75 D5:0.75 B4:0.5 A4:1 B4:1 |"
                        "F#5:0.75 F#5:0.75 A5:0.5 G5:0.5 F#5:0.5 E5:1 | E5:0.75 D5:0.75 C#5:0.5 E5:2";
    const char* hookB =
        "B5:0.75 A5:0.75 G5:0.5 D5:2 | C#6:0.75 B5:0.75 A5:0.5 E5:2 | A#5:0.75 C#6:0.75 F#5:0.5 A#5:2 |"
        "B5:1 F#5:1 D5:1 B4:1";
    line(b, pluck, b.bar(2), hookA);
    line(b, pluck, b.bar(6), hookB);
    line(b, pluck, b.bar(10), "F#5:0.75 F#5:0.75 B5:0.5 r:2 | B4:1 r:3");
    line(b, pluck, b.bar(0), "B4:0.75 B4:0.75 D5:0.5 r:2 | G4:0.75 G4:0.75 B4:0.5 r:2", 80);
    return b.build();
}

// ---- 6: Twist, rock'n'roll in a 12-bar blues and a tag ----
SongScore twist() {
    ScoreBuilder b("baile6", 152.0);
    constexpr int bars = 20;
    b.bars(bars);
    const int drums = b.drumTrack("drums", 0.9f);
    const int bass = b.track("bass", gm::kFingerBass, 0.85f);
    const int piano = b.track("piano", kBrightPiano, 0.55f, -0.25f);
    const int sax = b.track("sax", gm::kAltoSax, 0.75f, 0.15f, 0.3f);
    b.sung(sax);
    // Twelve steps a bar: the hats swing on each beat and its last triplet.
    b.steps(drums, 0, bars, gm::kRide, "x.xx.xx.xx.x", 70);
    b.steps(drums, 0, bars, gm::kKick, "x.....x.....", 104);
    b.steps(drums, 0, bars, gm::kSnare, "...x.....x..", 100);
    // Each voicing includes the flat seventh of its root (A# over C, D# over F, F over G), which
    // gives the blues sound.
    const Chord c{"C2", {"E4", "G4", "A#4", nullptr}}, f{"F2", {"F4", "A4", "D#5", nullptr}},
        g{"G2", {"F4", "B4", "D5", nullptr}};
    // Twelve bars of blues, then an eight-bar tag starting at index 12.
    const std::array<Chord, 20> prog{c, c, c, c, f, f, c, c, g, f, c, g, c, c, f, f, c, g, c, c};
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& ch = prog[static_cast<std::size_t>(bar)];
        const double s = b.bar(bar);
        const int r = noteKey(ch.bass) + 12;
        // Even bars climb from the root and odd bars come down from the flat seventh: over C that
        // is C, E, G, A, then A#, A, G, E. An odd bar therefore does not begin on its root.
        const std::array<int, 4> walk =
            bar % 2 == 0 ? std::array<int, 4>{0, 4, 7, 9} : std::array<int, 4>{10, 9, 7, 4};
        for (int k = 0; k < 4; ++k)
            b.note(bass, s + k, 0.85, r + walk[static_cast<std::size_t>(k)], k == 0 ? 108 : 92);
        for (double off : {1.0, 3.0}) stab(b, piano, s + off, 0.5, ch, 82);
        // The last triplet of the beat just struck, softer, to swing with the ride.
        stab(b, piano, s + 1.6667, 0.3, ch, 64);
        stab(b, piano, s + 3.6667, 0.3, ch, 64);
    }
    const char* riffC = "G4:0.6667 A4:0.3333 C5:1 E5:0.6667 D5:0.3333 C5:1";
    // Twenty lines follow, one for each bar, and each starts where the one before ended. A line
    // that does not add up to four beats shifts the rest of the melody against the chords.
    double at = 0;
    at = line(b, sax, at, riffC);
    at = line(b, sax, at, "D#5:0.6667 E5:0.3333 G5:1 E5:1 C5:1");
    at = line(b, sax, at, riffC);
    at = line(b, sax, at, "A#4:1 C5:1 r:2");
    at = line(b, sax, at, "C5:0.6667 D5:0.3333 F5:1 A5:0.6667 G5:0.3333 F5:1");
    at = line(b, sax, at, "G#5:0.6667 A5:0.3333 C6:1 A5:1 F5:1");
    at = line(b, sax, at, riffC);
    at = line(b, sax, at, "E5:1 G5:1 r:2");
    at = line(b, sax, at, "D5:0.6667 E5:0.3333 G5:1 B5:0.6667 A5:0.3333 G5:1");
    at = line(b, sax, at, "C5:0.6667 D5:0.3333 F5:1 A5:1 F5:1");
    at = line(b, sax, at, "E5:0.6667 D5:0.3333 C5:1 G4:1 E4:1");
    at = line(b, sax, at, "G4:1 A4:1 B4:1 D5:1");
    at = line(b, sax, at, "C6:1 r:0.6667 C6:0.3333 C6:1 r:1");
    at = line(b, sax, at, "A#5:0.6667 G5:0.3333 E5:1 C5:2");
    at = line(b, sax, at, "C6:1 r:0.6667 C6:0.3333 A5:1 r:1");
    at = line(b, sax, at, "G#5:0.6667 F5:0.3333 D5:1 C5:2");
    at = line(b, sax, at, riffC);
    at = line(b, sax, at, "D5:0.6667 E5:0.3333 G5:1 B5:1 D6:1");
    at = line(b, sax, at, "C6:2 G5:1 E5:1");
    line(b, sax, at, "C5:1 r:3");
    // On the downbeat of the last bar, together with the sax's closing C5.
    b.hit(drums, b.bar(bars - 1), gm::kCrash, 104);
    return b.build();
}

// Holds a function pointer, so no score is built until it is called.
struct DanceSong {
    double bpm;
    int bars;
    SongScore (*score)();
};
// Row n - 1 is dance n. Raising kDanceCount without adding a row would leave one with a null
// function.
constexpr std::array<DanceSong, kDanceCount> kSongs{{
    {124.0, 16, fiesta},
    {108.0, 16, robot},
    {96.0, 12, cumbia},
    {118.0, 16, disco},
    {92.0, 12, reggaeton},
    {152.0, 20, twist},
}};

// The range is checked before the unsigned cast: dance 1 gives row 0, while 0 or 7 gives null.
const DanceSong* songOf(int dance) {
    if (dance < 1 || dance > kDanceCount) return nullptr;
    return &kSongs[static_cast<std::size_t>(dance - 1)];
}

} // namespace

// Builds the score afresh on each call.
SongScore danceScore(int dance) {
    if (const DanceSong* s = songOf(dance)) return s->score();
    log::error("danceScore: there is no dance ", dance);
    return {};
}

// Does not check the range: 7 gives "baile7", a key that none of the songs here carries.
std::string danceSongKey(int dance) { return "baile" + std::to_string(dance); }

// The fallback of 120 for an unknown dance keeps the division in danceSeconds() away from zero.
double danceBpm(int dance) {
    const DanceSong* s = songOf(dance);
    return s ? s->bpm : 120.0;
}

int danceBars(int dance) {
    const DanceSong* s = songOf(dance);
    return s ? s->bars : 0;
}

// Four beats to a bar: dance 1 lasts 16 * 4 * 60 / 124, about 30.97 seconds. An unknown dance has
// 0 bars and so lasts 0.
double danceSeconds(int dance) { return danceBars(dance) * 4 * 60.0 / danceBpm(dance); }

} // namespace bailo::content
