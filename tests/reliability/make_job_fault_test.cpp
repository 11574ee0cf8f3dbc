// The main job as a hostile user runs it: the worst input, ads that want to be seen, four runs
// sharing one data folder and gallery, and stops at any moment. Real `bailoteo make`
// processes, the stand-in ad server, a tmpfs for a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "ads/support/ad_server_process.h"
#include "platform/media/image_codec.h"
#include "platform/media/video_probe.h"
#include "platform/net/support/test_pki.h"
#include "platform/prefs/prefs.h"
#include "reliability/fault_support.h"

using namespace bailo;
using namespace bailo::fault;

namespace {

// The 360 tier (small videos) and a fixed calendar, as the road's tests use; dance 3 is the
// shortest. Every run of a test shares `--now`, so that names collide unless the job avoids it.
std::vector<std::string> makeArgs(const fs::path& work, const fs::path& data,
                                  std::vector<std::string> extra = {}) {
    const std::pair<const char*, std::string> defaults[] = {{"--data-dir", data.string()},
                                                            {"--gallery-dir", (work / "gallery").string()},
                                                            {"--device", "gpu=512,cores=4,mhz=2000,ram=2048"},
                                                            {"--now", "2026-06-01T12:00:00"},
                                                            {"--dancers", "1"},
                                                            {"--dance", "3"}};
    std::vector<std::string> a = {BAILOTEO_PATH, "make"};
    for (const auto& [option, value] : defaults)
        if (std::find(extra.begin(), extra.end(), option) == extra.end()) a.insert(a.end(), {option, value});
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// A child process with its standard output and error in files of their own.
struct Child {
    pid_t pid = -1;
    fs::path out, err;
    Child(const std::vector<std::string>& argv, const fs::path& base)
        : out(base.string() + ".out"), err(base.string() + ".err") {
        pid = ::fork();
        if (pid != 0) return;
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The exit code, or 128 + the signal that ended it. Waits as long as the child runs: the
    // test's own time-out stands for a hang.
    int wait() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    [[nodiscard]] bool running() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
};

std::string firstLine(const fs::path& f) {
    std::ifstream in(f);
    std::string line;
    std::getline(in, line);
    return line;
}

// Files below `dir` whose name contains `fragment`.
std::vector<fs::path> filesNamed(const fs::path& dir, const std::string& fragment) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find(fragment) != std::string::npos) out.push_back(it->path());
    return out;
}

// What a finished job leaves in the data folder besides its state: nothing of the video.
void expectNoLeftovers(const fs::path& data, const fs::path& kept = {}) {
    for (const char* f : {".part", "recording_", "run-", ".tmp"})
        for (const fs::path& p : filesNamed(data, f))
            if (p != kept) ADD_FAILURE() << "left behind: " << p;
}

bool completeVideo(const fs::path& file) {
    const VideoInfo v = probeVideo(file.string());
    return v.ok && v.videoCodec == "h264" && v.audioCodec == "aac" && v.durationSeconds > 25 &&
           v.indexAtFront;
}

} // namespace

