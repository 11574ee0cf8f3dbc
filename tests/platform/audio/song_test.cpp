#include "audio_test_support.h"

#include "platform/audio/demo_scores.h"
#include "platform/audio/song_score.h"
#include "platform/audio/song_synth.h"
#include "platform/audio/wav.h"
#include "platform/core/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace bailo {
namespace {

using test::pumpUntil;

// One bar at 240 BPM: a second of drums and bass, quick to render.
SongScore tinyScore(int bassKey = 45) {
    // At 240 BPM a beat lasts 0.25 s, so the single four-beat bar is exactly 1 s long. The drum
    // track is added first and the bass second; the hash test relies on that order when it edits
    // tracks[1].
    ScoreBuilder b("tiny", 240.0);
    b.bars(1);
    const int drums = b.drumTrack();
    const int bass = b.track("bass", gm::kFingerBass, 0.8f, -0.5f);
    b.steps(drums, 0, 1, gm::kKick, "x.x.");
    b.steps(drums, 0, 1, gm::kClosedHat, "xxxx");
    // Two half-bar notes a fifth apart. A different bassKey changes the music and nothing else,
    // which is how the cache tests get a distinct score of identical length.
    b.note(bass, 0, 2, bassKey, 110).note(bass, 2, 2, bassKey + 7, 110);
    return b.build();
}

// Rounds to the nearest frame at 48 kHz, so a product that lands just under a whole number does
// not lose a frame. For example, 2.25 s gives 108 000.
std::int64_t framesFor(double seconds) { return std::llround(seconds * 48000); }

// Per-channel RMS over [from, to) frames.
std::pair<double, double> channelRms(const AudioClip& clip, std::int64_t from, std::int64_t to) {
    // Needs to > from, since an empty range would divide by zero, and to must not pass the end of
    // the clip.
    double l = 0, r = 0;
    for (std::int64_t f = from; f < to; ++f) {
        l += clip.at(f, 0) * clip.at(f, 0);
        r += clip.at(f, 1) * clip.at(f, 1);
    }
    const double n = static_cast<double>(to - from);
    return {std::sqrt(l / n), std::sqrt(r / n)};
}

// ---- scores ----------------------------------------------------------------------

struct KeyCase {
    const char* name;
    // 60 (middle C) doubles as the answer for a name that cannot be read, so only the warning
    // tells "C4" from "H2".
    int expected;
    bool warns;
};

class NoteNames : public testing::TestWithParam<KeyCase> {};

TEST_P(NoteNames, ReadTheUsualSpelling) {
    LogCapture logs;
    // The key is 12 * (octave + 1) plus the semitone: F#3 is 12 * 4 + 6 = 54 and Bb2 is 12 * 3 +
    // 10 = 46.
    EXPECT_EQ(noteKey(GetParam().name), GetParam().expected);
    EXPECT_EQ(logs.count("score:"), GetParam().warns ? 1 : 0);
}

// G9 is the top of the range at 127; G#9 would be 128, so it falls back to 60 with a warning. The
// cases keep their default numbering because googletest accepts no "#" or "-" in a test name.
INSTANTIATE_TEST_SUITE_P(Table, NoteNames,
                         testing::Values(KeyCase{"C4", 60, false}, KeyCase{"A4", 69, false},
                                         KeyCase{"F#3", 54, false}, KeyCase{"Bb2", 46, false},
                                         KeyCase{"c5", 72, false}, KeyCase{"C-1", 0, false},
                                         KeyCase{"G9", 127, false}, KeyCase{"G#9", 60, true},
                                         KeyCase{"H2", 60, true}, KeyCase{"C", 60, true},
                                         KeyCase{"", 60, true}, KeyCase{"E4x", 60, true}));

struct LengthCase {
    const char* name;
    int bars;
    double seconds;
    // Measured in beats, unlike the two fields in seconds around it.
    double lastNoteEnd;
    double expectedSeconds;
};

class ScoreLength : public testing::TestWithParam<LengthCase> {};

// The test name gives the precedence. An explicit length in seconds beats the bar count, and the
// end of the last note counts only when neither is set.
TEST_P(ScoreLength, SecondsThenBarsThenLastNote) {
    const LengthCase& c = GetParam();
    ScoreBuilder b("len", 120.0);
    b.bars(c.bars).seconds(c.seconds);
    const int t = b.track("t", 0);
    // A one-beat note that ends exactly at lastNoteEnd. The table keeps that value at 1 or more
    // because a note with a negative start would be skipped.
    b.note(t, c.lastNoteEnd - 1.0, 1.0, 60);
    EXPECT_DOUBLE_EQ(b.score().lengthSeconds(), c.expectedSeconds);
}

// A beat is 0.5 s at 120 BPM. Two bars give 8 beats or 4.0 s even though the note stops at beat 3,
// and the last row has only its note to go by: 6 beats, 3.0 s.
INSTANTIATE_TEST_SUITE_P(Table, ScoreLength,
                         testing::Values(LengthCase{"bars", 2, 0.0, 3.0, 4.0},
                                         LengthCase{"seconds", 2, 7.5, 3.0, 7.5},
                                         LengthCase{"lastNote", 0, 0.0, 6.0, 3.0}),
                         test::CaseName());

TEST(ScoreBuilderTest, StepsPatternsAndBarsLandOnTheRightBeats) {
    // Three beats to the bar, so that code assuming four would put every later bar in the wrong
    // place; bar 2 starts at beat 6.
    ScoreBuilder b("s", 100.0, 3);
    EXPECT_DOUBLE_EQ(b.bar(2), 6.0);
    const int d = b.drumTrack();
    const int m = b.track("m", gm::kFlute);
    // The "|" marks take up no step. The six remaining steps fill one three-beat bar at half a
    // beat each, so bar 1 gets hits at beats 3 and 4, and the repeat in bar 2 gets them at 6 and
    // 7.
    b.steps(d, 1, 2, gm::kSnare, "x.|X.|..", 90);
    // The entries hold beat within the bar, length, key and velocity. Played in bars 0 and 1, they
    // land at beats 0.5, 2.0, 3.5 and 5.0.
    b.pattern(m, 0, 2, {{0.5, 1.0, 64, 80}, {2.0, 0.5, 67, 80}});
    b.kick(d, 0.0).hat(d, 0.5).snare(d, 1.0);
    const SongScore& s = b.score();
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_TRUE(s.tracks[0].drums);
    const auto& hits = s.tracks[0].notes;
    ASSERT_EQ(hits.size(), 4u + 3u);
    EXPECT_DOUBLE_EQ(hits[0].beat, 3.0);
    EXPECT_DOUBLE_EQ(hits[1].beat, 4.0);
    EXPECT_EQ(hits[1].velocity, 110); // accent
    EXPECT_DOUBLE_EQ(hits[2].beat, 6.0);
    EXPECT_DOUBLE_EQ(hits[0].length, 0.5);
    // Notes stay in the order they were added and are not sorted by time: this kick at beat 0
    // comes after the four snare hits of the later bars.
    EXPECT_EQ(hits[4].key, gm::kKick);
    EXPECT_EQ(hits[5].key, gm::kClosedHat);
    EXPECT_EQ(hits[6].key, gm::kSnare);
    const auto& melody = s.tracks[1].notes;
    ASSERT_EQ(melody.size(), 4u);
    EXPECT_DOUBLE_EQ(melody[2].beat, 3.5);
    EXPECT_DOUBLE_EQ(melody[3].beat, 5.0);
}

TEST(ScoreBuilderTest, BadInputIsClampedOrSkippedWithAWarning) {
    LogCapture logs;
    ScoreBuilder b("bad", 1000.0);
    // A tempo out of range is replaced by 120, not pulled to the nearest limit.
    EXPECT_DOUBLE_EQ(b.score().bpm, 120.0);
    const int t = b.track("t", 300, 2.0f, -5.0f);
    // The key and velocity of this note are pulled into range, to 127 and 1, and the note is kept.
    b.note(t, 0, 1, 200, 0);
    // A negative start, a zero length and a track index that was never handed out cannot be
    // repaired by clamping, so these three notes are dropped and the track ends up with one.
    b.note(t, -1, 1, 60);
    b.note(t, 0, 0, 60);
    b.note(7, 0, 1, 60);
    const ScoreTrack& track = b.score().tracks[0];
    EXPECT_EQ(track.program, 127);
    EXPECT_EQ(track.volume, 1.0f);
    EXPECT_EQ(track.pan, -1.0f);
    ASSERT_EQ(track.notes.size(), 1u);
    EXPECT_EQ(track.notes[0].key, 127);
    EXPECT_EQ(track.notes[0].velocity, 1);
    // Six calls above pass something out of range but only five lines name the score, so at least
    // one correction makes no such line. A new warning in the builder changes this count.
    EXPECT_EQ(logs.count("score 'bad'"), 5);
}

TEST(ScoreHash, ChangesWithTheMusicNotTheName) {
    const SongScore a = tinyScore();
    SongScore renamed = a;
    renamed.name = "other";
    SongScore edited = a;
    // The smallest possible edit, one velocity step on a single bass note (110 to 109), must
    // already change the hash.
    edited.tracks[1].notes[0].velocity -= 1;
    SongScore retimed = a;
    retimed.bpm += 0.5;
    EXPECT_EQ(hashScore(a), hashScore(renamed));
    EXPECT_NE(hashScore(a), hashScore(edited));
    EXPECT_NE(hashScore(a), hashScore(retimed));
}

// ---- rendering ----------------------------------------------------------------------

TEST(SongRender, DemoScoreSoundsLikeMusic) {
    const SongScore score = demoLoopScore();
    // An assertion and not an expectation, because the measuring windows below are laid out for a
    // 15 s song.
    ASSERT_DOUBLE_EQ(score.lengthSeconds(), 15.0); // 8 bars of 4 at 128 BPM
    LogCapture logs;
    const SongResult r = renderSong(score);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_NE(r.clip, nullptr);
    // Holds only when the default SoundFont loads, so this test needs that file to be present
    // where it runs.
    EXPECT_FALSE(r.fallback);
    EXPECT_EQ(logs.count("fallback"), 0);
    const AudioClip& clip = *r.clip;
    EXPECT_EQ(clip.sampleRate(), 48000);
    EXPECT_EQ(clip.channels(), 2);
    // The clip is longer than the score by the tail in which the last notes ring out.
    EXPECT_EQ(clip.frames(), framesFor(15.0 + kSongTailSeconds));

    const AudioLevels levels = measureLevels(clip);
    // The mix is scaled so that its loudest sample sits at kSongPeak. The tolerance leaves room
    // for 16-bit rounding, where one step is about 0.00003.
    EXPECT_NEAR(levels.peak, kSongPeak, 1e-4);
    // The lower bound catches a nearly silent mix with one stray loud sample, the upper one a mix
    // that is crushed against its peak.
    EXPECT_GT(levels.rms, 0.05f);
    EXPECT_LT(levels.rms, 0.4f);
    // Every bar has music in both channels, and the mix is not mono.
    const std::int64_t bar = framesFor(15.0 / 8);
    bool channelsDiffer = false;
    for (int b = 0; b < 8; ++b) {
        // A bar is 1.875 s or 90 000 frames, so the eighth window ends at frame 720 000, where the
        // tail begins.
        const auto [l, r2] = channelRms(clip, b * bar, (b + 1) * bar);
        EXPECT_GT(l, 0.03) << "bar " << b;
        EXPECT_GT(r2, 0.03) << "bar " << b;
        // One bar with a clear level difference is enough; a single bar may well be balanced.
        channelsDiffer = channelsDiffer || std::fabs(l - r2) > 1e-3;
    }
    EXPECT_TRUE(channelsDiffer);
    // No DC offset (the SoundFont's synth bass alone carries one of several percent).
    double meanL = 0, meanR = 0;
    // The samples are signed, so an ordinary waveform averages out to almost zero over the clip
    // and a constant offset stays visible in the mean.
    for (std::int64_t f = 0; f < clip.frames(); ++f) {
        meanL += clip.at(f, 0);
        meanR += clip.at(f, 1);
    }
    EXPECT_LT(std::fabs(meanL / static_cast<double>(clip.frames())), 1e-3);
    EXPECT_LT(std::fabs(meanR / static_cast<double>(clip.frames())), 1e-3);
    // The tail rings, then fades to nothing.
    const auto [tailL, tailR] = channelRms(clip, framesFor(15.0), framesFor(15.5));
    EXPECT_GT(tailL + tailR, 1e-4);
    // The very last frame has to be near zero in both channels, otherwise playback would end in a
    // click.
    EXPECT_LT(std::fabs(clip.at(clip.frames() - 1, 0)) + std::fabs(clip.at(clip.frames() - 1, 1)), 1e-4);

    // Left for a person to listen to: sox --i / sox FILE -n stat.
    (void)writeWav((std::filesystem::path(testing::TempDir()) / "bailo_demo_loop.wav").string(), clip);
}

TEST(SongRender, SameScoreGivesTheSameSamples) {
    const SongResult a = renderSong(tinyScore());
    const SongResult b = renderSong(tinyScore());
    ASSERT_NE(a.clip, nullptr);
    ASSERT_NE(b.clip, nullptr);
    EXPECT_TRUE(a.clip->isPcm16()) << "songs are held as 16-bit";
    // The comparison is exact, with no tolerance. Passing both end iterators makes a difference in
    // length count as unequal instead of reading past the shorter clip.
    EXPECT_TRUE(std::equal(a.clip->pcm16().begin(), a.clip->pcm16().end(), b.clip->pcm16().begin(),
                           b.clip->pcm16().end()));
}

// A looping song gets no tail, since extra frames would leave a gap at each repeat: 48 000 frames
// here, where the same score without the flag gives 108 000.
TEST(SongRender, SeamlessLoopIsExactlyTheSongLength) {
    SongScore score = tinyScore();
    score.seamlessLoop = true;
    const SongResult r = renderSong(score);
    ASSERT_NE(r.clip, nullptr);
    EXPECT_EQ(r.clip->frames(), framesFor(1.0));
    EXPECT_NEAR(measureLevels(*r.clip).peak, kSongPeak, 1e-4);
}

struct FallbackCase {
    const char* name;
    // The word "junk" is a marker, not a path: the test swaps it for a real file with unusable
    // contents.
    const char* soundfont;
};

class SongFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(SongFallback, MissingOrBrokenSoundfontStillMakesMusic) {
    std::string soundfont = GetParam().soundfont;
    const auto junk = std::filesystem::path(testing::TempDir()) / "bailo_not_a_soundfont.sf2";
    if (soundfont == "junk") {
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before the renderer opens the file.
        std::ofstream(junk) << "RIFF but not really";
        soundfont = junk.string();
    }
    LogCapture logs;
    SongRenderOptions options;
    options.soundfont = soundfont;
    const SongResult r = renderSong(demoLoopScore(2), options);
    // Removed ahead of the assertions so that a failing one does not leave the file behind. In the
    // cases that never created it, remove simply returns false.
    std::filesystem::remove(junk);
    ASSERT_NE(r.clip, nullptr);
    EXPECT_TRUE(r.fallback);
    // A fallback counts as a successful render: the result carries only the flag, and the problem
    // itself is reported in the log at Error level.
    EXPECT_TRUE(r.error.empty());
    bool errorSaysFallback = false;
    for (const auto& line : logs.lines()) {
        // Level and text must match on the same line; an unrelated error next to a milder line
        // about the fallback does not pass.
        errorSaysFallback = errorSaysFallback || (line.level == LogLevel::Error &&
                                                  line.text.find("fallback") != std::string::npos);
    }
    EXPECT_TRUE(errorSaysFallback);
    // Two bars are 8 beats, and at 128 BPM that makes 3.75 s before the tail.
    EXPECT_EQ(r.clip->frames(), framesFor(3.75 + kSongTailSeconds));
    const AudioLevels levels = measureLevels(*r.clip);
    EXPECT_NEAR(levels.peak, kSongPeak, 1e-4);
    EXPECT_GT(levels.rms, 0.05f);
    const auto [l, rr] = channelRms(*r.clip, 0, framesFor(3.75));
    EXPECT_GT(l, 0.03);
    EXPECT_GT(rr, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Table, SongFallback,
                         testing::Values(FallbackCase{"missing", "/nonexistent/GM.sf2"},
                                         FallbackCase{"empty", ""}, FallbackCase{"junk", "junk"}),
                         test::CaseName());

TEST(SongFallback, DrumsAloneAreAudible) {
    ScoreBuilder b("drums", 120.0);
    b.bars(1);
    const int d = b.drumTrack();
    for (int key :
         {gm::kKick, gm::kSnare, gm::kClosedHat, gm::kOpenHat, gm::kCrash, gm::kLowTom, gm::kCowbell}) {
        // The remainder runs from 0 to 7, so each hit starts between beat 0 and beat 3.5, inside
        // the one bar whatever the key.
        b.hit(d, 0.5 * (key % 8), key);
    }
    SongRenderOptions options;
    options.soundfont = "/nonexistent.sf2";
    LogCapture quiet;
    const SongResult r = renderSong(b.build(), options);
    ASSERT_NE(r.clip, nullptr);
    // The limit is lower than for the full demo loop because seven short hits leave much of the
    // clip quiet.
    EXPECT_GT(measureLevels(*r.clip).rms, 0.02f);
}

struct BadScoreCase {
    const char* name;
    double bpm;
    int bars;
};

class SongRenderErrors : public testing::TestWithParam<BadScoreCase> {};

TEST_P(SongRenderErrors, UnplayableScoresGiveAnErrorNotACrash) {
    // Filled in by hand because ScoreBuilder corrects bad tempos, and the renderer has to refuse
    // such scores by itself.
    SongScore s;
    s.name = "bad";
    s.bpm = GetParam().bpm;
    s.bars = GetParam().bars;
    LogCapture logs;
    const SongResult r = renderSong(s);
    EXPECT_EQ(r.clip, nullptr);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(logs.contains("song 'bad'"));
}

// The first score has neither bars nor notes, the second would make a beat infinitely long, and
// the third would run for 12 000 s at four beats to the bar.
INSTANTIATE_TEST_SUITE_P(Table, SongRenderErrors,
                         testing::Values(BadScoreCase{"noLength", 120.0, 0},
                                         BadScoreCase{"zeroTempo", 0.0, 4},
                                         BadScoreCase{"tooLong", 20.0, 1000}),
                         test::CaseName());

// ---- SongSynth: worker, caches --------------------------------------------------------

class SongSynthTest : public testing::Test {
protected:
    std::shared_ptr<MainQueue> queue_ = std::make_shared<MainQueue>();
    // One folder a process: suites of two checkouts may run side by side.
    std::filesystem::path dir_ =
        std::filesystem::path(testing::TempDir()) / ("bailo_song_cache-" + std::to_string(::getpid()));

