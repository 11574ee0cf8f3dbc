/*
 * Feeds synthetic pictures and sound to the frame timeline, the FFmpeg recorder and the in-memory
 * one, then compares the reported counts with what the finished files contain. Each picture
 * carries its ordinal as black and white blocks: makeFrame draws it and readCode gets it back from
 * a decoded frame, which shows which push landed in which slot. Results arrive through a
 * MainQueue, so a test has to run that queue after finishAsync or the callback does not fire. The
 * disk-full tests use recordInto, which owns its queue and reports by exit code, so that it also
 * works in a forked child.
 */
#include "media_test_support.h"
#include "platform/core/log.h"
#include "platform/media/frame_timeline.h"
#include "platform/media/recorder_internal.h"
#include "platform/media/video_recorder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_patience.h"
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

namespace bailo {
namespace {

using nlohmann::json;
using test::TempDir;

// ---- FrameTimeline

TEST(FrameTimeline, PlacesPicturesOnConstantRateSlots) {
    // `index` and `fill` are compared for accepted steps alone; in a dropped row they are just
    // notes.
    struct Step {
        double t;
        bool accepted;
        std::int64_t index, fill;
    };
    // The slot is the time multiplied by the rate and rounded: 4.4 goes to 4 and 4.6 to 5. A jump
    // from slot 5 to 9 leaves 6, 7 and 8 to be filled, hence a fill of 3.
    const Step steps[] = {
        {2.0 / 30, true, 2, 2},                               // late start: slots 0 and 1 are filled too
        {3.0 / 30, true, 3, 0},      {3.2 / 30, false, 3, 0}, // same slot again: dropped
        {4.4 / 30, true, 4, 0},                               // off the grid: nearest slot
        {4.6 / 30, true, 5, 0},      {9.0 / 30, true, 9, 3},  // gap of three slots
        {8.0 / 30, false, 8, 0},                              // going back in time: dropped
        {std::nan(""), false, 0, 0}, {1e9, false, 0, 0},      {10.0 / 30, true, 10, 0},
    };
    // One timeline takes all the steps in order, because each verdict depends on the last slot
    // used. The final step shows that the refused times before it did not move that slot.
    FrameTimeline t(30);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "t=" << s.t);
        const auto p = t.place(s.t);
        EXPECT_EQ(p.accepted, s.accepted);
        if (s.accepted) {
            EXPECT_EQ(p.index, s.index);
            EXPECT_EQ(p.fill, s.fill);
        }
    }
    // Slots 0 to 10 make 11 frames: six accepted pictures (2, 3, 4, 5, 9, 10) and five fills (2 +
    // 3).
    EXPECT_EQ(t.frames(), 11);
    EXPECT_EQ(t.filled(), 5);
    EXPECT_EQ(t.dropped(), 2); // bad times are not counted as drops
    FrameTimeline negative(25);
    // A time before the start is moved to slot 0 instead of being refused. 0.01 s at 25 fps is
    // 0.25, which rounds to slot 0 again, so the second picture is dropped.
    EXPECT_EQ(negative.place(-3.0).index, 0);
    EXPECT_FALSE(negative.place(0.01).accepted);
}

// ---- synthetic frames

// Moving coloured bars over the top part; the frame's ordinal in big black/white blocks
// in a band near the bottom, so that the decoder can tell which picture each output frame is.
constexpr int kCodeBits = 8;

// A stride of 0 means tightly packed rows. With `bottomUp` the top row of the picture is stored
// last. Row padding keeps the 0x77 fill, so a reader that ignores the stride gets a visibly skewed
// picture. Ordinals must stay below 256 to fit the eight code blocks.
std::vector<std::uint8_t> makeFrame(int w, int h, int ordinal, int stride = 0, bool bottomUp = false) {
    if (stride == 0) stride = w * 4;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(stride) * h, 0x77);
    static constexpr std::uint8_t bars[6][3] = {{230, 40, 40},  {40, 220, 60},  {50, 60, 230},
                                                {240, 230, 40}, {40, 220, 230}, {230, 50, 220}};
    // For a height of 64 the band covers rows 51 to 59, and readCode samples row 56; for 780 it
    // covers 624 to 740 and the sample is row 682. Change these percentages together with the one
    // in readCode.
    const int bandTop = h * 80 / 100, bandBottom = h * 95 / 100;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = px.data() + static_cast<std::size_t>(bottomUp ? h - 1 - y : y) * stride;
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = row + x * 4;
            if (y >= bandTop && y < bandBottom) {
                // The leftmost block is bit 0. At a width of 96 each block is 12 pixels wide.
                const int bit = x * kCodeBits / w;
                const std::uint8_t v = (ordinal >> bit) & 1 ? 235 : 16;
                p[0] = p[1] = p[2] = v;
            } else if (y < bandTop) {
                // Bars are 30 pixels wide and move 6 pixels to the left with each ordinal, so
                // neighbouring frames differ in the upper part too.
                const auto& c = bars[((x + ordinal * 6) / 30) % 6];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            } else {
                p[0] = p[1] = p[2] = 128;
            }
            p[3] = 255;
        }
    }
    return px;
}

