/*
 * Checks the picture encoders and decoders from both ends: a picture is built in memory, turned
 * into PNG or JPEG bytes, sometimes damaged on purpose, and decoded again. PNG loses nothing, so
 * its round trips compare bytes; JPEG does, so its tests paint four flat quadrants and sample the
 * middle of each within a tolerance. Failure is expected as an empty image, an empty byte vector,
 * false or a zero size, and a LogCapture made before the call picks up the log text to check. The
 * tests share only colours and helpers, so they can run in any order. Two of them skip themselves
 * where the resource limit they need cannot be set up.
 */
#include "media_test_support.h"
#include "platform/core/log.h"
#include "platform/media/image_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace bailo {
namespace {

using test::TempDir;

// Four flat quadrants, easy to find again after scaling, rotation and JPEG loss.
constexpr Color32 kTopLeft{220, 30, 30}, kTopRight{30, 200, 40}, kBottomLeft{40, 50, 210},
    kBottomRight{230, 220, 40};

// The split is at w / 2 and h / 2 rounded down, so with an odd size the right and bottom parts get
// the extra line: width 333 gives 166 columns on the left and 167 on the right. At width 1 the
// split is at 0 and the one column counts as right.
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
    // The worst channel decides, not the sum: (220,30,30) against (230,25,30) gives 10 and passes
    // at 14. Alpha is left out, so a test that cares about it has to check it separately.
    const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    // The int casts print the channels as numbers, not as characters.
    return ::testing::AssertionFailure()
           << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ") want (" << int(want.r)
           << "," << int(want.g) << "," << int(want.b) << ")";
}

// The colour at the middle of each quadrant, in TL, TR, BL, BR order.
std::array<Color32, 4> corners(const Image& im) {
    // The quarter points lie as far as possible from the quadrant borders, where scaling and JPEG
    // blocks mix the colours. For 80x48 they are x 20 and 60, y 12 and 36.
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
    // A single pixel, and an odd width: 37 RGB pixels make 111 bytes, which is no multiple of 4,
    // so a row padding mistake would shift the pixels that follow.
    for (const Case c :
         {Case{1, 1, PixelFormat::RGB24}, Case{37, 23, PixelFormat::RGB24}, Case{1, 1, PixelFormat::RGBA32},
          Case{37, 23, PixelFormat::RGBA32}, Case{300, 3, PixelFormat::RGBA32}}) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << (c.f == PixelFormat::RGB24 ? " RGB" : " RGBA"));
        // The seed comes from the size, so a case gets the same noise on each run: 37x23 uses 37 *
        // 31 + 23 = 1170.
        const Image src = test::noiseImage(c.w, c.h, c.f, static_cast<std::uint32_t>(c.w * 31 + c.h));
        const auto bytes = encodePng(src, 1);
        // An empty vector is how the encoder reports failure. Stopping here keeps a failed encode
        // from showing up as a decode error below.
        ASSERT_FALSE(bytes.empty());
        const Image fromMemory = decodeImage(bytes, {c.f});
        ASSERT_EQ(fromMemory.width(), c.w);
        ASSERT_EQ(fromMemory.height(), c.h);
        EXPECT_EQ(fromMemory.format(), c.f);
        EXPECT_EQ(fromMemory.bytes(), src.bytes());

        const std::string path = dir.file("round.png");
        // The same path serves all the cases, so from the second one on this also tests replacing
        // an existing file.
        ASSERT_TRUE(writePng(src, path));
        EXPECT_EQ(decodeImageFile(path, {c.f}).bytes(), src.bytes());
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"round.png"}); // no temporary left over
}

