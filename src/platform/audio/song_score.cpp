/*
 * Builds a song as plain data, works out its length and hashes it. ScoreBuilder's constructor
 * settles tempo and meter, track() and drumTrack() append tracks and return their index, and later
 * calls use that index to add notes. chord(), pattern(), steps() and hit() all end in note(),
 * where times, keys and velocities are checked before a note is stored. Tracks are only ever
 * appended, so an index stays good for the builder's life. lengthBeats() and hashScore() then read
 * the score without changing it.
 */
#include "platform/audio/song_score.h"

#include "platform/core/log.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

namespace bailo {

// Ten seconds at 90 BPM gives 10 * 90 / 60 = 15 beats. A score with no seconds, bars or notes has
// length 0.
double SongScore::lengthBeats() const noexcept {
    if (seconds > 0.0 && bpm > 0.0) return seconds * bpm / 60.0;
    if (bars > 0) return static_cast<double>(bars) * beatsPerBar;
    double end = 0.0;
    for (const auto& t : tracks) {
        // Notes are kept in the order they were added, so the last one need not end last: beat 0
        // with length 8 outlasts beat 6 with length 1.
        for (const auto& n : t.notes) end = std::max(end, n.beat + n.length);
    }
    return end;
}

const ScoreTrack* SongScore::sungTrack() const noexcept {
    for (const auto& t : tracks)
        if (t.sung) return &t;
    return nullptr;
}

namespace {
// FNV-1a, 64 bit: simple, stable, plenty for telling one score from an edited one.
class Fnv {
public:
    void bytes(const void* data, std::size_t size) noexcept {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h_ ^= p[i];
            h_ *= 0x100000001b3ull;
        }
    }
    void u64(std::uint64_t v) noexcept {
        for (int i = 0; i < 8; ++i) {
            // Shifting takes the low byte first whatever the machine's byte order, so the hash
            // does not depend on it.
            const auto b = static_cast<unsigned char>(v >> (8 * i));
            bytes(&b, 1);
        }
    }
    void f64(double v) noexcept { u64(std::bit_cast<std::uint64_t>(v)); }
    void i64(std::int64_t v) noexcept { u64(static_cast<std::uint64_t>(v)); }
    [[nodiscard]] std::uint64_t value() const noexcept { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};
} // namespace

std::uint64_t hashScore(const SongScore& score) noexcept {
    // Only what changes the sound; the name is a label.
    Fnv h;
    // The order of these calls is part of the hash: moving, adding or dropping one changes the
    // result for the same score, and hashes stored earlier stop matching.
    h.f64(score.bpm);
    h.i64(score.beatsPerBar);
    h.i64(score.bars);
    h.f64(score.seconds);
    h.i64(score.seamlessLoop ? 1 : 0);
    h.u64(score.tracks.size());
    for (const auto& t : score.tracks) {
        h.i64(t.program);
        h.i64(t.drums ? 1 : 0);
        h.f64(t.volume);
        h.f64(t.pan);
        h.f64(t.reverb);
        // The count goes in before the notes, marking where one track's data ends and the next
        // begins.
        h.u64(t.notes.size());
        for (const auto& n : t.notes) {
            h.f64(n.beat);
            h.f64(n.length);
            h.i64(n.key);
            h.i64(n.velocity);
        }
    }
    return h.value();
}

// The octave number changes at C, and C-1 is key 0. "Bb2" reads B as 11, the flat makes it 10, and
// (2 + 1) * 12 + 10 = 46.
int noteKey(std::string_view name) {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    std::size_t i = 0;
    if (name.empty()) {
        log::warn("score: empty note name; using C4");
        return 60;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    if (letter < 'A' || letter > 'G') {
        log::warn("score: cannot read note name '", name, "'; using C4");
        return 60;
    }
    int semitone = kSemitone[letter - 'A'];
    ++i;
    // Accidentals add up, so "F##4" is 67. They may also leave the octave: "Cb4" is 59. Only the
    // first letter ignores case, so "bb2" is B flat.
    while (i < name.size() && (name[i] == '#' || name[i] == 'b')) {
        semitone += name[i] == '#' ? 1 : -1;
        ++i;
    }
    bool negative = false;
    if (i < name.size() && name[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) {
        log::warn("score: note name '", name, "' has no octave; using C4");
        return 60;
    }
    int octave = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
        octave = octave * 10 + (name[i++] - '0');
    if (negative) octave = -octave;
    const int k = (octave + 1) * 12 + semitone;
    // Characters left over after the octave, as in "C4x", are refused here too.
    if (i != name.size() || k < 0 || k > 127) {
        log::warn("score: note name '", name, "' is out of the MIDI range; using C4");
        return 60;
    }
    return k;
}

ScoreBuilder::ScoreBuilder(std::string name, double bpm, int beatsPerBar) : beatsPerBar_(beatsPerBar) {
    // Written as a negated range so that NaN, which fails both comparisons, also falls back to
    // 120.
    if (!(bpm >= 20.0 && bpm <= 400.0)) {
        log::warn("score '", name, "': tempo ", bpm, " BPM is out of range; using 120");
        bpm = 120.0;
    }
    if (beatsPerBar_ < 1 || beatsPerBar_ > 16) {
        log::warn("score '", name, "': ", beatsPerBar_, " beats per bar is out of range; using 4");
        beatsPerBar_ = 4;
    }
    score_.name = std::move(name);
    score_.bpm = bpm;
    score_.beatsPerBar = beatsPerBar_;
}

ScoreBuilder& ScoreBuilder::bars(int count) {
    score_.bars = std::max(count, 0);
    return *this;
}

ScoreBuilder& ScoreBuilder::seconds(double length) {
    // Zero counts as not set in lengthBeats(), so a negative, NaN or infinite length hands the
    // choice to bars or the notes.
    score_.seconds = std::isfinite(length) ? std::max(length, 0.0) : 0.0;
    return *this;
}

ScoreBuilder& ScoreBuilder::seamlessLoop(bool on) {
    score_.seamlessLoop = on;
    return *this;
}

int ScoreBuilder::track(std::string name, int program, float volume, float pan, float reverb) {
    ScoreTrack t;
    t.name = std::move(name);
    t.program = std::clamp(program, 0, 127);
    t.volume = std::clamp(volume, 0.0f, 1.0f);
    t.pan = std::clamp(pan, -1.0f, 1.0f);
    t.reverb = std::clamp(reverb, 0.0f, 1.0f);
    score_.tracks.push_back(std::move(t));
    return static_cast<int>(score_.tracks.size()) - 1;
}

int ScoreBuilder::drumTrack(std::string name, float volume) {
    const int index = track(std::move(name), 0, volume, 0.0f, 0.12f);
    score_.tracks[static_cast<std::size_t>(index)].drums = true;
    return index;
}

ScoreBuilder& ScoreBuilder::sung(int track) {
    if (!validTrack(track)) return *this;
    // Clearing the others first keeps at most one track marked. A bad index has already returned,
    // leaving the earlier mark in place.
    for (auto& t : score_.tracks) t.sung = false;
    score_.tracks[static_cast<std::size_t>(track)].sung = true;
    return *this;
}

bool ScoreBuilder::validTrack(int track) const {
    if (track >= 0 && track < static_cast<int>(score_.tracks.size())) return true;
    log::warn("score '", score_.name, "': no track ", track, "; note ignored");
    return false;
}

ScoreBuilder& ScoreBuilder::note(int track, double beat, double length, int key, int velocity) {
    if (!validTrack(track)) return *this;
    // A bad time drops the note, since no nearby value is an obvious substitute, while a bad key
    // or velocity is pulled into range below.
    if (!std::isfinite(beat) || !std::isfinite(length) || beat < 0.0 || length <= 0.0) {
        log::warn("score '", score_.name, "': note at beat ", beat, " length ", length, " ignored");
        return *this;
    }
    if (key < 0 || key > 127 || velocity < 1 || velocity > 127) {
        log::warn("score '", score_.name, "': key ", key, " velocity ", velocity, " clamped to MIDI range");
    }
    // Velocity stops at 1 because MIDI reads a note-on with velocity 0 as a note-off.
    score_.tracks[static_cast<std::size_t>(track)].notes.push_back(
        {beat, length, std::clamp(key, 0, 127), std::clamp(velocity, 1, 127)});
    return *this;
}

ScoreBuilder& ScoreBuilder::chord(int track, double beat, double length, std::initializer_list<int> keys,
                                  int velocity) {
    for (int k : keys) note(track, beat, length, k, velocity);
    return *this;
}

ScoreBuilder& ScoreBuilder::pattern(int track, int firstBar, int count,
                                    const std::vector<ScoreNote>& barNotes) {
    for (int b = firstBar; b < firstBar + count; ++b) {
        // Beats are not held to one bar: with 4 beats per bar, beat 5 in bar 2 lands at 8 + 5 =
        // 13, inside bar 3.
        for (const auto& n : barNotes) note(track, bar(b) + n.beat, n.length, n.key, n.velocity);
    }
    return *this;
}

ScoreBuilder& ScoreBuilder::steps(int track, int firstBar, int count, int drumKey, std::string_view pattern,
                                  int velocity) {
    std::string cells;
    for (char c : pattern) {
        if (c != '|') cells.push_back(c);
    }
    // Also guards the division below against a pattern with no steps.
    if (cells.empty()) return *this;
    // The step count sets the grid: in a bar of 4 beats, 16 cells are 0.25 beat apart and 12 cells
    // make triplets of a third of a beat.
    const double stepBeats = static_cast<double>(beatsPerBar_) / static_cast<double>(cells.size());
    for (int b = firstBar; b < firstBar + count; ++b) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const char c = cells[i];
            if (c == '.' || c == ' ') continue;
            if (c != 'x' && c != 'X') {
                log::warn("score '", score_.name, "': step pattern character '", c, "' read as a rest");
                // The unknown character still takes up its step, so the hits after it keep their
                // time.
                continue;
            }
            // An accent adds 20 and stops at 127: 100 becomes 120, 110 becomes 127.
            const int v = c == 'X' ? std::min(127, velocity + 20) : velocity;
            note(track, bar(b) + stepBeats * static_cast<double>(i), stepBeats, drumKey, v);
        }
    }
    return *this;
}

ScoreBuilder& ScoreBuilder::hit(int track, double beat, int drumKey, int velocity) {
    return note(track, beat, 0.25, drumKey, velocity);
}

} // namespace bailo
