#include "media_test_support.h"
#include "platform/core/log.h"
#include "platform/media/image_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace bailo {
namespace {

using test::TempDir;

// Four flat quadrants, easy to find again after scaling, rotation and JPEG loss.
constexpr Color32 kTopLeft{220, 30, 30}, kTopRight{30, 200, 40}, kBottomLeft{40, 50, 210},
    kBottomRight{230, 220, 40};

Image quadrants(int w, int h, PixelFormat f = PixelFormat::RGB24) {
    Image im(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            im.setPixel(x, y, bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft));
        }
    return im;
}

::testing::AssertionResult near(Color32 got, Color32 want, int tolerance = 14) {
    const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ") want (" << int(want.r)
           << "," << int(want.g) << "," << int(want.b) << ")";
}

// The colour at the middle of each quadrant, in TL, TR, BL, BR order.
std::array<Color32, 4> corners(const Image& im) {
    const int w = im.width(), h = im.height();
    return {im.pixel(w / 4, h / 4), im.pixel(3 * w / 4, h / 4), im.pixel(w / 4, 3 * h / 4),
            im.pixel(3 * w / 4, 3 * h / 4)};
}

// ---- PNG

TEST(Png, RoundTripIsExactInMemoryAndOnDisk) {
    TempDir dir;
    struct Case {
        int w, h;
        PixelFormat f;
    };
    for (const Case c :
         {Case{1, 1, PixelFormat::RGB24}, Case{37, 23, PixelFormat::RGB24}, Case{1, 1, PixelFormat::RGBA32},
          Case{37, 23, PixelFormat::RGBA32}, Case{300, 3, PixelFormat::RGBA32}}) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << (c.f == PixelFormat::RGB24 ? " RGB" : " RGBA"));
        const Image src = test::noiseImage(c.w, c.h, c.f, static_cast<std::uint32_t>(c.w * 31 + c.h));
        const auto bytes = encodePng(src, 1);
        ASSERT_FALSE(bytes.empty());
        const Image fromMemory = decodeImage(bytes, {c.f});
        ASSERT_EQ(fromMemory.width(), c.w);
        ASSERT_EQ(fromMemory.height(), c.h);
        EXPECT_EQ(fromMemory.format(), c.f);
        EXPECT_EQ(fromMemory.bytes(), src.bytes());

        const std::string path = dir.file("round.png");
        ASSERT_TRUE(writePng(src, path));
        EXPECT_EQ(decodeImageFile(path, {c.f}).bytes(), src.bytes());
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"round.png"}); // no temporary left over
}

TEST(Png, DecodeConvertsToTheAskedFormat) {
    Image rgba = test::noiseImage(9, 7, PixelFormat::RGBA32, 5);
    const Image asRgb = decodeImage(encodePng(rgba), {PixelFormat::RGB24});
    ASSERT_EQ(asRgb.format(), PixelFormat::RGB24);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            Color32 want = rgba.pixel(x, y);
            want.a = 255;
            ASSERT_EQ(asRgb.pixel(x, y), want);
        }
    const Image rgb = test::noiseImage(9, 7, PixelFormat::RGB24, 6);
    const Image asRgba = decodeImage(encodePng(rgb), {PixelFormat::RGBA32});
    ASSERT_EQ(asRgba.format(), PixelFormat::RGBA32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(asRgba.pixel(x, y), rgb.pixel(x, y)); // alpha 255
}

// Files from other tools use the other PNG colour types; written here with libpng.
struct PngVariant {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    bool transparentIndex; // palette entry 1 transparent
};

