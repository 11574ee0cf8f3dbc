#include "audio_test_support.h"

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_ring.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include "test_patience.h"
#include <cstdlib>
#include <numeric>
#include <thread>

namespace bailo {
namespace {

// Frame i is (i, -i), so a read shows which frames survived.
std::vector<float> numbered(int first, int count) {
    std::vector<float> s;
    for (int i = first; i < first + count; ++i) {
        s.push_back(static_cast<float>(i));
        s.push_back(static_cast<float>(-i));
    }
    return s;
}

struct RingCase {
    const char* name;
    int capacity;
    std::vector<int> writes; // block sizes, numbered consecutively
    int read;
    int expectedDropped;
    int expectedFirst; // number of the first frame read
    int expectedReal;  // frames read that were queued (the rest is silence)
};

class Ring : public testing::TestWithParam<RingCase> {};

TEST_P(Ring, KeepsTheNewestFramesAndPadsWithSilence) {
    const RingCase& c = GetParam();
    AudioRing ring(c.capacity);
    // Numbering runs on across blocks, so a frame's value is its place in everything written so
    // far.
    int next = 0;
    int dropped = 0;
    for (int n : c.writes) {
        const auto block = numbered(next, n);
        dropped += ring.write(block.data(), n);
        next += n;
    }
    EXPECT_EQ(dropped, c.expectedDropped);
    // Filled with 99 so that padding has to be written: a read that left the tail untouched would
    // fail the check for zeros.
    std::vector<float> out(static_cast<std::size_t>(c.read) * 2, 99.0f);
    EXPECT_EQ(ring.read(out.data(), c.read), c.expectedReal);
    for (int i = 0; i < c.read; ++i) {
        const float want = i < c.expectedReal ? static_cast<float>(c.expectedFirst + i) : 0.0f;
        ASSERT_EQ(out[static_cast<std::size_t>(i) * 2], want) << i;
        ASSERT_EQ(out[static_cast<std::size_t>(i) * 2 + 1], -want) << i;
    }
}

// With capacity 8, blocks of 6 and 5 make 11 frames, so 3 are dropped and reading starts at frame
// 3. A block of 10 in a ring of 4 keeps its own last four frames, 6 to 9. Three blocks of 3 in a
// ring of 5 leave frames 4 to 8.
INSTANTIATE_TEST_SUITE_P(Table, Ring,
                         testing::Values(RingCase{"fits", 8, {3, 4}, 7, 0, 0, 7},
                                         RingCase{"underrun", 8, {3}, 6, 0, 0, 3},
                                         RingCase{"empty", 8, {}, 4, 0, 0, 0},
                                         RingCase{"overrunDropsOldest", 8, {6, 5}, 8, 3, 3, 8},
                                         RingCase{"blockLargerThanRing", 4, {10}, 4, 6, 6, 4},
                                         RingCase{"wrapsAround", 5, {3, 3, 3}, 5, 4, 4, 5}),
                         test::CaseName());

TEST(Ring, InterleavedReadsAndWritesWrapCorrectly) {
    AudioRing ring(7);
    int written = 0;
    int expected = 0;
    for (int round = 0; round < 50; ++round) {
        // Blocks of 1 to 5 frames are drained at once, so nothing may be dropped, while the
        // position creeps around the ring of 7. After 1 + 2 + 3 = 6 frames, the block of 4 is the
        // first to cross the end.
        const int n = 1 + round % 5;
        const auto block = numbered(written, n);
        ASSERT_EQ(ring.write(block.data(), n), 0);
        written += n;
        std::vector<float> out(static_cast<std::size_t>(n) * 2);
        ASSERT_EQ(ring.read(out.data(), n), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i) * 2], static_cast<float>(expected++));
    }
    EXPECT_EQ(ring.queued(), 0);
}

TEST(NullOutput, AcceptsEverythingAtOnce) {
    auto out = openAudioOutput({});
    EXPECT_EQ(out->name(), "null");
    const auto block = numbered(0, 100);
    out->push(block.data(), 100);
    EXPECT_EQ(out->stats().framesPushed, 100);
    // Counts as played straight away, without a queue, so code that waits for playback does not
    // hang on a silent output.
    EXPECT_EQ(out->stats().framesPlayed, 100);
    EXPECT_EQ(out->stats().queuedFrames, 0);
}

class SdlOutput : public testing::Test {
protected:
    // The dummy driver consumes audio at real-time pace without any sound hardware.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }

