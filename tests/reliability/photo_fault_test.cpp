// Photos that are truncated, that declare 20000 x 20000 pixels, or that are no picture at
// all, picked through the app's real photo path (the face editor's gallery button): each is
// refused with a log line naming it, the editor goes on (a good photo afterwards is taken),
// and the run's peak memory stays near that of a run that only picked the good photo, so
// nothing near the declared size was ever allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <sys/stat.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

#include "reliability/fault_support.h"

using namespace bailo;
using namespace bailo::fault;

namespace {

using Bytes = std::string;

void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
}

void pngChunk(Bytes& b, const char* type, const Bytes& data) {
    put32(b, static_cast<std::uint32_t>(data.size()));
    const Bytes body = std::string(type, 4) + data;
    b += body;
    put32(b, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A well-formed header of any size, then a little real pixel data (rows of zeros).
Bytes declaredPng(std::uint32_t w, std::uint32_t h, bool interlaced) {
    Bytes b = "\x89PNG\r\n\x1a\n";
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00", 4);
    ihdr.push_back(interlaced ? 1 : 0);
    pngChunk(b, "IHDR", ihdr);
    const Bytes raw(256 * 1024, '\0');
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    z.resize(size);
    pngChunk(b, "IDAT", z);
    pngChunk(b, "IEND", "");
    return b;
}

Bytes realJpeg(int w, int h, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(x * 255 / w);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(y * 255 / h);
            row[static_cast<std::size_t>(x) * 3 + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    Bytes b(reinterpret_cast<char*>(out), outSize);
    jpeg_destroy_compress(&c);
    std::free(out);
    return b;
}

// A real small JPEG whose frame header claims w x h: the entropy data runs out at once.
Bytes declaredJpeg(std::uint16_t w, std::uint16_t h, bool progressive) {
    Bytes b = realJpeg(64, 64, progressive);
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
        const auto m = static_cast<unsigned char>(b[i + 1]);
        if (static_cast<unsigned char>(b[i]) == 0xff && (m == 0xc0 || m == 0xc2)) {
            b[i + 5] = static_cast<char>(h >> 8);
            b[i + 6] = static_cast<char>(h & 0xff);
            b[i + 7] = static_cast<char>(w >> 8);
            b[i + 8] = static_cast<char>(w & 0xff);
            return b;
        }
    }
    return {};
}

void write(const fs::path& f, const Bytes& b) { std::ofstream(f, std::ios::binary) << b; }

Bytes randomBytes(std::size_t n) {
    std::mt19937 rng(7);
    Bytes b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng() & 0xff);
    return b;
}

std::string pick(const fs::path& f) { return "tap GaleriaButton\npick-photo \"" + f.string() + "\"\n"; }

} // namespace

