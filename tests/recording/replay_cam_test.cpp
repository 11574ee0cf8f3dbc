// The dance recorder in the running app, headless: what it writes (checked with ffprobe),
// when it stops and checks, what the panels do after it, and how it behaves when the
// folder, the disk or the encoder fail.
#include "recorder_support.h"

#include <fstream>

#include "platform/device/gallery_saver.h"
#include "platform/device/services.h"
#include "platform/device/share_sheet.h"
#include "platform/media/movie_player.h"
#include "platform/media/video_recorder.h"
#include "stage/music_manager.h"
#include "ui/notice.h"

using namespace bailo;
using namespace bailo::testing_rec;

namespace {

// One picture at 30 per second, about 0.033 s. It is the slack allowed when a file's duration is
// compared with the dance's.
constexpr double kFrame = 1.0 / 30;

// Judges a file by what ffprobe reads back from it, not by what the recorder says. When ffprobe
// yields nothing, probe() returns an empty Probe, so the codec checks fail instead of passing by
// accident.
void expectGoodVideo(const std::string& path, int width, int height, double seconds) {
    const Probe p = probe(path);
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.frameRate, "30/1");
    EXPECT_EQ(p.width, width);
    EXPECT_EQ(p.height, height);
    // One frame of slack either way, as the last picture may fall just before or after the end.
    // The 1e-6 keeps a difference of exactly one frame from failing on rounding. For 3 s the count
    // below must lie between 89 and 91.
    EXPECT_NEAR(p.duration, seconds, kFrame + 1e-6);
    EXPECT_NEAR(static_cast<double>(p.frames), seconds * 30, 1.0);
    EXPECT_TRUE(indexInFront(path)) << "moov must come before mdat";
}

} // namespace

// ---- what is recorded

using RecordedFiles = RecorderApp;

