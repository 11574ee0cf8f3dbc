/*
 * Drives the mixer by hand, with no sound device needed, and checks what comes out sample by
 * sample. A test creates sources from clips of known content, advances the mixer by seconds or by
 * frames, and reads the result from a Recorder tap or from the state of the source. Because ramp
 * clips encode their own frame numbers and constant clips have one known level, a wrong position,
 * gain or channel shows up as a wrong value. A Recorder hears just what is mixed after its
 * creation, so where it is declared decides which part of the playback is examined.
 */
#include "audio_test_support.h"

#include "platform/audio/mixer.h"
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bailo {
namespace {

using test::constantClip;
using test::rampClip;
using test::Recorder;
using test::sineClip;

// ---- how much is mixed -----------------------------------------------------------

struct TimingCase {
    const char* name;
    double frameSeconds;
    int frames;
    // Sum over the whole run, which must be exact even where a single step is not a whole number
    // of samples.
    std::int64_t expectedTotal;
};
// gtest would otherwise print the raw bytes, padding included (uninitialised under valgrind).
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class MixerTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(MixerTiming, MixesExactlyWhatTheAccumulatedTimeAsksFor) {
    const TimingCase& c = GetParam();
    Mixer mixer;
    Recorder tap(mixer);
    // Samples due per step, often fractional: at 59.94 fps it is 1001 / 60000 * 48000 = 800.8, so
    // a step may mix 800 or 801, and 3000 steps must add up to 2402400. The 1e-6 margins below
    // absorb floating-point error, so that at 30 fps, where the floor and the ceiling both come to
    // 1600, no other count passes.
    const double perFrame = c.frameSeconds * Mixer::kSampleRate;
    std::int64_t total = 0;
    for (int i = 0; i < c.frames; ++i) {
        const std::int64_t n = mixer.advance(c.frameSeconds);
        // No frame may drift by more than the one fractional sample being carried.
        ASSERT_TRUE(n == static_cast<std::int64_t>(std::floor(perFrame + 1e-6)) ||
                    n == static_cast<std::int64_t>(std::ceil(perFrame - 1e-6)))
            << "frame " << i << " mixed " << n;
        total += n;
    }
    // The returned counts, the mixer's own counter, the tap and the output must agree, so no
    // sample is mixed without being delivered to both. No output was set here, so the default one
    // does the counting.
    EXPECT_EQ(total, c.expectedTotal);
    EXPECT_EQ(mixer.framesMixed(), c.expectedTotal);
    EXPECT_EQ(static_cast<std::int64_t>(tap.frames()), c.expectedTotal);
    EXPECT_EQ(mixer.output().stats().framesPushed, c.expectedTotal);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, MixerTiming,
                         testing::Values(TimingCase{"fps30", 1.0 / 30, 900, 900 * 1600},
                                         TimingCase{"fps60", 1.0 / 60, 600, 600 * 800},
                                         TimingCase{"fps24", 1.0 / 24, 240, 240 * 2000},
                                         TimingCase{"fps144", 1.0 / 144, 1440, 480000},
                                         TimingCase{"fps59_94", 1001.0 / 60000, 3000, 2402400},
                                         TimingCase{"odd", 0.0123, 1000, 590400}),
                         test::CaseName());

TEST(MixerTimingEdges, ThirtyFpsGivesExactly1600EveryFrame) {
    Mixer mixer;
    // The 3000 repetitions give rounding error in 1.0 / 30.0 time to build up; a plain truncation
    // of the accumulated time could then yield a 1599 somewhere.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(mixer.advance(1.0 / 30.0), 1600) << "frame " << i;
}

TEST(MixerTimingEdges, BadDurationsAreIgnoredAndLogged) {
    LogCapture logs;
    Mixer mixer;
    EXPECT_EQ(mixer.advance(-0.1), 0);
    EXPECT_EQ(mixer.advance(std::nan("")), 0);
    EXPECT_EQ(mixer.advance(0.0), 0);
    EXPECT_EQ(mixer.framesMixed(), 0);
    // Two lines for three calls: the negative and the NaN durations are reported, while zero is a
    // valid request for nothing.
    EXPECT_EQ(logs.count("advance by"), 2);
}

TEST(MixerTimingEdges, LongAdvancesAreSplitIntoBoundedBlocks) {
    Mixer mixer;
    Recorder tap(mixer);
    EXPECT_EQ(mixer.advance(1.0), 48000);
    std::int64_t sum = 0;
    // A tap must not assume one call per advance, since a long step arrives as several blocks,
    // none above kMaxBlockFrames.
    for (int b : tap.blocks) {
        EXPECT_LE(b, Mixer::kMaxBlockFrames);
        sum += b;
    }
    EXPECT_EQ(sum, 48000);
}

// ---- levels ------------------------------------------------------------------------

TEST(MixerLevels, TwoSourcesSum) {
    Mixer mixer;
    AudioSource a = mixer.createSource(constantClip(0.1f, 0.2f, 48000));
    AudioSource b = mixer.createSource(constantClip(0.3f, -0.1f, 48000));
    a.play();
    b.play();
    Recorder tap(mixer);
    mixer.advance(0.1);
    ASSERT_EQ(tap.frames(), 4800u);
    for (std::size_t i = 0; i < tap.frames(); i += 97) {
        EXPECT_FLOAT_EQ(tap.left(i), 0.4f);
        EXPECT_FLOAT_EQ(tap.right(i), 0.1f);
    }
    EXPECT_EQ(mixer.playingSources(), 2);
}

struct GainCase {
    const char* name;
    float volume;
    bool mute;
    float master;
    // Gain after clamping: a volume of 9 counts as 4, and -1 counts as 0.
    float expectedGain;
};

class MixerGain : public testing::TestWithParam<GainCase> {};

TEST_P(MixerGain, SettledLevelIsVolumeTimesMasterUnlessMuted) {
    const GainCase& c = GetParam();
    Mixer mixer;
    AudioSource s = mixer.createSource(constantClip(0.2f, -0.2f, 48000));
    s.setLoop(true);
    s.setVolume(c.volume);
    s.setMute(c.mute);
    mixer.setMasterVolume(c.master);
    s.play();
    mixer.advance(0.05); // past every glide
    // Attached after the first advance, so frame 0 of the recording is already at the settled
    // level and not part of a glide.
    Recorder tap(mixer);
    mixer.advance(0.01);
    EXPECT_NEAR(tap.left(0), std::clamp(0.2f * c.expectedGain, -1.0f, 1.0f), 1e-6);
    EXPECT_NEAR(tap.right(tap.frames() - 1), std::clamp(-0.2f * c.expectedGain, -1.0f, 1.0f), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MixerGain,
    testing::Values(GainCase{"unity", 1.0f, false, 1.0f, 1.0f}, GainCase{"half", 0.5f, false, 1.0f, 0.5f},
                    GainCase{"master", 1.0f, false, 0.25f, 0.25f}, GainCase{"both", 0.5f, false, 0.5f, 0.25f},
                    GainCase{"muted", 1.0f, true, 1.0f, 0.0f}, GainCase{"zero", 0.0f, false, 1.0f, 0.0f},
                    GainCase{"clampedHigh", 9.0f, false, 1.0f, 4.0f},
                    GainCase{"clampedLow", -1.0f, false, 1.0f, 0.0f}),
    test::CaseName());

TEST(MixerLevels, VolumeChangesGlideInsteadOfJumping) {
    Mixer mixer;
    AudioSource s = mixer.createSource(constantClip(0.5f, 0.5f, 48000));
    s.play();
    mixer.advance(0.01);
    Recorder tap(mixer);
    s.setMute(true);
    mixer.advance(0.01);
    float previous = 0.5f;
    for (std::size_t i = 0; i < tap.frames(); ++i) {
        // The bound spreads a full drop from 0.5 to 0 over 240 frames, about 0.0021 per frame,
        // where an immediate mute would step by 0.5 at once. The recording is 480 frames long, so
        // the glide has time to finish, and the last sample must be exactly zero with no residue.
        ASSERT_LE(std::fabs(tap.left(i) - previous), 0.5f / 240.0f + 1e-6f) << "click at frame " << i;
        previous = tap.left(i);
    }
    EXPECT_EQ(tap.left(tap.frames() - 1), 0.0f);
    EXPECT_GT(tap.left(0), 0.49f);
}

TEST(MixerLevels, SumIsHardLimitedToFullScale) {
    Mixer mixer;
    AudioSource a = mixer.createSource(constantClip(0.8f, -0.8f, 4800));
    AudioSource b = mixer.createSource(constantClip(0.8f, -0.8f, 4800));
    a.play();
    b.play();
    Recorder tap(mixer);
    mixer.advance(0.05);
    // 0.8 + 0.8 = 1.6 is cut to 1.0, and the right channel likewise to -1.0.
    EXPECT_EQ(tap.left(10), 1.0f);
    EXPECT_EQ(tap.right(10), -1.0f);
}

TEST(MixerLevels, MonoClipsFeedBothChannels) {
    Mixer mixer;
    AudioSource s = mixer.createSource(rampClip(4800));
    s.play();
    Recorder tap(mixer);
    mixer.advance(0.05);
    EXPECT_FLOAT_EQ(tap.left(1234), 1234e-5f);
    EXPECT_FLOAT_EQ(tap.right(1234), 1234e-5f);
}

// ---- loops and resampling -----------------------------------------------------------

struct LoopCase {
    const char* name;
    int clipRate;
    double freq;
    int clipFrames;  // whole periods, so the ideal output is one unbroken sine
    // At 24 kHz a 1 kHz period has 24 samples, and a straight line between two of them misses the
    // peak of a 0.5 sine by up to about 0.0043, hence 0.01. At 96 kHz each output frame falls on a
    // stored sample, so the margin can be far smaller.
    float tolerance; // linear interpolation error at this ratio
};

class MixerLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(MixerLoop, WrapsWithoutAGapOrClick) {
    const LoopCase& c = GetParam();
    Mixer mixer;
    AudioSource s = mixer.createSource(sineClip(c.freq, c.clipRate, c.clipFrames, 0.5f));
    s.setLoop(true);
    s.play();
    Recorder tap(mixer);
    // Uneven frames, so wraps fall mid-block and at block edges alike.
    const int pieces[] = {777, 1, 1600, 33, 2048, 5000, 999};
    // One round is 10458 frames, so three give 31374, about 0.65 s. The longest clip here lasts
    // about 0.1 s, which leaves the assertion below, more than three loops, well satisfied.
    for (int round = 0; round < 3; ++round) {
        for (int n : pieces) mixer.advanceFrames(n);
    }
    const double loopSeconds = static_cast<double>(c.clipFrames) / c.clipRate;
    ASSERT_GT(static_cast<double>(tap.frames()) / Mixer::kSampleRate, 3 * loopSeconds);
    // Steepest slope of a 0.5 sine between two output frames, plus 2 percent. For 1000 Hz it is
    // about 0.065 * 1.02 = 0.067; a bad wrap would show as a larger step.
    const float maxStep =
        static_cast<float>(0.5 * 2.0 * std::numbers::pi * c.freq / Mixer::kSampleRate) * 1.02f;
    for (std::size_t i = 0; i < tap.frames(); ++i) {
        // Computed from the output frame number alone, without regard to wraps. This works because
        // the clips hold whole periods: 4400 frames of 441 Hz at 44100 are 44 periods of 100
        // frames.
        const auto ideal = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * c.freq * static_cast<double>(i) / Mixer::kSampleRate));
        ASSERT_NEAR(tap.left(i), ideal, c.tolerance) << "frame " << i;
        ASSERT_NEAR(tap.right(i), -ideal, c.tolerance) << "frame " << i;
        if (i > 0) {
            ASSERT_LE(std::fabs(tap.left(i) - tap.left(i - 1)), maxStep + c.tolerance) << "frame " << i;
        }
    }
    EXPECT_TRUE(s.isPlaying());
}

// A new row needs clipFrames * freq / clipRate to be a whole number, or the ideal sine breaks at
// the first wrap.
INSTANTIATE_TEST_SUITE_P(Rates, MixerLoop,
                         testing::Values(LoopCase{"native48k", 48000, 1000.0, 480, 1e-5f},
                                         LoopCase{"half24k", 24000, 1000.0, 240, 0.01f},
                                         LoopCase{"cd44k1", 44100, 441.0, 4400, 0.001f},
                                         LoopCase{"up32k", 32000, 800.0, 400, 0.005f},
                                         LoopCase{"down96k", 96000, 1000.0, 960, 1e-4f}),
                         test::CaseName());

TEST(MixerLoop, ResampledClipKeepsItsDuration) {
    Mixer mixer;
    AudioSource s = mixer.createSource(constantClip(0.3f, 0.3f, 22050, 44100)); // 0.5 s
    s.play();
    Recorder tap(mixer);
    mixer.advance(1.0);
    // Index of the last non-silent frame, so last + 1 is the audible length: 22050 frames at 44100
    // Hz are 0.5 s, or 24000 output frames. One frame of slack is left for how the end is
    // interpolated.
    std::size_t last = 0;
    for (std::size_t i = 0; i < tap.frames(); ++i) {
        if (tap.left(i) != 0.0f) last = i;
    }
    EXPECT_NEAR(static_cast<double>(last + 1), 24000.0, 1.0);
    EXPECT_FALSE(s.isPlaying());
}

// ---- time, seek, transport ----------------------------------------------------------

TEST(MixerTransport, SeekStartsAtTheRequestedFrame) {
    Mixer mixer;
    AudioSource s = mixer.createSource(rampClip(48000));
    s.setTime(0.5);
    EXPECT_DOUBLE_EQ(s.time(), 0.5);
    s.play();
    Recorder tap(mixer);
    mixer.advance(0.25);
    // Half a second into a 48 kHz clip is frame 24000, whose ramp value is 0.24.
    EXPECT_FLOAT_EQ(tap.left(0), 24000e-5f);
    EXPECT_FLOAT_EQ(tap.left(100), 24100e-5f);
    EXPECT_DOUBLE_EQ(s.time(), 0.75);
}

struct SeekCase {
    const char* name;
    bool loop;
    double seekTo;
    double expected;
};

class MixerSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(MixerSeek, TimeIsClampedOrWrapped) {
    const SeekCase& c = GetParam();
    Mixer mixer;
    AudioSource s = mixer.createSource(rampClip(48000)); // 1 s
    s.setLoop(c.loop);
    s.setTime(c.seekTo);
    EXPECT_NEAR(s.time(), c.expected, 1e-9);
}

// A one-shot source clamps to its length, 1 s here, while a looping one wraps in both directions:
// 2.25 becomes 0.25 and -0.25 becomes 0.75. NaN goes to the start.
INSTANTIATE_TEST_SUITE_P(
    Table, MixerSeek,
    testing::Values(SeekCase{"inside", false, 0.25, 0.25}, SeekCase{"pastEnd", false, 3.0, 1.0},
                    SeekCase{"negative", false, -1.0, 0.0}, SeekCase{"nan", false, std::nan(""), 0.0},
                    SeekCase{"loopPastEnd", true, 2.25, 0.25}, SeekCase{"loopNegative", true, -0.25, 0.75}),
    test::CaseName());

TEST(MixerTransport, LoopTimeWrapsAndOneShotStopsAndRewinds) {
    Mixer mixer;
    AudioSource looping = mixer.createSource(rampClip(48000));
    AudioSource once = mixer.createSource(rampClip(48000));
    looping.setLoop(true);
    looping.play();
    once.play();
    // The clips last 1 s, so the looping source wraps twice and stands at 0.5. The one-shot ends
    // on the way and reports 0, not its length, which makes it ready to play again.
    mixer.advance(2.5);
    EXPECT_NEAR(looping.time(), 0.5, 1e-9);
    EXPECT_TRUE(looping.isPlaying());
    EXPECT_FALSE(once.isPlaying());
    EXPECT_EQ(once.time(), 0.0);
    EXPECT_EQ(mixer.playingSources(), 1);
}

TEST(MixerTransport, PauseKeepsTimeAndResumesOnTheNextSample) {
    Mixer mixer;
    AudioSource s = mixer.createSource(rampClip(48000));
    s.play();
    mixer.advanceFrames(1000);
    s.pause();
    EXPECT_TRUE(s.isPaused());
    EXPECT_FALSE(s.isPlaying());
    {
        // The inner scope detaches this tap before playback resumes. Silence is expected from its
        // first sample, so a pause takes effect with no fade.
        Recorder tap(mixer);
        mixer.advanceFrames(500);
        for (float v : tap.samples) ASSERT_EQ(v, 0.0f);
    }
    EXPECT_DOUBLE_EQ(s.time(), 1000.0 / 48000);
    s.play();
    Recorder tap(mixer);
    mixer.advanceFrames(10);
    // Frame 1000 of the ramp, at full level: the 500 paused frames did not advance the position,
    // and resuming skips nothing.
    EXPECT_FLOAT_EQ(tap.left(0), 1000e-5f);
}

TEST(MixerTransport, StopRewindsAndChangingClipStops) {
    Mixer mixer;
    AudioSource s = mixer.createSource(rampClip(48000));
    s.play();
    mixer.advance(0.3);
    s.stop();
    EXPECT_EQ(s.time(), 0.0);
    EXPECT_FALSE(s.isPlaying());
    s.play();
    mixer.advance(0.1);
    // The old position, about 4800 frames, lies beyond the 100 frames of the new clip, so it
    // cannot be carried over.
    s.setClip(constantClip(0.1f, 0.1f, 100));
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.time(), 0.0);
}