    static bool waitFor(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + bailo::test::patient(std::chrono::seconds(10));
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(SdlOutput, OpensWithTheDummyDriverAndDrains) {
    LogCapture logs;
    auto out = openAudioOutput({AudioBackend::Sdl});
    ASSERT_EQ(out->name(), "sdl:dummy");
    EXPECT_TRUE(logs.contains("opened"));
    const auto block = numbered(0, 2400);
    out->push(block.data(), 2400);
    EXPECT_EQ(out->stats().framesPushed, 2400);
    ASSERT_TRUE(waitFor([&] { return out->stats().framesPlayed >= 2400; }));
    const AudioOutputStats s = out->stats();
    EXPECT_EQ(s.queuedFrames, 0);
    EXPECT_EQ(s.droppedFrames, 0);
    // Once its queue is empty the device plays silence and counts it.
    ASSERT_TRUE(waitFor([&] { return out->stats().underrunFrames > 0; }));
}

TEST_F(SdlOutput, PlaybackWaitsForHalfTheQueueBeforeStarting) {
    // 80 ms are 3840 frames, and half of that is 1920. The first 1000 frames stay below the mark
    // and must wait; the second push reaches 2000, and playback then runs to the last frame, not
    // just down to the mark.
    auto out = openAudioOutput({AudioBackend::Sdl, 80}); // starts at 1920 frames
    const auto block = numbered(0, 1000);
    out->push(block.data(), 1000);
    // Several device periods pass; a starved start would have played (and then gapped).
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(out->stats().framesPlayed, 0);
    EXPECT_EQ(out->stats().queuedFrames, 1000);
    out->push(block.data(), 1000);
    ASSERT_TRUE(waitFor([&] { return out->stats().framesPlayed == 2000; }));
}

TEST_F(SdlOutput, OverrunDropsOldestAndWarnsOnceNotPerBlock) {
    LogCapture logs;
    auto out = openAudioOutput({AudioBackend::Sdl, 50});
    const auto block = numbered(0, 4800);
    // Each block of 4800 is twice the size of the 2400-frame queue, so frames are lost however
    // fast the device drains it. The 20 pushes still have to produce a single warning.
    for (int i = 0; i < 20; ++i) out->push(block.data(), 4800);
    const AudioOutputStats s = out->stats();
    EXPECT_GT(s.droppedFrames, 0);
    EXPECT_LE(s.queuedFrames, 2400); // bounded by the 50 ms queue
    EXPECT_EQ(logs.count("queue full"), 1);
}

TEST_F(SdlOutput, MissingDriverFallsBackToNull) {
    // Replaces the value from SetUp before the output is opened.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    LogCapture logs;
    auto out = openAudioOutput({AudioBackend::Sdl});
    EXPECT_EQ(out->name(), "null");
    EXPECT_TRUE(logs.contains("continuing silent"));
}

TEST_F(SdlOutput, MixerFeedsTheDeviceFromTheMainThread) {
    Mixer mixer;
    mixer.setOutput(openAudioOutput({AudioBackend::Sdl}));
    ASSERT_EQ(mixer.output().name(), "sdl:dummy");
    AudioSource s = mixer.createSource(test::sineClip(440.0, 48000, 48000));
    s.play();
    for (int i = 0; i < 6; ++i) mixer.advance(1.0 / 60);
    EXPECT_EQ(mixer.output().stats().framesPushed, 4800);
    // 100 ms pushed at once into an 80 ms queue: what is not played was dropped, nothing lost silently.
    ASSERT_TRUE(waitFor([&] {
        // One snapshot per poll, so the counters compared with each other come from the same call.
        const AudioOutputStats st = mixer.output().stats();
        return st.queuedFrames == 0 && st.framesPlayed + st.droppedFrames == st.framesPushed;
    }));
    // 3840 frames are the full 80 ms queue, so at most 960 of the 4800 may be dropped.
    EXPECT_GE(mixer.output().stats().framesPlayed, 3840);
    // Passing null installs the silent output instead of leaving none, so output() stays usable
    // and advance() goes on mixing 800 frames per step.
    mixer.setOutput(nullptr); // closes the device while the mixer lives on
    EXPECT_EQ(mixer.output().name(), "null");
    EXPECT_EQ(mixer.advance(1.0 / 60), 800);
}

} // namespace
} // namespace bailo