// Runs the whole app once per case, because screen and quality tier are set in boot(). The
// expected sizes come from the same rule as videoFrameSize, here seen in the finished file.
TEST_F(RecordedFiles, FrameSizeOfTheRuleForScreensAndTiersWithSoundAndTheIndexInFront) {
    struct Case {
        const char* screen;
        int landscape, quality;
        int width, height;
    };
    const Case cases[] = {
        {"1080x2340", 0, 360, 360, 780},  // 2160 x 4680 scaled to 360 x 780
        {"2340x1080", 1, 540, 1170, 540}, // 4680 x 2160 scaled to 1170 x 540
        {"240x320", 0, 540, 480, 640},    // under the cap: twice the screen
        {"2342x1080", 1, 540, 1170, 540}, // 1171 recorded as 1170
        {"360x781", 0, 360, 360, 780},    // 781 recorded as 780
        {"540x1170", 0, 480, 480, 1040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        boot(c.screen, c.quality, c.landscape);
        ReplayCam* rc = visit();
        ASSERT_NE(rc, nullptr);
        ASSERT_TRUE(settle());
        // Looked up again after the frames that settle() ran, instead of relying on the pointer
        // taken before them.
        rc = cam();
        EXPECT_EQ(rc->videoWidth, c.width);
        EXPECT_EQ(rc->videoHeight, c.height);
        ASSERT_EQ(rc->phase(), ReplayCam::Phase::Ready);
        EXPECT_TRUE(shown("ResultPanel"));
        expectGoodVideo(rc->ruta, c.width, c.height, setup.seconds);
        // sineClip has an amplitude of 0.3, so its RMS is 0.3 / 1.414, about 0.21. The bound of
        // 0.1 leaves room for mixing and lossy coding but still fails on silence. The window
        // leaves out the first and last tenth of the second, where the sound may start or stop.
        EXPECT_GT(soundLevel(rc->ruta, 0.1, 0.9), 0.1) << "the tone is in the file";
        // Closes this app before the next boot(). Without it, boot() would construct the new
        // AppHost while the old one still lives, since the assignment to host destroys the old one
        // last.
        host.reset();
    }
}

// Goes through the app's own scenes instead of the RecTest scene, so the dance, its length and its
// song are the real content and the length has to be read from the sequence player.
TEST_F(RecordedFiles, Esc1ThroughTheAppRecordsTheWholeDanceWithItsSong) {
    // Half the default screen: the rule still gives 360 x 780 at tier 360, with a quarter of the pixels to draw.
    boot("270x585", 360);
    engine().scenes().loadScene("0_Inicio");
    // Nothing here loads 1_Splash: the first scene moves on by itself, and frames are pumped until
    // it has.
    ASSERT_TRUE(pump([&] { return engine().scenes().activeSceneName() == "1_Splash"; }));
    // The song renders off the main thread: have it ready, so that the whole dance has it.
    MusicManager* mm = MusicManager::Instance();
    ASSERT_NE(mm, nullptr);
    ASSERT_FALSE(mm->b.empty());
    // Both the entry and its clip are tested on each round, as either may still be null while the
    // song is being rendered.
    ASSERT_TRUE(pump([&] { return mm->b[0] && mm->b[0]->clip(); })) << "the first dance's song renders";
    // Set again right before the dance scene loads, so the expected 360 x 780 does not depend on
    // what the opening scenes stored after boot().
    prefs().setInt("CalidadMaxima", 360);
    prefs().setInt("baile", 1);
    engine().scenes().loadScene("ESC_1");
    engine().frame();
    ReplayCam* rc = cam();
    ASSERT_NE(rc, nullptr);
    ASSERT_TRUE(settle());
    rc = cam();
    ASSERT_EQ(rc->phase(), ReplayCam::Phase::Ready);
    ASSERT_TRUE(rc->sequencePlayer);
    const double length = rc->sequencePlayer->duration();
    // A dance longer than 5 s also makes sure that the sound window below, from 1 s to length - 1,
    // is not empty.
    EXPECT_GT(length, 5.0);
    EXPECT_DOUBLE_EQ(rc->duration(), length);
    EXPECT_TRUE(shown("ResultPanel"));
    EXPECT_EQ(std::filesystem::path(rc->ruta).parent_path(), dataDir());
    // rfind with position 0 tests for a prefix. The name is compared up to the minute only, as the
    // seconds and milliseconds depend on when the recording began.
    EXPECT_EQ(std::filesystem::path(rc->ruta).filename().string().rfind("recording_2026_06_01_12_00_", 0), 0u)
        << rc->ruta;
    expectGoodVideo(rc->ruta, 360, 780, length);
    // The bound is far lower than the one for the test tone, because a song's level varies. The
    // first and last second are left out, so a quiet start or end does not count.
    EXPECT_GT(soundLevel(rc->ruta, 1, length - 1), 0.01) << "the song is in the file";
}

// Needs no app: reserveFileName gets the folders, the time and the lock as arguments. Starting at
// millisecond 998 lets two taken names push the result over the second: 998, then 999, then
// 01_000.
TEST(ReplayCamNames, ATakenNameGivesTheNextFreeMillisecondInOrder) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder,
    // which is wiped before every case.
    const fs::path dir = fs::temp_directory_path() / ("bailo-names-" + std::to_string(::getpid()));
    const LocalDateTime t{2026, 6, 1, 12, 0, 0, 998};
    const struct {
        const char* what;
        std::vector<std::string> inData, inGallery;
        const char* expected;
    } cases[] = {
        {"a free name", {}, {}, "recording_2026_06_01_12_00_00_998.mp4"},
        {"a finished recording",
         {"recording_2026_06_01_12_00_00_998.mp4"},
         {},
         "recording_2026_06_01_12_00_00_999.mp4"},
        {"another run writing it",
         {"recording_2026_06_01_12_00_00_998.mp4.part"},
         {},
         "recording_2026_06_01_12_00_00_999.mp4"},
        {"the gallery holds it",
         {},
         {"recording_2026_06_01_12_00_00_998.mp4"},
         "recording_2026_06_01_12_00_00_999.mp4"},
        {"into the next second",
         {"recording_2026_06_01_12_00_00_998.mp4", "recording_2026_06_01_12_00_00_999.mp4.part"},
         {},
         "recording_2026_06_01_12_00_01_000.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir / "g");
        // The files hold a single byte, so the size check at the end of the case notices if
        // reserving a name truncated or rewrote one of them.
        for (const auto& n : c.inData) std::ofstream(dir / n) << "x";
        for (const auto& n : c.inGallery) std::ofstream(dir / "g" / n) << "x";
        // Declared inside the loop, so each case begins with a lock that holds nothing and the one
        // before has gone out of scope.
        PartFileLock lock;
        const std::string path = ReplayCam::reserveFileName(dir.string(), (dir / "g").string(), t, lock);
        // The returned path is the final name, without .part, although the file that exists at
        // this point is the .part one.
        EXPECT_EQ(path, (dir / c.expected).string());
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(fs::exists(path + ".part")) << "the name is held for the writer";
        for (const auto& n : c.inData) EXPECT_EQ(fs::file_size(dir / n), 1u) << n << " is untouched";
    }
    fs::remove_all(dir);
}

// ---- the steps, and when they happen

using ReplayCamSteps = RecorderApp;

TEST_F(ReplayCamSteps, StartMutesTheSequencesAudioKeepsTheScreenAwakeAndNamesTheFile) {
    boot();
    ReplayCam* rc = visit();
    ASSERT_NE(rc, nullptr);
    // visit() runs a single frame, which brings the scene up. Recording begins with the frame
    // after it, hence the two phases checked here.
    EXPECT_EQ(rc->phase(), ReplayCam::Phase::Waiting);
    engine().frame();
    EXPECT_EQ(rc->phase(), ReplayCam::Phase::Recording);
    EXPECT_TRUE(platformServices().keepScreenAwake());
    EXPECT_FALSE(shown("VistaError"));
    EXPECT_FALSE(shown("ResultPanel"));
    ASSERT_TRUE(rc->sequencePlayer);
    // Audio tracks must be muted and all other kinds must not be, so muting the whole sequence
    // would fail as well.
    for (const auto& t : rc->sequencePlayer->sequence()->tracks())
        EXPECT_EQ(t->muted, t->kind() == TrackKind::Audio) << t->name;
    // The default screen of 120 x 160 doubled. Its shorter side, 240, stays under the 540 tier, so
    // nothing is scaled down.
    EXPECT_EQ(rc->videoWidth, 240);
    EXPECT_EQ(rc->videoHeight, 320);
    EXPECT_TRUE(rc->ruta.empty()) << "only a finished file is named";
    // Single-digit parts are padded to two digits and the milliseconds to three, which makes names
    // sort by time.
    EXPECT_EQ(ReplayCam::fileNameFor({2026, 3, 4, 5, 6, 7, 8}), "recording_2026_03_04_05_06_07_008.mp4");
    // Lets the recording end by itself, so that teardown does not close the scene in the middle of
    // it.
    ASSERT_TRUE(settle());
}

// Times the steps in game seconds by listening to the log: the start line, the disposal of the
// inputs at the stop, and the failure line at the check 6 s later. Running both outcomes shows
// that the schedule is the same and only the verdict differs.
TEST_F(ReplayCamSteps, A40SecondDanceStopsAt40AndIsCheckedAt46) {
    setup.seconds = 40;
    setup.tone = false;
    boot("64x96");
    // A finish that fails, from the in-memory recorder; then a real one.
    bool failFinish = true;
    // Installed once for both rounds: the lambda holds failFinish by reference and reads it
    // whenever a recorder is made. In the braces, the first flag makes the start fail and the
    // second the finish.
    engine().state<ReplayCam::Backend>().makeRecorder = [&]() -> std::unique_ptr<VideoRecorder> {
        if (failFinish) return VideoRecorder::createInMemory(engine().mainQueueHandle(), {false, true});
        return VideoRecorder::createFfmpeg(engine().mainQueueHandle());
    };
    double startedAt = -1, stoppedAt = -1, failedAt = -1;
    const int sink = log::addSink([&](LogLevel, std::string_view line) {
        if (line.rfind("ReplayCam: recording ", 0) == 0) startedAt = engine().time().time;
        // Keeps the first disposal after a start, so a later one cannot move the measured stop
        // time.
        if (line == "audioInput dispose" && stoppedAt < 0) stoppedAt = engine().time().time;
        if (line == "Fallo") failedAt = engine().time().time;
    });
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "the finish fails" : "the finish succeeds");
        failFinish = fail;
        // -1 stands for "not seen yet". It has to be restored before every round, or the times of
        // the first would satisfy the checks of the second.
        startedAt = stoppedAt = failedAt = -1;
        visit();
        // The four runs add up to 39.9, 40.1, 45.9 and 46.1 s, so each deadline is bracketed by
        // 0.1 s on both sides. The single frame that passes before the recording starts fits in
        // that margin.
        runFor(39.9);
        EXPECT_LT(stoppedAt, 0) << "still recording just before 40 s";
        runFor(0.2);
        EXPECT_NEAR(stoppedAt - startedAt, 40.0, 1e-6);
        runFor(5.8);
        EXPECT_LT(failedAt, 0) << "not checked before 46 s";
        runFor(0.2);
        if (fail) {
            EXPECT_NEAR(failedAt - startedAt, 46.0, 1e-6);
            EXPECT_TRUE(shown("VistaError"));
            EXPECT_FALSE(shown("ResultPanel"));
        } else {
            // Headless, a finish still writing at 46 s is awaited before the check judges.
            ASSERT_TRUE(settle());
            runFor(0.1);
            EXPECT_LT(failedAt, 0);
            EXPECT_FALSE(shown("VistaError"));
            EXPECT_TRUE(shown("ResultPanel"));
        }
    }
    // The sink refers to local variables of this test, so it must be gone before they are.
    log::removeSink(sink);
}