std::vector<std::uint8_t> writeVariant(const PngVariant& v, int w, int h) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, size_t n) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), v.bitDepth, v.colorType,
                 v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
    png_byte alpha[2] = {255, 0};
    if (v.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 2);
        if (v.transparentIndex) png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    const int channels = v.colorType == PNG_COLOR_TYPE_GRAY         ? 1
                         : v.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : v.colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : v.colorType == PNG_COLOR_TYPE_PALETTE    ? 1
                                                                    : 4;
    const int bytes = v.bitDepth == 16 ? 2 : 1;
    std::vector<png_byte> image(static_cast<std::size_t>(w * h * channels * bytes));
    // Sample value depends on the column: even columns dark (0x20 / index 0), odd ones light.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool odd = x % 2 == 1;
                std::size_t at = static_cast<std::size_t>(((y * w + x) * channels + c) * bytes);
                const bool isAlpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                std::uint8_t value = v.colorType == PNG_COLOR_TYPE_PALETTE ? (odd ? 1 : 0)
                                     : isAlpha                             ? (odd ? 0x80 : 0xff)
                                                                           : (odd ? 0xc0 : 0x20);
                image[at] = value;
                if (bytes == 2) image[at + 1] = value;
            }
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[static_cast<std::size_t>(y)] = image.data() + static_cast<std::size_t>(y * w * channels * bytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(Png, DecodesEveryColourTypeAndInterlacing) {
    const PngVariant variants[] = {
        {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"gray16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"gray+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette+tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"rgba interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        const Image im = decodeImage(writeVariant(v, 11, 5), {PixelFormat::RGBA32});
        ASSERT_EQ(im.width(), 11);
        ASSERT_EQ(im.height(), 5);
        const bool palette = v.colorType == PNG_COLOR_TYPE_PALETTE;
        const bool alpha = (v.colorType & PNG_COLOR_MASK_ALPHA) != 0;
        const Color32 even = palette ? Color32{10, 20, 30, 255} : Color32{0x20, 0x20, 0x20, 255};
        Color32 odd = palette ? Color32{200, 100, 50, 255} : Color32{0xc0, 0xc0, 0xc0, 255};
        if (alpha) odd.a = 0x80;
        if (v.transparentIndex) odd.a = 0;
        EXPECT_EQ(im.pixel(4, 2), even);
        EXPECT_EQ(im.pixel(3, 4), odd);
    }
}

TEST(Png, WriteFailsCleanlyWhereItCannotWrite) {
    TempDir dir;
    test::writeFile(dir.file("plain-file"), {1, 2, 3});
    const Image im = test::noiseImage(8, 8, PixelFormat::RGB24, 1);
    LogCapture logs;
    for (const std::string& path :
         {dir.file("missing-folder/a.png"), dir.file("plain-file/a.png"), std::string("/proc/a.png")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(writePng(im, path));
        EXPECT_FALSE(test::fileExists(path));
    }
    EXPECT_GE(logs.count("PNG: cannot create"), 3);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"plain-file"});
    EXPECT_FALSE(writePng(Image(), dir.file("empty.png")));
    EXPECT_FALSE(test::fileExists(dir.file("empty.png")));
}

// Noise does not compress: 300x300 RGB is ~270 KB of PNG, more than the disk holds.
void expectFullDiskFailure(const std::string& folder) {
    const std::string path = folder + "/shot.png";
    const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    test::writeFile(path, before);
    EXPECT_FALSE(writePng(test::noiseImage(300, 300, PixelFormat::RGB24, 9), path));
    EXPECT_EQ(test::readFile(path), before); // the old file is untouched
    std::filesystem::remove(path);
    EXPECT_TRUE(std::filesystem::is_empty(folder)); // and no temporary is left
}

TEST(Png, WriteOnAFullTmpfsReportsFailureAndLeavesNoFile) {
    test::SmallDisk disk(200 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the file-size-limit test covers the path";
    expectFullDiskFailure(disk.dir().path());
}

TEST(Png, WritePastTheFileSizeLimitReportsFailureAndLeavesNoFile) {
    TempDir dir;
    const int code = test::runWithFileSizeLimit(100 * 1024, [&] {
        expectFullDiskFailure(dir.path());
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
}

// ---- JPEG

TEST(Jpeg, DecodeScalesTheLongerSideToMaxSize) {
    struct Case {
        int w, h, maxSize, wantW, wantH;
    };
    const Case cases[] = {
        {4000, 3000, 1080, 1080, 810},                           // DCT 1/2, then area filter
        {3000, 4000, 1080, 810, 1080},                           // portrait
        {1000, 800, 1080, 1000, 800},                            // already small: untouched
        {1081, 1081, 1080, 1080, 1080},                          // just above: no DCT scaling
        {640, 480, 100, 100, 75},                                // DCT 1/4
        {2000, 100, 150, 150, 8},                                // thin strip, rounded
        {333, 17, 50, 50, 3},           {640, 480, 0, 640, 480}, // 0: keep size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxSize);
        const auto jpeg = test::encodeJpeg(quadrants(c.w, c.h), 90);
        for (PixelFormat f : {PixelFormat::RGB24, PixelFormat::RGBA32}) {
            const Image im = decodeImage(jpeg, {f, c.maxSize});
            ASSERT_EQ(im.width(), c.wantW);
            ASSERT_EQ(im.height(), c.wantH);
            ASSERT_EQ(im.format(), f);
            if (c.wantH < 8) continue; // too thin to find the quadrants
            const auto got = corners(im);
            EXPECT_TRUE(near(got[0], kTopLeft));
            EXPECT_TRUE(near(got[1], kTopRight));
            EXPECT_TRUE(near(got[2], kBottomLeft));
            EXPECT_TRUE(near(got[3], kBottomRight));
            if (f == PixelFormat::RGBA32) { EXPECT_EQ(im.pixel(0, 0).a, 255); }
        }
    }
}

TEST(Jpeg, ExifOrientationTurnsThePictureUpright) {
    // Which stored quadrant each display corner shows: EXIF says where stored row 0 and
    // column 0 go (e.g. 6: row 0 on the right, column 0 on top).
    const Color32 TL = kTopLeft, TR = kTopRight, BL = kBottomLeft, BR = kBottomRight;
    struct Case {
        int orientation;
        Color32 topLeft, topRight;
        bool swapped;
    };
    const Case cases[] = {{1, TL, TR, false}, {2, TR, TL, false}, {3, BR, BL, false}, {4, BL, BR, false},
                          {5, TL, BL, true},  {6, BL, TL, true},  {7, BR, TR, true},  {8, TR, BR, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const auto jpeg = test::encodeJpeg(quadrants(160, 96), 92, c.orientation);
        const Image im = decodeImage(jpeg, {PixelFormat::RGB24, 80});
        ASSERT_EQ(im.width(), c.swapped ? 48 : 80);
        ASSERT_EQ(im.height(), c.swapped ? 80 : 48);
        const auto got = corners(im);
        EXPECT_TRUE(near(got[0], c.topLeft));
        EXPECT_TRUE(near(got[1], c.topRight));
        const Image stored = decodeImage(jpeg, {PixelFormat::RGB24, 80, false});
        EXPECT_EQ(stored.width(), 80);
        EXPECT_TRUE(near(corners(stored)[0], TL));
    }
}

// ---- both

TEST(ImageFile, FormatComesFromTheContentNotTheName) {
    TempDir dir;
    const Image im = quadrants(64, 32);
    test::writeFile(dir.file("really-a-png.jpg"), encodePng(im));
    test::writeFile(dir.file("really-a-jpeg.png"), test::encodeJpeg(im));
    test::writeFile(dir.file("text.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(decodeImageFile(dir.file("really-a-png.jpg"), {PixelFormat::RGB24}).bytes(), im.bytes());
    const Image jpeg = decodeImageFile(dir.file("really-a-jpeg.png"), 16, PixelFormat::RGBA32);
    EXPECT_EQ(jpeg.width(), 16);
    EXPECT_TRUE(near(corners(jpeg)[3], kBottomRight));
    LogCapture logs;
    EXPECT_TRUE(decodeImageFile(dir.file("text.png")).empty());
    EXPECT_TRUE(logs.contains("not a PNG or JPEG file (starts with 68 65 6c 6c 6f 0a)"));
    EXPECT_TRUE(decodeImageFile(dir.file("absent.png")).empty());
    EXPECT_TRUE(logs.contains("cannot open: No such file or directory"));
}

TEST(ImageFile, CorruptAndTruncatedFilesGiveEmptyImagesAndALogLine) {
    TempDir dir;
    const auto png = encodePng(test::noiseImage(64, 48, PixelFormat::RGBA32, 3));
    const auto jpeg = test::encodeJpeg(quadrants(64, 48));
    auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n);
        return v;
    };
    auto flip = [](std::vector<std::uint8_t> v, std::size_t at) {
        v[at] ^= 0x5a;
        return v;
    };
    auto zeroJpegWidth = [](std::vector<std::uint8_t> v) {
        for (std::size_t i = 0; i + 9 < v.size(); ++i)
            if (v[i] == 0xff && v[i + 1] == 0xc0) {
                v[i + 7] = 0;
                v[i + 8] = 0;
                break;
            } // SOF0 width
        return v;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"png signature only", cut(png, 8)},
        {"png header cut", cut(png, 20)},
        {"png half", cut(png, png.size() / 2)},
        {"png without the end chunk", cut(png, png.size() - 6)},
        {"png bad data crc", flip(png, png.size() / 2)},
        {"png bad header crc", flip(png, 29)},
        {"jpeg start only", cut(jpeg, 3)},
        {"jpeg headers only", cut(jpeg, 200)},
        {"jpeg half", cut(jpeg, jpeg.size() / 2)},
        {"jpeg without end marker", cut(jpeg, jpeg.size() - 2)},
        {"jpeg zero width", zeroJpegWidth(jpeg)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        EXPECT_TRUE(decodeImage(c.bytes).empty());
        const std::string path = dir.file("bad.img");
        test::writeFile(path, c.bytes);
        EXPECT_TRUE(decodeImageFile(path, {PixelFormat::RGB24, 32}).empty());
        bool logged = false;
        for (const auto& line : logs.lines()) logged |= line.level == LogLevel::Error;
        EXPECT_TRUE(logged);
    }
}

} // namespace
} // namespace bailo