    // Cleared before each test as well as after, because a run that crashed never reached TearDown
    // and its files would turn expected renders into disk hits.
    void SetUp() override { std::filesystem::remove_all(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Without disk the cache directory keeps its default value. Each synth built from these
    // options starts with an empty memory cache.
    SongSynthOptions options(bool disk) const {
        SongSynthOptions o;
        o.mainQueue = MainQueueHandle(queue_);
        if (disk) o.cacheDir = dir_.string();
        return o;
    }
};

TEST_F(SongSynthTest, RequestsForAnInFlightSongJoinIt) {
    SongSynth synth(options(false));
    std::vector<SongResult> results;
    // Callbacks run on the thread that pumps the queue, here the test's own, so the vector needs
    // no lock.
    const auto collect = [&](const SongResult& r) { results.push_back(r); };
    synth.renderAsync(tinyScore(), "tiny", collect);
    synth.renderAsync(tinyScore(), "tiny", collect);
    // Nothing may arrive inside renderAsync itself; a caller can finish its own setup before the
    // callback runs.
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return results.size() == 2; }));
    EXPECT_EQ(synth.stats().renders, 1);
    EXPECT_EQ(synth.stats().joined, 1);
    ASSERT_NE(results[0].clip, nullptr);
    // Both requests receive the same clip object, not two equal copies.
    EXPECT_EQ(results[0].clip, results[1].clip);
    EXPECT_EQ(synth.cached("tiny"), results[0].clip);

