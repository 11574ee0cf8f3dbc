// A stage left with the back button while it records: the recorder stops, the partial file
// is removed (or, when the dance had already ended, finished and valid), and nothing is
// reported as a finished recording that is not one.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/media/video_probe.h"
#include "reliability/fault_support.h"

using namespace bailo;
using namespace bailo::fault;

namespace {

std::vector<fs::path> recordings(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("recording_", 0) == 0) out.push_back(e.path());
    return out;
}

} // namespace

TEST(StageExitTest, LeavingMidDanceStopsTheRecorderAndRemovesThePartialFile) {
    // Seconds into the dance when the back button is tapped.
    // Just started (the encoder still opening the file), and well into the dance.
    for (const double at : {0.5, 8.0}) {
        SCOPED_TRACE(at);
        const fs::path work = workDir("stage-exit-" + std::to_string(static_cast<int>(at * 10)));
        const fs::path stats = work / "stats.txt";
        const RunResult r = runApp(work,
                                   scriptToStage() + "wait " + std::to_string(at) +
                                       "\n"
                                       "tap BackButton\n"
                                       "wait-scene 4_Selector_Bailes\n"
                                       "wait 20\n"
                                       "expect-no-log \"recording ready\"\n",
                                   work / "data", stats, 180);
        ASSERT_TRUE(r.passed()) << r.describe();
        const FrameStats s = readFrameStats(stats);
        ASSERT_TRUE(s.ok);
        EXPECT_TRUE(s.contains("ReplayCam: recording ")) << "the recording had started";
        EXPECT_TRUE(s.contains("the scene closed during the recording; it is dropped"));
        EXPECT_TRUE(recordings(work / "data").empty()) << "a partial recording was left behind";
        EXPECT_TRUE(recordings(work / "gallery").empty());
    }
}

// Left while the finished dance is being written: the file may be finished after the scene
// has gone, and then it must be a whole video; it is never offered as ready.
TEST(StageExitTest, LeavingWhileTheFileIsFinishedLeavesAWholeVideoOrNone) {
    const fs::path work = workDir("stage-exit-finishing");
    const fs::path stats = work / "stats.txt";
    const RunResult r = runApp(work,
                               scriptToStage() + "wait-log \"cameraInput dispose\" 120\n"
                                                 "tap BackButton\n"
                                                 "wait-scene 4_Selector_Bailes\n"
                                                 "wait 30\n"
                                                 "expect-no-log \"recording ready\"\n",
                               work / "data", stats, 240);
    ASSERT_TRUE(r.passed()) << r.describe();
    for (const fs::path& f : recordings(work / "data")) {
        const VideoInfo v = probeVideo(f.string());
        EXPECT_TRUE(v.ok) << f << ": " << v.error;
        EXPECT_GT(v.durationSeconds, 1.0) << f;
        EXPECT_EQ(f.extension(), ".mp4") << "a partial file was left behind";
    }
    EXPECT_TRUE(recordings(work / "gallery").empty()) << "nothing was saved";
    std::printf("[figures] stage left while finishing: %zu finished file(s), run %.1f s\n",
                recordings(work / "data").size(), r.wallSeconds);
}
