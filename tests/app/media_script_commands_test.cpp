// The script commands for what a person finds after a dance: a bad check is refused before
// anything runs, and a failed one says which file and what it holds instead.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/media_script_commands.h"
#include "app/script_runner.h"
#include "platform/device/device.h"
#include "platform/device/share_sheet.h"
#include "platform/media/image_codec.h"
#include "platform/media/video_recorder.h"
#include "test_patience.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {

// Gives each test its own engine and an empty data folder, then drives the script commands through
// run(). The tests write files straight into root or hand them to the share sheet, and then let a
// script judge what is there. Recordings live in root itself and the gallery is a folder inside
// it, so the two can be counted apart.
struct MediaCommandsTest : ::testing::Test {
    Engine engine;
    fs::path root;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("bailo-media-cmds-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by an earlier run under the same name would change the counts and could be
        // taken for the latest video, so the folder starts empty.
        fs::remove_all(root);
        fs::create_directories(root / "gallery");
        auto d = std::make_shared<DeviceInfo>();
        d->dataDir = root.string();
        d->galleryDir = (root / "gallery").string();
        engine.setState(d);
        engine.scenes().registerScene("Stage", [](Scene&) {});
        engine.start("Stage");
    }
    void TearDown() override { fs::remove_all(root); }

    // Every call gets a fresh runner, so only the engine, the folder and the share sheet carry
    // over from one script to the next. A script that does not load is never run and its load code
    // is returned: kBadScript means refused while parsing, kFailed means a command ran and did not
    // hold.
    int run(const std::string& script, std::string* message = nullptr) {
        ScriptRunner r(engine);
        addMediaScriptCommands(r);
        int rc = r.load(script, "t.script");
        if (rc == ScriptRunner::kOk) rc = r.run();
        if (message) *message = r.message();
        return rc;
    }

    // One second of a 64x48 video at 30 frames a second with stereo sound, as the recorder
    // writes it.
    std::string recordVideo(const std::string& name) {
        // The caller picks the name, which should follow the recording_ pattern if the file is to
        // stand for one of the app's recordings.
        const std::string path = (root / name).string();
        auto rec = VideoRecorder::createFfmpeg(engine.mainQueueHandle());
        RecorderSettings s;
        s.width = 64;
        s.height = 48;
        s.audioSampleRate = 48000;
        s.videoBitRate = 200'000;
        // An empty path stands for any failure, here and at the end, so callers must assert that
        // the result is not empty before using it.
        if (!rec->start(path, s)) return {};
        std::vector<std::uint8_t> rgba(64 * 48 * 4, 128);
        // 1600 stereo samples go with each picture: 48000 / 30 = 1600, so after 30 frames sound
        // and picture both last one second.
        std::vector<float> sound(1600 * 2, 0.1f);
        for (int i = 0; i < 30; ++i) {
            // Changes the red byte of pixel i in the top row, so no two frames in a row are the
            // same. The highest value is 29 * 8 = 232, which still fits a byte.
            rgba[static_cast<std::size_t>(i) * 4] = static_cast<std::uint8_t>(i * 8);
            rec->pushVideoFrame(rgba.data(), 64, 48, 0, false, i / 30.0);
            rec->pushAudio(sound.data(), 1600);
        }
        bool done = false, ok = false;
        rec->finishAsync([&](RecordingResult r) {
            done = true;
            ok = r.ok;
            if (!r.ok) ADD_FAILURE() << r.error;
        });
        // The file is finished on a worker; its result comes through the main queue.
        const auto until = std::chrono::steady_clock::now() + bailo::test::patient(std::chrono::seconds(30));
        while (!done && std::chrono::steady_clock::now() < until) {
            engine.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // If the wait runs out, ok is still false, so the caller gets the empty path as well as
        // this failure.
        EXPECT_TRUE(done) << "the recorder never reported back";
        return ok ? path : std::string();
    }
};

} // namespace