TEST(Png, ATextChunkTravelsWithThePictureAndLeavesItAPlainRgbPng) {
    const Image src = quadrants(40, 50);
    const std::vector<PngText> texts{{"bailoteo-test", "v1 a=0.5,0.25"}, {"Comment", "second"}};
    const auto bytes = encodePng(src, 6, texts);
    ASSERT_FALSE(bytes.empty());
    // The last argument is the longest text the caller accepts; this one has 13 characters, well
    // under 64.
    EXPECT_EQ(readPngText(bytes, "bailoteo-test", 64), std::optional<std::string>("v1 a=0.5,0.25"));
    EXPECT_EQ(readPngText(bytes, "Comment", 64), std::optional<std::string>("second"));
    EXPECT_EQ(readPngText(bytes, "bailoteo", 64), std::nullopt) << "a keyword matches whole";
    EXPECT_EQ(readPngText(bytes, "other", 64), std::nullopt);
    EXPECT_EQ(readPngText(encodePng(src), "bailoteo-test", 64), std::nullopt);
    // Any reader opens it as it was: 8-bit RGB, the same pixels.
    png_image img{};
    // libpng's simplified reader refuses a png_image whose version is not set, and the rest of the
    // struct must start out zeroed.
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()));
    // At this point only the header has been read, and the format reflects it. An alpha channel, a
    // palette or 16-bit samples would set other flags, so equality proves that the text chunks did
    // not change the kind of picture.
    EXPECT_EQ(img.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    // Finishing the read would release libpng's state, but the pixels are not read through this
    // interface, so it has to be freed by hand.
    png_image_free(&img);
    EXPECT_EQ(decodeImage(bytes, {PixelFormat::RGB24}).bytes(), src.bytes());
    // A keyword a PNG cannot carry, or a text with a NUL, is refused rather than written wrong.
    for (const PngText& bad : {PngText{"", "x"}, PngText{std::string(80, 'k'), "x"}, PngText{" lead", "x"},
                               PngText{"ok", std::string("a\0b", 3)}}) {
        // A PNG keyword has 1 to 79 bytes and no leading space, so the first three cases are an
        // empty one, one of 80 bytes and one with a space in front. The fourth has a good keyword
        // but a NUL inside its text; the explicit length 3 keeps the "b", since a plain literal
        // would end at the NUL.
        LogCapture logs;
        EXPECT_TRUE(encodePng(src, 6, std::span<const PngText>(&bad, 1)).empty());
    }
}

TEST(Png, ATextChunkThatIsTooLongDamagedOrCutReadsAsNone) {
    const PngText text{"k", std::string(100, 'a')};
    const auto good = encodePng(quadrants(8, 8), 6, std::span<const PngText>(&text, 1));
    // The limit is inclusive: a text of 100 bytes is returned for a limit of 100 and refused for
    // 99.
    ASSERT_EQ(readPngText(good, "k", 100), std::optional<std::string>(std::string(100, 'a')));
    EXPECT_EQ(readPngText(good, "k", 99), std::nullopt) << "longer than asked for";
    // Where the chunk's text lies: after the signature, IHDR (25 bytes) and its own 8 + "k\0".
    const std::size_t textAt = 8 + 25 + 8 + 2;
    // textAt is 43, so byte 53 changes, the eleventh letter of the text. 0x61 ^ 0x20 is 0x41,
    // turning "a" into "A": still a valid text of the right length, so only the checksum can
    // reveal the damage.
    auto damaged = good;
    damaged[textAt + 10] ^= 0x20;
    EXPECT_EQ(readPngText(damaged, "k", 100), std::nullopt) << "CRC";
    // The cuts fall in different places: nothing at all, inside the 8-byte signature, inside IHDR
    // (bytes 8 to 32), and at 93, halfway through the text.
    for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{30}, textAt + 50}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readPngText(std::span(good).first(cut), "k", 100), std::nullopt);
    }
    // A length that claims more than the bytes hold is not followed.
    auto huge = good;
    // Byte 33 is the highest byte of the text chunk's big-endian length. The real length is 102
    // (the keyword, its NUL and 100 letters), and this makes it 0x7f000066, over two billion.
    huge[8 + 25] = 0x7f;
    EXPECT_EQ(readPngText(huge, "k", 1u << 30), std::nullopt);
    // Without its first byte the signature no longer matches, though the chunks behind it are
    // intact.
    const std::vector<std::uint8_t> notPng(good.begin() + 1, good.end());
    EXPECT_EQ(readPngText(notPng, "k", 100), std::nullopt);
}