TEST(MixerTransport, PlayWithoutAClipIsIgnoredWithOneWarning) {
    LogCapture logs;
    Mixer mixer;
    AudioSource s = mixer.createSource();
    s.play();
    s.play();
    EXPECT_FALSE(s.isPlaying());
    // The second play() logs nothing, so a call repeated each frame would not flood the log.
    EXPECT_EQ(logs.count("no clip"), 1);
}

TEST(MixerTransport, PauseAllFreezesSourcesButKeepsProducingSilence) {
    Mixer mixer;
    AudioSource s = mixer.createSource(constantClip(0.5f, 0.5f, 48000));
    s.play();
    mixer.advance(0.1);
    mixer.setPaused(true);
    Recorder tap(mixer);
    // Pausing the mixer does not stop its clock: 0.2 s still yields 9600 frames of zeros, which
    // keeps taps and output supplied. The source stays in the playing state, unlike after its own
    // pause(), and just its time stands still.
    EXPECT_EQ(mixer.advance(0.2), 9600);
    EXPECT_EQ(tap.frames(), 9600u);
    for (float v : tap.samples) ASSERT_EQ(v, 0.0f);
    EXPECT_DOUBLE_EQ(s.time(), 0.1);
    EXPECT_TRUE(s.isPlaying());
    mixer.setPaused(false);
    mixer.advance(0.1);
    EXPECT_DOUBLE_EQ(s.time(), 0.2);
}