    // Already rendered: served from memory, and still through the queue.
    synth.renderAsync(tinyScore(), "tiny", collect);
    EXPECT_EQ(results.size(), 2u);
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return results.size() == 3; }));
    EXPECT_EQ(results[2].clip, results[0].clip);
    EXPECT_EQ(synth.stats().renders, 1);
    EXPECT_EQ(synth.stats().memoryHits, 1);
}

// The key names the slot and the score decides whether its content is still valid, so new music
// under an old key replaces the clip.
TEST_F(SongSynthTest, ChangedScoreUnderTheSameKeyRendersAgain) {
    SongSynth synth(options(false));
    AudioClipPtr first, second;
    synth.renderAsync(tinyScore(45), "song", [&](const SongResult& r) { first = r.clip; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return first != nullptr; }));
    synth.renderAsync(tinyScore(47), "song", [&](const SongResult& r) { second = r.clip; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return second != nullptr; }));
    EXPECT_NE(first, second);
    EXPECT_EQ(synth.cached("song"), second);
    EXPECT_EQ(synth.stats().renders, 2);
    synth.forget("song");
    EXPECT_EQ(synth.cached("song"), nullptr);
}

// A run killed while it wrote a song into the cache left its temporary there for good; one
// that another run is writing now must stay.
TEST_F(SongSynthTest, AStartClearsTheTemporariesOfKilledWritesOnly) {
    std::filesystem::create_directories(dir_);
    const std::filesystem::path abandoned = dir_ / "splash-1.song.tmp-0123456789ab";
    const std::filesystem::path live = dir_ / "splash-2.song.tmp-ba9876543210";
    const std::filesystem::path song = dir_ / "splash-3.song";
    for (const auto& p : {abandoned, live, song}) std::ofstream(p) << "half";
    const int writer = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    { SongSynth synth(options(true)); }
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(std::filesystem::exists(live)) << "a write under way is left alone";
    EXPECT_TRUE(std::filesystem::exists(song)) << "finished songs are not temporaries";
    ::close(writer);
}

