// The recorder in a window (under a virtual X display): frames stamped by wall time still
// make a constant 30 fps file of the dance's length, the screen is kept awake, and the
// share sheet and the movie player hand the file to the desktop (a stand-in xdg-open on
// PATH writes down what it was given).
#include "recorder_support.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/device/services.h"

using namespace bailo;
using namespace bailo::testing_rec;

namespace {
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}
} // namespace

using RecorderInAWindow = RecorderApp;

TEST_F(RecorderInAWindow, RecordsOnWallTimeAndHandsTheFileToTheDesktop) {
    const std::string bin = dir.file("bin");
    std::filesystem::create_directories(bin);
    const std::string opened = dir.file("opened.txt");
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened << "'\n";
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);

    setup.seconds = 2;
    boot("240x320", 540, 0, true);
    ASSERT_TRUE(engine().clock().realTime());
    ReplayCam* rc = visit();
    ASSERT_NE(rc, nullptr);
    ASSERT_TRUE(settle());
    rc = cam();
    ASSERT_EQ(rc->phase(), ReplayCam::Phase::Ready);
    EXPECT_TRUE(platformServices().keepScreenAwake());
    const Probe p = probe(rc->ruta);
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.frameRate, "30/1");
    EXPECT_EQ(p.width, 480);
    EXPECT_EQ(p.height, 640);
    // Wall time: the stop comes on the first frame at or past two seconds, so the video is
    // two seconds plus at most one frame, and a frame of a sanitizer build on a busy machine
    // can take a few hundred milliseconds.
    EXPECT_GE(p.duration, 2.0 - 1.0 / 30.0);
    EXPECT_LE(p.duration, 2.5);
    EXPECT_GT(soundLevel(rc->ruta, 0.2, 1.8), 0.1);

    rc->Compartir();
    rc->Preview();
    ASSERT_TRUE(pump([&] { return linesOf(opened).size() >= 2; }, 20));
    const auto lines = linesOf(opened);
    EXPECT_NE(std::find(lines.begin(), lines.end(), dataDir()), lines.end())
        << "the share opens the video's folder";
    EXPECT_NE(std::find(lines.begin(), lines.end(), rc->ruta), lines.end()) << "the player gets the video";
    ::setenv("PATH", path.c_str(), 1);
}