// Undoes the band drawn by makeFrame. It samples the centre of each block, at x = 6, 18, ... 90
// for a width of 96, because lossy coding and scaling blur the block edges.
int readCode(const Image& frame) {
    const int y = frame.height() * 875 / 1000;
    int code = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
        const int x = (2 * bit + 1) * frame.width() / (2 * kCodeBits);
        // makeFrame gives the three channels the same value, so one is enough, and both levels lie
        // far enough from 128 to survive compression.
        if (frame.pixel(x, y).g > 128) code |= 1 << bit;
    }
    return code;
}

// `first` is the running sample number, so consecutive blocks join without a jump in phase;
// restarting at 0 for each block could add clicks and false zero crossings. The output is
// interleaved stereo, with the second channel the inverse of the first, so mixing the two together
// would give silence.
std::vector<float> sine(double hz, int rate, std::int64_t first, int frames, float amplitude = 0.5f) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v =
            amplitude *
            static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(first + i) / rate));
        out[static_cast<std::size_t>(i) * 2] = v;
        out[static_cast<std::size_t>(i) * 2 + 1] = -v;
    }
    return out;
}

// Each recorder is a local of a test body, so it is destroyed before the queue and the folder it
// uses.
class RecorderTest : public ::testing::Test {
protected:
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    TempDir dir;

    std::unique_ptr<VideoRecorder> make() { return VideoRecorder::createFfmpeg(MainQueueHandle(queue)); }

    // Runs the main queue until the finish callback has run, checking it runs here.
    RecordingResult finish(VideoRecorder& r) {
        std::optional<RecordingResult> got;
        const auto self = std::this_thread::get_id();
        r.finishAsync([&](RecordingResult result) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            got = std::move(result);
        });
        // The deadline turns a lost callback into a failed expectation instead of a test that
        // hangs.
        const auto deadline =
            std::chrono::steady_clock::now() + bailo::test::patient(std::chrono::seconds(60));
        // The callback runs inside runPending() on this thread, so the loop has to keep calling
        // it; simply blocking here would wait for an answer that cannot be delivered.
        while (!got && std::chrono::steady_clock::now() < deadline) {
            queue->runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(got.has_value()) << "finish never completed";
        return got.value_or(RecordingResult{});
    }

    // Tiny pictures and the fastest preset keep the tests short. Audio stays at its defaults, so a
    // test that wants a silent file must set audioChannels to 0 itself.
    static RecorderSettings small() {
        RecorderSettings s;
        s.width = 96;
        s.height = 64;
        s.preset = "ultrafast";
        return s;
    }

    // `seconds` of frames and stereo sine pushed the way the app does: audio in 10 ms blocks.
    static void pushScene(VideoRecorder& r, const RecorderSettings& s, double seconds) {
        // Rounded, so that a product that falls just below a whole number does not lose a frame.
        const int frames = static_cast<int>(std::lround(seconds * s.fps));
        const int block = s.audioSampleRate / 100;
        std::int64_t samples = 0;
        for (int k = 0; k < frames; ++k) {
            const auto px = makeFrame(s.width, s.height, k);
            r.pushVideoFrame(px.data(), s.width, s.height, 0, false, static_cast<double>(k) / s.fps);
            // Sound is kept level with the end of the current picture or slightly ahead. At 30 fps
            // and 48 kHz the first picture needs 1600 samples and gets four blocks of 480, or
            // 1920. After 60 pictures the total is exactly 96000, since that is 200 whole blocks.
            while (samples < static_cast<std::int64_t>(k + 1) * s.audioSampleRate / s.fps) {
                const auto a = sine(440, s.audioSampleRate, samples, block);
                r.pushAudio(a.data(), block);
                samples += block;
            }
        }
    }
};

