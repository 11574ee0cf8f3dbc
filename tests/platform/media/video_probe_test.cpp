// The MP4 layout checks a finished recording goes through before it is offered: whether the
// top-level boxes tile the file, on hand-made box sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/video_probe.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {

// The declared size and the bytes really written are separate, so a case can make a header claim
// more or less than follows it. An honest box has size = payload + 8, or payload + 16 with
// `large`.
struct Box {
    std::string type;
    std::uint64_t size;  // as written in the header
    std::size_t payload; // bytes that follow the header
    bool large = false;  // a 64-bit size after the type (the 32-bit field is 1)
};

// Sizes go out big-endian, highest byte first, as MP4 stores them. Every call truncates the file,
// so a name can be reused from case to case.
std::string writeBoxes(const std::string& name, const std::vector<Box>& boxes, std::size_t cut = 0) {
    std::string bytes;
    for (const Box& b : boxes) {
        const std::uint32_t small = b.large ? 1 : static_cast<std::uint32_t>(b.size);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((small >> shift) & 0xff));
        bytes += b.type;
        if (b.large)
            for (int shift = 56; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<char>((b.size >> shift) & 0xff));
        bytes.append(b.payload, '\0');
    }
    // The cut comes off the finished bytes while the headers keep their claims: 16 + 24 + 40 = 80
    // bytes cut by 5 leaves 75, yet mdat still says it ends at 80.
    if (cut) bytes.resize(bytes.size() - cut);
    const fs::path p = fs::path(::testing::TempDir()) / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p.string();
}

} // namespace

TEST(VideoProbe, TheBoxesMustTileTheFileToItsEnd) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::size_t cut;
        bool whole;
    };
    const Case cases[] = {
        {"ftyp moov mdat", {{"ftyp", 16, 8}, {"moov", 24, 16}, {"mdat", 40, 32}}, 0, true},
        {"cut short inside the last box", {{"ftyp", 16, 8}, {"moov", 24, 16}, {"mdat", 40, 32}}, 5, false},
        {"a last box of size 0 runs to the end", {{"ftyp", 16, 8}, {"mdat", 0, 100}}, 0, true},
        {"a 64-bit size", {{"ftyp", 16, 8}, {"mdat", 48, 32, true}}, 0, true},
        {"a 64-bit size past the end", {{"ftyp", 16, 8}, {"mdat", 4096, 32, true}}, 0, false},
        {"a size below a header", {{"ftyp", 4, 8}}, 0, false},
        {"a tail shorter than a header", {{"ftyp", 16, 8}, {"free", 8, 0}}, 3, false},
        {"nothing at all", {}, 0, true},
    };
    for (const Case& c : cases) {
        const std::string path = writeBoxes("probe-boxes.mp4", c.boxes, c.cut);
        EXPECT_EQ(mp4BoxesCoverFile(path), c.whole) << c.name;
    }
    // A file that cannot be opened is refused, unlike an empty one, which passes above.
    EXPECT_FALSE(mp4BoxesCoverFile((fs::path(::testing::TempDir()) / "no-such-file.mp4").string()));
}

TEST(VideoProbe, AFinishedVideoCutShortIsRefusedBeforeItIsOpened) {
    // The boxes claim 16 + 400 = 416 bytes but only 16 + 108 = 124 are written, so the layout
    // check must answer first.
    const std::string path = writeBoxes("probe-cut.mp4", {{"ftyp", 16, 8}, {"mdat", 400, 100}});
    EXPECT_EQ(finishedVideoProblem(path, 540, 960, 10, 0.3), "it is cut short or not an MP4 file");
}