// ---- ownership -----------------------------------------------------------------------

TEST(MixerOwnership, DestroyingASourceSilencesIt) {
    Mixer mixer;
    Recorder tap(mixer);
    {
        AudioSource s = mixer.createSource(constantClip(0.5f, 0.5f, 48000));
        s.play();
        mixer.advance(0.01);
        EXPECT_EQ(tap.left(100), 0.5f);
    }
    // Drops the audible part, so that what is checked below was mixed after the source's
    // destructor ran.
    tap.clear();
    mixer.advance(0.01);
    for (float v : tap.samples) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(mixer.playingSources(), 0);
}

TEST(MixerOwnership, MovedSourceKeepsPlayingAndOverwrittenOneStops) {
    Mixer mixer;
    AudioSource a = mixer.createSource(constantClip(0.25f, 0.25f, 48000));
    a.play();
    AudioSource moved = std::move(a);
    EXPECT_FALSE(a.valid()); // NOLINT(bugprone-use-after-move): moved-from sources are inert by design
    EXPECT_FALSE(a.isPlaying());
    // Calls on the emptied handle must do nothing, and in particular must not stop the voice that
    // now belongs to the other one.
    a.play();
    a.setTime(0.5);
    EXPECT_TRUE(moved.isPlaying());

    AudioSource b = mixer.createSource(constantClip(0.5f, 0.5f, 48000));
    b.play();
    b = std::move(moved); // b's first voice goes away here
    Recorder tap(mixer);
    mixer.advance(0.01);
    // If the voice that b held before the assignment were still running, this would read 0.75.
    EXPECT_EQ(tap.left(50), 0.25f);
    EXPECT_EQ(mixer.playingSources(), 1);
}