TEST_F(SongSynthTest, DiskCacheSurvivesARestartAndNoticesEdits) {
    AudioClipPtr rendered;
    {
        SongSynth synth(options(true));
        // The slash in the key must not create a subdirectory: the loop below lists only the top
        // level and expects a single .song file there.
        synth.renderAsync(tinyScore(), "dance/one", [&](const SongResult& r) { rendered = r.clip; });
        ASSERT_TRUE(pumpUntil(*queue_, [&] { return rendered != nullptr; }));
        EXPECT_EQ(synth.stats().renders, 1);
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        ++files;
        EXPECT_EQ(e.path().extension(), ".song") << "temporary left behind: " << e.path();
    }
    EXPECT_EQ(files, 1);

    // A new synth has nothing in memory, so a hit can only come from the file.
    SongSynth again(options(true));
    SongResult loaded;
    again.renderAsync(tinyScore(), "dance/one", [&](const SongResult& r) { loaded = r; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return loaded.clip != nullptr; }));
    EXPECT_TRUE(loaded.fromDisk);
    EXPECT_EQ(again.stats().renders, 0);
    EXPECT_EQ(again.stats().diskHits, 1);
    EXPECT_TRUE(std::equal(rendered->pcm16().begin(), rendered->pcm16().end(), loaded.clip->pcm16().begin(),
                           loaded.clip->pcm16().end()));

    // A third synth asks for the same key with another bass note. The file exists but belongs to
    // the old score, so it must be passed over.
    SongSynth edited(options(true));
    SongResult fresh;
    edited.renderAsync(tinyScore(50), "dance/one", [&](const SongResult& r) { fresh = r; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return fresh.clip != nullptr; }));
    EXPECT_FALSE(fresh.fromDisk);
    EXPECT_EQ(edited.stats().renders, 1);
}

