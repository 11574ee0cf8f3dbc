// The desktop stand-ins the recorder relies on: the gallery saver really copies, the share
// sheet and the movie player really hand the file to the desktop in a window (here a fake
// `xdg-open` on PATH records what it was given) and only log headless, and every answer
// comes back on the main thread in a later frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "media_test_support.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/device/gallery_saver.h"
#include "platform/device/part_files.h"
#include "platform/device/share_sheet.h"
#include "platform/media/movie_player.h"
#include "platform/media/video_recorder.h"
#include "test_patience.h"

using namespace bailo;

namespace {

// Frames until `done` or a few seconds of wall time (workers run on real time).
bool pump(Engine& e, const std::function<bool()>& done, double seconds = 10) {
    // A steady clock, so a change of the system time cannot shorten or stretch the wait.
    const auto until =
        std::chrono::steady_clock::now() + bailo::test::patient(std::chrono::duration<double>(seconds));
    // The condition is asked before the deadline is looked at, so an answer from the last frame
    // counts even if that frame ran past the time.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        e.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A real MP4 of `frames` pictures with a tone, through the app's recorder.
bool recordTiny(const std::string& path, int frames = 15) {
    // No engine is needed here: the recorder answers through this queue, and nothing is delivered
    // until runPending() is called on it below.
    auto queue = std::make_shared<MainQueue>();
    auto recorder = VideoRecorder::createFfmpeg(MainQueueHandle(queue));
    RecorderSettings s;
    s.width = 64;
    s.height = 48;
    if (!recorder->start(path, s)) return false;
    std::vector<std::uint8_t> px(64 * 48 * 4, 200);
    // Two values for each of the 1600 samples, left and right. At 48 kHz that is 1/30 s of sound,
    // the same step as between two pictures.
    std::vector<float> sound(1600 * 2, 0.2f);
    for (int k = 0; k < frames; ++k) {
        // The time is in seconds, and dividing by 30.0 keeps it from rounding down to 0. Fifteen
        // pictures, 0 to 14, make a clip of about 0.5 s, which the probe test relies on.
        recorder->pushVideoFrame(px.data(), 64, 48, 0, false, k / 30.0);
        recorder->pushAudio(sound.data(), 1600);
    }
    std::optional<RecordingResult> result;
    recorder->finishAsync([&](RecordingResult r) { result = std::move(r); });
    // Waits at least five seconds in all. If no result has come by then, the optional is still
    // empty and the recording counts as failed.
    for (int i = 0; i < 5000 && !result; ++i) {
        queue->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result && result->ok;
}

// The error code keeps a missing folder from throwing: the list is then empty, which is what a
// test wants when a failed save need not have created the folder.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    return names;
}

// A stand-in `xdg-open` first on PATH that writes its arguments into a file.
class FakeDesktop {
public:
    explicit FakeDesktop(const test::TempDir& dir)
        : log_(dir.file("xdg-open.log")), oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        // The tool gets a folder of its own, so that putting it first on PATH replaces xdg-open
        // and no other program.
        const std::string bin = dir.file("bin");
        std::filesystem::create_directories(bin);
        const std::string tool = bin + "/xdg-open";
        // Each argument goes on a line of its own and calls append, so the log's first line is the
        // first argument of the first call. The temporary stream closes at the end of this
        // statement, which matters because a script still open for writing cannot be run.
        std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log_ << "'\n";
        ::chmod(tool.c_str(), 0755);
        ::setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
    }
    // PATH belongs to the whole process, so it must be put back or later tests would go on
    // launching the fake.
    ~FakeDesktop() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // A copy would put the old PATH back when it was destroyed, while the first object still
    // counts on its own.
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;
    // What the desktop was asked to open, once it has been (or empty once a hang is plain).
    [[nodiscard]] std::string opened() const {
        // The tool is a separate process and may write its log after the launching call has
        // returned, so the file is opened again in each round until it has a line. On a timeout
        // the empty result fails the caller's comparison.
        const auto deadline =
            std::chrono::steady_clock::now() + bailo::test::patient(std::chrono::seconds(5));
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(log_);
            std::string line;
            if (std::getline(in, line)) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    std::string log_;
    std::string oldPath_;
};

} // namespace

// ---- gallery saver

TEST(GallerySaver, CopiesIntoTheGalleryFolderUnderTheFilesOwnNameAndAnswersOnTheMainThread) {
    // The folder is declared before the engine, so the engine is torn down first and the folder
    // outlives whatever still uses it.
    test::TempDir dir;
    Engine e;
    // Neither Videos nor Bailoteo exists yet; the saver has to create both levels.
    device().galleryDir = dir.file("Videos/Bailoteo");
    const std::string source = dir.file("recording_a.mp4");
    // 700 x 700 x 4 is 1,960,000 bytes. Noise differs from block to block, so a block lost,
    // repeated or out of place shows in the comparison below.
    const auto bytes =
        test::noiseImage(700, 700, PixelFormat::RGBA32, 7).bytes(); // ~2 MB: more than one copy block
    test::writeFile(source, bytes);

    std::optional<std::pair<bool, std::string>> got;
    gallerySaver().saveVideo(source, "Bailoteo", "recording_a.mp4",
                             [&](bool ok, const std::string& path) { got.emplace(ok, path); });
    EXPECT_FALSE(got) << "the answer comes in a later frame, never inside the call";
    ASSERT_TRUE(pump(e, [&] { return got.has_value(); }));
    EXPECT_TRUE(got->first);
    EXPECT_EQ(got->second, dir.file("Videos/Bailoteo/recording_a.mp4"));
    EXPECT_EQ(test::readFile(got->second), bytes);
    EXPECT_EQ(test::fileExists(source), true) << "the app's own copy stays";
    EXPECT_EQ(gallerySaver().completed(), 1);
    // Nothing but the video in the gallery: the temporary is gone.
    EXPECT_EQ(namesIn(dir.file("Videos/Bailoteo")), std::vector<std::string>{"recording_a.mp4"});
}

TEST(GallerySaver, FailuresAreReportedAndLeaveNothingBehind) {
    test::TempDir dir;
    Engine e;
    test::writeFile(dir.file("video.mp4"), {1, 2, 3});
    test::writeFile(dir.file("a-file"), {0});
    struct Case {
        const char* what;
        std::string gallery, source, name;
    };
    // Each row has a gallery of its own, so one case cannot hide what another left. The name
    // ../escape.mp4 would land beside g3, where the check after the loop looks for it. A folder
    // cannot be made below a-file because that is a regular file, which holds even for root, where
    // a permission would not stop it.
    const Case cases[] = {
        {"missing source", dir.file("g1"), dir.file("nothing.mp4"), "nothing.mp4"},
        {"a folder as source", dir.file("g2"), dir.path(), "x.mp4"},
        {"a name with a folder in it", dir.file("g3"), dir.file("video.mp4"), "../escape.mp4"},
        {"an empty name", dir.file("g4"), dir.file("video.mp4"), ""},
        {"a gallery below a file", dir.file("a-file/g5"), dir.file("video.mp4"), "video.mp4"},
        {"no gallery folder at all", "", dir.file("video.mp4"), "video.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device().galleryDir = c.gallery;
        std::optional<bool> ok;
        // A failure is answered like a success, once and in a later frame, but with an empty path.
        gallerySaver().saveVideo(c.source, "Bailoteo", c.name, [&](bool success, const std::string& path) {
            ok = success;
            EXPECT_TRUE(path.empty());
        });
        ASSERT_TRUE(pump(e, [&] { return ok.has_value(); }));
        EXPECT_FALSE(*ok);
    }
    EXPECT_FALSE(test::fileExists(dir.file("escape.mp4")));
    EXPECT_TRUE(namesIn(dir.file("g1")).empty());
}

// Saving twice (SAVE tapped again, runs sharing a gallery and a clock) once failed or wrote
// over the video already there.
TEST(GallerySaver, ATakenNameIsNeverWrittenOverAndTheSameVideoIsNotCopiedTwice) {
    test::TempDir dir;
    Engine e;
    test::writeFile(dir.file("video_009.mp4"), {1, 2, 3});
    std::filesystem::create_directories(dir.file("g"));
    test::writeFile(dir.file("g/video_009.mp4"), {9, 9});
    device().galleryDir = dir.file("g");
    // The same request each time, so that the only difference between two calls is what the
    // gallery already holds. No answer in time comes back as a failure.
    auto save = [&] {
        std::optional<std::pair<bool, std::string>> got;
        gallerySaver().saveVideo(dir.file("video_009.mp4"), "Bailoteo", "video_009.mp4",
                                 [&](bool ok, const std::string& path) { got.emplace(ok, path); });
        EXPECT_TRUE(pump(e, [&] { return got.has_value(); }));
        return got.value_or(std::pair<bool, std::string>{false, ""});
    };
    // video_009.mp4 is taken by other contents (two bytes, not three), so the copy goes to
    // video_010.mp4. The second save meets 009 again, then finds its own three bytes under 010 and
    // answers with that path instead of making video_011.mp4.
    const auto first = save();
    EXPECT_TRUE(first.first);
    EXPECT_EQ(first.second, dir.file("g/video_010.mp4")) << "the next free name";
    EXPECT_EQ(std::filesystem::file_size(dir.file("g/video_009.mp4")), 2u)
        << "the earlier video is kept as it was";
    const auto again = save();
    EXPECT_TRUE(again.first);
    EXPECT_EQ(again.second, first.second) << "the same video is found where it was saved";
    EXPECT_EQ(namesIn(dir.file("g")), (std::vector<std::string>{"video_009.mp4", "video_010.mp4"}))
        << "no second copy and no temporary file";
}

// Runs sharing a gallery and a clock copy under one name at the same moment. Each copy once
// opened the same temporary: one run truncated the video another had just put in place, and
// others failed with "being written by another process". Each copy is now its own.
TEST(GallerySaver, CopiesOfEightProcessesUnderOneNameEachLandWholeAndTheirOwn) {
    test::TempDir dir;
    constexpr int kRuns = 8;
    const std::string name = "recording_2026_06_01_12_00_00_000.mp4";
    // Source i is filled with the byte i + 1, so a saved file tells whose it is, and a mixture of
    // two runs shows. No source holds zeros, so a hole left in a file shows too.
    for (int i = 0; i < kRuns; ++i)
        test::writeFile(dir.file("source" + std::to_string(i)),
                        std::vector<std::uint8_t>(300000, static_cast<std::uint8_t>(i + 1)));
    // The gate holds the children back: a read on it returns at end of file, once no process has
    // its write end open. The results pipe carries one line back from each child.
    int gate[2], results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so neither the test framework's ending nor dir's
        // destructor runs in it; the destructor would act on the folder the other runs are still
        // using.
        if (pid == 0) {
            ::close(gate[1]);
            // The child has closed its own copy of the write end just before. If any child kept
            // one, none of the reads would return, even after the parent closed its end.
            char go = 0;
            (void)!::read(gate[0], &go, 1); // returns for all at once, when the gate closes
            std::string saved;
            const std::string error =
                copyIntoFolder(dir.file("source" + std::to_string(i)), dir.file("g"), name, &saved);
            // Sent in a single write: POSIX keeps short writes to a pipe whole, so lines of
            // different runs do not mix.
            const std::string line =
                std::to_string(i) + " " + (error.empty() ? saved : "ERROR " + error) + "\n";
            (void)!::write(results[1], line.data(), line.size());
            ::_exit(0);
        }
        runs.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    ::close(results[1]);
    // Waiting before reading works because eight short lines fit in the pipe's buffer; with much
    // longer output a child could block in its write and this wait would not end.
    for (pid_t pid : runs) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    std::string all;
    char buf[4096];
    // The read gives 0 once every write end is closed. That includes the parent's own, closed
    // above; with it open this loop would hang after the last line.
    for (ssize_t n; (n = ::read(results[0], buf, sizeof buf)) > 0;)
        all.append(buf, static_cast<std::size_t>(n));
    ::close(results[0]);
    std::istringstream lines(all);
    std::set<std::string> saved;
    int answers = 0;
    for (std::string line; std::getline(lines, line); ++answers) {
        // For a line such as "3 /tmp/x/g/name.mp4", stoi stops at the space and gives 3, and the
        // path is all that follows the first space.
        const int i = std::stoi(line);
        const std::string path = line.substr(line.find(' ') + 1);
        ASSERT_FALSE(path.starts_with("ERROR")) << "run " << i << ": " << path;
        EXPECT_EQ(test::readFile(path), test::readFile(dir.file("source" + std::to_string(i))))
            << path << " does not hold run " << i << "'s video";
        // Two runs given the same path would leave fewer than eight entries in the set.
        saved.insert(path);
    }
    EXPECT_EQ(answers, kRuns);
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(kRuns)) << "a name for each";
    EXPECT_EQ(namesIn(dir.file("g")).size(), static_cast<std::size_t>(kRuns)) << "and no temporary left";
}

TEST(GallerySaver, NextFreeNamesCountUpTheNameEndingNumber) {
    // A number that ends the name goes up by one and keeps its leading zeros; a carry may add a
    // digit, as 999 to 1000. Without such a number -2 is added before the extension, and the next
    // step then counts that up. The leading dot of .hidden does not begin an extension.
    const std::pair<const char*, const char*> cases[] = {
        {"recording_2026_06_01_12_00_15_666.mp4", "recording_2026_06_01_12_00_15_667.mp4"},
        {"a_099.mp4", "a_100.mp4"},
        {"a_999.mp4", "a_1000.mp4"},
        {"video.mp4", "video-2.mp4"},
        {"video-2.mp4", "video-3.mp4"},
        {"noext", "noext-2"},
        {".hidden", ".hidden-2"},
    };
    for (const auto& [name, next] : cases) EXPECT_EQ(nextFreeCandidate(name), next) << name;
}

TEST(DeviceId, OneIdPerDataFolderWhateverItHeld) {
    const struct {
        const char* what;
        const char* before; // nullptr: no file
        bool kept;
    } cases[] = {{"none yet", nullptr, false},
                 {"a stored id", "0123456789abcdef\n", true},
                 {"a damaged one", "zz\n", false},
                 {"an empty one (a run killed while writing it)", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // Tests the pointer and not the text: the row with "" still creates an empty file, while
        // nullptr leaves the folder without one.
        if (c.before) std::ofstream(dir.file("device-id")) << c.before;
        const std::string id = loadOrCreateDeviceId(dir.path());
        EXPECT_EQ(id.size(), 16u);
        if (c.kept) { EXPECT_EQ(id, "0123456789abcdef"); }
        // For the damaged and empty files this shows that the new id was also stored, and not just
        // returned.
        EXPECT_EQ(loadOrCreateDeviceId(dir.path()), id) << "the next run reads the same";
        EXPECT_EQ(namesIn(dir.path()).size(), 1u) << "no temporary file is left";
    }
}

TEST(PartFiles, OnlyPartialFilesOfOurNamesWhoseWriterHasGoneAreCleared) {
    test::TempDir dir;
    const std::string rec = "recording_2026_06_01_12_00_00_000.mp4";
    // The live writer's lock, taken the way a recording takes it.
    PartFileLock live = PartFileLock::create(dir.file(rec + ".part"));
    ASSERT_TRUE(live.held());
    int err = 0;
    // The refusal comes from the file already being there, as EEXIST tells, so a second writer
    // fails even within the same process.
    EXPECT_FALSE(PartFileLock::create(dir.file(rec + ".part"), &err).held()) << "a name has one writer";
    EXPECT_EQ(err, EEXIST);
    {
        // Leaving the scope gives up the lock but leaves the file on disk, as a killed recording
        // would; it is one of the three removed below.
        PartFileLock dead = PartFileLock::create(dir.file("recording_2026_06_01_12_00_00_001.mp4.part"));
        ASSERT_TRUE(dead.held());
    } // its writer is gone: the lock with it
    // A gallery copy killed before it locked, and one of an earlier version's shared name.
    test::writeFile(dir.file(".recording_2026_06_01_12_00_00_002.mp4.4242-0.part"), {1});
    test::writeFile(dir.file(".recording_2026_06_01_12_00_00_003.mp4.part"), {1});
    test::writeFile(dir.file("video.mp4"), {1});
    // Another program's download in progress, held open (not locked) as a downloader does.
    test::writeFile(dir.file("movie.mp4.part"), {1});
    // An open descriptor is no lock, so this file must be spared for its name alone.
    const int foreignFd = ::open(dir.file("movie.mp4.part").c_str(), O_WRONLY);
    ASSERT_GE(foreignFd, 0);
    for (const char* other :
         {"download.part", ".movie.mp4.12-3.part", "recording_x.mp4.part", "notes.recording_1.mp4.part"})
        test::writeFile(dir.file(other), {1});
    // A folder and a symbolic link under names that would otherwise match: both stay, and so does
    // the video the link points to.
    std::filesystem::create_directories(dir.file("recording_2026_06_01_12_00_00_004.mp4.part"));
    std::filesystem::create_symlink(dir.file("video.mp4"),
                                    dir.file("recording_2026_06_01_12_00_00_005.mp4.part"));
    const struct {
        std::string name;
        bool stays;
    } cases[] = {{rec + ".part", true},
                 {"recording_2026_06_01_12_00_00_001.mp4.part", false},
                 {".recording_2026_06_01_12_00_00_002.mp4.4242-0.part", false},
                 {".recording_2026_06_01_12_00_00_003.mp4.part", false},
                 {"video.mp4", true},
                 {"movie.mp4.part", true},
                 {"download.part", true},
                 {".movie.mp4.12-3.part", true},
                 {"recording_x.mp4.part", true},
                 {"notes.recording_1.mp4.part", true},
                 {"recording_2026_06_01_12_00_00_004.mp4.part", true},
                 {"recording_2026_06_01_12_00_00_005.mp4.part", true}};
    // The three are 001, whose lock is gone, and the hidden 002 and 003, which had none. The
    // recording ending in 000 matches by name too and is kept by the live lock alone.
    EXPECT_EQ(removeAbandonedParts(dir.path()), 3);
    for (const auto& c : cases) EXPECT_EQ(test::fileExists(dir.file(c.name)), c.stays) << c.name;
    ::close(foreignFd);
    // Releasing drops the lock and not the file, so the next clearing finds one more to remove.
    live.release();
    EXPECT_EQ(removeAbandonedParts(dir.path()), 1) << "once its writer lets go";
}

// In someone else's folder (a copy's destination) only our own names are cleared.
TEST(PartFiles, APrefixLimitsTheClearingToItsOwnNames) {
    test::TempDir dir;
    for (const char* name :
         {".party.mp4.41.part", ".party.mp4.42-3.part", "download.part", ".other.mp4.7.part",
          ".party.mp4.part", ".party.mp4.x.part", ".party.mp4.4-.part"})
        test::writeFile(dir.file(name), {1});
    PartFileLock live = PartFileLock::create(dir.file(".party.mp4.43.part"));
    ASSERT_TRUE(live.held());
    // The two are 41 and 42-3. 43 has the right name but is locked. The prefix is not enough by
    // itself: .party.mp4.part has no number after it, x is not a number, and 4- lacks the digits
    // after its hyphen.
    EXPECT_EQ(removeAbandonedParts(dir.path(), ".party.mp4."), 2);
    for (const char* name : {"download.part", ".other.mp4.7.part", ".party.mp4.43.part", ".party.mp4.part",
                             ".party.mp4.x.part", ".party.mp4.4-.part"})
        EXPECT_TRUE(test::fileExists(dir.file(name))) << name;
}

TEST(GallerySaver, AFullDiskFailsTheSaveWithoutAHalfVideoInTheGallery) {
    // A disk of 256 KB for a video of 1 MB: the copy can begin but must run out of room partway,
    // which is the moment that could leave half a file.
    test::SmallDisk disk(256 * 1024);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    test::TempDir dir;
    Engine e;
    const std::string source = dir.file("big.mp4");
    test::writeFile(source, std::vector<std::uint8_t>(1024 * 1024, 7));
    device().galleryDir = disk.dir().path();
    std::optional<bool> ok;
    gallerySaver().saveVideo(source, "Bailoteo", "big.mp4",
                             [&](bool success, const std::string&) { ok = success; });
    ASSERT_TRUE(pump(e, [&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    EXPECT_TRUE(disk.dir().list().empty()) << "neither the video nor its temporary";
}

// ---- share sheet

TEST(ShareSheet, HeadlessRecordsAndLogsTheRequestAndAnswersLater) {
    test::TempDir dir;
    Engine e; // fixed clock: headless
    const std::string file = dir.file("clip.mp4");
    test::writeFile(file, {1});
    // Set up before the request, so that the line logged by it is caught.
    LogCapture logs;
    std::optional<ShareOutcome> got;
    shareSheet().share({{file}, "", ""}, [&](const ShareOutcome& o) { got = o; });
    EXPECT_FALSE(got);
    e.frame();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result, "NotShared");
    ASSERT_EQ(shareSheet().requests().size(), 1u);
    EXPECT_EQ(shareSheet().requests()[0].files, std::vector<std::string>{file});
    EXPECT_TRUE(logs.contains("Share sheet (headless, nothing launched): " + file));

    got.reset();
    // The request names a file that was never written. The owner must still get an answer, or it
    // would wait for one for good.
    shareSheet().share({{dir.file("gone.mp4")}, "", ""}, [&](const ShareOutcome& o) { got = o; });
    e.frame();
    ASSERT_TRUE(got) << "a missing file still completes";
    EXPECT_EQ(got->result, "NotShared");
}

TEST(ShareSheet, InAWindowTheFilesFolderGoesToTheDesktop) {
    test::TempDir dir;
    // Made before the engine, so PATH already leads to the fake when the share is launched and is
    // put back only after the engine has gone.
    FakeDesktop desktop(dir);
    // The real-time clock is what makes this engine count as one with a window; with the fixed
    // clock the same request is only logged.
    Engine e{std::make_unique<RealTimeClock>()};
    const std::string file = dir.file("clip.mp4");
    test::writeFile(file, {1});
    std::optional<ShareOutcome> got;
    shareSheet().share({{file}, "", ""}, [&](const ShareOutcome& o) { got = o; });
    e.frame();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result, "Shared");
    EXPECT_EQ(got->target, "xdg-open");
    // For clip.mp4 the desktop is given the folder that holds it and not the file, unlike the
    // movie player below.
    EXPECT_EQ(desktop.opened(), dir.path());
}

// ---- movie player

TEST(MoviePlayer, ProbeDecodesARecordingAndRefusesWhatIsNotAVideo) {
    test::TempDir dir;
    const std::string good = dir.file("good.mp4");
    ASSERT_TRUE(recordTiny(good));
    const MovieInfo info = probeMovie(good);
    EXPECT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    // Three of the fifteen pictures: the probe decodes enough to know that the video plays and
    // does not go through the whole file.
    EXPECT_EQ(info.framesDecoded, 3);
    // 15 pictures at 30 a second are 0.5 s; the margin is a little more than one picture's 0.033
    // s.
    EXPECT_NEAR(info.durationSeconds, 0.5, 0.05);

    // Noise under an .mp4 name, so the contents must decide and not the extension.
    test::writeFile(dir.file("noise.mp4"), test::noiseImage(64, 64, PixelFormat::RGB24, 3).bytes());
    auto truncated = test::readFile(good);
    truncated.resize(300); // the index is in front: cut inside it
    test::writeFile(dir.file("cut.mp4"), truncated);
    for (const char* bad : {"noise.mp4", "cut.mp4", "missing.mp4"}) {
        SCOPED_TRACE(bad);
        const MovieInfo b = probeMovie(dir.file(bad));
        EXPECT_FALSE(b.ok);
        EXPECT_FALSE(b.error.empty());
    }
}

TEST(MoviePlayer, HeadlessOnlyLogsWhatItDecodedAndInAWindowHandsTheFileToTheDesktop) {
    test::TempDir dir;
    const std::string file = dir.file("clip.mp4");
    ASSERT_TRUE(recordTiny(file));
    {
        Engine e;
        LogCapture logs;
        std::optional<bool> shown;
        moviePlayer().play(file, [&](const MovieInfo& info, bool s) {
            EXPECT_TRUE(info.ok);
            shown = s;
        });
        ASSERT_TRUE(pump(e, [&] { return shown.has_value(); }));
        EXPECT_FALSE(*shown);
        EXPECT_TRUE(logs.contains("Movie player (headless, not shown): " + file + ": 64x48"));
        EXPECT_EQ(moviePlayer().requests(), std::vector<std::string>{file});

        // Without the reset the next pump would return at once with the first file's answer.
        shown.reset();
        moviePlayer().play(dir.file("missing.mp4"), [&](const MovieInfo& info, bool s) {
            EXPECT_FALSE(info.ok);
            shown = s;
        });
        ASSERT_TRUE(pump(e, [&] { return shown.has_value(); }));
        EXPECT_FALSE(*shown);
        EXPECT_TRUE(logs.contains("Movie player: cannot play " + dir.file("missing.mp4")));
    }
    {
        // The first engine ended with the block above, so its requests and log capture do not
        // reach into this part.
        FakeDesktop desktop(dir);
        Engine e{std::make_unique<RealTimeClock>()};
        std::optional<bool> shown;
        moviePlayer().play(file, [&](const MovieInfo&, bool s) { shown = s; });
        ASSERT_TRUE(pump(e, [&] { return shown.has_value(); }));
        EXPECT_TRUE(*shown);
        EXPECT_EQ(desktop.opened(), file);
    }
}

TEST(MoviePlayer, AnEngineThatEndsWhileACheckRunsDropsTheAnswerCleanly) {
    test::TempDir dir;
    const std::string file = dir.file("clip.mp4");
    ASSERT_TRUE(recordTiny(file));
    // Declared outside the engine's block, so a callback made during the teardown would still have
    // a live variable to set and would be noticed.
    bool called = false;
    {
        Engine e;
        // No frame runs after this call. The answer needs one to be delivered, so the engine ends
        // with the check running or its answer still waiting, and either must be dropped.
        moviePlayer().play(file, [&](const MovieInfo&, bool) { called = true; });
    }
    EXPECT_FALSE(called);
}