TEST(MixerOwnership, SourceMayOutliveItsMixer) {
    // Declared outside the block so that it is still alive after the mixer is destroyed. The calls
    // that follow must be harmless although there is no voice left to act on.
    AudioSource s;
    {
        Mixer mixer;
        s = mixer.createSource(constantClip(0.5f, 0.5f, 480));
        s.play();
    }
    s.setVolume(0.5f);
    s.setTime(0.001);
    s.stop();
    EXPECT_FALSE(s.isPlaying());
}

TEST(MixerOwnership, DefaultSourceIsInert) {
    AudioSource s;
    s.setClip(constantClip(1, 1, 10));
    s.play();
    // Setters on a source with no mixer store nothing, so volume() below reads 0 and not 0.5.
    s.setVolume(0.5f);
    EXPECT_FALSE(s.valid());
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.clip(), nullptr);
    EXPECT_EQ(s.volume(), 0.0f);
    EXPECT_EQ(s.time(), 0.0);
}

// ---- taps and output ------------------------------------------------------------------

TEST(MixerTaps, TapsAndOutputReceiveExactlyTheMix) {
    Mixer mixer;
    std::vector<float> device;
    mixer.setOutput(std::make_unique<test::CapturingOutput>(device));
    AudioSource s = mixer.createSource(sineClip(440.0, 44100, 44100));
    s.play();
    Recorder first(mixer);
    Recorder second(mixer);
    // 45 steps make 72000 frames, but the clip fills 48000, so the comparison also covers its end
    // and the silence after it.
    for (int i = 0; i < 45; ++i) mixer.advance(1.0 / 30.0);
    ASSERT_EQ(first.frames(), 45u * 1600);
    EXPECT_EQ(first.samples, second.samples);
    EXPECT_EQ(first.samples, device);
    for (int b : first.blocks) EXPECT_EQ(b, 1600);

    // What was mixed is what the clip holds: the first frames at native position.
    EXPECT_NEAR(first.left(0), 0.0f, 1e-6);
    // One output frame advances the 44.1 kHz clip by 44100 / 48000 = 0.91875 frames, so output
    // frame 1 is the linear blend of clip frames 0 and 1 at that fraction.
    EXPECT_NEAR(first.left(1), s.clip()->at(0, 0) + (s.clip()->at(1, 0) - s.clip()->at(0, 0)) * 0.91875f,
                1e-6);
}