TEST(Png, DecodeConvertsToTheAskedFormat) {
    Image rgba = test::noiseImage(9, 7, PixelFormat::RGBA32, 5);
    const Image asRgb = decodeImage(encodePng(rgba), {PixelFormat::RGB24});
    ASSERT_EQ(asRgb.format(), PixelFormat::RGB24);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            Color32 want = rgba.pixel(x, y);
            // A pixel of an RGB24 image reads back with alpha 255. The colour itself must stay as
            // stored: dropping alpha must not blend the pixel with a background or multiply it by
            // its alpha.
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
    // Shown in the trace of a failure to tell which variant broke.
    const char* name;
    int colorType;
    int bitDepth;
    // True writes the rows in the seven Adam7 passes, which the decoder has to put back in order.
    bool interlaced;
    bool transparentIndex; // palette entry 1 transparent
};

// Builds a PNG of the given kind through libpng's low-level interface and returns its bytes. The
// pixels depend only on whether the column is even or odd, so a test can predict the colour at any
// position without keeping the source picture.
std::vector<std::uint8_t> writeVariant(const PngVariant& v, int w, int h) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The output goes to memory: libpng hands the address of out back through png_get_io_ptr, and
    // each call appends a piece. The lambda captures nothing because libpng needs a plain function
    // pointer.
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
    // One alpha value for each palette entry: entry 0 opaque, entry 1 fully transparent.
    png_byte alpha[2] = {255, 0};
    if (v.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 2);
        if (v.transparentIndex) png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    // This writes the header and the chunks set so far that belong before the pixels, so the
    // palette and its transparency must already be in info.
    png_write_info(png, info);
    // Samples stored for one pixel. A palette picture stores one index, not three colours; the
    // final 4 is for RGB with alpha.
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
                // The offset counts samples first and bytes last. For 16-bit RGB at width 11, the
                // green sample of x 3, y 2 is (2 * 11 + 3) * 3 + 1 = 76, so it starts at byte 152.
                std::size_t at = (static_cast<std::size_t>(y * w + x) * channels + c) * bytes;
                const bool isAlpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                // Palette pictures store the index 0 or 1. In the others, even columns are opaque
                // and dark, odd ones light, with alpha 0x80 where there is an alpha channel.
                std::uint8_t value = v.colorType == PNG_COLOR_TYPE_PALETTE ? (odd ? 1 : 0)
                                     : isAlpha                             ? (odd ? 0x80 : 0xff)
                                                                           : (odd ? 0xc0 : 0x20);
                image[at] = value;
                // Repeating the byte makes a 16-bit sample such as 0xc0c0, which is exactly 0xc0 *
                // 257. It comes down to 0xc0 whether the decoder drops the low byte or rescales,
                // so the test needs no tolerance.
                if (bytes == 2) image[at + 1] = value;
            }
    // png_write_image wants a pointer to each row of the whole picture, and with them it can run
    // over the rows once for every interlace pass by itself.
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
        // The mask bit is set for gray with alpha and RGB with alpha, but not for palette
        // pictures, whose transparency comes from a separate chunk and is handled through
        // transparentIndex.
        const bool alpha = (v.colorType & PNG_COLOR_MASK_ALPHA) != 0;
        const Color32 even = palette ? Color32{10, 20, 30, 255} : Color32{0x20, 0x20, 0x20, 255};
        Color32 odd = palette ? Color32{200, 100, 50, 255} : Color32{0xc0, 0xc0, 0xc0, 255};
        if (alpha) odd.a = 0x80;
        // Only alpha changes: a fully transparent pixel is still expected to carry its palette
        // colour, here (200,100,50,0).
        if (v.transparentIndex) odd.a = 0;
        // Column 4 is even and column 3 is odd, matching the two colours writeVariant paints.
        EXPECT_EQ(im.pixel(4, 2), even);
        EXPECT_EQ(im.pixel(3, 4), odd);
    }
}

