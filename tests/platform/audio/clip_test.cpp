/*
 * Checks how clips take in sample data and how they survive a trip through a WAV file. Raw samples
 * go into the clip factories, and the tests read back frame counts, single samples and the log,
 * because bad input is reported by a logged line and an empty clip or null pointer instead of an
 * exception. Sixteen-bit clips are also played through a mixer, so that their output can be
 * compared with that of the float originals. The WAV tests work in a temporary directory that
 * their fixture creates before each test and removes afterwards.
 */
#include "audio_test_support.h"

#include "platform/audio/audio_clip.h"
#include "platform/audio/mixer.h"
#include "platform/audio/wav.h"
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bailo {
namespace {

struct ClipCase {
    const char* name;
    int rate;
    int channels;
    // Counts interleaved values, not frames: 960 values in stereo make 480 frames.
    std::size_t samples;
    std::int64_t expectedFrames;
    const char* expectedLog; // nullptr: nothing logged
};

class ClipCreate : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipCreate, ValidatesWithoutThrowing) {
    const ClipCase& c = GetParam();
    LogCapture logs;
    const AudioClipPtr clip =
        AudioClip::create("c", c.rate, c.channels, std::vector<float>(c.samples, 0.25f));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->frames(), c.expectedFrames);
    EXPECT_EQ(clip->name(), "c");
    if (c.expectedLog) {
        EXPECT_TRUE(logs.contains(c.expectedLog)) << c.expectedLog;
    } else {
        EXPECT_TRUE(logs.lines().empty());
    }
}

// Eleven stereo values hold five whole frames, and the odd value is dropped with a log line. An
// unsupported channel count or rate still gives a non-null clip, but one with zero frames. An
// empty clip is legal and logs nothing.
INSTANTIATE_TEST_SUITE_P(Table, ClipCreate,
                         testing::Values(ClipCase{"stereo", 48000, 2, 960, 480, nullptr},
                                         ClipCase{"mono", 22050, 1, 441, 441, nullptr},
                                         ClipCase{"partialFrame", 48000, 2, 11, 5, "partial frame"},
                                         ClipCase{"threeChannels", 48000, 3, 9, 0, "not supported"},
                                         ClipCase{"zeroRate", 0, 2, 4, 0, "out of range"},
                                         ClipCase{"empty", 48000, 2, 0, 0, nullptr}),
                         test::CaseName());