TEST_F(RecorderTest, RecordsAPlayableFaststartMp4) {
    auto recorder = make();
    const RecorderSettings settings; // app defaults: 360x780, 30 fps, 48 kHz stereo
    const std::string path = dir.file("dance.mp4");
    ASSERT_TRUE(recorder->start(path, settings));
    EXPECT_TRUE(recorder->recording());
    // The file grows under a temporary name. The folder listing after the finish shows that it was
    // renamed and not left beside the result.
    EXPECT_TRUE(test::fileExists(path + ".part"));
    pushScene(*recorder, settings, 2.0);
    const RecordingResult r = finish(*recorder);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(r.frames, 60);
    EXPECT_EQ(r.audioSamples, 96000);
    // The reported length comes from the frame count, 60 / 30, so it is held to a far tighter
    // tolerance than the times read from the container.
    EXPECT_NEAR(r.durationSeconds, 2.0, 1e-9);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"dance.mp4"});

    const json probe = json::parse(test::ffprobeJson(path, true));
    const json* video = nullptr;
    const json* audio = nullptr;
    // Whatever is not video is taken for audio; the pointers stay null if a stream is missing,
    // which the next assertion catches.
    for (const auto& s : probe["streams"]) (s["codec_type"] == "video" ? video : audio) = &s;
    ASSERT_TRUE(video && audio);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 360);
    EXPECT_EQ((*video)["height"], 780);
    EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    EXPECT_EQ((*video)["avg_frame_rate"], "30/1");
    // ffprobe has this number only when it is told to count frames, hence the `true` passed above.
    // It prints this and several other numbers as text, so they are compared as strings or
    // converted first.
    EXPECT_EQ((*video)["nb_read_frames"], "60");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    // One frame of slack is allowed because AAC works in packets of 1024 samples: 96000 samples
    // are 93.75 packets, so the sound need not end exactly with the pictures.
    EXPECT_NEAR(std::stod((*video)["duration"].get<std::string>()), 2.0, 1.0 / 30);
    EXPECT_NEAR(std::stod((*audio)["duration"].get<std::string>()), 2.0, 1.0 / 30);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 1.0 / 30);
    EXPECT_EQ(probe["format"]["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    // Flat bars need far less than 5.9 Mbit/s (the bit rate is checked on noise below).
    EXPECT_NEAR(std::stod((*audio)["bit_rate"].get<std::string>()), 128000, 16000);

    const auto boxes = test::topLevelBoxes(path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    // Both boxes must be found before their order is compared: a missing mdat would give end(),
    // and any moov would then seem to come before it.
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << "the index must come first so playback can start while downloading";

    const auto frames = test::decodeVideo(path);
    ASSERT_EQ(frames.size(), 60u);
    // Sixty ordinals fit in the eight code bits, so a repeated, lost or swapped frame shows up by
    // number.
    for (int k = 0; k < 60; ++k) EXPECT_EQ(readCode(frames[static_cast<std::size_t>(k)]), k) << "frame " << k;
    // Colours survive the trip (BT.709 tags match the conversion): a red bar at frame 0.
    const Color32 bar = frames[0].pixel(15, 100);
    // The source bar is 230, 40, 40. The limits leave room for coding loss but not for swapped red
    // and blue channels.
    EXPECT_GT(bar.r, 200);
    EXPECT_LT(bar.g, 70);
    EXPECT_LT(bar.b, 70);

    int rate = 0;
    const auto sound = test::decodeAudio(path, &rate);
    EXPECT_EQ(rate, 48000);
    ASSERT_GT(sound.size(), 90000u);
    // Skip the encoder's start-up, then check level and pitch.
    double energy = 0;
    int crossings = 0;
    // The window is one second long, so half the crossings is the pitch in hertz. It starts above
    // 0, which the look back at sample i - 1 needs.
    const std::size_t from = 4800, to = 4800 + 48000;
    for (std::size_t i = from; i < to; ++i) {
        energy += sound[i] * sound[i];
        // A sine crosses zero twice in each cycle, so 440 Hz gives about 880 crossings.
        crossings += (sound[i - 1] < 0) != (sound[i] < 0);
    }
    // The root mean square of a sine is its amplitude divided by the square root of 2, here 0.5 /
    // 1.414 = 0.354.
    EXPECT_NEAR(std::sqrt(energy / (to - from)), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(crossings / 2.0, 440.0, 3.0);
}

TEST_F(RecorderTest, MediaTimeDecidesWhichPictureFillsEachFrame) {
    // 97x65 asks for rounding down to 96x64 (cropping the last column and row). Pictures
    // come bottom-up with padded rows, as from an OpenGL read-back.
    RecorderSettings s = small();
    s.width = 97;
    s.height = 65;
    s.audioChannels = 0;
    LogCapture logs;
    auto recorder = make();
    const std::string path = dir.file("timing.mp4");
    ASSERT_TRUE(recorder->start(path, s));
    EXPECT_TRUE(logs.contains("rounded down to even: 96x64"));
    // Each row has 36 bytes of padding, so 424 in place of 388. Reading the rows as packed would
    // slant the code blocks and give wrong ordinals.
    const int stride = 97 * 4 + 36;
    struct Push {
        double slot;
        int ordinal;
    };
    // The fractional slots test the rounding: 11.3 falls on 11, already taken, while 12.4 gets 12
    // and 12.6 gets 13 before the picture meant for 13 arrives.
    const Push pushes[] = {{2, 0},  {3, 1},    {4, 2},    {5, 3},    {10, 4},
                           {11, 5}, {11.3, 6}, {12.4, 7}, {12.6, 8}, {13, 9}};
    for (const Push& p : pushes) {
        const auto px = makeFrame(97, 65, p.ordinal, stride, true);
        recorder->pushVideoFrame(px.data(), 97, 65, stride, true, p.slot / 30.0);
    }
    // A picture of another size is scaled to the video size.
    const auto big = makeFrame(192, 128, 10);
    recorder->pushVideoFrame(big.data(), 192, 128, 0, false, 14.0 / 30.0);
    const RecordingResult r = finish(*recorder);
    ASSERT_TRUE(r.ok) << r.error;
    // The last push is in slot 14, so there are 15 frames: nine pushed pictures and six fills, two
    // before slot 2 and four between 5 and 10.
    EXPECT_EQ(r.frames, 15);
    EXPECT_EQ(r.filledFrames, 6);
    EXPECT_EQ(r.droppedFrames, 2); // slot 11 twice, slot 13 twice (12.6 -> 13)
    EXPECT_EQ(r.width, 96);
    EXPECT_EQ(r.height, 64);

    // Slots 0-1 repeat the first picture; 6-9 repeat the one at slot 5.
    const std::vector<int> expected = {0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 4, 5, 7, 8, 10};
    const auto frames = test::decodeVideo(path);
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_EQ(frames[0].width(), 96);
    EXPECT_EQ(frames[0].height(), 64);
    std::vector<int> got;
    // The whole sequence is gathered before comparing, so a failure prints every ordinal and a
    // shift is easy to spot.
    for (const auto& f : frames) got.push_back(readCode(f));
    EXPECT_EQ(got, expected);
    const json probe = json::parse(test::ffprobeJson(path));
    // With no audio channels the file must have no audio stream at all, not an empty one.
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["r_frame_rate"], "30/1");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 0.5, 1.0 / 30);
}

// A single recorder goes through all the failures, which also shows that a refused start leaves it
// able to start properly later.
TEST_F(RecorderTest, NothingToFinishGivesACleanFailure) {
    auto recorder = make();
    // Finishing without a start still answers through the queue, so a caller waiting for the
    // callback is not left hanging.
    const RecordingResult never = finish(*recorder);
    EXPECT_FALSE(never.ok);
    EXPECT_NE(never.error.find("no recording in progress"), std::string::npos);

    LogCapture logs;
    struct Bad {
        const char* name;
        std::string path;
        RecorderSettings settings;
    };
    RecorderSettings tiny = small();
    tiny.width = 1;
    RecorderSettings noFps = small();
    noFps.fps = 0;
    RecorderSettings badPreset = small();
    badPreset.preset = "warp-speed";
    RecorderSettings badRate = small();
    badRate.audioSampleRate = 12345;
    // The path under /proc/version treats a regular file as a folder, which fails even for root; a
    // folder without write permission would not.
    const Bad cases[] = {{"missing folder", dir.file("no/such/dir/a.mp4"), small()},
                         {"folder is a file", "/proc/version/a.mp4", small()},
                         {"empty path", "", small()},
                         {"width 1", dir.file("a.mp4"), tiny},
                         {"fps 0", dir.file("a.mp4"), noFps},
                         {"unknown preset", dir.file("a.mp4"), badPreset},
                         {"sample rate AAC lacks", dir.file("a.mp4"), badRate}};
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a line logged by an earlier one cannot satisfy the count.
        logs.clear();
        EXPECT_FALSE(recorder->start(c.path, c.settings));
        EXPECT_FALSE(recorder->recording());
        EXPECT_GE(logs.count("Recorder"), 1);
        const RecordingResult r = finish(*recorder);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
    }
    // Several cases name a valid path and fail on their settings, so this shows that a refused
    // start leaves no temporary file either.
    EXPECT_TRUE(dir.list().empty());

    // Started but never given a picture.
    ASSERT_TRUE(recorder->start(dir.file("empty.mp4"), small()));
    // Here the start succeeded, so the finish has a file to clean up as well as an error to
    // report.
    const RecordingResult empty = finish(*recorder);
    EXPECT_FALSE(empty.ok);
    EXPECT_NE(empty.error.find("no video frames"), std::string::npos);
    EXPECT_TRUE(dir.list().empty());
}