TEST(MakeJobFaultTest, TheWorstInputIsRefusedBeforeAnythingIsRendered) {
    const fs::path work = workDir("make-input");
    std::ofstream(work / "garbage.jpg") << "these are words, not pixels";
    {
        std::ofstream cut(work / "cut.png", std::ios::binary);
        cut << "\x89PNG\r\n\x1a\n" << std::string(20, '\0'); // a header and nothing after it
    }
    std::ofstream(work / "a-file") << "x";
    fs::create_directories(work / "a-folder.jpg");
    fs::remove(work / "a-pipe.jpg");
    ASSERT_EQ(::mkfifo((work / "a-pipe.jpg").c_str(), 0600), 0); // opened, it would wait for a writer
    // Photos without a person's face: a plain wall, and scikit-image's cat (tests/data/faces).
    Image wall(900, 700, PixelFormat::RGB24);
    wall.fill({214, 190, 160, 255});
    ASSERT_TRUE(writePng(wall, (work / "wall.png").string()));
    const std::string cat = std::string(FAULT_FACE_PHOTOS) + "/chelsea.jpg";
    // A gigabyte declared, nothing written: read, it once took 5.3 GB.
    std::ofstream(work / "sparse.sim").close();
    fs::resize_file(work / "sparse.sim", 1u << 30);
    const auto sim = [](const fs::path& f) { return "@" + f.string(); };
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"10,000 characters of text",
         {"--text", std::string(10000, 'x')},
         "--text must be at most 20 characters"},
        {"a photo of words", {"--face1", (work / "garbage.jpg").string()}, "is not a usable photo: Image "},
        {"a cut-short photo", {"--face1", (work / "cut.png").string()}, "is not a usable photo: "},
        {"a folder as a photo", {"--face1", (work / "a-folder.jpg").string()}, "a-folder.jpg is a folder"},
        {"a pipe as a photo", {"--face1", (work / "a-pipe.jpg").string()}, "a-pipe.jpg is not a plain file"},
        {"a missing group photo", {"--photo", (work / "gone.jpg").string()}, "gone.jpg does not exist"},
        {"a group photo of a wall", {"--photo", (work / "wall.png").string()}, "no person's face found in"},
        {"a group photo of a cat", {"--photo", cat}, "no person's face found in " + cat},
        {"--out below a file", {"--out", (work / "a-file/party.mp4").string()}, "--out: "},
        {"--out a folder", {"--out", work.string()}, "--out: " + work.string() + " is a folder"},
        {"a gallery below a file",
         {"--gallery-dir", (work / "a-file/gallery").string()},
         "the gallery folder "},
        {"a data folder below a file", {"--data-dir", (work / "a-file/data").string()}, "cannot"},
        {"screenshots below a file",
         {"--screenshots", (work / "a-file/shots").string()},
         "--screenshots: the folder "},
        {"frames below a file",
         {"--frames-dir", (work / "a-file/frames").string()},
         "--frames-dir: the folder "},
        // Read, /dev/zero once ran for 53 s to 16.9 GB and exit 0, and a pipe held the start.
        {"ad simulation from a device that never ends",
         {"--ads-sim", "@/dev/zero"},
         "--ads-sim: the ads-sim file /dev/zero is not a plain file (a device)"},
        {"ad simulation from a pipe",
         {"--ads-sim", sim(work / "a-pipe.jpg")},
         "a-pipe.jpg is not a plain file (a pipe)"},
        {"ad simulation from a folder",
         {"--ads-sim", sim(work / "a-folder.jpg")},
         "a-folder.jpg is a folder"},
        {"ad simulation from a gigabyte",
         {"--ads-sim", sim(work / "sparse.sim")},
         "sparse.sim is over 1 MB, too large for a settings file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = work / "data";
        fs::remove_all(data);
        const RunResult r = run(makeArgs(work, data, c.args), work / "out.txt", 120);
        EXPECT_TRUE(r.exited) << r.describe();
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        // Refused before the app was walked: no scene was reached, nothing recorded.
        EXPECT_EQ(r.output.find("bailoteo make: scene"), std::string::npos) << r.output;
        EXPECT_TRUE(filesNamed(work, "recording_").empty());
    }
}

// The gallery may be the data folder itself: the saver then finds the recording where it is,
// and the job must not clear it away as its working copy.
TEST(MakeJobFaultTest, AGalleryInTheDataFolderKeepsTheVideo) {
    const fs::path work = workDir("make-one-folder");
    const fs::path data = work / "data";
    const RunResult r = run(makeArgs(work, data, {"--gallery-dir", data.string()}), work / "out.txt", 600);
    ASSERT_TRUE(r.exited) << r.describe();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<fs::path> videos = filesNamed(data, ".mp4");
    ASSERT_EQ(videos.size(), 1u) << r.output;
    EXPECT_TRUE(completeVideo(videos[0]));
    EXPECT_NE(r.output.find(videos[0].filename().string()), std::string::npos) << r.output;
}

