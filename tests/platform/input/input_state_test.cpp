// The frame's input state built from injected events: touch phases, taps, the mouse, the
// wheel, keys, text, dropped files and scripts.
#include <gtest/gtest.h>

#include <cmath>

#include "input_test_support.h"

using namespace bailo;
using namespace bailo::testing;

namespace {

using TouchPhases = InputFixture;

// Each step injects events first, then runs engine.frame(), and the expectations read the state
// that this frame built. A lifted touch is still listed for one frame as Ended, so code that polls
// once per frame can see the lift, and it is gone in the frame after.
TEST_F(TouchPhases, TapShowsBeganThenEndedThenNothing) {
    inject().touchDown(3, {100, 200});
    engine.frame();
    // Touches print as "id:Phase", so finger 3 reads "3:Began". The id comes from the event, while
    // getTouch(0) takes an index into the current list.
    EXPECT_EQ(phases(), (Phases{"3:Began"}));
    EXPECT_EQ(input().getTouch(0).position, (Vec2{100, 200}));
    EXPECT_EQ(input().getTouch(0).deltaPosition, (Vec2{}));

    inject().touchUp(3, {100, 200});
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"3:Ended"}));

    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
}

// A finger that is down stays in the list every frame, with or without events. The delta covers
// one frame: (10, 10) to (20, 30) over two moves gives (10, 20), and the next quiet frame reads
// zero again.
TEST_F(TouchPhases, DragMovesWithDeltasAndStandsStillWithoutEvents) {
    inject().touchDown(0, {10, 10});
    engine.frame();
    inject().touchMove(0, {15, 12});
    inject().touchMove(0, {20, 30}); // two moves before one frame: one Moved, deltas summed
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Moved"}));
    EXPECT_EQ(input().getTouch(0).deltaPosition, (Vec2{10, 20}));

    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Stationary"}));
    EXPECT_EQ(input().getTouch(0).deltaPosition, (Vec2{}));

    // A move event alone does not make a touch Moved; its position has to change. Without this
    // rule a device that keeps repeating the same position would look like a drag.
    inject().touchMove(0, {20, 30}); // a move to where it already is
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Stationary"}));

    // The lift may carry a new position. Going from (20, 30) to (25, 30) shows as a delta of (5,
    // 0) on the Ended frame itself, with no extra Moved frame, so code that sums deltas must count
    // the Ended frame too. The start position stays at the first press throughout.
    inject().touchUp(0, {25, 30});
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Ended"}));
    EXPECT_EQ(input().getTouch(0).deltaPosition, (Vec2{5, 0}));
    EXPECT_EQ(input().getTouch(0).startPosition, (Vec2{10, 10}));
}

// The two fingers take ids 4 and 5, counted up from the last argument. The 3 gives three Moved
// frames between one Began and one Ended, so five frames in all. The callback runs after each
// frame, which makes seen[i] the state after frame i of the script.
TEST_F(TouchPhases, ScriptedPinchKeepsBothFingersInOrder) {
    std::vector<Phases> seen;
    playAll(GestureScript::pinch({270, 500}, 2, 3, 100, 4), [&] { seen.push_back(phases()); });
    EXPECT_EQ(seen, (std::vector<Phases>{{"4:Began", "5:Began"},
                                         {"4:Moved", "5:Moved"},
                                         {"4:Moved", "5:Moved"},
                                         {"4:Moved", "5:Moved"},
                                         {"4:Ended", "5:Ended"}}));
    // The script is over once its Ended frame has run, so one more frame is needed before the list
    // is empty.
    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
}