TEST_F(RecorderTest, CancelAndDestroyLeaveNoFile) {
    auto recorder = make();
    ASSERT_TRUE(recorder->start(dir.file("a.mp4"), small()));
    pushScene(*recorder, small(), 0.5);
    recorder->cancel();
    EXPECT_FALSE(recorder->recording());
    // After a cancel there is nothing left to finish, so the answer is a failure and not the
    // cancelled recording.
    EXPECT_FALSE(finish(*recorder).ok);

    // A cancel that overtakes a finish still answers the finish.
    ASSERT_TRUE(recorder->start(dir.file("b.mp4"), small())); // a cancelled worker is waited for
    pushScene(*recorder, small(), 0.5);
    std::optional<RecordingResult> b;
    // The worker may complete the file before the cancel reaches it, so both outcomes below are
    // valid. What must hold is that the callback gets an answer.
    recorder->finishAsync([&](RecordingResult r) { b = std::move(r); });
    recorder->cancel();
    recorder.reset(); // joins the worker
    // The recorder no longer exists, yet its result must still be delivered: the queued answer may
    // not depend on the recorder being alive.
    queue->runPending();
    ASSERT_TRUE(b.has_value());
    if (b->ok) {
        EXPECT_TRUE(test::fileExists(dir.file("b.mp4"))); // the worker got there first
        // Removed by hand so that the empty-folder check at the end holds whichever side won.
        std::filesystem::remove(dir.file("b.mp4"));
    } else {
        EXPECT_EQ(b->error, "cancelled");
    }

    recorder = make();
    ASSERT_TRUE(recorder->start(dir.file("c.mp4"), small()));
    pushScene(*recorder, small(), 0.5);
    // Destroyed in the middle of a recording, with neither a finish nor a cancel; the destructor
    // alone has to stop the work and remove the file.
    recorder.reset();
    queue->runPending();
    EXPECT_TRUE(dir.list().empty());
}

