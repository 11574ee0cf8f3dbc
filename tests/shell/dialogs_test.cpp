// The dialog manager's show options, closing with and without the closing clip, the back
// key, and the stack kept in step with destruction. Uses the app's own dialog templates.
#include <gtest/gtest.h>

#include "content/prefabs.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/widgets.h"
#include "ui/back_key.h"
#include "ui/dialogs.h"

using namespace bailo;

namespace {

// Each test gets its own engine running scene S, which holds only what spawnDialogController puts
// there. The counters and the clicks list are filled by callbacks that capture this fixture, so a
// test has to run frames before it reads them, and has to reset them itself when it goes through
// several rounds.
struct DialogTest : ::testing::Test {
    Engine engine;
    int opened = 0, closed = 0;
    std::vector<std::string> clicks;
    DialogController* dc = nullptr;
    void SetUp() override {
        engine.addSystem(std::make_shared<InputSystem>());
        engine.scenes().registerScene("S", [](Scene& s) { content::spawnDialogController(s); });
        engine.start("S");
        // The controller is looked up only after start() has built the scene. A null one ends
        // SetUp at the assertion, before the callbacks below are hung on it.
        dc = DialogController::instance();
        ASSERT_NE(dc, nullptr);
        dc->onDialogsOpened = [this] { ++opened; };
        dc->onDialogsClosed = [this] { ++closed; };
    }
    // Gives back whatever dialog is in front after the request, which need not be the one asked
    // for: when DONT_SHOW_IF_OTHERS_SHOWING turns the request away, that is the old dialog. The
    // pointer is bare and dangles once the dialog is destroyed, so tests that look later hold a
    // Ref.
    Dialog* ok(const std::string& title, DialogShow option) {
        dc->ShowOkDialog(
            title, "message", [this, title] { clicks.push_back(title); }, "", option);
        return dc->current.get();
    }
    void settle() { engine.runFrames(20); } // opening (0.25 s) and closing (0.2 s) clips have played
    // Counts Dialog components in the scene itself, not in the controller's stack, so the two can
    // be checked against each other. Hidden dialogs count too: the STACK case expects two while
    // one of them is inactive.
    int liveDialogs() {
        int n = 0;
        engine.scenes().activeScene()->visit([&](const GameObject& g) {
            if (!g.isDestroyed() && g.getComponent<Dialog>()) ++n;
            return true;
        });
        return n;
    }
};

} // namespace

TEST_F(DialogTest, ShowOptionsOnAnOpenDialog) {
    struct Case {
        DialogShow option;
        bool firstStaysVisible; // right after the second request
        int liveAfterSettling;
        std::size_t stackAfterSettling;
        int openedCount;
    };
    // opened also counts the first dialog. With STACK the second request hides the first at once
    // but keeps it: two alive, two on the stack, two opened. With REPLACE_CURRENT the opened count
    // is also two, but only one dialog is left once the closing clip has played. A request turned
    // away leaves all three at one.
    const Case cases[] = {
        {DialogShow::DONT_SHOW_IF_OTHERS_SHOWING, true, 1, 1, 1},
        {DialogShow::REPLACE_CURRENT, true /* still playing its closing clip */, 1, 1, 2},
        {DialogShow::STACK, false, 2, 2, 2},
        {DialogShow::OVER_CURRENT, true, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.option));
        // The four rows share one fixture, so counts from the row before, and from its clean-up,
        // have to go first.
        opened = closed = 0;
        Dialog* first = ok("first", DialogShow::REPLACE_CURRENT);
        settle();
        Ref<Dialog> firstRef(first);
        Dialog* second = ok("second", c.option);
        // Read before any frame runs, while the first dialog still exists for every option. After
        // the next settle() the REPLACE_CURRENT row has destroyed it and this pointer must not be
        // used.
        EXPECT_EQ(first->gameObject().activeSelf(), c.firstStaysVisible);
        if (c.option == DialogShow::DONT_SHOW_IF_OTHERS_SHOWING) {
            EXPECT_EQ(dc->current.get(), first);
        } else {
            EXPECT_NE(second, first);
            EXPECT_EQ(dc->current.get(), second) << "the new dialog is in front at once";
        }
        settle();
        EXPECT_EQ(liveDialogs(), c.liveAfterSettling);
        EXPECT_EQ(dc->dialogs.size(), c.stackAfterSettling);
        EXPECT_EQ(opened, c.openedCount);
        // Clean up: close everything.
        while (dc->IsDialogShowing()) {
            // One close per turn: a dialog hidden by STACK comes back when the one above it has
            // gone, and needs a turn of its own. Settling lets each closing clip end before the
            // loop asks again.
            dc->CloseCurrentDialog();
            settle();
        }
        EXPECT_EQ(liveDialogs(), 0);
        EXPECT_TRUE(dc->dialogs.empty());
    }
}