// A frame can show one phase per touch, so later events of a finger that has just begun wait for
// the next frame. Otherwise a fast tap would skip Began or lose its lift. The wait is per finger:
// finger 2 begins in the same frame as finger 1.
TEST_F(TouchPhases, DownAndUpBeforeOneFrameStillShowBegan) {
    inject().touchDown(1, {5, 5});
    inject().touchMove(1, {9, 5});
    inject().touchUp(1, {9, 5});
    inject().touchDown(2, {50, 5}); // another finger is not held back
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"1:Began", "2:Began"}));
    // Began reports the place of the press, (5, 5), although the move to (9, 5) was injected
    // before the frame ran. That move appears as the delta (4, 0) on the Ended frame.
    EXPECT_EQ(input().getTouch(0).position, (Vec2{5, 5}));
    engine.frame(); // what waited behind the Began comes together, as it would have in time
    EXPECT_EQ(phases(), (Phases{"1:Ended", "2:Stationary"}));
    EXPECT_EQ(input().getTouch(0).deltaPosition, (Vec2{4, 0}));
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"2:Stationary"}));
}

// One id stands for at most one touch in a frame. The new press therefore waits until the Ended of
// the old touch has been shown, and then begins at its own position, (80, 80), rather than as a
// jump from (5, 5).
TEST_F(TouchPhases, SameIdLiftedAndPressedAgainBecomesTwoTouches) {
    inject().touchDown(0, {5, 5});
    engine.frame();
    inject().touchUp(0, {5, 5});
    inject().touchDown(0, {80, 80});
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Ended"}));
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Began"}));
    EXPECT_EQ(input().getTouch(0).position, (Vec2{80, 80}));
}

// Touches and keys are both let go by one call, but they report it differently: the touch ends as
// Canceled, not Ended, so it cannot be taken for a completed tap, while the key gives an ordinary
// key up.
TEST_F(TouchPhases, CancelAllCancelsTouchesAndReleasesKeys) {
    inject().touchDown(0, {5, 5});
    inject().keyDown(Key::Backspace);
    engine.frame();
    // The second quiet frame takes the touch and the key past their first frame, so the cancel
    // meets a finger and a key that are simply being held.
    engine.frame();
    inject().cancelAll();
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Canceled"}));
    EXPECT_TRUE(input().getKeyUp(Key::Backspace));
    EXPECT_FALSE(input().getKey(Key::Backspace));
}

// Four events break four rules: a move and a lift need a finger that is down, positions must be
// finite, and kMouseTouchId is reserved for the mouse. Each is dropped with its own message and
// leaves no touch behind.
TEST_F(TouchPhases, BadEventsAreLoggedAndDropped) {
    LogCapture logs;
    inject().touchMove(7, {1, 1});
    inject().touchUp(8, {1, 1});
    inject().touchDown(0, {std::nanf(""), 1});
    inject().touchDown(kMouseTouchId, {1, 1});
    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_TRUE(logs.contains("touch 7 which is not down"));
    EXPECT_TRUE(logs.contains("touch 8 which is not down"));
    EXPECT_TRUE(logs.contains("non-finite"));
    EXPECT_TRUE(logs.contains("is the mouse's"));

    // An index past the end gives a placeholder touch and a log line. Its phase is Canceled, so a
    // caller that checks for Began or Ended does not act on it.
    const Touch& none = input().getTouch(0);
    EXPECT_EQ(none.phase, TouchPhase::Canceled);
    EXPECT_TRUE(logs.contains("getTouch(0) with 0 touches"));
}

// If a lift got lost, the new press closes the old touch itself. The result has the same shape as
// a lift and a press in one frame: Ended first, Began one frame later, plus a log message.
TEST_F(TouchPhases, ASecondDownWithoutLiftEndsTheFirst) {
    LogCapture logs;
    inject().touchDown(0, {5, 5});
    engine.frame();
    inject().touchDown(0, {60, 60});
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Ended"}));
    EXPECT_TRUE(logs.contains("went down again"));
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Began"}));
}

// ---- tap counts ----

struct TapCase {
    const char* what;
    int gapFrames;     // empty frames between the lift of the first tap and the second touch
    Vec2 secondOffset; // where the second tap lands relative to the first
    int holdFrames;    // frames the first touch stays down
    int expected;
};

// Each TapCase runs as its own test. The cases after the first mostly change one thing from
// "quick, same place", so a failure points to the limit concerned: time between taps, distance, or
// how long the first was held.
class TapCounts : public InputFixture, public ::testing::WithParamInterface<TapCase> {};