TEST_F(RecorderTest, RecorderCanBeReusedAfterAFinish) {
    auto recorder = make();
    for (const char* name : {"one.mp4", "two.mp4"}) {
        ASSERT_TRUE(recorder->start(dir.file(name), small()));
        pushScene(*recorder, small(), 0.3);
        EXPECT_TRUE(finish(*recorder).ok);
    }
    // Both files are still there, so the second start did not disturb the first result, and no
    // temporary file is left.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"one.mp4", "two.mp4"}));
}

TEST(RecorderSettingsCheck, TheQueueHoldsAtMostItsBytesOfPicturesButNeverFewerThanTwo) {
    struct Case {
        int width, height, frames;
        std::int64_t bytes;
        int want;
    };
    // A picture counts as width * height * 4 bytes. 360x780 takes 1123200, so 16 MiB holds 14 and
    // the limit of 12 decides; 540x1170 takes 2527200, so 6 fit. In the last row neither the bytes
    // nor the 100 frames asked for decide: the count stops at 64.
    const Case cases[] = {
        {360, 780, 12, 16 << 20, 12},  // 14 would fit: the frame count binds
        {540, 1170, 12, 16 << 20, 6},  // 2.5 MB a picture
        {1080, 2340, 12, 16 << 20, 2}, // not even two fit: two all the same
        {540, 1170, 12, 0, 12},        // no byte cap
        {360, 780, 100, 1LL << 40, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.frames << " " << c.bytes);
        RecorderSettings s;
        s.width = c.width;
        s.height = c.height;
        s.queueFrames = c.frames;
        s.queueBytes = c.bytes;
        const std::optional<RecorderSettings> n = recorder::normalize(s);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->queueFrames, c.want);
    }
}