TEST_F(ReplayCamSteps, StoppingTwiceOrAfterTheEndChangesNothing) {
    boot();
    ReplayCam* rc = visit();
    // Brings the recorder from Waiting to Recording. A stop asked for one frame earlier is another
    // case, and ends in a failure.
    engine().frame();
    rc->StopRecordingAsync();
    rc->StopRecordingAsync();
    ASSERT_TRUE(settle());
    ASSERT_EQ(rc->phase(), ReplayCam::Phase::Ready);
    rc->StopRecordingAsync();
    // The dance lasts 1 s and the check follows 6 s later, so 8 s run past any check still
    // scheduled. One that fired now could swap the result panel for the error view.
    runFor(8);
    EXPECT_EQ(rc->phase(), ReplayCam::Phase::Ready);
    EXPECT_TRUE(shown("ResultPanel"));
    EXPECT_FALSE(shown("VistaError"));
    // videosIn also lists .part files, so a count of 1 means that no partial file was left beside
    // the finished one.
    EXPECT_EQ(videosIn(dataDir()).size(), 1u);
}

// ---- faults: each is caught, shows the error view, never names a half file, and the
// next dance records normally

using RecorderFaults = RecorderApp;

namespace {
// A failure: no name, nothing in the folder, finished or partial.
void expectCleanFailure(const ReplayCam* rc, const std::vector<std::string>& videos) {
    EXPECT_EQ(rc->phase(), ReplayCam::Phase::Failed);
    EXPECT_TRUE(rc->ruta.empty());
    // The message is built only when the expectation fails, that is when the list has an entry, so
    // front() is never called on an empty vector.
    EXPECT_TRUE(videos.empty()) << videos.front();
}
} // namespace