// The time between taps is one step more than the empty frames. With 30 frames per second,
// gapFrames 7 puts the second press 8 steps after the lift, 8/30 = 0.267 s, and still counts 2;
// gapFrames 10 gives 11/30 = 0.367 s and starts again at 1.
TEST_P(TapCounts, SecondTapCounts) {
    const TapCase& c = GetParam();
    const Vec2 at{200, 300};
    // An empty first frame keeps the times away from zero; the first touch stays down for
    // holdFrames frames.
    std::vector<GestureScript::Frame> frames(1);
    // The ready-made tap has two frames, press and lift. They are taken apart here so that empty
    // frames can go between them. The loop starts at 1 because the press frame already counts as
    // one: holdFrames 20 adds 19 empty frames, and the lift comes 20 steps after the press.
    const GestureScript tap = GestureScript::tap(at);
    frames.push_back(tap.frames()[0]);
    for (int i = 1; i < c.holdFrames; ++i) frames.emplace_back();
    frames.push_back(tap.frames()[1]);
    GestureScript s(frames);
    s.wait(c.gapFrames).then(GestureScript::tap(at + c.secondOffset));

    // Both taps pass through Began, and the later one overwrites the earlier, so the value left at
    // the end belongs to the second tap.
    int lastBeganTapCount = 0;
    playAll(s, [&] {
        for (const Touch& t : input().touches())
            if (t.phase == TouchPhase::Began) lastBeganTapCount = t.tapCount;
    });
    EXPECT_EQ(lastBeganTapCount, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Window, TapCounts,
                         ::testing::Values(TapCase{"quick, same place", 2, {0, 0}, 1, 2}, // 0.1 s between
                                           TapCase{"quick, a little off", 2, {20, 10}, 1, 2},
                                           TapCase{"just inside the window", 7, {0, 0}, 1, 2}, // 0.267 s
                                           TapCase{"too late", 10, {0, 0}, 1, 1},              // 0.367 s
                                           TapCase{"too far", 2, {40, 0}, 1, 1},
                                           TapCase{
                                               "first was a long press", 2, {0, 0}, 20, 1}), // 0.67 s down
                         CaseName());

// The count goes on past two. The third tap comes 3 steps, 0.1 s, after the second lift and lands
// 2 pixels away, well inside the limits that the cases above show.
TEST_F(InputFixture, TripleTapCountsThree) {
    int last = 0;
    GestureScript s = GestureScript::doubleTap({10, 10});
    s.wait(2).then(GestureScript::tap({12, 10}));
    playAll(s, [&] {
        // Frames between taps have no touches, and getTouch(0) would log on them, so the count is
        // checked first.
        if (input().touchCount() == 1 && input().getTouch(0).phase == TouchPhase::Began)
            last = input().getTouch(0).tapCount;
    });
    EXPECT_EQ(last, 3);
}

// The tap follows 2 steps, about 0.067 s, after the drag lifts and lands exactly where it ended,
// (110, 10). Time and place would both allow a count of 2, so only the movement of the first touch
// can keep it at 1.
TEST_F(InputFixture, DraggedTouchIsNoTap) {
    GestureScript s = GestureScript::drag({10, 10}, {100, 0}, 2);
    s.wait(1).then(GestureScript::tap({110, 10}));
    int last = 0;
    playAll(s, [&] {
        if (input().touchCount() == 1 && input().getTouch(0).phase == TouchPhase::Began)
            last = input().getTouch(0).tapCount;
    });
    EXPECT_EQ(last, 1);
}

// ---- mouse ----

using Mouse = InputFixture;

// While the left button is held the mouse shows up as a touch with id -1, and the button state
// runs beside it: down for the first frame, held until the release, up for one frame. Moving
// without a button changes mousePosition() but makes no touch.
TEST_F(Mouse, LeftButtonIsThePrimaryTouch) {
    inject().mouseMove({40, 40});
    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_EQ(input().mousePosition(), (Vec2{40, 40}));

    inject().mouse({50, 60}, true);
    inject().mouseMove({70, 60}); // waits: the touch starts where the press was
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"-1:Began"}));
    EXPECT_TRUE(input().getTouch(0).fromMouse());
    EXPECT_EQ(input().getTouch(0).position, (Vec2{50, 60}));
    EXPECT_TRUE(input().mouseButtonDown());
    EXPECT_TRUE(input().mouseButtonHeld());

    engine.frame();
    EXPECT_EQ(phases(), (Phases{"-1:Moved"}));
    EXPECT_EQ(input().getTouch(0).deltaPosition, (Vec2{20, 0}));
    EXPECT_FALSE(input().mouseButtonDown());
    EXPECT_TRUE(input().mouseButtonHeld());

    inject().mouse({70, 60}, false);
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"-1:Ended"}));
    EXPECT_TRUE(input().mouseButtonUp());
    EXPECT_FALSE(input().mouseButtonHeld());

    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_FALSE(input().mouseButtonUp());
}