// The medium preset, one thread and room for two pictures make encoding slower than this loop,
// which pushes without any pacing.
TEST_F(RecorderTest, FullQueueMakesPushesWaitAndSaysSoOnce) {
    RecorderSettings s;
    s.width = 640;
    s.height = 480;
    s.preset = "medium";
    s.threads = 1;
    s.queueFrames = 2;
    s.audioChannels = 0;
    LogCapture logs;
    auto recorder = make();
    ASSERT_TRUE(recorder->start(dir.file("slow.mp4"), s));
    const auto px = makeFrame(640, 480, 1);
    for (int k = 0; k < 20; ++k) recorder->pushVideoFrame(px.data(), 640, 480, 0, false, k / 30.0);
    const RecordingResult r = finish(*recorder);
    ASSERT_TRUE(r.ok) << r.error;
    // All 20 pictures are in the file, so a full queue delays the caller and does not drop frames.
    EXPECT_EQ(r.frames, 20);
    EXPECT_GT(r.queueWaits, 0);
    // The warning appears once however many pushes had to wait; the total is logged separately
    // with the same number as in the result.
    EXPECT_EQ(logs.count("encoder is behind"), 1);
    EXPECT_TRUE(logs.contains(log::cat("waited for the encoder ", r.queueWaits, " times")));
}

// ---- write failures