TEST(Png, WriteFailsCleanlyWhereItCannotWrite) {
    TempDir dir;
    // An ordinary file, used below as if it were a folder. With a missing folder and /proc, which
    // accepts no new files even from root, this gives three ways to fail before any data is
    // written.
    test::writeFile(dir.file("plain-file"), {1, 2, 3});
    const Image im = test::noiseImage(8, 8, PixelFormat::RGB24, 1);
    LogCapture logs;
    for (const std::string& path :
         {dir.file("missing-folder/a.png"), dir.file("plain-file/a.png"), std::string("/proc/a.png")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(writePng(im, path));
        EXPECT_FALSE(test::fileExists(path));
    }
    // At least one line for each of the three paths.
    EXPECT_GE(logs.count("PNG: cannot write"), 3);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"plain-file"});
    // A picture without pixels cannot be a PNG, so it is refused although the folder is writable.
    EXPECT_FALSE(writePng(Image(), dir.file("empty.png")));
    EXPECT_FALSE(test::fileExists(dir.file("empty.png")));
}

// Noise does not compress: 300x300 RGB is ~270 KB of PNG, more than the disk holds.
void expectFullDiskFailure(const std::string& folder) {
    // The folder must be on storage that cannot take the new file, or the process must be limited
    // in the same way; the two tests below arrange one each. The raw pixels are 300 * 300 * 3 =
    // 270000 bytes, against limits of 204800 and 102400, while the 3-byte old file fits easily.
    const std::string path = folder + "/shot.png";
    const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    test::writeFile(path, before);
    EXPECT_FALSE(writePng(test::noiseImage(300, 300, PixelFormat::RGB24, 9), path));
    EXPECT_EQ(test::readFile(path), before); // the old file is untouched
    // The old file has to go first, because the folder counts as empty only without it; anything
    // still there was left by the failed write.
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
        // The failures seen so far are turned into a return value, so that the check on code below
        // can report them.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
}

// ---- JPEG

TEST(Jpeg, DecodeScalesTheLongerSideToMaxSize) {
    struct Case {
        int w, h, maxSize, wantW, wantH;
    };
    // The longer side becomes maxSize and the other follows in proportion, rounded to the nearest
    // pixel: 3000 * 1080 / 4000 = 810, 100 * 150 / 2000 = 7.5 becomes 8, and 17 * 50 / 333 = 2.55
    // becomes 3. A picture that already fits is never enlarged.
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
            // JPEG stores no alpha, so the decoder has to fill it in as opaque.
            if (f == PixelFormat::RGBA32) { EXPECT_EQ(im.pixel(0, 0).a, 255); }
        }
    }
}

