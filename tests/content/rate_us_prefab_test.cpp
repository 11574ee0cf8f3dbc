// The rate-us panel as the screens get it: wired buttons, the store address of the app's
// settings, texts by language, and a card that stays on screen in every window shape.
#include <gtest/gtest.h>

#include "base/app_settings.h"
#include "content/prefabs.h"
#include "content/prefabs_rate_us.h"
#include "content/settings.h"
#include "content/ui_kit.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/device/services.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui_system.h"
#include "ui/rate_us.h"

using namespace bailo;

namespace {

// canvas and panel belong to the scene that was built last; every build of "S" sets them again, so
// a pointer copied from them must not be kept across a reload.
struct RateUsPrefabTest : ::testing::Test {
    Engine engine;
    GameObject* canvas = nullptr;
    GameObject* panel = nullptr;

    void open(int screenW, int screenH, const char* language = "English") {
        // Settings and language are put in place before the scene is built, so the panel can take
        // its store address and texts from them.
        engine.setState(std::make_shared<AppSettings>(content::defaultSettings()));
        device().systemLanguage = language;
        // The engine keeps this builder and runs it again on a later loadScene("S"), after open
        // has returned. It may therefore use the fixture's members but not open's parameters,
        // whose references would dangle by then.
        engine.scenes().registerScene("S", [&](Scene& s) {
            content::spawnDialogController(s);
            canvas = kit::canvas(s);
            panel = content::buildRateUsPanel(canvas);
        });
        ui().setScreenSize(screenW, screenH);
        engine.start("S");
        panel->setActive(true);
        engine.runFrames(1);
        // The rectangles are read straight after open, so the layout is brought up to date here.
        ui().layoutAll();
    }
    RateUs* rate() const { return panel->getComponent<RateUs>(); }
    // Hidden objects are searched too, but the name must exist and carry a Button, as the result
    // is used unchecked.
    Button* button(const char* name) const { return findObject(name, true)->getComponent<Button>(); }
};

} // namespace

TEST_F(RateUsPrefabTest, FiveStarsAndSendOpenTheStorePageOfTheAppsSettings) {
    open(540, 1170);
    // Sending is only offered once a star has been chosen.
    EXPECT_FALSE(findObject("SendButton", true)->activeSelf());
    button("Star5")->press();
    EXPECT_EQ(prefs().getInt("RateToSend"), 5);
    ASSERT_TRUE(findObject("SendButton")->activeSelf());
    button("SendButton")->press();
    EXPECT_EQ(prefs().getInt("IsRated"), 1);
    ASSERT_FALSE(platformServices().openedUrls().empty());
    EXPECT_EQ(platformServices().openedUrls().back(), appSettings().storeAppAddress());
    // Comparing the two addresses alone would also pass if both lacked the package id, so it is
    // looked for separately.
    EXPECT_NE(appSettings().storeAppAddress().find("id=" + content::defaultSettings().storePackageId),
              std::string::npos);
    engine.runFrames(5);
    EXPECT_NE(findObject("OkDialog", true), nullptr); // the thank-you
    // With the 5 frames before, that makes 100 frames, about 3.3 seconds.
    engine.runFrames(95);                             // 30 frames a second: past the three seconds
    EXPECT_FALSE(panel->activeSelf());
}

TEST_F(RateUsPrefabTest, CancelClosesAndSpanishDevicesGetSpanishTexts) {
    open(540, 1170, "Spanish");
    EXPECT_EQ(rate()->btn_cancel->text, "Cancelar");
    // A star is chosen first, to show that choosing alone does not count as having rated.
    button("Star3")->press();
    button("CancelButton")->press();
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_EQ(prefs().getInt("IsRated", 0), 0);
}

TEST_F(RateUsPrefabTest, TheCardFitsPortraitLandscapeAndWideWindows) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{540, 1170}, Case{1920, 1080}, Case{2560, 720}, Case{1280, 720}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        open(c.w, c.h);
        UiRect card = findObject("Card")->getComponent<RectTransform>()->screenRect();
        EXPECT_GE(card.x, -0.5f);
        EXPECT_GE(card.y, -0.5f);
        EXPECT_LE(card.xMax(), static_cast<float>(c.w) + 0.5f);
        EXPECT_LE(card.yMax(), static_cast<float>(c.h) + 0.5f);
        // The limit follows the shorter side: the card must be wider than 216 at 540x1170 and
        // wider than 288 at 2560x720.
        EXPECT_GT(card.width, static_cast<float>(std::min(c.w, c.h)) * 0.4f); // still a readable card
        engine.scenes().loadScene("S");
        engine.runFrames(1);
    }
}

TEST(LayoutRateAnalyticsBindings, AreRegisteredUnderTheirNames) {
    content::registerLayoutRateAnalyticsBindings();
    // These strings are lookup keys, so their spelling, "Toogle" included, has to match the
    // registration exactly.
    const std::pair<const char*, const char*> ops[] = {
        {"MultiPanelConstraint", "Inflate"}, {"DuoPanelConstraintItem", "RecalculateSizes"},
        {"LinkedScales", "ForceMinScale"},   {"RescaleScroll", "Ready"},
        {"ResetRect", "InitRect"},           {"ToggleImage", "ToogleImage"},
        {"ToogleVisibillity", "Toogle"},     {"SpawnAndDestroy", "SpawnAndDestroyEvent"},
        {"RateUs", "StarPressed"},           {"RateUs", "SendRate"},
        {"RateUs", "CloseRateUs"},           {"MyAnalytic", "SeeScene"},
        {"MyAnalytic", "SaveScene"},         {"MyAnalytic", "ShareScene"},
        {"MyAnalytic", "SendEvent"},
    };
    // EXPECT rather than ASSERT lets one run name every missing binding.
    for (auto [cls, op] : ops) EXPECT_NE(bindings().find(cls, op), nullptr) << cls << "." << op;
}
