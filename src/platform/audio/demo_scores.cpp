/*
 * Assembles one fixed demo song by feeding two note-name tables through ScoreBuilder. The chord
 * table wraps every four bars and the lead table every eight, so any bar count reuses the same
 * material. Tracks come first because their returned indices route each later note. The drum
 * patterns are then laid over the whole song at once, while bass, keys, pad and lead are added bar
 * by bar.
 */
#include "platform/audio/demo_scores.h"

#include <algorithm>
#include <array>

namespace bailo {

namespace {
struct Chord {
    const char* bass;
    std::array<const char*, 3> tones;
};
// One chord per bar, the four-bar turn played twice per phrase.
constexpr std::array<Chord, 4> kChords = {{
    {"A2", {"A3", "C4", "E4"}},
    {"F2", {"F3", "A3", "C4"}},
    {"C3", {"G3", "C4", "E4"}},
    {"G2", {"G3", "B3", "D4"}},
}};

// `beat` counts from the start of the bar; `length` is the written length in beats, before
// demoLoopScore shortens it.
struct Hook {
    double beat;
    double length;
    const char* note;
};
// The lead over eight bars: a call in bars 1-4, the answer in 5-8 that lands back on A.
const std::vector<std::vector<Hook>> kHook = {
    {{0, 0.5, "E5"},
     {0.75, 0.25, "E5"},
     {1, 0.5, "A5"},
     {1.5, 0.5, "G5"},
     {2, 1, "E5"},
     {3, 0.5, "D5"},
     {3.5, 0.5, "C5"}},
    {{0, 0.5, "A4"}, {0.5, 0.5, "C5"}, {1, 0.5, "D5"}, {1.5, 0.5, "C5"}, {2, 1.5, "A4"}},
    {{0, 0.5, "E5"},
     {0.75, 0.25, "E5"},
     {1, 0.5, "G5"},
     {1.5, 0.5, "E5"},
     {2, 0.5, "C5"},
     {2.5, 0.5, "D5"},
     {3, 1, "E5"}},
    {{0, 1, "D5"}, {1, 0.5, "B4"}, {1.5, 0.5, "G4"}, {2, 0.5, "B4"}, {2.5, 1.5, "D5"}},
    {{0, 0.5, "E5"},
     {0.75, 0.25, "E5"},
     {1, 0.5, "A5"},
     {1.5, 0.5, "G5"},
     {2, 1, "E5"},
     {3, 0.5, "D5"},
     {3.5, 0.5, "C5"}},
    {{0, 0.5, "A4"}, {0.5, 0.5, "C5"}, {1, 0.5, "D5"}, {1.5, 0.5, "E5"}, {2, 1.5, "C5"}},
    {{0, 0.5, "G5"}, {0.5, 0.5, "E5"}, {1, 0.5, "G5"}, {1.5, 0.5, "A5"}, {2, 1, "G5"}, {3, 1, "E5"}},
    {{0, 0.5, "D5"},
     {0.5, 0.5, "E5"},
     {1, 0.5, "G5"},
     {1.5, 0.5, "E5"},
     {2, 0.5, "D5"},
     {2.5, 0.5, "B4"},
     {3, 1, "A4"}},
};
} // namespace

// A count that is not a multiple of eight cuts the phrase short: 10 bars give the whole phrase
// plus its first two bars. Zero or less gives one bar.
SongScore demoLoopScore(int bars) {
    bars = std::clamp(bars, 1, 256);
    ScoreBuilder b("demo-loop", 128.0);
    b.bars(bars);
    const int drums = b.drumTrack("drums", 0.9f);
    const int bass = b.track("bass", gm::kSynthBass1, 0.85f, 0.0f, 0.05f);
    const int keys = b.track("keys", gm::kElectricPiano, 0.6f, -0.35f, 0.3f);
    const int pad = b.track("pad", gm::kWarmPad, 0.35f, 0.3f, 0.5f);
    const int lead = b.track("lead", gm::kSquareLead, 0.55f, 0.15f, 0.35f);

    // Four on the floor, backbeat, off-beat open hats over quiet sixteenths.
    b.steps(drums, 0, bars, gm::kKick, "x...|x...|x...|x...", 112);
    // Sixteen cells over four beats are a quarter beat each, so these hits fall on beats 1 and 3,
    // counting from 0.
    b.steps(drums, 0, bars, gm::kSnare, "....|x...|....|x...", 100);
    b.steps(drums, 0, bars, gm::kClap, "....|x...|....|x...", 70);
    b.steps(drums, 0, bars, gm::kClosedHat, "x.x.|x.x.|x.x.|x.x.", 55);
    b.steps(drums, 0, bars, gm::kOpenHat, "..x.|..x.|..x.|..x.", 70);
    for (int bar = 0; bar < bars; bar += 8) b.hit(drums, b.bar(bar), gm::kCrash, 90);

    for (int bar = 0; bar < bars; ++bar) {
        const Chord& chord = kChords[static_cast<std::size_t>(bar % 4)];
        // "A2" gives key 45, so the bass alternates between 45 and 57 in the first bar.
        const int root = noteKey(chord.bass);
        // Octave-jumping eighths: the root on the beat, the octave on the "and".
        for (int e = 0; e < 8; ++e)
            b.note(bass, b.bar(bar) + e * 0.5, 0.45, e % 2 ? root + 12 : root, e % 2 ? 88 : 105);
        for (double beat : {0.5, 1.5, 2.5, 3.5}) {
            b.chord(keys, b.bar(bar) + beat, 0.35,
                    {noteKey(chord.tones[0]), noteKey(chord.tones[1]), noteKey(chord.tones[2])}, 84);
        }
        // Only the outer two tones, an octave down and held for the full bar: the first bar gets
        // keys 45 and 52.
        b.chord(pad, b.bar(bar), 4.0, {noteKey(chord.tones[0]) - 12, noteKey(chord.tones[2]) - 12}, 70);
        // The 0.92 leaves a gap before the next note, so a repeated pitch is struck again: half a
        // beat sounds for 0.46.
        for (const Hook& h : kHook[static_cast<std::size_t>(bar % 8)]) {
            b.note(lead, b.bar(bar) + h.beat, h.length * 0.92, noteKey(h.note), 96);
        }
    }
    return b.build();
}

} // namespace bailo
