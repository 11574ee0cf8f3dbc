#include "stage/singing.h"

#include <algorithm>
#include <cmath>

#include "characters/face_points.h"
#include "characters/material_master.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "stage/music_manager.h"

namespace bailo {

namespace {

float smooth(double edge0, double edge1, double x) noexcept {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return static_cast<float>(t * t * (3 - 2 * t));
}

// The last entry of `notes` starting at or before t, or null.
const SungNote* startedBy(const std::vector<SungNote>& notes, double t) noexcept {
    auto it = std::upper_bound(notes.begin(), notes.end(), t,
                               [](double v, const SungNote& n) { return v < n.start; });
    return it == notes.begin() ? nullptr : &*(it - 1);
}

// splitmix64: a small stream that is the same on every machine and build.
std::uint64_t next(std::uint64_t& s) noexcept {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
double uniform(std::uint64_t& s) noexcept { return static_cast<double>(next(s) >> 11) * 0x1.0p-53; }

} // namespace

// ---- the song's signal ----

SingingCurve SingingCurve::fromScore(const SongScore& score) {
    SingingCurve c;
    const ScoreTrack* track = score.sungTrack();
    if (!track || track->notes.empty() || !(score.bpm > 0)) return c;
    std::vector<ScoreNote> notes = track->notes;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ScoreNote& a, const ScoreNote& b) { return a.beat < b.beat; });
    int lo = 127, hi = 1;
    std::vector<int> velocities;
    for (const ScoreNote& n : notes) {
        lo = std::min(lo, n.velocity);
        hi = std::max(hi, n.velocity);
        velocities.push_back(n.velocity);
    }
    // The loudest: the top sixth of the velocities, and only when louder than the middle one.
    std::sort(velocities.begin(), velocities.end());
    const int top = velocities[velocities.size() * 5 / 6];
    const int median = velocities[velocities.size() / 2];
    const double spb = score.secondsPerBeat();
    for (const ScoreNote& n : notes) {
        SungNote s;
        s.start = n.beat * spb;
        s.end = s.start + std::max(n.length * spb, kMinOpenSeconds);
        s.loudness =
            hi > lo ? 0.55f + 0.45f * static_cast<float>(n.velocity - lo) / static_cast<float>(hi - lo) : 1.f;
        s.loudest = n.velocity >= top && n.velocity > median;
        // A chord in the sung track is one opening, and so are notes quicker than the frames
        // can show apart; a note held into the next one ends there.
        if (!c.notes_.empty() && s.start - c.notes_.back().start < kMinOpenSeconds) {
            c.notes_.back().end = std::max(c.notes_.back().end, s.end);
            c.notes_.back().loudness = std::max(c.notes_.back().loudness, s.loudness);
            c.notes_.back().loudest = c.notes_.back().loudest || s.loudest;
            continue;
        }
        if (!c.notes_.empty() && c.notes_.back().end > s.start) c.notes_.back().end = s.start;
        c.notes_.push_back(s);
    }
    // A note cut short by the next one still opens for its least.
    for (std::size_t i = 0; i + 1 < c.notes_.size(); ++i)
        if (c.notes_[i].end - c.notes_[i].start < kMinOpenSeconds)
            c.notes_[i].end = std::min(c.notes_[i].start + kMinOpenSeconds, c.notes_[i + 1].start);
    for (const SungNote& n : c.notes_)
        if (n.loudest) c.loudest_.push_back(n);
    return c;
}

float SingingCurve::opening(double t) const noexcept {
    const SungNote* n = startedBy(notes_, t);
    if (!n || t >= n->end) return 0;
    const double u = t - n->start, d = n->end - n->start;
    const double attack = std::min(0.05, 0.3 * d), release = std::min(0.1, 0.4 * d);
    float env;
    if (u < attack)
        env = smooth(0, attack, u);
    else if (u > d - release)
        env = smooth(0, release, d - u);
    else
        env = 1.f - 0.2f * static_cast<float>((u - attack) / std::max(d - attack - release, 1e-6));
    // Starts of the envelope at 0 would lose a whole frame: the first frame of a note shows it open.
    if (u < attack) env = std::max(env, 0.5f);
    return n->loudness * env;
}

float SingingCurve::browLift(double t) const noexcept {
    const SungNote* n = startedBy(loudest_, t);
    if (!n) return 0;
    const double u = t - n->start, hold = std::min(n->end - n->start, 0.6);
    return smooth(0, 0.08, u) * (1.f - smooth(hold, hold + 0.25, u));
}