TEST_F(SongSynthTest, DamagedCacheFileIsReRendered) {
    {
        SongSynth synth(options(true));
        bool done = false;
        synth.renderAsync(tinyScore(), "k", [&](const SongResult&) { done = true; });
        ASSERT_TRUE(pumpUntil(*queue_, [&] { return done; }));
    }
    // Taking the first entry works because SetUp emptied the directory and exactly one song was
    // stored since.
    const auto file = std::filesystem::directory_iterator(dir_)->path();
    // Cuts the file in half, as an interrupted write might, so the start is still readable and the
    // rest is missing.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    LogCapture logs;
    SongSynth synth(options(true));
    SongResult r;
    synth.renderAsync(tinyScore(), "k", [&](const SongResult& res) { r = res; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return r.clip != nullptr; }));
    EXPECT_FALSE(r.fromDisk);
    EXPECT_EQ(synth.stats().renders, 1);
    EXPECT_TRUE(logs.contains("damaged"));
}

TEST_F(SongSynthTest, CacheFileOfTheOlderFloatFormatIsReRendered) {
    {
        SongSynth synth(options(true));
        bool done = false;
        synth.renderAsync(tinyScore(), "k", [&](const SongResult&) { done = true; });
        ASSERT_TRUE(pumpUntil(*queue_, [&] { return done; }));
    }
    const auto file = std::filesystem::directory_iterator(dir_)->path();
    {
        // Opening for both reading and writing keeps the existing contents. Only the first eight
        // bytes change, so the format mark alone must cause the rejection.
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        f.write("BLSONG01", 8);
    }
    LogCapture logs;
    SongSynth synth(options(true));
    SongResult r;
    synth.renderAsync(tinyScore(), "k", [&](const SongResult& res) { r = res; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return r.clip != nullptr; }));
    EXPECT_FALSE(r.fromDisk);
    EXPECT_EQ(synth.stats().renders, 1);
    EXPECT_TRUE(logs.contains("older float format"));
}