TEST(MixerTaps, RemovedTapHearsNothingMore) {
    Mixer mixer;
    int calls = 0;
    const int id = mixer.addTap([&](const float*, int) { ++calls; });
    mixer.advance(1.0 / 30);
    mixer.removeTap(id);
    mixer.advance(1.0 / 30);
    EXPECT_EQ(calls, 1);
}

TEST(MixerTaps, TapsMayRemoveThemselvesAndAddOthersWhileCalled) {
    Mixer mixer;
    int selfCalls = 0;
    int addedCalls = 0;
    int self = 0;
    // The callback captures self by reference and reads it when called. That happens in advance(),
    // after the assignment, so it sees the real id.
    self = mixer.addTap([&](const float*, int) {
        ++selfCalls;
        mixer.removeTap(self);
        (void)mixer.addTap([&](const float*, int) { ++addedCalls; });
    });
    int otherCalls = 0;
    (void)mixer.addTap([&](const float*, int) { ++otherCalls; });
    mixer.advance(1.0 / 30);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(addedCalls, 0); // joins on the next block
    // Removing a tap during delivery must not make the mixer skip the one registered after it.
    EXPECT_EQ(otherCalls, 1);
    mixer.advance(1.0 / 30);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(addedCalls, 1);
    EXPECT_EQ(otherCalls, 2);
}

TEST(MixerTaps, MixingIsDeterministic) {
    auto run = [] {
        Mixer mixer;
        AudioSource a = mixer.createSource(sineClip(300.0, 22050, 5000));
        AudioSource b = mixer.createSource(sineClip(523.0, 48000, 9000));
        a.setLoop(true);
        a.play();
        b.setVolume(0.7f);
        b.play();
        Recorder tap(mixer);
        for (int i = 0; i < 20; ++i) {
            mixer.advance(1.0 / 60);
            // Changed between two steps, so the volume glide is part of what must repeat.
            if (i == 7) a.setVolume(0.2f);
        }
        return tap.samples;
    };
    // Compares floats for exact equality, with no tolerance, over a run that includes a loop,
    // resampling and the end of a clip.
    EXPECT_EQ(run(), run());
}

} // namespace
} // namespace bailo
