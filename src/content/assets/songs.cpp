/*
 * Composes a 16-bar loop at 112 beats a minute. The drum patterns are laid over the whole length
 * first; then a loop over the bars adds bass, pad and marimba from a table of four chords, which
 * comes round four times.
 */
#include "content/assets/songs.h"

#include <array>

namespace bailo::content {

SongScore splashScore() {
    // A sunny marimba loop over a bouncing bass: the music of the menus.
    ScoreBuilder b("splash", 112.0);
    const int bars = 16;
    b.bars(bars).seamlessLoop(true);
    const int drums = b.drumTrack("drums", 0.7f);
    const int bass = b.track("bass", gm::kFingerBass, 0.8f);
    const int marimba = b.track("marimba", gm::kMarimba, 0.7f, -0.2f);
    const int pad = b.track("pad", gm::kWarmPad, 0.3f, 0.25f);
    b.steps(drums, 0, bars, gm::kKick, "x...|..x.|x...|..x.", 100);
    b.steps(drums, 0, bars, gm::kRimshot, "....|x...|....|x...", 80);
    b.steps(drums, 0, bars, gm::kClosedHat, "x.xx|x.xx|x.xx|x.xx", 45);
    // The first note of a row is the bass root; the other three are the chord tones shared by pad
    // and marimba.
    static constexpr std::array<std::array<const char*, 4>, 4> kChords{{{"C3", "C4", "E4", "G4"},
                                                                        {"A2", "A3", "C4", "E4"},
                                                                        {"F2", "F3", "A3", "C4"},
                                                                        {"G2", "G3", "B3", "D4"}}};
    for (int bar = 0; bar < bars; ++bar) {
        const auto& ch = kChords[static_cast<std::size_t>(bar % 4)];
        double beat = b.bar(bar);
        int root = noteKey(ch[0]);
        // In bar 0 the bass plays C3, C4, G3, C3: root, octave, fifth, root.
        b.note(bass, beat, 1.0, root)
            .note(bass, beat + 1.5, 0.5, root + 12)
            .note(bass, beat + 2, 1.0, root + 7)
            .note(bass, beat + 3.5, 0.5, root);
        b.chord(pad, beat, 4.0, {noteKey(ch[1]), noteKey(ch[2]), noteKey(ch[3])}, 60);
        // Arpeggio up and down the chord, two notes a beat.
        const int arp[8] = {noteKey(ch[1]) + 12, noteKey(ch[2]) + 12, noteKey(ch[3]) + 12,
                            noteKey(ch[2]) + 12, noteKey(ch[1]) + 24, noteKey(ch[3]) + 12,
                            noteKey(ch[2]) + 12, noteKey(ch[3]) + 12};
        // Notes last 0.45 of their half beat, leaving a small gap, and the even ones are louder.
        // Bar 0 runs C5, E5, G5, E5, C6, G5, E5, G5.
        for (int i = 0; i < 8; ++i) b.note(marimba, beat + 0.5 * i, 0.45, arp[i], i % 2 == 0 ? 96 : 76);
    }
    return b.build();
}

} // namespace bailo::content