TEST_F(SongSynthTest, MemoryBoundLetsGoOfTheLeastRecentlyUsedClips) {
    SongSynthOptions o = options(false);
    // A tiny render is 2.25 s of 16-bit stereo, 432 000 bytes: room for two.
    o.memoryBytes = 1'000'000;
    SongSynth synth(o);
    std::map<std::string, AudioClipPtr> got;
    const auto render = [&](const std::string& key, int bass) {
        // The key is captured by value because the callback runs later, from the queue, when a
        // reference to the argument might no longer be valid.
        synth.renderAsync(tinyScore(bass), key, [&, key](const SongResult& r) { got[key] = r.clip; });
        // Checking contains first keeps the polling from inserting empty entries through
        // operator[].
        ASSERT_TRUE(pumpUntil(*queue_, [&] { return got.contains(key) && got[key]; }));
    };
    render("a", 45);
    render("b", 47);
    EXPECT_EQ(got["a"]->bytes(), 432'000u);
    EXPECT_NE(synth.cached("a"), nullptr); // a is now the more recent of the two
    LogCapture logs;
    // Three clips would take 1 296 000 bytes, over the bound, so one has to go; b is the oldest
    // since the lookup of a just above.
    render("c", 49);
    EXPECT_NE(synth.cached("a"), nullptr);
    EXPECT_EQ(synth.cached("b"), nullptr) << "the least recently used goes";
    EXPECT_EQ(synth.cached("c"), got["c"]);
    EXPECT_EQ(synth.stats().evicted, 1);
    EXPECT_LE(synth.stats().bytes, o.memoryBytes);
    EXPECT_TRUE(logs.contains("'b' let go"));
    EXPECT_EQ(got["b"]->frames(), framesFor(2.25)) << "a clip let go stays whole for whoever holds it";

    // Asked again, it is made again.
    got.erase("b");
    render("b", 47);
    EXPECT_EQ(synth.stats().renders, 4);

    // A bound smaller than one song still keeps the newest.
    o.memoryBytes = 1000;
    SongSynth small(o);
    AudioClipPtr only;
    small.renderAsync(tinyScore(), "x", [&](const SongResult& r) { only = r.clip; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return only != nullptr; }));
    // Evicting the newest clip too would leave the cache empty after every render, so it stays
    // even though it alone exceeds the bound.
    EXPECT_EQ(small.cached("x"), only);
}