TEST_F(RecorderFaults, ADataFolderThatCannotBeWritten) {
    boot();
    // A regular file stands where a folder would have to be, so nothing can be created below it.
    // Unlike removed permissions, this also stops a process that runs as root.
    test::writeFile(dir.file("a-file"), {0});
    const std::string good = device().dataDir;
    device().dataDir = dir.file("a-file/data");
    LogCapture logs;
    ReplayCam* rc = visit();
    // One second of dance, 6 s until the check, and a little more to be past it.
    runFor(1 + 6 + 0.1);
    // Lists the usual folder, which shows that the recorder did not quietly write there instead.
    expectCleanFailure(rc, videosIn(good));
    EXPECT_TRUE(logs.contains("Fallo"));
    EXPECT_TRUE(shown("VistaError"));
    EXPECT_FALSE(shown("ResultPanel"));

    // The same app goes on with a good folder: a failed dance must leave nothing behind that
    // spoils the next one.
    device().dataDir = good;
    rc = visit();
    ASSERT_TRUE(settle());
    EXPECT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
    EXPECT_FALSE(shown("VistaError"));
}

TEST_F(RecorderFaults, ADiskThatFillsDuringTheRecording) {
    test::SmallDisk disk(300 * 1024);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // Room for the header and a few pictures only.
    test::writeFile(disk.dir().file("filler"), std::vector<std::uint8_t>(256 * 1024, 1));
    setup.seconds = 3;
    boot("240x320");
    const std::string good = device().dataDir;
    device().dataDir = disk.dir().path();
    LogCapture logs;
    ReplayCam* rc = visit();
    engine().frame();
    ASSERT_EQ(rc->phase(), ReplayCam::Phase::Recording) << "the file opens: the disk fills later";
    ASSERT_TRUE(settle());
    expectCleanFailure(rc, videosIn(disk.dir().path()));
    EXPECT_TRUE(logs.contains("No space left on device"));
    // The phase can turn to Failed as soon as the write error is known, while the error view may
    // come later, so the view is waited for separately.
    ASSERT_TRUE(pump([] { return shown("VistaError"); }));
    EXPECT_TRUE(logs.contains("Fallo"));
    EXPECT_FALSE(shown("ResultPanel"));

    device().dataDir = good;
    visit();
    ASSERT_TRUE(settle());
    EXPECT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
    expectGoodVideo(cam()->ruta, 480, 640, 3);
}