TEST(Jpeg, ExifOrientationTurnsThePictureUpright) {
    // Which stored quadrant each display corner shows: EXIF says where stored row 0 and
    // column 0 go (e.g. 6: row 0 on the right, column 0 on top).
    const Color32 TL = kTopLeft, TR = kTopRight, BL = kBottomLeft, BR = kBottomRight;
    // Two corners are enough: the eight pairs of top left and top right in the table all differ,
    // so a wrong turn or a missed mirroring cannot pass for the right one.
    struct Case {
        int orientation;
        Color32 topLeft, topRight;
        // Orientations 5 to 8 lay the stored rows out as columns, which exchanges width and
        // height.
        bool swapped;
    };
    // For 6, row 0 goes to the right, so the left side shows the bottom row, and column 0 goes on
    // top. The top left therefore shows the stored bottom left, and the top right the stored top
    // left.
    const Case cases[] = {{1, TL, TR, false}, {2, TR, TL, false}, {3, BR, BL, false}, {4, BL, BR, false},
                          {5, TL, BL, true},  {6, BL, TL, true},  {7, BR, TR, true},  {8, TR, BR, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const auto jpeg = test::encodeJpeg(quadrants(160, 96), 92, c.orientation);
        // 160x96 at most 80 long gives 80x48, or 48x80 once turned on its side.
        const Image im = decodeImage(jpeg, {PixelFormat::RGB24, 80});
        ASSERT_EQ(im.width(), c.swapped ? 48 : 80);
        ASSERT_EQ(im.height(), c.swapped ? 80 : 48);
        const auto got = corners(im);
        EXPECT_TRUE(near(got[0], c.topLeft));
        EXPECT_TRUE(near(got[1], c.topRight));
        // The last option switches the turning off, so for all eight values the picture comes out
        // as stored: 80 wide, with its own top left in place.
        const Image stored = decodeImage(jpeg, {PixelFormat::RGB24, 80, false});
        EXPECT_EQ(stored.width(), 80);
        EXPECT_TRUE(near(corners(stored)[0], TL));
    }
}

// ---- both

// A part of the picture as shown is decoded at the file's own detail (up to the size asked for
// its longer side), whatever way up the file stores it; the header alone tells the size.
TEST(ImageFile, ACropIsDecodedAtTheFilesOwnDetail) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // The edges are fractions of the picture as shown, after the EXIF turn, not of the stored
        // rows.
        DecodeOptions::Crop crop;
        int wantW, wantH;   // the crop decoded at most 1080 px long
        int shownW, shownH; // the whole picture as shown
    };
    const Image big = quadrants(4000, 3000);
    // The wanted size is the crop's share of the shown picture, reduced only if longer than 1080.
    // The first crop is 0.2 * 4000 by 0.2 * 3000 = 800x600 and stays so. The second is half of
    // 3000x4000, 1500x2000, and shrinks to 810x1080. Cropping after scaling the whole picture to
    // 1080 would give far smaller results.
    Case cases[] = {
        {"JPEG, a small part of a large photo",
         test::encodeJpeg(big, 85),
         {0.4f, 0.4f, 0.6f, 0.6f},
         800,
         600,
         4000,
         3000},
        {"JPEG stored sideways (EXIF 6)",
         test::encodeJpeg(big, 85, 6),
         {0.25f, 0.25f, 0.75f, 0.75f},
         810,
         1080,
         3000,
         4000},
        {"JPEG stored upside down (EXIF 3)",
         test::encodeJpeg(quadrants(1600, 1200), 90, 3),
         {0.3f, 0.2f, 0.7f, 0.8f},
         640,
         720,
         1600,
         1200},
        {"JPEG stored mirrored and turned (EXIF 7)",
         test::encodeJpeg(quadrants(1600, 1200), 90, 7),
         {0.3f, 0.2f, 0.7f, 0.8f},
         480,
         960,
         1200,
         1600},
        {"PNG", encodePng(quadrants(1000, 800)), {0.25f, 0.25f, 0.75f, 0.75f}, 500, 400, 1000, 800},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no extension and is reused, so each case overwrites the one before it.
        const std::string file = dir.file("photo");
        test::writeFile(file, c.bytes);
        const ImageSize shown = imageFileSize(file);
        EXPECT_EQ(shown.width, c.shownW);
        EXPECT_EQ(shown.height, c.shownH);
        DecodeOptions o{PixelFormat::RGB24, 1080, true};
        o.crop = c.crop;
        const Image part = decodeImageFile(file, o);
        ASSERT_EQ(part.width(), c.wantW);
        ASSERT_EQ(part.height(), c.wantH);
        // The crop straddles the picture's middle: its quadrants are the whole picture's, as shown.
        const auto want = corners(decodeImageFile(file, DecodeOptions{PixelFormat::RGB24, 200, true}));
        // The middle of the crop's quadrants, where the picture's own quadrants meet at its middle.
        const float mx = (0.5f - c.crop.x0) / (c.crop.x1 - c.crop.x0),
                    my = (0.5f - c.crop.y0) / (c.crop.y1 - c.crop.y0);
        // mx and my say how far into the crop the picture's middle lies. The samples are halfway
        // from there to each edge of the crop: with x from 0.3 to 0.7, mx is about 0.5, so a part
        // 640 wide is sampled near x 160 and 480.
        const int xs[2] = {static_cast<int>(mx * 0.5f * static_cast<float>(part.width())),
                           static_cast<int>((mx + (1 - mx) * 0.5f) * static_cast<float>(part.width()))};
        const int ys[2] = {static_cast<int>(my * 0.5f * static_cast<float>(part.height())),
                           static_cast<int>((my + (1 - my) * 0.5f) * static_cast<float>(part.height()))};
        // The expected colours come from a small decode of the whole file, so the turned and
        // mirrored cases need no table of their own.
        EXPECT_TRUE(near(part.pixel(xs[0], ys[0]), want[0]));
        EXPECT_TRUE(near(part.pixel(xs[1], ys[0]), want[1]));
        EXPECT_TRUE(near(part.pixel(xs[0], ys[1]), want[2]));
        EXPECT_TRUE(near(part.pixel(xs[1], ys[1]), want[3]));
    }
    const std::string words = dir.file("words.jpg");
    test::writeFile(words, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
    // A file that is not a picture and one that does not exist both give width 0.
    EXPECT_EQ(imageFileSize(words).width, 0);
    EXPECT_EQ(imageFileSize(dir.file("missing.png")).width, 0);
}

