// What the host sets up from the command line before any scene runs.
#include <gtest/gtest.h>

#include "app/app_host.h"
#include "base/quality.h"
#include "content/content.h"
#include "platform/device/device.h"
#include "platform/sdk/event_sink.h"

using namespace bailo;

TEST(AppHost, TheAnalyticsAddressOfTheOptionsIsWhereEventsArePosted) {
    // The empty address is a case of its own: it must reach the sink as empty and not be replaced
    // by a default.
    for (const std::string url : {"http://127.0.0.1:9/collect", ""}) {
        AppOptions o;
        o.dataDir = ::testing::TempDir() + "/host-analytics";
        o.analyticsUrl = url;
        AppHost host(o, content::install);
        ASSERT_TRUE(host.ok()) << host.error();
        EXPECT_EQ(host.engine().state<sdk::AnalyticsEventSink>().uploadUrl(), url);
    }
}

TEST(AppHost, ScreenSizesAreTwoWholeNumbersAroundAnX) {
    // Either case of the X is accepted. Spaces, a sign, a decimal point, a missing number or a
    // second x refuse the whole text.
    const std::pair<const char*, bool> cases[] = {
        {"540x960", true},    {"1920X1080", true}, {"540", false},      {"540x", false},     {"x960", false},
        {"540x960x2", false}, {" 540x960", false}, {"540x960 ", false}, {"-540x960", false}, {"5.4x9", false},
    };
    for (const auto& [text, ok] : cases) {
        // No accepted size in the table is negative, so a -1 that is still there shows that a
        // refused text wrote nothing.
        int w = -1, h = -1;
        EXPECT_EQ(parseScreen(text, w, h), ok) << text;
        if (!ok) { EXPECT_EQ(w, -1) << "a refused size leaves the values alone: " << text; }
    }
    int w = 0, h = 0;
    ASSERT_TRUE(parseScreen("1920X1080", w, h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

TEST(AppHost, DeviceFactsSetTheTierInputs) {
    struct Case {
        const char* facts;
        bool ok;
        int tier; // of the facts on top of the defaults, when ok
        const char* error;
    };
    // Facts not named keep the defaults set in the loop, so "gpu=512" still has 4 cores, 2000 MHz
    // and 4096 MB. The second and third rows differ only in ram: 8192 gives tier 540, 2048 gives
    // 480.
    const Case cases[] = {
        {"gpu=512", true, 360, ""},
        {"gpu=2048,cores=4,mhz=3100,ram=8192", true, 540, ""},
        {"gpu=2048,cores=4,mhz=3100,ram=2048", true, 480, ""},
        {"gpu=2048,cores=2,mhz=2000", true, 360, ""},
        {"gpu", false, 0, "'gpu' is not key=value"},
        {"gpu=lots", false, 0, "'lots' is not a number for gpu"},
        {"ram=-1", false, 0, "'-1' is not a number for ram"},
        {"vram=1", false, 0, "unknown device fact 'vram'"},
    };
    for (const Case& c : cases) {
        // A new DeviceInfo for each case keeps the facts of one row from reaching the next.
        DeviceInfo d;
        d.graphicsMemoryMB = 2048;
        d.processorCount = 4;
        d.processorFrequencyMHz = 2000;
        d.systemMemoryMB = 4096;
        std::string error;
        EXPECT_EQ(applyDeviceFacts(c.facts, d, error), c.ok) << c.facts;
        if (c.ok) {
            EXPECT_EQ(qualityTier(d), c.tier) << c.facts;
        } else {
            // Looks for the expected text anywhere in the message, so words around it do not
            // matter.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.facts << ": " << error;
        }
    }
}