// A finger takes over from the mouse at once, in the frame where it lands, so one gesture is never
// followed by both. The mouse touch ends as Canceled, which keeps it from counting as a click.
TEST_F(Mouse, RealTouchCancelsTheMouseTouch) {
    inject().mouse({50, 60}, true);
    engine.frame();
    inject().touchDown(0, {300, 300});
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"-1:Canceled", "0:Began"}));
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Stationary"}));
    inject().touchUp(0, {300, 300});
    engine.frame();
    engine.frame();
    // The button is still held, but the mouse touch does not come back until a new press.
    EXPECT_EQ(input().touchCount(), 0);
}

// Mouse touches go through the same tap counting as fingers, so two clicks at one place with one
// empty frame between them count 2.
TEST_F(Mouse, ClickScriptAndDoubleClickTapCount) {
    GestureScript s = GestureScript::click({10, 10});
    s.wait(1).then(GestureScript::click({10, 10}));
    int last = 0;
    playAll(s, [&] {
        if (input().touchCount() == 1 && input().getTouch(0).phase == TouchPhase::Began)
            last = input().getTouch(0).tapCount;
    });
    EXPECT_EQ(last, 2);
}

// It also works the other way round: code that reads only the mouse can follow a finger. The
// finger that landed first drives position and button until it lifts.
TEST_F(Mouse, FirstRealTouchActsAsLeftButton) {
    inject().touchDown(0, {30, 40});
    engine.frame();
    EXPECT_TRUE(input().mouseButtonDown());
    EXPECT_EQ(input().mousePosition(), (Vec2{30, 40}));
    inject().touchDown(1, {300, 400}); // a second finger does not take over
    inject().touchMove(0, {35, 40});
    engine.frame();
    EXPECT_FALSE(input().mouseButtonDown());
    EXPECT_TRUE(input().mouseButtonHeld());
    EXPECT_EQ(input().mousePosition(), (Vec2{35, 40}));
    inject().touchUp(0, {35, 40});
    engine.frame();
    EXPECT_TRUE(input().mouseButtonUp());
    engine.frame();
    EXPECT_FALSE(input().mouseButtonHeld()); // finger 1 is still down but never became primary
}

// With both settings off, the button makes no touch and the finger presses no button. Button up is
// seen although a finger lands in the same frame, and the button stays released while that finger
// is still down.
TEST_F(Mouse, SimulationCanBeTurnedOff) {
    input().settings.mouseAsTouch = false;
    input().settings.touchAsMouse = false;
    inject().mouse({50, 60}, true);
    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_TRUE(input().mouseButtonDown());
    inject().mouse({50, 60}, false);
    inject().touchDown(0, {1, 1});
    engine.frame();
    EXPECT_TRUE(input().mouseButtonUp());
    engine.frame();
    EXPECT_FALSE(input().mouseButtonHeld());
}

TEST_F(Mouse, RightButtonMakesNoTouch) {
    inject().mouseButton(MouseButton::Right, true, {5, 5});
    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_TRUE(input().mouseButtonDown(MouseButton::Right));
    EXPECT_FALSE(input().mouseButtonHeld(MouseButton::Left));
}

