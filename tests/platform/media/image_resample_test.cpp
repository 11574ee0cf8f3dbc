/*
 * Exercises the downscaling code on small pictures whose correct result can be worked out by hand.
 * The picture checks go through downscaleImage with a whole image, while the last test feeds
 * RowScaler directly to see how it behaves before all its rows have arrived. Together they pin
 * down size fitting, averaging, alpha weighting and refused sizes.
 */
#include "media_test_support.h"
#include "platform/media/image_resample.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bailo {
namespace {

TEST(FitWithin, LongerSideBecomesMaxSize) {
    struct Case {
        int w, h, max;
        ImageSize want;
    };
    // A max of 0 means no limit, and a picture that already fits is not enlarged. For 5000x1 at
    // 100 the exact height is 0.02, which must be raised to 1 so that the side does not vanish.
    const Case cases[] = {{4000, 3000, 1080, {1080, 810}},
                          {3000, 4000, 1080, {810, 1080}},
                          {1080, 1080, 1080, {1080, 1080}},
                          {100, 50, 0, {100, 50}},
                          {100, 50, 200, {100, 50}},
                          {5000, 1, 100, {100, 1}},
                          {0, 10, 5, {0, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(fitWithin(c.w, c.h, c.max), c.want) << c.w << "x" << c.h << " max " << c.max;
}

// Exact coverage weights keep a flat picture flat at every ratio, edges included.
TEST(RowScaler, FlatStaysFlatAndMeanIsKept) {
    const ImageSize sizes[][2] = {{{7, 5}, {7, 5}},        {{7, 5}, {3, 2}},      {{1000, 3}, {999, 1}},
                                  {{640, 480}, {100, 75}}, {{101, 37}, {13, 36}}, {{64, 64}, {1, 1}}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message()
                     << s[0].width << "x" << s[0].height << " -> " << s[1].width << "x" << s[1].height);
        Image flat(s[0].width, s[0].height, PixelFormat::RGB24);
        flat.fill({17, 128, 250});
        const Image out = downscaleImage(flat, s[1]);
        ASSERT_EQ(out.width(), s[1].width);
        ASSERT_EQ(out.height(), s[1].height);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) ASSERT_EQ(out.pixel(x, y), (Color32{17, 128, 250, 255}));

        const Image noise = test::noiseImage(s[0].width, s[0].height, PixelFormat::RGB24, 4);
        const Image small = downscaleImage(noise, s[1]);
        auto mean = [](const Image& im) {
            double sum = 0;
            for (auto b : im.bytes()) sum += b;
            return sum / static_cast<double>(im.bytes().size());
        };
        // Output bytes are whole numbers, so the mean may drift a little; one level is allowed.
        EXPECT_NEAR(mean(small), mean(noise), 1.0);
    }
}

TEST(RowScaler, FinePatternsAverageInsteadOfAliasing) {
    // One-pixel stripes at 3:1 would come out all black or all white with point sampling.
    Image stripes(300, 30, PixelFormat::RGB24);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 300; ++x)
            stripes.setPixel(x, y, x % 2 ? Color32{255, 255, 255} : Color32{0, 0, 0});
    const Image out = downscaleImage(stripes, {100, 10});
    for (int x = 0; x < 100; ++x) {
        // Each output pixel covers 3 columns: 2 of one colour and 1 of the other.
        const int v = out.pixel(x, 5).r;
        // 255/3 is 85 and 2*255/3 is 170. Pixel 0 covers black, white, black and gives 85; pixel 1
        // covers white, black, white and gives 170.
        EXPECT_TRUE(std::abs(v - 85) <= 1 || std::abs(v - 170) <= 1) << "x=" << x << " v=" << v;
    }
}

TEST(RowScaler, TransparentPixelsLendNoColour) {
    // Opaque red next to fully transparent green: the average must stay red, half covered.
    Image im(4, 2, PixelFormat::RGBA32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            im.setPixel(x, y, x % 2 ? Color32{0, 255, 0, 0} : Color32{255, 0, 0, 255});
    const Image out = downscaleImage(im, {2, 1});
    // Colour is weighted by alpha, so green at alpha 0 adds nothing. Alpha itself is a plain mean:
    // 255/2 = 127.5, rounded up to 128.
    EXPECT_EQ(out.pixel(0, 0), (Color32{255, 0, 0, 128}));
    EXPECT_EQ(out.pixel(1, 0), (Color32{255, 0, 0, 128}));
    Image clear(2, 2, PixelFormat::RGBA32);
    clear.fill({9, 9, 9, 0});
    // With a total alpha of 0 there is no weight to divide by, so zeros are expected, not the
    // hidden 9s.
    EXPECT_EQ(downscaleImage(clear, {1, 1}).pixel(0, 0), (Color32{0, 0, 0, 0}));
}

TEST(RowScaler, RefusesUpscalingAndIncompleteInput) {
    RowScaler s;
    EXPECT_FALSE(s.reset({10, 10}, {11, 10}, PixelFormat::RGB24));
    EXPECT_FALSE(s.reset({10, 10}, {0, 5}, PixelFormat::RGB24));
    ASSERT_TRUE(s.reset({4, 4}, {2, 2}, PixelFormat::RGB24));
    // One row of 4 RGB pixels is 12 bytes. With one row of four pushed, take() must give an empty
    // image.
    const std::uint8_t row[12] = {};
    s.pushRow(row);
    EXPECT_FALSE(s.done());
    EXPECT_TRUE(s.take().empty());
}

} // namespace
} // namespace bailo