TEST(ImageFile, FormatComesFromTheContentNotTheName) {
    TempDir dir;
    const Image im = quadrants(64, 32);
    test::writeFile(dir.file("really-a-png.jpg"), encodePng(im));
    test::writeFile(dir.file("really-a-jpeg.png"), test::encodeJpeg(im));
    test::writeFile(dir.file("text.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(decodeImageFile(dir.file("really-a-png.jpg"), {PixelFormat::RGB24}).bytes(), im.bytes());
    // Here the longer side and the format are passed directly instead of as options. 64x32 becomes
    // 16x8, and the bottom right is sampled at (12, 6).
    const Image jpeg = decodeImageFile(dir.file("really-a-jpeg.png"), 16, PixelFormat::RGBA32);
    EXPECT_EQ(jpeg.width(), 16);
    EXPECT_TRUE(near(corners(jpeg)[3], kBottomRight));
    LogCapture logs;
    EXPECT_TRUE(decodeImageFile(dir.file("text.png")).empty());
    // The log shows the first bytes in hex, here the whole content: "hello" and its newline.
    EXPECT_TRUE(logs.contains("not a PNG or JPEG file (starts with 68 65 6c 6c 6f 0a)"));
    EXPECT_TRUE(decodeImageFile(dir.file("absent.png")).empty());
    EXPECT_TRUE(logs.contains("absent.png: does not exist"));
}

TEST(ImageFile, CorruptAndTruncatedFilesGiveEmptyImagesAndALogLine) {
    TempDir dir;
    const auto png = encodePng(test::noiseImage(64, 48, PixelFormat::RGBA32, 3));
    const auto jpeg = test::encodeJpeg(quadrants(64, 48));
    // The helpers take the bytes by value, so png and jpeg stay intact for the cases that follow.
    auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n);
        return v;
    };
    auto flip = [](std::vector<std::uint8_t> v, std::size_t at) {
        // Flipping bits with a mask that is not zero changes the byte whatever it held; writing a
        // fixed value might not.
        v[at] ^= 0x5a;
        return v;
    };
    auto zeroJpegWidth = [](std::vector<std::uint8_t> v) {
        // Searches for the frame header marker. The width is 7 bytes behind it, after the marker
        // (2), length (2), precision (1) and height (2); the loop bound keeps i + 8 inside the
        // vector.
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
    // The offsets follow the PNG layout. 20 bytes end inside the IHDR data, byte 29 is the first
    // of the IHDR checksum (8 + 8 + 13), and taking 6 bytes off the end leaves half of the 12-byte
    // end chunk. The middle of the file lies in the noise data.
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
        // Each case goes through memory at full size and through a file with a size limit, because
        // the header and the pixels may be handled differently on the two routes.
        EXPECT_TRUE(decodeImage(c.bytes).empty());
        const std::string path = dir.file("bad.img");
        test::writeFile(path, c.bytes);
        EXPECT_TRUE(decodeImageFile(path, {PixelFormat::RGB24, 32}).empty());
        bool logged = false;
        for (const auto& line : logs.lines()) logged |= line.level == LogLevel::Error;
        EXPECT_TRUE(logged);
    }
}