// The mouse follows the same waiting rule as fingers: down and up never share a frame, so code
// that looks for either one sees the click.
TEST_F(Mouse, PressAndReleaseBeforeOneFrameAreTwoFrames) {
    inject().mouse({5, 5}, true);
    inject().mouse({5, 5}, false);
    engine.frame();
    EXPECT_TRUE(input().mouseButtonDown());
    EXPECT_FALSE(input().mouseButtonUp());
    engine.frame();
    EXPECT_TRUE(input().mouseButtonUp());
    EXPECT_EQ(phases(), (Phases{"-1:Ended"}));
}

// The first argument is the vertical amount and the second the horizontal, while the result is x
// then y: 1 + 2 = 3 goes into y and -1 into x.
TEST_F(Mouse, ScrollLastsOneFrameAndSums) {
    inject().scroll(1);
    inject().scroll(2, -1);
    engine.frame();
    EXPECT_EQ(input().mouseScrollDelta(), (Vec2{-1, 3}));
    engine.frame();
    EXPECT_EQ(input().mouseScrollDelta(), (Vec2{}));
}

// ---- keys, text, files ----

using Keys = InputFixture;

// key() stands for a press and its release. The release is held back one frame, so the key reads
// down in the first frame, up in the second and neither in the third.
TEST_F(Keys, BackKeyIsDownForOneFrame) {
    inject().key(Key::Escape);
    engine.frame();
    EXPECT_TRUE(input().getKeyDown(Key::Escape));
    EXPECT_FALSE(input().getKeyDown(Key::Enter));
    engine.frame();
    EXPECT_FALSE(input().getKeyDown(Key::Escape));
    EXPECT_TRUE(input().getKeyUp(Key::Escape));
    engine.frame();
    EXPECT_FALSE(input().getKeyUp(Key::Escape));
    EXPECT_FALSE(input().getKey(Key::Escape));
}

TEST_F(Keys, TwoPressesBeforeOneFrameAreTwoFramesOfDown) {
    inject().key(Key::Escape);
    inject().key(Key::Escape);
    int downs = 0;
    // Down and up take separate frames, so two presses need up to four; the fifth shows that no
    // further down follows.
    for (int i = 0; i < 5; ++i) {
        engine.frame();
        downs += input().getKeyDown(Key::Escape) ? 1 : 0;
    }
    EXPECT_EQ(downs, 2);
}

// Repeats from a held key raise keyPresses(), which suits deleting one character per repeat, but
// getKeyDown() stays false so that an action meant for one press does not fire again. The count is
// per frame: 1, then 2 for the two repeats, then 0.
TEST_F(Keys, RepeatsCountAsPressesNotAsDown) {
    inject().keyDown(Key::Backspace);
    engine.frame();
    EXPECT_EQ(input().keyPresses(Key::Backspace), 1);
    inject().keyDown(Key::Backspace, true);
    inject().keyDown(Key::Backspace, true);
    engine.frame();
    EXPECT_FALSE(input().getKeyDown(Key::Backspace));
    EXPECT_TRUE(input().getKey(Key::Backspace));
    EXPECT_EQ(input().keyPresses(Key::Backspace), 2);
    inject().keyUp(Key::Backspace);
    engine.frame();
    EXPECT_TRUE(input().getKeyUp(Key::Backspace));
    EXPECT_EQ(input().keyPresses(Key::Backspace), 0);
}

// Valid pieces are joined in order. Each bad piece is dropped whole and logged once, which gives
// the 2, and does not spoil the text around it.
TEST_F(Keys, TextOfTheFrameAndInvalidBytesDropped) {
    LogCapture logs;
    inject().text("Ho");
    inject().text("\xC3\xB1");     // ñ
    inject().text("\xC3");         // cut in half
    inject().text("\xED\xA0\x80"); // a surrogate
    engine.frame();
    EXPECT_EQ(input().inputString(), "Ho\xC3\xB1");
    EXPECT_EQ(logs.count("not valid UTF-8"), 2);
    engine.frame();
    EXPECT_EQ(input().inputString(), "");
}