TEST(Clip, LengthAndAccess) {
    const AudioClipPtr clip = AudioClip::create("x", 44100, 2, {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(clip->frames(), 2);
    EXPECT_DOUBLE_EQ(clip->lengthSeconds(), 2.0 / 44100);
    EXPECT_FLOAT_EQ(clip->at(1, 0), 0.3f);
    EXPECT_FLOAT_EQ(clip->at(1, 1), 0.4f);
    const AudioClipPtr mono = AudioClip::create("m", 8000, 1, {0.5f, -0.5f});
    // A mono clip answers for channel 1 with the same sample as for channel 0.
    EXPECT_FLOAT_EQ(mono->at(1, 0), -0.5f);
    EXPECT_FLOAT_EQ(mono->at(1, 1), -0.5f);
}

TEST(Clip, NonFiniteSamplesBecomeSilence) {
    LogCapture logs;
    const AudioClipPtr clip = AudioClip::create("n", 48000, 1, {0.5f, std::nanf(""), INFINITY});
    EXPECT_EQ(clip->at(1, 0), 0.0f);
    EXPECT_EQ(clip->at(2, 0), 0.0f);
    EXPECT_TRUE(logs.contains("non-finite"));
}

TEST(Clip, Levels) {
    const std::vector<float> s = {0.5f, -0.5f, 0.5f, -0.5f};
    const AudioLevels l = measureLevels(s);
    EXPECT_FLOAT_EQ(l.peak, 0.5f);
    // The signs alternate, so a plain mean would be 0, while the root of the mean square is
    // sqrt(0.25) = 0.5.
    EXPECT_FLOAT_EQ(l.rms, 0.5f);
    EXPECT_EQ(measureLevels({}).peak, 0.0f);
}

class Wav : public testing::Test {
protected:
    std::filesystem::path dir_ = std::filesystem::path(testing::TempDir()) / "bailo_audio_wav";
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
};

// Songs are held as 16-bit: the mix of one (resampled, looped, mono or stereo) must be the
// mix of the float original within the half step lost to the conversion.
TEST(Clip, SixteenBitClipsMixAsTheirFloatOriginals) {
    struct Case {
        int rate;
        int channels;
        bool loop;
    };
    // Each clip holds 3000 frames and 9000 are mixed. The first ends after 3000 output frames, the
    // looping 44.1 kHz one wraps about every 3265, and the mono one is stretched to about 6531, so
    // the comparison also covers clip ends, wraps and the silence that follows.
    for (const Case c : {Case{48000, 2, false}, Case{44100, 2, true}, Case{22050, 1, false}}) {
        SCOPED_TRACE(c.rate);
        std::vector<float> f;
        std::vector<std::int16_t> pcm;
        for (int i = 0; i < 3000 * c.channels; ++i) {
            f.push_back(std::sin(static_cast<float>(i) * 0.013f) * 0.8f);
            pcm.push_back(AudioClip::toPcm16(f.back()));
        }
        const AudioClipPtr a = AudioClip::create("f", c.rate, c.channels, f);
        const AudioClipPtr b = AudioClip::createPcm16("p", c.rate, c.channels, pcm);
        ASSERT_TRUE(b->isPcm16());
        EXPECT_EQ(b->frames(), a->frames());
        EXPECT_EQ(b->bytes() * 2, a->bytes());
        std::vector<float> mixes[2];
        int k = 0;
        for (const AudioClipPtr& clip : {a, b}) {
            Mixer mixer;
            AudioSource s = mixer.createSource(clip);
            s.setLoop(c.loop);
            s.play();
            // Declared after the mixer so that it is destroyed first, as its destructor calls
            // removeTap on that mixer.
            test::Recorder tap(mixer);
            mixer.advanceFrames(9000);
            mixes[k++] = tap.samples;
        }
        ASSERT_EQ(mixes[0].size(), mixes[1].size());
        for (std::size_t i = 0; i < mixes[0].size(); ++i)
            ASSERT_NEAR(mixes[0][i], mixes[1][i], 1.0f / 32768) << i;
    }
    EXPECT_EQ(AudioClip::toPcm16(1.5f), 32767);
    EXPECT_EQ(AudioClip::toPcm16(-1.5f), -32768);
    EXPECT_EQ(AudioClip::toPcm16(std::nanf("")), 0);
}

TEST_F(Wav, RoundTripsSixteenBitWithinHalfAStep) {
    for (int channels : {1, 2}) {
        std::vector<float> s;
        for (int i = 0; i < 1000 * channels; ++i) s.push_back(std::sin(i * 0.01f) * 0.9f);
        // Stereo needs a second extra value, or the last frame would be incomplete and the frame
        // count would no longer match s.size().
        s.push_back(1.5f); // clamps
        if (channels == 2) s.push_back(-1.5f);
        const AudioClipPtr clip = AudioClip::create("w", 22050, channels, s);
        const std::string path = (dir_ / ("w" + std::to_string(channels) + ".wav")).string();
        ASSERT_TRUE(writeWav(path, *clip));
        EXPECT_EQ(std::filesystem::file_size(path), 44u + s.size() * 2);
        const AudioClipPtr back = readWav(path);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->sampleRate(), 22050);
        EXPECT_EQ(back->channels(), channels);
        ASSERT_EQ(back->frames(), clip->frames());
        for (std::size_t i = 0; i < s.size(); ++i) {
            ASSERT_NEAR(back->samples()[i], std::clamp(s[i], -1.0f, 1.0f), 1.0f / 32768) << i;
        }
    }
}

TEST_F(Wav, BadFilesAreLoggedNotFatal) {
    LogCapture logs;
    EXPECT_EQ(readWav((dir_ / "missing.wav").string()), nullptr);
    const std::string junk = (dir_ / "junk.wav").string();
    std::ofstream(junk) << "this is not audio";
    EXPECT_EQ(readWav(junk), nullptr);
    EXPECT_FALSE(writeWav((dir_ / "no" / "such" / "dir.wav").string(), *test::constantClip(0, 0, 4)));
    EXPECT_EQ(logs.count("wav:"), 3);
}

TEST_F(Wav, TruncatedDataIsReadAsFarAsItGoes) {
    const std::string path = (dir_ / "t.wav").string();
    ASSERT_TRUE(writeWav(path, *test::constantClip(0.5f, -0.5f, 100)));
    // Keeps the 44-byte header, 40 stereo frames of 4 bytes and half of another frame, 206 bytes
    // in all. The header still announces 100 frames, so the reader must go by the bytes present
    // and discard the half frame.
    std::filesystem::resize_file(path, 44 + 40 * 4 + 2);
    LogCapture logs;
    const AudioClipPtr back = readWav(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->frames(), 40);
    EXPECT_TRUE(logs.contains("truncated"));
}

} // namespace
} // namespace bailo
