// The recorder's arithmetic: video frame size, render-target size, and the cadence of the
// rate-us panel after saves and shares.
#include <gtest/gtest.h>

#include <vector>

#include "recording/recording_rules.h"

using namespace bailo;

TEST(VideoFrameSize, TwiceTheScreenCappedByTheTierOnTheShorterSideAndEven) {
    struct Case {
        int w, h;
        bool landscape;
        int q;
        PixelSize want;
    };
    const Case cases[] = {
        {1080, 2340, false, 360, {360, 780}}, // 2160 x 4680 scaled down by width
        {2340, 1080, true, 540, {1170, 540}}, // 4680 x 2160 scaled down by height
        {240, 320, false, 540, {480, 640}},   // below the cap: twice the screen
        {540, 1170, false, 360, {360, 780}},  // the desktop default screen
        {540, 1170, false, 480, {480, 1040}},
        {540, 1170, false, 540, {540, 1170}}, // 1080 x 2340 -> exactly 540 x 1170
        {2342, 1080, true, 540, {1170, 540}}, // width computes to 1171: recorded as 1170
        {360, 781, false, 360, {360, 780}},   // height computes to 781: recorded as 780
        {1080, 1080, false, 540, {540, 540}}, // square
        {180, 120, true, 360, {360, 240}},    // small landscape: 360 x 240 is under the cap
        {1000, 700, true, 480, {684, 480}},   // 2000 * 480 / 1400 = 685.7 -> 685 -> 684
        {1000, 700, false, 480, {480, 336}},  // a wide screen whose start was portrait: width capped
        {8192, 8192, false, 540, {540, 540}}, // products taken in 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << (c.landscape ? " landscape" : " portrait") << " q" << c.q);
        EXPECT_EQ(videoFrameSize(c.w, c.h, c.landscape, c.q), c.want);
    }
    static_assert(videoFrameSize(1080, 2340, false, 360) == PixelSize{360, 780});
}

TEST(EncoderPreset, TheCheapestForEveryTierWhicheverWayTheVideoTurns) {
    const struct {
        PixelSize video;
        const char* want;
    } cases[] = {
        {{360, 780}, "ultrafast"},  {{780, 360}, "ultrafast"},  {{240, 320}, "ultrafast"},
        {{480, 1040}, "ultrafast"}, {{540, 1170}, "ultrafast"}, {{1170, 540}, "ultrafast"},
        {{542, 1174}, "superfast"}, {{1440, 792}, "superfast"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(x264PresetFor(c.video), c.want) << c.video.width << "x" << c.video.height;
}

TEST(CameraRenderSize, TierTableWithTheWidthFromTheSameSinglePrecisionProduct) {
    struct Case {
        int q;
        float aspect;
        RenderTargetSize want;
    };
    const Case cases[] = {
        {720, 0.55f, {792, 1440, 8}}, {540, 0.55f, {549, 999, 4}}, {360, 0.55f, {396, 720, 4}},
        {480, 0.55f, {448, 816, 4}},  {0, 0.55f, {448, 816, 4}},   {600, 0.55f, {448, 816, 4}},
        {540, 1.0f, {999, 999, 4}},   {360, 0.5f, {360, 720, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "q" << c.q << " aspect " << c.aspect);
        EXPECT_EQ(cameraRenderSize(c.q, c.aspect), c.want);
    }
}

TEST(RateCadence, OneStepAtATime) {
    struct Case {
        int ask, shared, rated;
        RateStep want;
    };
    const Case cases[] = {
        {5, 0, 0, {false, 1, 5}},                              // the first completed save: an interstitial
        {5, 3, 0, {false, 4, 5}},     {5, 4, 0, {true, 0, 6}}, // the fifth: the panel, and one more next time
        {7, 6, 0, {true, 0, 8}},      {8, 7, 0, {true, 0, 7}}, // 8 goes back to 7
        {9, 8, 0, {true, 0, 7}},                               // so does anything above
        {5, 4, 1, {false, 5, 5}}, // rated: never the panel, the counter keeps rising
        {5, 400, 1, {false, 401, 5}}, {5, 2147483647, 1, {false, 2147483647, 5}}, // no wrap-around
        {0, 0, 0, {true, 0, 1}},                                                  // a stored 0 asks at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ask " << c.ask << " shared " << c.shared << " rated " << c.rated);
        EXPECT_EQ(rateOrInterstitial(c.ask, c.shared, c.rated), c.want);
    }
}

TEST(RateCadence, FromTheDefaultsThePanelComesAfter5Then6Then7Then8ThenAlternately7And8) {
    int ask = 5, shared = 0;
    std::vector<int> gaps;
    int since = 0;
    for (int i = 0; i < 5 + 6 + 7 + 8 + 7 + 8 + 7; ++i) {
        const RateStep s = rateOrInterstitial(ask, shared, 0);
        ++since;
        if (s.showRateUs) {
            gaps.push_back(since);
            since = 0;
        }
        ask = s.numToAsk;
        shared = s.numTimesShared;
    }
    EXPECT_EQ(gaps, (std::vector<int>{5, 6, 7, 8, 7, 8, 7}));
}