// Covers both ends of the encoder's life with the in-memory recorder. Either way the outcome for
// the user is the same; the log differs, because inputs are made, and so disposed of, only once a
// recording has started.
TEST_F(RecorderFaults, AnEncoderThatFailsToOpenOrToFinish) {
    boot();
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "fails to open" : "fails to finish");
        engine().state<ReplayCam::Backend>().makeRecorder = [&] {
            return VideoRecorder::createInMemory(engine().mainQueueHandle(), {atStart, !atStart});
        };
        LogCapture logs;
        ReplayCam* rc = visit();
        runFor(1 + 6 + 0.1);
        EXPECT_EQ(rc->phase(), ReplayCam::Phase::Failed);
        EXPECT_TRUE(rc->ruta.empty());
        EXPECT_TRUE(logs.contains("Fallo"));
        EXPECT_TRUE(shown("VistaError"));
        EXPECT_FALSE(shown("ResultPanel"));
        EXPECT_EQ(logs.contains("audioInput dispose"), !atStart)
            << "inputs exist only for a started recording";
    }
    // With no factory set, the app makes its usual recorder again, as the recording that becomes
    // Ready below shows.
    engine().state<ReplayCam::Backend>().makeRecorder = nullptr;
    visit();
    ASSERT_TRUE(settle());
    EXPECT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
}

namespace {
// A recorder that reports success for whatever bytes it was given to "write".
class ClaimsSuccess final : public VideoRecorder {
public:
    ClaimsSuccess(MainQueueHandle queue, std::vector<std::uint8_t> bytes)
        : queue_(std::move(queue)), bytes_(std::move(bytes)) {}
    // The whole content is written at once, to the path the recorder was given. Pictures and sound
    // pushed later are dropped, so the bytes on disk are exactly those of the test case.
    bool start(const std::string& path, const RecorderSettings&) override {
        path_ = path;
        test::writeFile(path, bytes_);
        recording_ = true;
        return true;
    }
    bool recording() const noexcept override { return recording_; }
    void pushVideoFrame(const std::uint8_t*, int, int, int, bool, double) override {}
    void pushAudio(const float*, int) override {}
    void finishAsync(Done done) override {
        recording_ = false;
        RecordingResult r;
        r.ok = true;
        r.path = path_;
        // The result goes through the main queue instead of being handed over inside this call, so
        // the caller is not re-entered while it is still asking for the finish. The lambda owns
        // its copies of the callback and the result.
        queue_.post([done = std::move(done), r] { done(r); });
    }
    void cancel() override { recording_ = false; }

private:
    MainQueueHandle queue_;
    std::vector<std::uint8_t> bytes_;
    std::string path_;
    bool recording_ = false;
};
} // namespace