TEST_F(Keys, DroppedFilesForOneFrame) {
    inject().dropFile("/tmp/a.jpg");
    inject().dropFile("/tmp/b.png");
    engine.frame();
    EXPECT_EQ(input().droppedFiles(), (std::vector<std::string>{"/tmp/a.jpg", "/tmp/b.png"}));
    engine.frame();
    EXPECT_TRUE(input().droppedFiles().empty());
}

// ---- scripts and the frame loop ----

using Scripts = InputFixture;

// play() queues a script behind the one already playing. Two taps of two frames each leave 4
// frames before anything has run, and the second tap starts only after the first has shown Ended.
TEST_F(Scripts, PlayOneAfterAnotherFrameByFrame) {
    input().play(GestureScript::tap({1, 1}, 0));
    input().play(GestureScript::tap({2, 2}, 1));
    EXPECT_EQ(input().scriptFramesLeft(), 4);
    std::vector<Phases> seen;
    while (input().scriptPlaying()) {
        engine.frame();
        seen.push_back(phases());
    }
    EXPECT_EQ(seen, (std::vector<Phases>{{"0:Began"}, {"0:Ended"}, {"1:Began"}, {"1:Ended"}}));
}

// Frames are merged index by index, so the result is as long as the longer script: the tap has 2
// frames, the drag 1 press + 3 moves + 1 lift = 5.
TEST_F(Scripts, AlongsideMergesFrames) {
    GestureScript s = GestureScript::tap({1, 1}, 0);
    s.alongside(GestureScript::drag({100, 100}, {30, 0}, 3, 1));
    EXPECT_EQ(s.frameCount(), 5);
    std::vector<Phases> seen;
    playAll(s, [&] { seen.push_back(phases()); });
    EXPECT_EQ(seen.front(), (Phases{"0:Began", "1:Began"}));
    EXPECT_EQ(seen[1], (Phases{"0:Ended", "1:Moved"}));
    EXPECT_EQ(seen.back(), (Phases{"1:Ended"}));
}

// After 3 of the drag's 12 frames the finger is down and its lift will not be played. Stopping
// therefore cancels the touch, which would otherwise stay down for good. The script counts as
// stopped at once; the Canceled phase comes with the next frame.
TEST_F(Scripts, StoppingCancelsTouchesLeftDown) {
    input().play(GestureScript::drag({0, 0}, {100, 0}, 10));
    engine.runFrames(3);
    input().stopScripts();
    EXPECT_FALSE(input().scriptPlaying());
    engine.frame();
    EXPECT_EQ(phases(), (Phases{"0:Canceled"}));
    engine.frame();
    EXPECT_EQ(input().touchCount(), 0);
}

// The second argument is an offset, not an end point: (10, 20) + (90, -45) = (100, -25). The end
// position must match exactly, while the summed deltas of seven steps may carry float rounding and
// get a small tolerance.
TEST_F(Scripts, DragEndsExactlyAtTheTarget) {
    Vec2 sum;
    Vec2 last;
    playAll(GestureScript::drag({10, 20}, {90, -45}, 7), [&] {
        for (const Touch& t : input().touches()) {
            sum += t.deltaPosition;
            last = t.position;
        }
    });
    EXPECT_EQ(last, (Vec2{100, -25}));
    EXPECT_NEAR(sum.x, 90, 1e-3);
    EXPECT_NEAR(sum.y, -45, 1e-3);
}

// Components read the frame's input in update(): it must be there already.
class TouchCounter : public Component {
    BAILO_COMPONENT(TouchCounter)
public:
    std::vector<int> counts;
    void update() override { counts.push_back(input().touchCount()); }
};

// The first frame lets the new component start, and clearing drops what it noted then. The pinch
// has a press, one move and a lift, and update() must find two touches in all three, the lift
// included. If input were built after update(), the counts would lag by a frame.
TEST_F(Scripts, UpdateSeesTheFramesTouches) {
    auto* c = engine.scenes().activeScene()->create("c")->addComponent<TouchCounter>();
    engine.frame(); // start
    c->counts.clear();
    playAll(GestureScript::pinch({100, 100}, 2, 1));
    EXPECT_EQ(c->counts, (std::vector<int>{2, 2, 2}));
}

} // namespace