// A script that is not a plain file of a script's size: refused at once, never a pass for the
// nothing a folder reads as, never a wait on a pipe with no writer.
TEST(MakeJobFaultTest, AScriptThatIsNoPlainFileIsRefused) {
    const fs::path work = workDir("script-input");
    fs::create_directories(work / "a-folder");
    fs::remove(work / "a-pipe");
    ASSERT_EQ(::mkfifo((work / "a-pipe").c_str(), 0600), 0);
    std::ofstream(work / "huge.script").close();
    fs::resize_file(work / "huge.script", 5u << 20);
    const struct {
        const char* what;
        fs::path file;
        const char* said;
    } cases[] = {
        {"missing", work / "gone.script", "it does not exist"},
        {"a folder", work / "a-folder", "it is a folder, not a file"},
        {"a pipe", work / "a-pipe", "it is not a plain file"},
        {"a device that never ends", "/dev/zero", "it is not a plain file"},
        {"larger than any script", work / "huge.script", "it is over 4 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r =
            run({BAILOTEO_PATH, "script", c.file.string(), "--data-dir", (work / "data").string()},
                work / "out.txt", 60);
        EXPECT_TRUE(r.exited) << r.describe();
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("cannot read script " + c.file.string() + ": " + c.said), std::string::npos)
            << r.output;
    }
}

TEST(MakeJobFaultTest, AdsNeverHoldUpTheRunNorShowInTheVideo) {
    test::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error;
    const fs::path work = workDir("make-ads");
    testing_ads::AdServerProcess server(
        work, pki.serverCert.string(), pki.serverKey.string(),
        {"--config", (testing_ads::AdServerProcess::sampleDir() / "config.json").string(), "--campaigns",
         (testing_ads::AdServerProcess::sampleDir() / "campaigns.json").string(), "--pages",
         (testing_ads::AdServerProcess::sampleDir() / "pages").string()});
    ASSERT_GT(server.waitReady(), 0);
    // Both runs share a data folder: the second, given no text, must show none of the first's.
    const fs::path data = work / "data";
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* text; // what the run leaves as the stage's text
    } cases[] = {
        {"the stand-in networks filling every format",
         {"--ads-sim", "on", "--ad-server", "https://127.0.0.1:9/", "--text", "LEFTOVER"},
         "LEFTOVER"},
        {"the stand-in ad server with its sample pages",
         {"--ad-server", server.base(), "--ca-file", pki.caCert.string()},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path log = work / "app.log";
        fs::remove(log);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log-file", log.string()});
        Child job(makeArgs(work, data, args), work / "make");
        ASSERT_EQ(job.wait(), 0) << readFile(job.err);
        const fs::path video = firstLine(job.out);
        EXPECT_TRUE(completeVideo(video)) << video;
        // An ad was open and was closed, and none was open while the stage recorded.
        const std::string text = readFile(log);
        const std::size_t recording = text.find("ReplayCam: recording ");
        const std::size_t ready = text.find("ReplayCam: recording ready");
        ASSERT_NE(recording, std::string::npos);
        ASSERT_NE(ready, std::string::npos);
        // Whether a full-screen ad opens before the stage depends on wall time against game
        // time: the stand-in networks load their app-open ad, and the server its house pages,
        // in wall time while headless frames run ahead, and the run never waits for them.
        // What must hold is that the run ends and no ad is over the recording; the closer at
        // work on an ad that is sure to come is e2e_ads_closed.
        const bool adCame = text.find("Make: a full-screen ad is open") != std::string::npos;
        std::printf("[figures] %s: %s\n", c.what,
                    adCame ? "an ad came and was closed" : "no ad came in time");
        const std::size_t lastAd = text.rfind("Make: a full-screen ad is open");
        EXPECT_TRUE(lastAd == std::string::npos || lastAd < recording || lastAd > ready)
            << "an ad opened over the recording stage";
        Prefs::Map m;
        std::string error;
        ASSERT_TRUE(Prefs::parse(readFile(data / "prefs.dat"), m, error)) << error;
        EXPECT_EQ(std::get<std::string>(m.at("textToSet")), c.text);
        expectNoLeftovers(data);
    }
}

