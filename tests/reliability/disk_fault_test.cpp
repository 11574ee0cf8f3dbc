// The data folder read-only or full while a face is stored and while the stage records: the
// app logs it, does not crash, loses no stored face, and shows the recording's error view.
// The faults are real: a tmpfs of our own as the data folder, remounted read-only (root
// writes through file modes, not through a read-only mount) or filled to the last byte.
// Mounting needs root (CI runs as root); elsewhere these tests exit with kSkipExitCode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "reliability/fault_support.h"

using namespace bailo;
using namespace bailo::fault;

namespace {

// Every mount attempt failing means this machine cannot run these tests at all.
void skipWithoutMounts(const SmallFs& fs) {
    if (fs.ok()) return;
    std::fprintf(stderr, "SKIPPED: %s (these tests need root to mount a tmpfs)\n", fs.error().c_str());
    std::fflush(stderr);
    std::_Exit(kSkipExitCode);
}

// `count` stored faces, a minute apart, as an earlier run would have left them.
std::map<fs::path, std::string> storeFaces(const fs::path& facesDir, int count) {
    fs::create_directories(facesDir);
    std::map<fs::path, std::string> out;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2026-01-01 10-%02d-00.png", i);
        const fs::path f = facesDir / name;
        EXPECT_TRUE(writeTestPhoto(f, 64 + i, 64));
        out[f] = readFile(f);
    }
    return out;
}

void expectFacesKept(const std::map<fs::path, std::string>& faces, const fs::path& facesDir) {
    for (const auto& [file, bytes] : faces) {
        ASSERT_TRUE(fs::exists(file)) << file << " was lost";
        EXPECT_EQ(readFile(file), bytes) << file << " changed";
    }
    int files = 0;
    for (const auto& e : fs::directory_iterator(facesDir)) {
        ++files;
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
    }
    EXPECT_EQ(files, static_cast<int>(faces.size())) << "the faces folder gained or lost files";
}

struct Fault {
    const char* name;
    bool readOnly;     // else filled up
    std::size_t leave; // bytes left free: the write starts, then meets the full disk
};
// Leaving some room makes the disk fill up in the middle of the write rather than at its
// first byte: a face PNG is tens of kilobytes, a recording megabytes.
constexpr Fault kFaceFaults[] = {{"read-only", true, 0}, {"full", false, 0}, {"fills-up", false, 8 * 1024}};
// For the recording, a full disk fails the start just as a read-only one does (the header
// cannot be written), so the second case is the disk filling up while the dance is encoded.
constexpr Fault kRecordingFaults[] = {{"read-only", true, 0}, {"fills-up", false, 512 * 1024}};

} // namespace

// Twenty faces are there, so a store that worked would evict the oldest: it must not, since
// the new one cannot be written.
TEST(DiskFaultTest, StoringAFaceOnAnUnusableDataFolderIsLoggedAndLosesNoFace) {
    for (const Fault& fault : kFaceFaults) {
        SCOPED_TRACE(fault.name);
        const fs::path work = workDir(std::string("face-") + fault.name);
        const fs::path photo = work / "photo.png";
        ASSERT_TRUE(writeTestPhoto(photo));
        SmallFs data(work / "data", 4u << 20);
        skipWithoutMounts(data);
        const auto faces = storeFaces(work / "data" / "faces", 20);
        ASSERT_TRUE(fault.readOnly ? data.remountReadOnly() : data.fillUp(fault.leave));
        const fs::path stats = work / "stats.txt";
        const RunResult r = runApp(work,
                                   scriptToFaceEditor() + scriptStoreFace(photo) +
                                       "expect-no-log \"Kb was saved as: \"\n"
                                       "expect-active FaceEditor false\n",
                                   work / "data", stats, 180);
        ASSERT_TRUE(r.passed()) << r.describe();
        const FrameStats s = readFrameStats(stats);
        ASSERT_TRUE(s.ok);
        EXPECT_TRUE(s.contains("error Cannot save the face as ")) << "no error line from the face store";
        EXPECT_TRUE(s.contains("error Cannot save preferences"))
            << "the preference store's failure is logged";
        expectFacesKept(faces, work / "data" / "faces");
        std::printf(
            "[figures] face store, data folder %s: run %.1f s, longest frame %.1f ms, peak RSS %ld MB\n",
            fault.name, r.wallSeconds, s.longestMs, r.maxRssKb / 1024);
    }
}

// The recording cannot be written: the stage shows its error view, never a finished video.
TEST(DiskFaultTest, RecordingOnAnUnusableDataFolderShowsTheErrorView) {
    for (const Fault& fault : kRecordingFaults) {
        SCOPED_TRACE(fault.name);
        const fs::path work = workDir(std::string("record-") + fault.name);
        SmallFs data(work / "data", 4u << 20);
        skipWithoutMounts(data);
        const auto faces = storeFaces(work / "data" / "faces", 1);
        ASSERT_TRUE(fault.readOnly ? data.remountReadOnly() : data.fillUp(fault.leave));
        const fs::path stats = work / "stats.txt";
        const RunResult r = runApp(work,
                                   scriptToStage() + "wait-log \"Fallo\" 120\n"
                                                     "expect-active VistaError true\n"
                                                     "expect-no-log \"recording ready\"\n",
                                   work / "data", stats, 300);
        ASSERT_TRUE(r.passed()) << r.describe();
        const FrameStats s = readFrameStats(stats);
        ASSERT_TRUE(s.ok);
        EXPECT_TRUE(s.contains("error Recorder: ") || s.contains("error ReplayCam: "))
            << "the recording's failure is logged";
        for (const auto& e : fs::directory_iterator(work / "data"))
            EXPECT_NE(e.path().filename().string().rfind("recording_", 0), 0u) << "left behind: " << e.path();
        expectFacesKept(faces, work / "data" / "faces");
        std::printf(
            "[figures] recording, data folder %s: run %.1f s, longest frame %.1f ms, peak RSS %ld MB\n",
            fault.name, r.wallSeconds, s.longestMs, r.maxRssKb / 1024);
    }
}