// Feeds the playback check files whose recorder claims success. Only the content can tell them
// apart, so this proves that the check reads the file and does not rely on the result's ok flag.
TEST_F(RecorderFaults, AFileThatDoesNotReadBackWholeIsNeverOffered) {
    boot();
    // A real recording comes first and supplies the bytes. Every damaged case but the noise and
    // the empty file is cut from it, and the last case is the file itself, to show that the check
    // does not reject everything.
    visit();
    ASSERT_TRUE(settle());
    ASSERT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
    const auto good = test::readFile(cam()->ruta);
    std::filesystem::remove(cam()->ruta);
    auto half = good;
    half.resize(good.size() / 2);
    auto tail = good;
    // The smallest possible cut. The index sits at the front of these files, so it survives a lost
    // tail, and a check that looked only at the index would miss this.
    tail.resize(good.size() - 1);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool offered;
    };
    const Case cases[] = {
        {"noise", test::noiseImage(64, 64, PixelFormat::RGB24, 5).bytes(), false},
        {"cut in half", half, false},
        {"one byte short", tail, false},
        {"empty", {}, false},
        {"the whole file", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine().state<ReplayCam::Backend>().makeRecorder = [&] {
            return std::make_unique<ClaimsSuccess>(engine().mainQueueHandle(), c.bytes);
        };
        LogCapture logs;
        ReplayCam* rc = visit();
        ASSERT_TRUE(settle());
        // settle() returns as soon as the phase is decided. Seven more seconds pass the check that
        // follows the 1 s dance, so the panels and log lines are in their final state.
        runFor(7);
        EXPECT_EQ(rc->phase(), c.offered ? ReplayCam::Phase::Ready : ReplayCam::Phase::Failed);
        EXPECT_EQ(rc->ruta.empty(), !c.offered);
        EXPECT_EQ(shown("ResultPanel"), c.offered);
        EXPECT_EQ(logs.contains("Fallo"), !c.offered);
        EXPECT_EQ(logs.contains("is not a finished recording"), !c.offered);
    }
}

TEST_F(RecorderFaults, AStopAskedBeforeTheRecordingStartedEndsCleanly) {
    boot();
    LogCapture logs;
    ReplayCam* rc = visit();
    ASSERT_EQ(rc->phase(), ReplayCam::Phase::Waiting);
    // Asked for between loading the scene and the first recorded frame, when there is no recorder
    // to finish yet.
    rc->StopRecordingAsync();
    runFor(1 + 6 + 0.1);
    // "Cleanly" means an ordinary failure: the error is reported at the usual check, no file is
    // left, and the next visit records.
    EXPECT_EQ(rc->phase(), ReplayCam::Phase::Failed);
    EXPECT_TRUE(logs.contains("asked to stop before the recording started"));
    EXPECT_TRUE(logs.contains("Fallo"));
    EXPECT_TRUE(videosIn(dataDir()).empty());

    visit();
    ASSERT_TRUE(settle());
    EXPECT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
}

TEST_F(RecorderFaults, ASceneWithoutASequencePlayerShowsTheErrorView) {
    // build() then hands addRecorder a null player.
    setup.player = false;
    boot();
    LogCapture logs;
    ReplayCam* rc = visit();
    // With no player there is no dance length to add, so the failure is due after the 6 s alone.
    runFor(6.1);
    EXPECT_EQ(rc->phase(), ReplayCam::Phase::Failed);
    EXPECT_TRUE(logs.contains("no sequence player in the scene"));
    EXPECT_TRUE(shown("VistaError"));
    EXPECT_TRUE(videosIn(dataDir()).empty());
}

TEST_F(RecorderFaults, LeavingDuringTheRecordingDropsItAndTheNextVisitRecords) {
    setup.seconds = 3;
    boot();
    LogCapture logs;
    visit();
    // One second into a 3 s dance, so the scene closes while pictures are still being recorded.
    runFor(1);
    engine().scenes().loadScene("Elsewhere");
    engine().frame();
    EXPECT_EQ(cam(), nullptr);
    EXPECT_TRUE(logs.contains("the scene closed during the recording"));
    // The partial file may be removed some time after the scene has closed, so the folder is
    // polled, with a limit of 10 s in place of the usual 60.
    EXPECT_TRUE(pump([&] { return videosIn(dataDir()).empty(); }, 10)) << "the partial file is removed";

    visit();
    ASSERT_TRUE(settle());
    ASSERT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
    EXPECT_EQ(videosIn(dataDir()).size(), 1u);
}

TEST_F(RecorderFaults, LeavingWhileTheFileIsFinishedStillCompletesIt) {
    setup.seconds = 2;
    boot("540x1170");
    LogCapture logs;
    ReplayCam* rc = visit();
    runFor(1);
    // The stop comes before the scene change, and that decides the outcome: a recording already
    // being finished is kept, whereas one still running is dropped.
    rc->StopRecordingAsync();
    engine().scenes().loadScene("Elsewhere");
    engine().frame();
    EXPECT_EQ(cam(), nullptr);
    ASSERT_TRUE(pump([&] { return logs.contains("was finished after its scene closed"); }));
    const auto files = videosIn(dataDir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].find(".part"), std::string::npos);
    // The length is 1 s, the part recorded before the stop, not the 2 s of the dance. The 540 x
    // 1170 screen doubles to 1080 x 2340 and is scaled back to the tier of 540.
    expectGoodVideo(dataDir() + "/" + files[0], 540, 1170, 1);
}

