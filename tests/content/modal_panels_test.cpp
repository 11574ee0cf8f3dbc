// Panels that wait for an answer are modal: RATE US used to open the store behind "Link
// copied!", the settings panel opened under it, SHARE was live behind "Video saved". A tap
// behind an open panel changes nothing; the back key and Enter answer the panel alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content.h"
#include "content/prefabs_recording.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/device/services.h"
#include "platform/input/input.h"
#include "platform/ui/ui_system.h"
#include "shell/shell.h"
#include "ui/modal.h"

using namespace bailo;

namespace {

GameObject* object(const char* name) {
    GameObject* g = findObject(name, true);
    EXPECT_NE(g, nullptr) << name;
    return g;
}

bool shown(const char* name) {
    GameObject* g = object(name);
    return g && g->activeInHierarchy();
}

// The screen is dimmed under the panel: its dim is drawn.
bool dimmed(const std::string& panel) {
    GameObject* g = findObject(panel + "Dim", true);
    const auto* image = g ? g->getComponent<UiImage>() : nullptr;
    return image && image->isActiveAndEnabled();
}

Vec2 centreOf(const char* name) {
    GameObject* g = object(name);
    ui().layoutAll();
    return g ? g->getComponent<RectTransform>()->screenCenter() : Vec2{};
}

struct SplashFixture : ::testing::Test {
    Engine engine;
    std::vector<std::string> opened; // addresses handed to the desktop
    void SetUp() override {
        content::install(engine);
        device().setScreen(540, 1170, 0);
        ui().setScreenSize(540, 1170);
        platformServices().openBackend = [this](const std::string& a) {
            opened.push_back(a);
            return true;
        };
        ASSERT_TRUE(engine.start(bailo::scenes::kSplash));
        engine.runFrames(5);
        // The splash locks its buttons for a moment after it opens.
        engine.runFrames(static_cast<int>(4.0 / engine.time().deltaTime) + 1);
    }
    void tap(const char* name) {
        input().play(GestureScript::tap(centreOf(name)));
        for (int i = 0; i < 60 && input().scriptPlaying(); ++i) engine.frame();
        engine.runFrames(3);
    }
    void key(Key k) {
        inject().key(k);
        engine.runFrames(3);
    }
};

} // namespace

TEST_F(SplashFixture, TapsBehindTheLinkCopiedPanelChangeNothing) {
    tap("ShareButton");
    ASSERT_TRUE(shown("CompartirPanel"));
    EXPECT_TRUE(dimmed("CompartirPanel")) << "the screen under the panel is not dimmed";

    for (const char* behind : {"RateButton", "SettingsButton", "StartButton", "MoreAppsButton"}) {
        SCOPED_TRACE(behind);
        EXPECT_NE(ui().hitTest(centreOf(behind)), object(behind)) << "still takes a tap";
        tap(behind);
        EXPECT_TRUE(opened.empty()) << "opened " << opened.front();
        EXPECT_FALSE(shown("PanelSettings"));
        EXPECT_EQ(engine.scenes().activeSceneName(), bailo::scenes::kSplash);
        EXPECT_TRUE(shown("CompartirPanel")) << "a tap beside the panel closed it";
    }

    tap("OkButton");
    EXPECT_FALSE(shown("CompartirPanel"));
    EXPECT_FALSE(dimmed("CompartirPanel")) << "the dim outlived its panel";
    // With the panel gone the screen answers again, and the settings button still opens and
    // closes its own panel, which is no modal layer.
    tap("SettingsButton");
    EXPECT_TRUE(shown("PanelSettings"));
    tap("SettingsButton");
    EXPECT_FALSE(shown("PanelSettings"));
}

TEST_F(SplashFixture, KeysAnswerTheOpenPanelNotTheScreen) {
    struct Case {
        Key key;
        const char* why;
    };
    for (Case c : {Case{Key::Escape, "the back key"}, Case{Key::Enter, "Enter"}}) {
        SCOPED_TRACE(c.why);
        tap("ShareButton");
        ASSERT_TRUE(shown("CompartirPanel"));
        key(c.key);
        EXPECT_FALSE(shown("CompartirPanel")) << c.why << " does not answer the panel";
        EXPECT_EQ(engine.scenes().activeSceneName(), bailo::scenes::kSplash)
            << c.why << " reached the screen";
    }
}

TEST(ModalPanels, TheRecorderPopupsKeepTheResultPanelFromTaps) {
    Engine engine;
    content::install(engine);
    device().setScreen(540, 1170, 0);
    ui().setScreenSize(540, 1170);
    engine.scenes().registerScene("Rec", [](Scene& s) { content::addRecorder(s, nullptr, nullptr); });
    ASSERT_TRUE(engine.start("Rec"));
    engine.runFrames(2);
    object("ResultPanel")->setActive(true);
    engine.runFrames(2);
    ASSERT_EQ(ui().hitTest(centreOf("ShareButton")), object("ShareButton"));

    for (const char* popup : {"PopupSave", "VistaError"}) {
        SCOPED_TRACE(popup);
        object(popup)->setActive(true);
        engine.runFrames(2);
        EXPECT_TRUE(dimmed(popup));
        for (const char* behind : {"ShareButton", "SaveButton", "PreviewButton", "MoreAppsButton"})
            EXPECT_NE(ui().hitTest(centreOf(behind)), object(behind))
                << behind << " takes a tap behind " << popup;
        object(popup)->setActive(false);
        engine.runFrames(2);
        EXPECT_EQ(ui().hitTest(centreOf("ShareButton")), object("ShareButton")) << "the dim stayed";
    }
}