// Eight runs at the same --now: four share a data folder (their recordings take the next free
// millisecond), four have one each (their recordings all take one name, and meet in the
// gallery). Each prints a video it made itself, known by the run id in the file's comment tag:
// a shared temporary once let one run's copy overwrite the video another had just printed.
TEST(MakeJobFaultTest, EightRunsAtTheSameNowEachMakeAndPrintTheirOwnVideo) {
    const fs::path work = workDir("make-eight");
    const fs::path shared = work / "data";
    // One run also copies its video out, beside what a copy killed earlier left (its lock died
    // with it) and another program's partial download.
    const fs::path out = work / "party.mp4";
    const fs::path abandoned = work / ".party.mp4.99999.part";
    const fs::path foreign = work / "download.part";
    const fs::path lookalike = work / ".party.mp4.part"; // starts as a copy's temporary would
    std::ofstream(abandoned) << "half a video";
    std::ofstream(foreign) << "not ours";
    std::ofstream(lookalike) << "not ours either";
    // Another program's download in the gallery, held open as it is written.
    fs::create_directories(work / "gallery");
    const fs::path download = work / "gallery" / "movie.mp4.part";
    std::ofstream held(download);
    held << "a download under way";
    held.flush();
    std::vector<std::unique_ptr<Child>> runs;
    std::vector<fs::path> data;
    for (int i = 0; i < 8; ++i) {
        data.push_back(i < 4 ? shared : work / ("data-" + std::to_string(i)));
        runs.push_back(std::make_unique<Child>(
            makeArgs(work, data.back(),
                     i == 0 ? std::vector<std::string>{"--out", out.string()} : std::vector<std::string>{}),
            work / ("make" + std::to_string(i))));
    }
    std::set<std::string> printed;
    for (auto& r : runs) {
        EXPECT_EQ(r->wait(), 0) << readFile(r->err);
        const std::string err = readFile(r->err);
        EXPECT_EQ(err.find("Cannot save preferences"), std::string::npos) << err;
        const std::string video = firstLine(r->out);
        EXPECT_TRUE(completeVideo(video)) << video;
        EXPECT_EQ(probeVideo(video).comment, "run " + std::to_string(r->pid)) << video << " is another run's";
        printed.insert(video);
    }
    EXPECT_EQ(printed.size(), 8u) << "each run prints its own video";
    EXPECT_EQ(printed.count(out.string()), 1u) << "the copying run prints its copy";
    EXPECT_FALSE(fs::exists(abandoned)) << "a killed copy's leftover is cleared by the next copy";
    EXPECT_TRUE(fs::exists(foreign)) << "only our own names are touched beside --out";
    EXPECT_TRUE(fs::exists(lookalike)) << "only our own names are touched beside --out";
    EXPECT_EQ(readFile(download), "a download under way") << "another program's download is left alone";
    EXPECT_EQ(filesNamed(work / "gallery", ".mp4").size(), 9u) << "eight videos and the download";
    EXPECT_EQ(filesNamed(shared / "faces", ".png").size(), 4u) << "every run's face is kept";
    for (const fs::path& d : std::set<fs::path>(data.begin(), data.end())) {
        Prefs::Map m;
        std::string error;
        EXPECT_TRUE(Prefs::parse(readFile(d / "prefs.dat"), m, error)) << d << ": " << error;
        expectNoLeftovers(d);
    }
}

