// The splash's bands: brand, start button and links stay on screen and apart in portrait,
// landscape and wide windows, with and without a top cut-out.
#include <gtest/gtest.h>

#include "content/content.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/ui/ui_system.h"
#include "shell/shell.h"

using namespace bailo;

namespace {

// A missing object fails the test by name and yields an empty rectangle, so the remaining parts
// are still checked instead of crashing on null.
UiRect screenRectOf(const char* name) {
    GameObject* g = findObject(name, true);
    EXPECT_NE(g, nullptr) << name;
    return g ? g->getComponent<RectTransform>()->screenRect() : UiRect{};
}

// The comparisons are strict, so bands that merely touch do not overlap: one ending at 100 and one
// starting at 100 are apart.
bool overlap(const UiRect& a, const UiRect& b) {
    return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
}

} // namespace

TEST(SplashLayout, BandsStayApartOnEveryScreenShape) {
    struct Case {
        int w, h, topInset;
    };
    for (Case c : {Case{540, 1170, 0}, Case{540, 1170, 90}, Case{1080, 1920, 0}, Case{1920, 1080, 0},
                   Case{1280, 720, 0}, Case{2560, 720, 0}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " inset " << c.topInset);
        Engine engine;
        content::install(engine);
        // Both sizes are set before the start, so the splash is laid out for them. Y grows
        // upwards, so the cut-out lowers the top limit: 1170 - 90 = 1080.
        device().setScreen(c.w, c.h, c.topInset);
        ui().setScreenSize(c.w, c.h);
        ASSERT_TRUE(engine.start(bailo::scenes::kSplash));
        engine.runFrames(1);
        ui().layoutAll();
        const char* parts[] = {"Brand",       "StartButton",    "RateButton",
                               "ShareButton", "MoreAppsButton", "SettingsButton"};
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            const char* a = parts[i];
            UiRect r = screenRectOf(a);
            EXPECT_GE(r.x, -0.5f) << a;
            EXPECT_GE(r.y, -0.5f) << a;
            EXPECT_LE(r.xMax(), static_cast<float>(c.w) + 0.5f) << a;
            // Below the cut-out, if any.
            EXPECT_LE(r.yMax(), static_cast<float>(c.h - c.topInset) + 0.5f) << a;
            // Starting at i + 1 checks each pair once, 15 pairs for the six parts, and never a
            // part against itself.
            for (std::size_t j = i + 1; j < std::size(parts); ++j) {
                EXPECT_FALSE(overlap(r, screenRectOf(parts[j]))) << a << " and " << parts[j];
            }
        }
    }
}