TEST_F(MediaCommandsTest, BadChecksAreRefusedBeforeRunning) {
    struct Case {
        const char* script;
        const char* fragment;
    };
    // Each script has one flaw in its text alone. No video or share exists here, so a check that
    // reached the running stage would give kFailed instead of kBadScript.
    const Case cases[] = {
        {"expect-video\n", "t.script:1: expect-video takes 1 to any argument(s), got 0"},
        {"expect-video latest size\n", "'size' wants a value after it"},
        {"expect-video latest size 360\n", "'360' is not WxH"},
        {"expect-video latest size 0x780\n", "'0x780' is not WxH"},
        {"expect-video latest fps x\n", "'x' is not a frame rate"},
        {"expect-video latest duration≈soon\n", "'duration≈soon' is not duration≈SECONDS"},
        {"expect-video latest duration30\n", "'duration30' is not duration≈SECONDS"},
        {"expect-video latest duration≈30±\n", "has no tolerance after ±"},
        {"expect-video latest mp3\n", "unknown check 'mp3'"},
        {"expect-count pictures 1\n", "'pictures' is not gallery, recordings, faces or shares"},
        {"expect-count faces -1\n", "'-1' is not a count"},
        {"expect-count faces\n", "expect-count takes 2 argument(s), got 1"},
        {"sample-photo a.png 3\n", "'3' is not 1 or 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string msg;
        EXPECT_EQ(run(c.script, &msg), ScriptRunner::kBadScript);
        EXPECT_NE(msg.find(c.fragment), std::string::npos) << msg;
    }
    ScriptRunner r(engine);
    addMediaScriptCommands(r);
    // Loaded but not run, since there is no video to check. The duration may be written with ≈, ~
    // or =, with or without a tolerance.
    EXPECT_EQ(
        r.load("expect-video latest h264 aac size 360x780 fps 30 duration≈30 duration~30 duration=30±2\n"
               "expect-count gallery 0\nsample-photo x.png 2\n",
               "t.script"),
        ScriptRunner::kOk)
        << "every form of check parses: " << r.message();
}

TEST_F(MediaCommandsTest, MissingThingsFailNamingWhatIsMissing) {
    {
        // Named like a recording but holding plain text, so it is counted and chosen as the
        // latest, yet cannot be opened as a video. The inner block closes the stream, which writes
        // the text out before any script reads the file.
        std::ofstream junk(root / "recording_2026_01_01_00_00_00_000.mp4");
        junk << "not a video";
    }
    struct Case {
        const char* script;
        const char* fragment;
    };
    const Case cases[] = {
        {"expect-video gallery\n", "no video in "},
        {"expect-video shared\n", "nothing was handed to the share sheet"},
        {"expect-video /no/such/file.mp4\n", "there is no file /no/such/file.mp4"},
        {"expect-video latest h264\n", "recording_2026_01_01_00_00_00_000.mp4 does not open as a video"},
        {"expect-count gallery 1\n", "0 videos in the gallery "},
        {"expect-count recordings 0\n", "1 recordings in "},
        {"expect-count shares 1\n", "0 share requests, expected 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string msg;
        EXPECT_EQ(run(c.script, &msg), ScriptRunner::kFailed);
        EXPECT_NE(msg.find(c.fragment), std::string::npos) << msg;
    }
}

TEST_F(MediaCommandsTest, AVideoIsCheckedForWhatAPersonWouldNotice) {
    const std::string older = recordVideo("recording_2026_06_01_12_00_00_000.mp4");
    // Recorded second and named five minutes later, so both the name and the writing order make
    // this one the newest.
    const std::string newer = recordVideo("recording_2026_06_01_12_05_00_000.mp4");
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(newer.empty());
    // The copy must raise only the gallery's count: the script below still expects 2 recordings,
    // next to 1 video in the gallery.
    fs::copy_file(newer, root / "gallery" / fs::path(newer).filename());
    std::string msg;
    // The tolerance ±0.2 accepts 0.8 to 1.2 seconds; the first line leaves it out and relies on
    // the default.
    EXPECT_EQ(run("expect-video latest h264 aac size 64x48 fps 30 duration≈1\n"
                  "expect-video gallery h264 aac duration≈1±0.2\n"
                  "expect-count recordings 2\nexpect-count gallery 1\n",
                  &msg),
              ScriptRunner::kOk)
        << msg;
    EXPECT_EQ(videosNewestFirst(root.string()), (std::vector<std::string>{newer, older}));

    struct Case {
        const char* script;
        const char* fragment;
    };
    const Case cases[] = {
        {"expect-video latest size 360x780\n", "is not 360x780 (it is h264 + aac, 64x48, 30 fps, "},
        {"expect-video latest duration≈30\n", "does not last 30 s"},
        {"expect-video latest fps 25\n", "does not play at that frame rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(c.script, &msg), ScriptRunner::kFailed);
        EXPECT_NE(msg.find(c.fragment), std::string::npos) << msg;
        // Both recordings have the same size, rate and length, so only the file name in the
        // message shows that "latest" chose the newer one.
        EXPECT_NE(msg.find(fs::path(newer).filename().string()), std::string::npos) << "the newest: " << msg;
    }

    // "shared" is the one file of the last share request.
    ShareRequest two;
    two.files = {older, newer};
    shareSheet().share(two, {});
    // The message checked next comes from the second line, which shows that the first one held:
    // two files in one request count as one share.
    EXPECT_EQ(run("expect-count shares 1\nexpect-video shared\n", &msg), ScriptRunner::kFailed);
    EXPECT_NE(msg.find("the last share held 2 files, not one video"), std::string::npos) << msg;
    ShareRequest one;
    one.files = {older};
    shareSheet().share(one, {});
    // Three files have been handed over by now, but in two requests, and requests are what is
    // counted.
    EXPECT_EQ(run("expect-video shared h264 aac size 64x48\nexpect-count shares 2\n", &msg),
              ScriptRunner::kOk)
        << msg;
}

TEST_F(MediaCommandsTest, SamplePhotosAreRealPicturesOfTwoFaces) {
    const std::string a = (root / "a.png").string(), b = (root / "b.png").string();
    std::string msg;
    ASSERT_EQ(run("sample-photo " + a + " 1\nsample-photo " + b + " 2\n", &msg), ScriptRunner::kOk) << msg;
    const Image one = decodeImageFile(a), two = decodeImageFile(b);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.width(), 720);
    EXPECT_EQ(one.height(), 900);
    // A point near the corner, where a cut-out face would leave the background see-through.
    EXPECT_EQ(one.pixel(5, 5).a, 255) << "a photo has no transparent background";
    // Stops the test if the sizes differ, so that the comparison below looks at the same spot, the
    // middle of a 720x900 picture, in both.
    ASSERT_EQ(two.width(), one.width());
    EXPECT_NE(one.pixel(360, 450), two.pixel(360, 450)) << "two different faces";
    // The path is not checked while loading, so a folder that does not exist gives kFailed and not
    // kBadScript.
    EXPECT_EQ(run("sample-photo /no/such/folder/x.png 1\n", &msg), ScriptRunner::kFailed);
    EXPECT_NE(msg.find("cannot write /no/such/folder/x.png"), std::string::npos) << msg;
}