// ---- after the recording: save, share, watch, and the rate-us cadence

class AfterTheRecording : public RecorderApp {
protected:
    // Brings the app to a finished recording. It returns null on failure because gtest's ASSERT
    // macros cannot be used in a function that returns a value; callers assert on the pointer
    // instead. The stored dance number 3 is what the _03 in the analytics lines comes from.
    ReplayCam* ready() {
        boot();
        prefs().setInt("baile", 3);
        visit();
        if (!settle() || cam()->phase() != ReplayCam::Phase::Ready) return nullptr;
        return cam();
    }
};

TEST_F(AfterTheRecording, SaveCopiesIntoTheGalleryShowsThePopupAndCounts) {
    ReplayCam* rc = ready();
    ASSERT_NE(rc, nullptr);
    LogCapture logs;
    rc->Guardar();
    ASSERT_TRUE(pump([] { return shown("PopupSave"); }));
    const std::string saved = galleryDir() + "/" + std::filesystem::path(rc->ruta).filename().string();
    EXPECT_EQ(test::readFile(saved), test::readFile(rc->ruta));
    EXPECT_TRUE(logs.contains("MyAnalitics Scene_Save_03"));
    // The default of -1 tells a count that was never stored from a stored 0.
    EXPECT_EQ(prefs().getInt("NumTimesShared", -1), 1);
    EXPECT_FALSE(shown("RateUsPanel"));
}

TEST_F(AfterTheRecording, ShareHandsTheFileToTheSheetAndCountsWithoutAPopup) {
    ReplayCam* rc = ready();
    ASSERT_NE(rc, nullptr);
    LogCapture logs;
    rc->Compartir();
    // A share shows no popup to wait for, so the counter serves as the sign that it has completed.
    ASSERT_TRUE(pump([] { return prefs().getInt("NumTimesShared", 0) == 1; }));
    ASSERT_EQ(shareSheet().requests().size(), 1u);
    EXPECT_EQ(shareSheet().requests()[0].files, std::vector<std::string>{rc->ruta});
    EXPECT_TRUE(logs.contains("MyAnalitics Scene_Share_03"));
    EXPECT_FALSE(shown("PopupSave"));
}

TEST_F(AfterTheRecording, PreviewLogsThePathAndChecksTheFileForThePlayer) {
    ReplayCam* rc = ready();
    ASSERT_NE(rc, nullptr);
    LogCapture logs;
    // Called by name through the bindings, so the test also covers that the method is registered
    // there.
    ASSERT_EQ(bindings().find("ReplayCam", "Preview")->invoke(*rc, {}), "");
    EXPECT_TRUE(logs.contains("Saved recording to: " + rc->ruta));
    // The file is examined while frames go on, so the line with its size arrives later. 240x320 is
    // the default 120 x 160 screen doubled.
    ASSERT_TRUE(
        pump([&] { return logs.contains("Movie player (headless, not shown): " + rc->ruta + ": 240x320"); }));
    EXPECT_EQ(moviePlayer().requests(), std::vector<std::string>{rc->ruta});
}

// The gallery never takes a second copy under a taken name: saving the same video again
// finds it there, which is saved all the same, not a failure to report.
TEST_F(AfterTheRecording, SavingTheSameVideoAgainShowsThePopupAgain) {
    ReplayCam* rc = ready();
    ASSERT_NE(rc, nullptr);
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        // Hides the popup of the first save; otherwise the second round would find it still
        // showing and prove nothing.
        if (GameObject* p = rc->popupSave.get()) p->setActive(false);
        showNotice(std::string());
        rc->Guardar();
        ASSERT_TRUE(pump([&] { return rc->gallerySave().completed == save; }));
        EXPECT_TRUE(shown("PopupSave"));
        EXPECT_EQ(lastNotice(), "");
        EXPECT_EQ(prefs().getInt("NumTimesShared", -1), save);
    }
}