TEST_F(DialogTest, ClosingTheTopOfAStackShowsTheOneUnderItAgain) {
    Dialog* first = ok("first", DialogShow::REPLACE_CURRENT);
    settle();
    ok("second", DialogShow::STACK);
    settle();
    EXPECT_FALSE(first->gameObject().activeSelf());
    dc->CloseCurrentDialog();
    // Eight frames and not settle(): the checks below need the moment after the top has gone but
    // before the first dialog's replayed opening ends, when IsShowing() is true and IsShowed() is
    // still false. Twenty frames would run past it.
    engine.runFrames(8); // the top's closing clip (0.2 s) has played
    EXPECT_EQ(dc->current.get(), first) << "closing the top brings back the hidden one";
    EXPECT_TRUE(first->gameObject().activeSelf());
    EXPECT_TRUE(first->IsShowing());
    EXPECT_FALSE(first->IsShowed()) << "it plays its opening again";
    settle();
    EXPECT_TRUE(first->IsShowed());
    // One dialog is still open, so closing the top of the stack must not fire onDialogsClosed;
    // that waits for the last one.
    EXPECT_EQ(closed, 0);
    dc->CloseCurrentDialog();
    settle();
    EXPECT_EQ(closed, 1) << "the last dialog closing is reported exactly once";
}

TEST_F(DialogTest, CloseDuringOpeningJumpsToShowedThenHides) {
    Dialog* d = ok("quick", DialogShow::REPLACE_CURRENT);
    engine.frame(); // the opening clip has only begun
    EXPECT_FALSE(d->IsShowed());
    // Taken before Close() because d itself cannot tell when its dialog is destroyed. The Ref
    // turns false then, which is what the checks below wait for.
    Ref<Dialog> ref(d);
    d->Close();
    // IsShowing() drops in the Close() call itself, while the object lives on until its clip has
    // played. Being alive and showing are separate states.
    EXPECT_FALSE(d->IsShowing());
    engine.frame();
    EXPECT_TRUE(ref) << "waits for the closing clip";
    settle();
    EXPECT_FALSE(ref);
    EXPECT_EQ(closed, 1);
}

TEST_F(DialogTest, BackKeyClosesEveryVisibleDialogAndButtonsRunTheirCallbackFirst) {
    ok("under", DialogShow::REPLACE_CURRENT);
    settle();
    ok("over", DialogShow::OVER_CURRENT);
    settle();
    inject().key(Key::Escape);
    settle();
    EXPECT_EQ(liveDialogs(), 0) << "one back press closes both";
    EXPECT_TRUE(clicks.empty()) << "the back key is not the OK button";
    // The cast holds because ShowOkDialog has just made this dialog and REPLACE_CURRENT puts it in
    // front; OnOkClick() is reached through the derived type.
    auto* d = static_cast<OkDialog*>(ok("pressed", DialogShow::REPLACE_CURRENT));
    settle();
    d->OnOkClick();
    // No frame runs between the two calls, so d is closing but not yet destroyed. The second call
    // still reaches the callback, which is why clicks ends up with two entries.
    d->OnOkClick(); // a second tap while closing is ignored
    settle();
    EXPECT_EQ(clicks, (std::vector<std::string>{"pressed", "pressed"})) << "the callback runs per tap";
    EXPECT_EQ(liveDialogs(), 0);
}