TEST(PhotoFaultTest, BrokenHugeAndNonPicturesAreRefusedWithinTheDecodeBound) {
    const fs::path work = workDir("photos");
    const fs::path good = work / "good.png";
    ASSERT_TRUE(writeTestPhoto(good, 1200, 1600));
    const Bytes goodPng = readFile(good);
    const Bytes goodJpeg = realJpeg(1200, 1600, false);
    struct Bad {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Bad> bad = {
        {"truncated.png", goodPng.substr(0, goodPng.size() * 6 / 10)},
        {"truncated.jpg", goodJpeg.substr(0, goodJpeg.size() / 2)},
        {"declared-20000.png", declaredPng(20000, 20000, false)},
        {"declared-10000-interlaced.png", declaredPng(10000, 10000, true)},
        {"declared-20000.jpg", declaredJpeg(20000, 20000, false)},
        {"declared-20000-progressive.jpg", declaredJpeg(20000, 20000, true)},
        {"random.jpg", randomBytes(4096)},
        {"notes.png", "These are notes, not a picture.\n"},
        {"empty.jpg", ""},
    };
    std::string script = scriptToFaceEditor();
    for (const Bad& b : bad) {
        ASSERT_FALSE(b.bytes.empty() && std::string(b.name) != "empty.jpg") << b.name;
        write(work / b.name, b.bytes);
        script += pick(work / b.name) + "expect-log \"Couldn't load texture from " +
                  (work / b.name).string() + "\"\n";
    }
    const std::string tail = pick(good) + "expect-no-log \"Couldn't load texture from " + good.string() +
                             "\"\nexpect-log \"" + good.string() + "\"\n";

    const RunResult baseline =
        runApp(work, scriptToFaceEditor() + tail, work / "data-good", work / "good.txt", 180);
    ASSERT_TRUE(baseline.passed()) << baseline.describe();
    const fs::path stats = work / "bad.txt";
    const RunResult r = runApp(work, script + tail, work / "data-bad", stats, 180);
    ASSERT_TRUE(r.passed()) << r.describe();
    const FrameStats s = readFrameStats(stats);
    ASSERT_TRUE(s.ok);
    for (const Bad& b : bad) {
        // The decoder's own line says why, before the editor's.
        const std::string path = (work / b.name).string();
        EXPECT_TRUE(s.contains("error Image " + path) || s.contains("error PNG " + path) ||
                    s.contains("error JPEG " + path))
            << b.name << ": no decoder line";
    }
    // The bound: a refused photo costs no more than a good one (a 20000 x 20000 RGBA
    // picture would be 1.6 GB; the bound is 100 million pixels after scaling).
    EXPECT_LT(r.maxRssKb, baseline.maxRssKb + 64 * 1024)
        << "peak " << r.maxRssKb / 1024 << " MB against " << baseline.maxRssKb / 1024 << " MB";
    std::printf(
        "[figures] photos: %zu refused, peak RSS %ld MB (good photo only: %ld MB), longest frame %.1f ms\n",
        bad.size(), r.maxRssKb / 1024, baseline.maxRssKb / 1024, s.longestMs);
}

// Special files where the app reads a photo or writes a picture. Opening a pipe to read it once
// held the image worker for ever (and the main loop waiting for it); writing a picture over a
// pipe or a device replaced it with a PNG file (as root, /dev/full itself). Each is refused
// with a line naming it, and is still what it was.
TEST(PhotoFaultTest, PipesAndDevicesAreNeitherWaitedOnNorReplaced) {
    const fs::path work = workDir("special-files");
    const fs::path pipe = work / "a-pipe.png";
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::remove(work / "to-null.png");
    fs::create_symlink("/dev/null", work / "to-null.png");
    const fs::path good = work / "good.png";
    ASSERT_TRUE(writeTestPhoto(good, 400, 500));
    // Picked: refused at once, the editor goes on and takes a good photo afterwards.
    const std::string picks = scriptToFaceEditor() + pick(pipe) + "expect-log \"Couldn't load texture from " +
                              pipe.string() + "\"\n" + pick(work / "to-null.png") +
                              "expect-log \"Couldn't load texture from " + (work / "to-null.png").string() +
                              "\"\n" + pick(good) + "expect-no-log \"Couldn't load texture from " +
                              good.string() + "\"\n";
    const RunResult r = runApp(work, picks, work / "data", work / "picks.txt", 120);
    EXPECT_TRUE(r.passed()) << r.describe();
    const FrameStats s = readFrameStats(work / "picks.txt");
    EXPECT_TRUE(s.contains("a-pipe.png: is not a plain file (a pipe)"));
    EXPECT_TRUE(s.contains("to-null.png: is not a plain file (a device)"));
    // Written: each command fails its script, naming the file, and the file stays as it was.
    const struct {
        const char* what;
        std::string script;
        fs::path target;
        fs::file_type type; // of the target, links not followed, after the run
    } writes[] = {
        {"a screenshot over a pipe", "wait-scene 1_Splash 20\nscreenshot \"" + pipe.string() + "\"\n", pipe,
         fs::file_type::fifo},
        {"a sample photo over a pipe", "sample-photo \"" + pipe.string() + "\" 1\n", pipe,
         fs::file_type::fifo},
        {"a screenshot over a link to a device",
         "wait-scene 1_Splash 20\nscreenshot \"" + (work / "to-null.png").string() + "\"\n",
         work / "to-null.png", fs::file_type::symlink},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        const RunResult run = runApp(work, w.script, work / "data", work / "write.txt", 120);
        EXPECT_TRUE(run.exited && run.exitCode != 0) << run.describe();
        EXPECT_NE(run.output.find("cannot write " + w.target.string()), std::string::npos) << run.output;
        EXPECT_EQ(fs::symlink_status(w.target).type(), w.type);
        for (const auto& e : fs::directory_iterator(work))
            EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << "left behind: " << e.path();
    }
}