// Stopped while its stage records (the moment with the most half made) or once the video is
// finished (the recording whole in the data folder, the gallery copy to come). "Nothing half
// made is left" was once printed with the whole recording left, and a SIGKILL then left it
// for good.
TEST(MakeJobFaultTest, AStoppedRunLeavesNothingHalfMade) {
    const fs::path work = workDir("make-stop");
    const fs::path out = work / "party.mp4";
    const std::string old = "an earlier party, whole";
    const fs::path data = work / "data";
    // A recording the app made in a window: the app's own, never a job's to clear.
    const fs::path own = data / "recording_2026_01_01_10_00_00_000.mp4";
    fs::create_directories(data);
    std::ofstream(own) << "a dance recorded in a window";
    // A dead run's folder (no process can have an id past the kernel's limit) whose mark names
    // files that are not its recording: a file outside the data folder, and the app's own one.
    const fs::path outside = work / "recording_2026_01_01_10_00_00_001.mp4";
    std::ofstream(outside) << "not in the data folder";
    fs::create_directories(data / "make" / "run-4194305");
    std::ofstream(data / "make" / "run-4194305" / "recording") << outside.string();
    fs::create_directories(data / "make" / "run-4194306");
    std::ofstream(data / "make" / "run-4194306" / "recording") << (data / "prefs.dat").string();
    const struct {
        int sig;
        bool finished; // stopped once "video finished" is said, else while recording
        int code;
    } cases[] = {{SIGKILL, false, 128 + SIGKILL},
                 {SIGKILL, true, 128 + SIGKILL},
                 {SIGINT, true, 130},
                 {SIGINT, false, 130},
                 {SIGTERM, false, 143}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "signal " << c.sig << (c.finished ? ", video finished" : ", recording"));
        std::ofstream(out) << old;
        // Output files of its own: an earlier run's "video finished" is never read as this one's.
        Child job(makeArgs(work, data, {"--out", out.string()}), work / ("make" + std::to_string(++round)));
        const auto ready = [&] {
            return c.finished ? readFile(job.err).find("video finished") != std::string::npos
                              : !filesNamed(data, ".mp4.part").empty();
        };
        while (!ready()) {
            ASSERT_TRUE(job.running()) << readFile(job.err);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(job.pid, c.sig);
        EXPECT_EQ(job.wait(), c.code) << readFile(job.err);
        // Stopped once the video is finished, the run may already have put its copy in place:
        // --out then holds a whole video, never anything between the two.
        if (const std::string now = readFile(out); now != old) {
            EXPECT_TRUE(c.finished) << "--out replaced while the dance was still recording";
            const VideoInfo v = probeVideo(out.string());
            EXPECT_TRUE(v.ok && v.indexAtFront) << "--out is replaced only by a whole video: " << v.error;
        }
        if (c.sig == SIGKILL) {
            // No clean-up is possible: the next start of the app clears the partial files that
            // have no writer, and the next make what the run that is gone marked as its own
            // (the cases after these).
            const RunResult next = runApp(work, "wait-scene 1_Splash 20\n", data, work / "stats.txt", 120);
            EXPECT_TRUE(next.passed()) << next.describe();
            EXPECT_TRUE(filesNamed(data, ".part").empty());
        } else {
            EXPECT_NE(readFile(job.err).find("nothing half made is left"), std::string::npos)
                << readFile(job.err);
            expectNoLeftovers(data, own);
        }
        EXPECT_TRUE(filesNamed(work / "gallery", ".part").empty());
        EXPECT_TRUE(filesNamed(work, ".party.mp4.").empty());
    }
    EXPECT_EQ(readFile(own), "a dance recorded in a window");
    EXPECT_EQ(readFile(outside), "not in the data folder") << "a mark never leads a removal out";
    EXPECT_TRUE(fs::exists(data / "prefs.dat")) << "nor to what is no recording";
    EXPECT_FALSE(fs::exists(data / "make")) << "the dead runs' folders are gone";
}

TEST(MakeJobFaultTest, AFullDiskKeepsTheOldOutWhole) {
    const fs::path work = workDir("make-full");
    SmallFs disk(work / "disk", 6u << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.error() << " (mounting needs root)";
    const fs::path out = work / "disk" / "party.mp4";
    const std::string old(3u << 20, 'v'); // the size of a real video, more than is left
    std::ofstream(out, std::ios::binary) << old;
    ASSERT_TRUE(disk.fillUp(64u << 10));
    Child job(makeArgs(work, work / "data", {"--out", out.string()}), work / "make");
    EXPECT_EQ(job.wait(), 1) << readFile(job.err);
    EXPECT_NE(readFile(job.err).find("cannot copy the video to"), std::string::npos) << readFile(job.err);
    EXPECT_EQ(readFile(out), old) << "the old video is kept whole";
    EXPECT_TRUE(filesNamed(work / "disk", ".part").empty()) << "nor is a half copy left";
    expectNoLeftovers(work / "data"); // the gallery holds the video: the working copy goes
}