// A few hundred bytes may declare any size; the decoder must refuse a size no photo has
// from the header alone, at the photo size and at full size, before sizing a buffer by it.
TEST(ImageFile, HugeDeclaredSizesAreRefusedFromTheHeader) {
    // The CRC-32 that PNG uses, one bit at a time: start from all ones, invert at the end. 0u - (c
    // & 1u) is all ones when the low bit is set and zero otherwise, so the constant is mixed in
    // only for a set bit.
    auto crc32 = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t c = 0xffffffffu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // PNG numbers are big-endian: 20000 is 0x4e20 and is written as 00 00 4e 20.
    auto put32 = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    auto pngSized = [&](std::uint32_t w, std::uint32_t h) {
        auto v = encodePng(quadrants(16, 16));
        put32(&v[16], w); // IHDR data starts after the signature, length and type
        put32(&v[20], h);
        // The checksum covers the chunk type (4 bytes) and the data (13), so 17 bytes from offset
        // 12. It must be computed after both sizes are in place; with the old one the file would
        // be refused as damaged, and the size check would never be reached.
        put32(&v[29], crc32(&v[12], 17));
        return v;
    };
    auto jpegSized = [](int w, int h) {
        auto v = test::encodeJpeg(quadrants(16, 16));
        for (std::size_t i = 0; i + 9 < v.size(); ++i)
            if (v[i] == 0xff && v[i + 1] == 0xc0) { // SOF0: length, precision, height, width
                // The frame header has 16-bit fields, high byte first: 65500 is 0xffdc, close to
                // the largest value they hold. JPEG has no checksum here, so nothing else needs
                // updating.
                v[i + 5] = static_cast<std::uint8_t>(h >> 8);
                v[i + 6] = static_cast<std::uint8_t>(h);
                v[i + 7] = static_cast<std::uint8_t>(w >> 8);
                v[i + 8] = static_cast<std::uint8_t>(w);
                break;
            }
        return v;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Text the log must contain, so that a refusal for some other reason does not count as a
        // pass.
        const char* logged;
    };
    // The 40000x1 picture has few pixels but is too wide, so it must be stopped by a limit on the
    // width alone, and the expected text is libpng's own message.
    const Case cases[] = {
        {"png 20000x20000", pngSized(20000, 20000), "picture is too large"},
        {"png 40000x1", pngSized(40000, 1), "Image width exceeds user limit"},
        {"jpeg 20000x20000", jpegSized(20000, 20000), "picture is too large (20000x20000)"},
        {"jpeg 65500x65500", jpegSized(65500, 65500), "picture is too large (65500x65500)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("huge.img");
        test::writeFile(path, c.bytes);
        // 0 asks for full size, 1080 for a reduced one. The refusal must not depend on how small
        // the result would have been.
        for (const int maxSize : {1080, 0}) {
            LogCapture logs;
            EXPECT_TRUE(decodeImageFile(path, maxSize).empty());
            EXPECT_TRUE(decodeImage(c.bytes, {PixelFormat::RGBA32, maxSize, true}).empty());
            EXPECT_TRUE(logs.contains(c.logged)) << maxSize;
        }
    }
}

// Found by fuzz_png_decode: 57 bytes whose text chunk declares 1.9 GB. libpng's chunk length
// limit only warns, and it sized a buffer by the declared length before finding the file
// short. In a child whose address space is capped, decoding must not run out of memory.
TEST(Png, AChunkDeclaringGigabytesAllocatesNothingBySize) {
    const std::vector<std::uint8_t> bytes = {
        0x89, 'P',  'N',  'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 'I',  'H',  'D',
        'R',  0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x06, 0x08, 0x00, 0x00, 0x00, 0x00, 0xc5,
        0xa7, 0xb0, 0x94, 0x00, 0x00, 0x00, 0x02, 't',  'R',  'N',  'S',  0x8c, 0x25, 0x3d, 't',
        'E',  'X',  't',  0xa8, 0x01, 0x00, 't',  'E',  'X',  't',  0x00, 0x00};
    LogCapture logs;
    EXPECT_TRUE(decodeImage(bytes).empty());
    EXPECT_TRUE(logs.contains("file is truncated"));

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory: an address-space cap cannot bind";
#endif
    // Output still in the buffers is copied into the child by fork and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Room for what the process has plus 512 MB; a 1.5 GB block must not fit.
        std::ifstream status("/proc/self/status");
        std::string line;
        // Stays 0 if the line is not found, which the check below takes as "cannot set a cap". The
        // 7 skips the length of "VmSize:", and strtoul passes over the blanks behind it.
        unsigned long vmKb = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) vmKb = std::strtoul(line.c_str() + 7, nullptr, 10);
        // VmSize is in kB, so 512 * 1024 adds 512 MB before the sum is turned into bytes. With
        // 100000 kB in use the cap is (100000 + 524288) * 1024 = 639270912 bytes.
        const rlim_t cap = (vmKb + 512 * 1024) * 1024;
        rlimit limit{cap, cap};
        // 77 tells the parent to skip the test. The child leaves through _exit throughout, so it
        // does not run the parent's exit handlers or go on with the remaining tests.
        if (vmKb == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(77);
        // Proves that the cap works: if a block this large can still be had, a successful decode
        // below would say nothing about memory.
        void* probe = std::malloc(1536u << 20);
        if (probe) ::_exit(77); // the cap does not bind here (a sanitizer or valgrind's allocator)
        LogCapture childLogs;
        const bool empty = decodeImage(bytes).empty();
        // An empty image alone does not settle it, since a failed allocation gives one too. The
        // log text separates a file refused early from one that ran out of memory on the way.
        const bool short_ = childLogs.contains("out of memory") || childLogs.contains("insufficient memory");
        ::_exit(!empty ? 2 : short_ ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so a crash while decoding fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "an address-space cap does not bind in this build";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: decoded; 3: ran out of memory";
}

// Found by fuzz_jpeg_decode: 359 bytes of a progressive JPEG declaring 10752x18761. libjpeg
// keeps every coefficient of a progressive picture, so the declared size alone cost 580 MB
// and two seconds, and the garbage came out as a photo. Now refused before that buffer.
TEST(Jpeg, AProgressiveHeaderCannotMakeTheDecoderHoldHundredsOfMegabytes) {
    const std::vector<std::uint8_t> bytes = {
        0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
        0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10, 0x0e, 0x0d,
        0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1d, 0x28,
        0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37,
        0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78,
        0x5c, 0x65, 0x67, 0x63, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x11, 0x12, 0x12, 0x18, 0x15, 0x18, 0x2f, 0x1a,
        0x1a, 0x2f, 0x63, 0x42, 0x37, 0x42, 0x63, 0x63, 0x63, 0x63, 0x63, 0x49, 0x49, 0x2a, 0x00, 0x63, 0x63,
        0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
        0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
        0x63, 0x01, 0x12, 0x63, 0x63, 0x63, 0x63, 0xff, 0xc2, 0x00, 0x11, 0x08, 0x49, 0x49, 0x2a, 0x00, 0x03,
        0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00, 0x16, 0x00, 0x01, 0x01, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xff,
        0xc4, 0x00, 0x14, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x02, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x10, 0x03, 0x10, 0x00, 0x00,
        0x01, 0x30, 0x94, 0xbf, 0xff, 0xc4, 0x00, 0x17, 0x10, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x11, 0xff, 0xda, 0x00, 0x08, 0x01,
        0x01, 0x00, 0x01, 0x05, 0x02, 0x09, 0xec, 0x67, 0xff, 0xc4, 0x00, 0x17, 0x11, 0x00, 0x03, 0x01, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x4a, 0x46, 0x49,
        0x46, 0x00, 0x08, 0x01, 0x03, 0x01, 0x01, 0x3f, 0x01, 0x53, 0xd3, 0xff, 0xc4, 0x00, 0x17, 0x11, 0x00,
        0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
        0x11, 0x21, 0xff, 0xda, 0x00, 0x08, 0x01, 0x02, 0x01, 0x01, 0x3f, 0x01, 0x75, 0x1f, 0x6f, 0xa7, 0x59,
        0xff, 0xd9};
    LogCapture logs;
    // The refusal must come at photo size and at a small size, in both pixel formats: a small
    // result does not reduce what a progressive file makes the decoder hold.
    EXPECT_TRUE(decodeImage(bytes, {PixelFormat::RGBA32, 1080, true}).empty());
    EXPECT_TRUE(decodeImage(bytes, {PixelFormat::RGB24, 256, true}).empty());
    // The message names the memory limit, which shows that the file was stopped for that reason
    // and not for its damaged data.
    EXPECT_TRUE(logs.contains("picture needs more than 256 MB of decoder memory"));
}

} // namespace
} // namespace bailo