// 2 s at 5.9 Mbit/s is ~1.5 MB; the disks below hold far less.
int recordInto(const std::string& path, const RecorderSettings& s, RecordingResult& out) {
    auto queue = std::make_shared<MainQueue>();
    auto recorder = VideoRecorder::createFfmpeg(MainQueueHandle(queue));
    if (!recorder->start(path, s)) return 10;
    const int frames = 60;
    std::int64_t samples = 0;
    for (int k = 0; k < frames; ++k) {
        // The frame number is the seed, so each run gets the same noise; the size comparison
        // further down depends on that.
        const auto px =
            test::noiseImage(s.width, s.height, PixelFormat::RGBA32, static_cast<std::uint32_t>(k));
        recorder->pushVideoFrame(px.data(), s.width, s.height, 0, false, k / 30.0);
        // 1600 samples are 1/30 s at 48 kHz, exactly one picture's worth. The settings passed in
        // must therefore keep that sample rate.
        const auto a = sine(440, 48000, samples, 1600);
        recorder->pushAudio(a.data(), 1600);
        samples += 1600;
    }
    bool done = false;
    recorder->finishAsync([&](RecordingResult r) {
        out = std::move(r);
        done = true;
    });
    // 30000 rounds of at least 2 ms allow about a minute before giving up.
    for (int i = 0; i < 30000 && !done; ++i) {
        queue->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done ? 0 : 11;
}

RecorderSettings noisy() {
    RecorderSettings s;
    s.width = 320;
    s.height = 240;
    s.preset = "ultrafast";
    s.threads = 1; // the same bytes every run, so sizes can be compared
    return s;
}

TEST(RecorderDiskFull, TmpfsRunningOutFailsTheRecordingAndRemovesIt) {
    // The same recording is shown to be larger than 300 KiB in the next test, so 200 KiB must run
    // out.
    test::SmallDisk disk(200 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the file-size-limit tests cover the path";
    LogCapture logs;
    RecordingResult r;
    ASSERT_EQ(recordInto(disk.dir().file("full.mp4"), noisy(), r), 0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("No space left on device"), std::string::npos) << r.error;
    // An empty path keeps a caller from offering a file that has been removed.
    EXPECT_TRUE(r.path.empty());
    EXPECT_TRUE(disk.dir().list().empty());
}

TEST(RecorderDiskFull, FileSizeLimitFailsInTheMiddleOrInTheTrailer) {
    TempDir dir;
    RecordingResult whole;
    // An unlimited run measures the full size first. One encoder thread and seeded noise make
    // later runs equally long, so `size - 1` is short by exactly one byte.
    ASSERT_EQ(recordInto(dir.file("whole.mp4"), noisy(), whole), 0);
    ASSERT_TRUE(whole.ok) << whole.error;
    const std::size_t size = test::fileSize(dir.file("whole.mp4"));
    // Makes sure that 64 KiB and half the size both fall well before the end of the file.
    ASSERT_GT(size, 300u * 1024);
    std::filesystem::remove(dir.file("whole.mp4"));

    // The last case fails only once the index is written and moved to the front.
    for (const std::size_t limit : {std::size_t{64 * 1024}, size / 2, size - 1}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " of " << size);
        const std::string path = dir.file("limited.mp4");
        // The limit applies to a child process, so the test's own files are unaffected. The parent
        // sees just the exit code, which is why the checks inside return numbers instead of using
        // test macros.
        const int code = test::runWithFileSizeLimit(limit, [&] {
            RecordingResult r;
            const int c = recordInto(path, noisy(), r);
            // Passes on 10 and 11 from recordInto, so the message below can tell a failed start
            // from a wrong result.
            if (c != 0) return c;
            if (r.ok) return 1;
            return r.error.find("File too large") != std::string::npos ? 0 : 2;
        });
        EXPECT_EQ(code, 0) << "1: reported success, 2: unexpected error text, 10: start failed";
        // Checked by the parent after the child has ended, so the child itself must have removed
        // its partial file.
        EXPECT_TRUE(dir.list().empty());
    }
}

// ---- in-memory backend

TEST(InMemoryRecorder, CountsLikeTheRealOneAndAnswersThroughTheQueue) {
    auto queue = std::make_shared<MainQueue>();
    auto recorder = VideoRecorder::createInMemory(MainQueueHandle(queue));
    RecorderSettings s;
    s.width = 101;
    ASSERT_TRUE(recorder->start("/virtual/a.mp4", s));
    // 780 is the default height, which these settings keep. The odd width of 101 is reported as
    // 100 below, the same rounding as in the real recorder.
    std::vector<std::uint8_t> px(101 * 780 * 4);
    for (double slot : {1.0, 2.0, 2.2, 6.0})
        recorder->pushVideoFrame(px.data(), 101, 780, 0, true, slot / 30);
    std::vector<float> audio(480 * 2);
    recorder->pushAudio(audio.data(), 480);
    std::optional<RecordingResult> got;
    recorder->finishAsync([&](RecordingResult r) { got = std::move(r); });
    EXPECT_FALSE(got.has_value()) << "must complete through the queue, not inside finishAsync";
    queue->runPending();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->ok);
    EXPECT_EQ(got->path, "/virtual/a.mp4");
    // Slots 0 to 6 make seven frames: 1, 2 and 6 were pushed, 0, 3, 4 and 5 are fills, and 2.2
    // rounds to the taken slot 2 and is dropped.
    EXPECT_EQ(got->frames, 7);
    EXPECT_EQ(got->filledFrames, 4);
    EXPECT_EQ(got->droppedFrames, 1);
    EXPECT_EQ(got->audioSamples, 480);
    EXPECT_EQ(got->width, 100);
    EXPECT_NEAR(got->durationSeconds, 7.0 / 30, 1e-9);

    auto failing =
        VideoRecorder::createInMemory(MainQueueHandle(queue), {.failStart = false, .failFinish = true});
    ASSERT_TRUE(failing->start("x.mp4", s));
    // One picture is pushed so that the failure comes from `failFinish` and not from a recording
    // without frames.
    failing->pushVideoFrame(px.data(), 101, 780, 0, false, 0);
    got.reset();
    failing->finishAsync([&](RecordingResult r) { got = std::move(r); });
    queue->runPending();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->ok);
    // `failStart` makes start() itself return false, so no callback is involved.
    EXPECT_FALSE(
        VideoRecorder::createInMemory(MainQueueHandle(queue), {.failStart = true})->start("x.mp4", s));
}

} // namespace
} // namespace bailo