// Share and watch used to do nothing visible when nothing on the machine could take the
// video: the user is told, and only then.
TEST_F(AfterTheRecording, ShareAndWatchSayWhenNothingTakesTheVideo) {
    ReplayCam* rc = ready();
    ASSERT_NE(rc, nullptr);
    const std::string noSharing = "The video could not be shared: there is no program to share it with.";
    const std::string noPlayer = "There is no video player to watch it with.";
    struct Case {
        const char* what;
        bool share;
        bool taken; // a backend took it (a phone's sheet or player)
        std::string notice;
    };
    const Case cases[] = {{"share, nothing to share with", true, false, noSharing},
                          {"share, handed to an app", true, true, ""},
                          {"watch, no player", false, false, noPlayer},
                          {"watch, played", false, true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setNoticeSink({});
        showNotice(std::string()); // forget the last one
        // Both backends are cleared for every case, or one installed by an earlier case would
        // still take the video.
        shareSheet().backend = nullptr;
        moviePlayer().backend = nullptr;
        if (c.taken) {
            shareSheet().backend = [](const ShareRequest&, const ShareSheet::Done& done) {
                done({"Shared", "an app"});
            };
            moviePlayer().backend = [](const std::string& path, const MoviePlayer::Done& done) {
                MovieInfo info = probeMovie(path);
                done(info, true);
            };
        }
        // Sharing counts whether or not something took the video, so a change of the counter marks
        // the end in both share cases.
        const int counted = prefs().getInt("NumTimesShared", 0);
        bool settled = false;
        if (c.share) {
            rc->Compartir();
            settled = pump([&] { return prefs().getInt("NumTimesShared", 0) != counted; });
        } else {
            rc->Preview();
            settled = c.taken || pump([&] { return !lastNotice().empty(); });
        }
        ASSERT_TRUE(settled);
        EXPECT_EQ(lastNotice(), c.notice);
    }
}

// Stores the counters directly instead of saving again and again. With ask 5 and shared 4, the
// next completion is the fifth: the panel shows, shared returns to 0 and ask becomes 6.
TEST_F(AfterTheRecording, TheRatePanelComesAtTheStoredCountAndNeverOnceRated) {
    ReplayCam* rc = ready();
    ASSERT_NE(rc, nullptr);
    struct Step {
        int rated, ask, shared;
        bool save;
        bool panel;
        int askAfter, sharedAfter;
    };
    const Step steps[] = {
        {0, 5, 4, true, true, 6, 0},  // the fifth completed save
        {0, 8, 7, false, true, 7, 0}, // a share counts the same; 8 becomes 7
        {0, 5, 2, true, false, 5, 3},
        {1, 5, 4, false, false, 5, 5}, // rated: the counter only rises
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "ask " << s.ask << " shared " << s.shared << " rated " << s.rated);
        // The first step leaves the panel open, so it is closed before each one; the third and
        // fourth expect it hidden.
        if (GameObject* r = rc->rateUsPanel.get()) r->setActive(false);
        prefs().setInt("IsRated", s.rated);
        prefs().setInt("NumToAsk", s.ask);
        prefs().setInt("NumTimesShared", s.shared);
        // The saver's count runs on through all steps, so completion is judged against its value
        // just before the save.
        const int before = gallerySaver().completed();
        if (s.save)
            rc->Guardar();
        else
            rc->Compartir();
        ASSERT_TRUE(pump([&] {
            return prefs().getInt("NumTimesShared", -1) == s.sharedAfter &&
                   (!s.save || gallerySaver().completed() > before);
        }));
        EXPECT_EQ(prefs().getInt("NumToAsk", -1), s.askAfter);
        EXPECT_EQ(shown("RateUsPanel"), s.panel);
    }
}

// A save that failed used to show "Video saved to the gallery!": it must say it failed, and
// still count as a completed save.
TEST_F(AfterTheRecording, AFailedGallerySaveSaysSoAndStillCounts) {
    ReplayCam* rc = ready();
    ASSERT_NE(rc, nullptr);
    test::writeFile(dir.file("a-file"), {0});
    // Changed after ready(), so the recording itself is good and only the copy into the gallery
    // fails. The path leads through a regular file and cannot be created.
    device().galleryDir = dir.file("a-file/gallery");
    LogCapture logs;
    rc->Guardar();
    ASSERT_TRUE(pump([] { return prefs().getInt("NumTimesShared", -1) == 1; }));
    EXPECT_TRUE(logs.contains("Gallery: cannot save"));
    EXPECT_FALSE(shown("PopupSave"));
    EXPECT_EQ(lastNotice(), "The video could not be saved to the gallery.");
}