// A stored fallback would keep being served after the SoundFont is back, so it must not reach the
// disk.
TEST_F(SongSynthTest, FallbackRendersAreNotStoredOnDisk) {
    SongSynthOptions o = options(true);
    o.soundfont = "/nonexistent.sf2";
    LogCapture quiet;
    SongSynth synth(o);
    SongResult r;
    synth.renderAsync(tinyScore(), "k", [&](const SongResult& res) { r = res; });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return r.clip != nullptr; }));
    EXPECT_TRUE(r.fallback);
    // Either no directory or an empty one will do. The existence check comes first because
    // is_empty throws on a missing path.
    EXPECT_FALSE(std::filesystem::exists(dir_) && !std::filesystem::is_empty(dir_));
}

TEST_F(SongSynthTest, DestroyingWithWorkInFlightCallsNothingBack) {
    int calls = 0;
    {
        SongSynth synth(options(false));
        // Four 15 s songs, enough work that the synth is destroyed while renders are still
        // outstanding.
        for (int i = 0; i < 4; ++i)
            synth.renderAsync(demoLoopScore(8), "k" + std::to_string(i), [&](const SongResult&) { ++calls; });
    }
    // Results already posted to the queue must stay silent too, so it is run several times after
    // the synth is gone.
    for (int i = 0; i < 3; ++i) queue_->runPending();
    EXPECT_EQ(calls, 0);
}

TEST_F(SongSynthTest, GoneMainQueueDropsResultsQuietly) {
    LogCapture logs;
    SongSynth synth(options(false));
    int calls = 0;
    synth.renderAsync(tinyScore(), "k", [&](const SongResult&) { ++calls; });
    queue_.reset(); // the engine shut down first
    synth.waitIdle();
    EXPECT_EQ(synth.stats().renders, 1);
    EXPECT_TRUE(logs.contains("song synth: main queue is gone; result for 'k' dropped"));
    for (const auto& line : logs.lines()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
    // A request after the queue is gone is dropped the same way, from memory or the worker.
    synth.renderAsync(tinyScore(), "k2", [&](const SongResult&) { ++calls; });
    synth.waitIdle();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace bailo