// ---- blinks ----

BlinkSchedule::BlinkSchedule(std::uint64_t seed, int face, double horizon) {
    std::uint64_t s =
        seed * 0x2545F4914F6CDD1Dull + static_cast<std::uint64_t>(face) * 0x9E3779B97F4A7C15ull + 17;
    double t = 0.6 + 2.0 * uniform(s);
    while (t < horizon) {
        starts_.push_back(t);
        t += kBlinkEveryMin + (kBlinkEveryMax - kBlinkEveryMin) * uniform(s);
    }
    period_ = t;
}

float BlinkSchedule::closed(double t) const noexcept {
    if (starts_.empty() || !(t >= 0)) return 0;
    if (t >= period_) t = std::fmod(t, period_);
    auto it = std::upper_bound(starts_.begin(), starts_.end(), t);
    if (it == starts_.begin()) return 0;
    const double u = t - *(it - 1);
    if (u >= kBlinkSeconds) return 0;
    // Down in 60 ms, shut for 30, up in 60: the lid falls faster than it rises in a real
    // blink, but at 30 frames a second both read as one quick blink.
    if (u < 0.06) return std::max(smooth(0, 0.06, u), 0.35f);
    if (u < 0.09) return 1;
    return 1 - smooth(0.09, kBlinkSeconds, u);
}

// ---- settings ----

SingingSettings& singingSettings() { return engine().state<SingingSettings>(); }

bool facesSing() { return prefs().getInt(kCarasCantan, 1) != 0; }

// ---- the driver ----

void FacesSing::start() {
    on_ = facesSing();
    blinks_.clear();
    for (int face = 1; face <= 2; ++face) blinks_.emplace_back(singingSettings().seed, face);
    if (!on_) log::info("FacesSing: the faces keep still (", kCarasCantan, " is 0)");
}

namespace {
// The preview's track that sounds one of the player's songs, and that song's index.
const SequenceAudioTrack* songTrack(const SequencePlayer& p, const MusicManager& m, int* index) {
    if (!p.sequence()) return nullptr;
    for (const SequenceAudioTrack* t : p.sequence()->audioTracks())
        for (std::size_t i = 0; i < m.songEntries.size(); ++i)
            if (m.songEntries[i].key == t->clipName) {
                if (index) *index = static_cast<int>(i);
                return t;
            }
    return nullptr;
}
} // namespace

int FacesSing::songIndex() const {
    MusicManager* m = MusicManager::Instance();
    if (!m) return -1;
    if (SequencePlayer* p = sequence.get()) {
        int index = -1;
        return songTrack(*p, *m, &index) ? index : -1;
    }
    return m->actualSong();
}

double FacesSing::songTime() const {
    if (SequencePlayer* p = sequence.get()) {
        MusicManager* m = MusicManager::Instance();
        const SequenceAudioTrack* t = m ? songTrack(*p, *m, nullptr) : nullptr;
        if (!t) return -1;
        const double into = p->time() - t->start;
        return into >= 0 && (t->duration <= 0 || into < t->duration) ? into : -1;
    }
    MusicManager* m = MusicManager::Instance();
    SoundSource* s = m ? m->actual.get() : nullptr;
    return s && s->isPlaying() ? s->time() : -1;
}

void FacesSing::lateUpdate() {
    if (!on_) return;
    const int song = songIndex();
    if (song != song_) {
        song_ = song;
        curve_ = {};
        MusicManager* m = MusicManager::Instance();
        if (m && song >= 0 && static_cast<std::size_t>(song) < m->songEntries.size() &&
            m->songEntries[song].score)
            curve_ = SingingCurve::fromScore(m->songEntries[static_cast<std::size_t>(song)].score());
        if (song >= 0 && curve_.empty())
            log::info("FacesSing: song ", song, " has no sung track; the mouths stay shut");
    }
    const double t = songTime();
    for (int face = 1; face <= 2; ++face) {
        std::shared_ptr<Material> mat = faceMaterial(face);
        if (!mat) continue;
        if (t < 0) {
            setFacePose(*mat, 0, 0, 0);
            continue;
        }
        setFacePose(*mat, curve_.opening(t), blinks_[static_cast<std::size_t>(face - 1)].closed(t),
                    curve_.browLift(t));
    }
}

void FacesSing::onDestroy() { rest(); }

void FacesSing::rest() {
    for (int face = 1; face <= 2; ++face)
        if (std::shared_ptr<Material> mat = faceMaterial(face)) setFacePose(*mat, 0, 0, 0);
}

} // namespace bailo