// The screen's back button used to hear the same press that closed a dialog over it, and
// Enter did nothing: the key goes to the topmost layer only, Enter to the dialog in front,
// which it answers OK, or No to a question.
TEST_F(DialogTest, KeysGoToTheDialogInFrontNotToTheScreenUnderIt) {
    int backs = 0;
    GameObject* back = engine.scenes().activeScene()->create("BackButton");
    back->addComponent<Button>()->onClick.add([&] { ++backs; });
    pressOnBackKey(*back);
    // Settles after the key so that the press is handled and any closing clip it set off has ended
    // before the next key or check.
    auto press = [&](Key k) {
        inject().key(k);
        settle();
    };

    ok("hint", DialogShow::REPLACE_CURRENT);
    settle();
    press(Key::Escape);
    EXPECT_EQ(liveDialogs(), 0);
    EXPECT_EQ(backs, 0) << "the press that closed the dialog went on to the screen";
    press(Key::Escape);
    EXPECT_EQ(backs, 1) << "with nothing open the screen's back button takes it";

    ok("under", DialogShow::REPLACE_CURRENT);
    settle();
    ok("over", DialogShow::OVER_CURRENT);
    settle();
    press(Key::Enter);
    EXPECT_EQ(clicks, std::vector<std::string>{"over"}) << "only the dialog in front answers";
    EXPECT_EQ(liveDialogs(), 1);
    ASSERT_NE(dc->current.get(), nullptr);
    press(Key::Enter);
    EXPECT_EQ(clicks, (std::vector<std::string>{"over", "under"}));

    // The callbacks below hold these by reference, so the dialog has to be answered before the
    // test returns, as the Enter press does.
    bool yes = false, no = false;
    dc->ShowYesNoDialog(
        "Remove Face", "?", [&] { yes = true; }, [&] { no = true; }, "Caras", DialogShow::REPLACE_CURRENT);
    settle();
    press(Key::Enter);
    EXPECT_FALSE(yes) << "Enter said Yes to a question nobody read";
    EXPECT_TRUE(no);
    EXPECT_EQ(liveDialogs(), 0);
    EXPECT_EQ(backs, 1) << "Enter is no back key";
}

TEST_F(DialogTest, CloseDialogOnlyClosesTheTypeInFront) {
    dc->ShowYesNoDialog("Remove Face", "?", nullptr, nullptr, "Caras", DialogShow::REPLACE_CURRENT);
    settle();
    // Asking for a type that is not in front has to leave the YesNo dialog alone; only the
    // matching request further down closes it.
    dc->CloseDialog(DialogType::Ok);
    settle();
    EXPECT_TRUE(dc->IsDialogShowing(DialogType::YesNo));
    dc->CloseDialog(DialogType::YesNo);
    settle();
    EXPECT_FALSE(dc->IsDialogShowing());
}

TEST_F(DialogTest, ADialogGoesWithItsSceneAndTheControllerStartsClean) {
    engine.scenes().registerScene("T", [](Scene&) {});
    ok("left open", DialogShow::REPLACE_CURRENT);
    settle();
    engine.scenes().loadScene("T");
    // The scene change happens in this frame and takes the open dialog with it. The controller has
    // to forget that dialog without anyone having called Close().
    engine.frame();
    EXPECT_FALSE(dc->IsDialogShowing());
    EXPECT_EQ(DialogController::instance(), dc) << "the controller itself lives on";
}

TEST(TimeText, MinutesAndSeconds) {
    EXPECT_EQ(CExtension::formatTime(75), "01:15");
    // Hours are dropped, not carried into the minutes: 3605 s is 60 min 5 s, and the 60 wraps to
    // 00. A negative time is held at zero.
    EXPECT_EQ(CExtension::formatTime(3600 + 5), "00:05");
    EXPECT_EQ(CExtension::formatTime(-3), "00:00");
}
