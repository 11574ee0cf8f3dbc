// The gesture recogniser on scripted touches: what each gesture reports, exclusivity and the
// capture rule.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "input_test_support.h"

using namespace bailo;
using namespace bailo::testing;

namespace {

// What a gesture's listener saw; movement is summed over Began and Executing, as a
// manipulator that acts on both would.
struct Seen {
    std::vector<GestureState> states;
    Vec2 pan;
    float scale = 1;
    float rotation = 0;
    int maxTracked = 0;
    int executing = 0;

    void watch(Gesture& g) {
        g.addStateListener([this](Gesture& x) {
            if (states.empty() || states.back() != x.state() || x.state() != GestureState::Executing)
                states.push_back(x.state());
            if (!x.active()) return;
            executing += x.state() == GestureState::Executing ? 1 : 0;
            maxTracked = std::max(maxTracked, x.trackedTouches());
            if (auto* p = dynamic_cast<PanGesture*>(&x)) pan += p->delta();
            if (auto* s = dynamic_cast<ScaleGesture*>(&x)) scale *= s->scaleMultiplier();
            if (auto* r = dynamic_cast<RotateGesture*>(&x)) rotation += r->rotationRadians();
        });
    }
    [[nodiscard]] bool began() const {
        return std::find(states.begin(), states.end(), GestureState::Began) != states.end();
    }
};

// Consecutive Executing updates collapse into one entry in Seen::states.
using States = std::vector<GestureState>;
constexpr auto kPossible = GestureState::Possible;
constexpr auto kBegan = GestureState::Began;
constexpr auto kExecuting = GestureState::Executing;
constexpr auto kEnded = GestureState::Ended;
constexpr auto kFailed = GestureState::Failed;
constexpr auto kCancelled = GestureState::Cancelled;

struct GestureFixture : InputFixture {
    template <typename G>
    std::shared_ptr<G> make(Seen& seen) {
        auto g = std::make_shared<G>();
        gestures().add(g);
        seen.watch(*g);
        return g;
    }
};

// ---- pan ----

using Pan = GestureFixture;

TEST_F(Pan, DeltasSumToTheDrag) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    playAll(GestureScript::drag({100, 100}, {200, -80}, 20));
    EXPECT_EQ(seen.states, (States{kBegan, kExecuting, kEnded}));
    EXPECT_NEAR(seen.pan.x, 200, 1e-3);
    EXPECT_NEAR(seen.pan.y, -80, 1e-3);
    EXPECT_EQ(seen.maxTracked, 1);

    engine.frame();
    EXPECT_EQ(pan->state(), kPossible);
    seen = {};
    playAll(GestureScript::drag({0, 0}, {0, 50}, 5)); // a second drag is recognised again
    EXPECT_NEAR(seen.pan.y, 50, 1e-3);
    EXPECT_EQ(seen.states.back(), kEnded);
}

TEST_F(Pan, TwoFingersTrackTwoAndMoveByTheirMean) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    playAll(GestureScript::twoFingers({200, 200}, 100, 1, 0, {60, 30}, 6));
    EXPECT_EQ(seen.maxTracked, 2);
    EXPECT_NEAR(seen.pan.x, 60, 1e-3);
    EXPECT_NEAR(seen.pan.y, 30, 1e-3);
}

TEST_F(Pan, MovementUnderTheThresholdIsNotAPan) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    playAll(GestureScript::drag({100, 100}, {3, 0}, 3));
    EXPECT_TRUE(seen.states.empty());
}

TEST_F(Pan, LastMovementArrivingWithTheLiftIsReported) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    inject().touchDown(0, {0, 0});
    engine.frame();
    inject().touchMove(0, {10, 0});
    engine.frame();
    inject().touchUp(0, {25, 5});
    engine.frame();
    EXPECT_EQ(seen.states, (States{kBegan, kExecuting, kEnded}));
    EXPECT_EQ(seen.pan, (Vec2{25, 5}));
    EXPECT_EQ(pan->delta(), (Vec2{})); // nothing stale for a poller after the end
}

TEST_F(Pan, FingerJoiningDoesNotJump) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    GestureScript first = GestureScript::drag({0, 0}, {50, 0}, 10, 0);
    GestureScript second = idle(3);
    second.then(GestureScript::drag({400, 400}, {0, 0}, 4, 1)); // still finger far away
    first.alongside(second);
    playAll(first);
    // The far finger never moved: the mean halves the movement while both are down.
    EXPECT_GT(seen.pan.x, 25);
    EXPECT_LT(seen.pan.x, 50);
    EXPECT_EQ(seen.pan.y, 0);
    EXPECT_EQ(seen.maxTracked, 2);
}

TEST_F(Pan, CancelledTouchCancelsIt) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    input().play(GestureScript::drag({0, 0}, {100, 0}, 10));
    engine.runFrames(4);
    input().stopScripts();
    engine.frame();
    EXPECT_EQ(seen.states.back(), kCancelled);
    engine.frame();
    EXPECT_EQ(pan->state(), kPossible);
}

TEST_F(Pan, DisablingCancelsAndIgnores) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    input().play(GestureScript::drag({0, 0}, {100, 0}, 10));
    engine.runFrames(4);
    pan->enabled = false;
    engine.runFrames(20);
    EXPECT_EQ(seen.states, (States{kBegan, kExecuting, kCancelled}));
    EXPECT_EQ(pan->state(), kPossible);
}

TEST_F(Pan, ResetForgetsTouchesUntilTheyLift) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    input().play(GestureScript::drag({0, 0}, {100, 0}, 10));
    engine.runFrames(4);
    pan->reset();
    seen = {};
    engine.runFrames(20);
    EXPECT_TRUE(seen.states.empty());
    playAll(GestureScript::drag({0, 0}, {40, 0}, 4));
    EXPECT_NEAR(seen.pan.x, 40, 1e-3);
}

// ---- scale and rotate ----

class Scale : public GestureFixture, public ::testing::WithParamInterface<float> {};

TEST_P(Scale, MultipliersMultiplyToThePinch) {
    Seen seen;
    auto scale = make<ScaleGesture>(seen);
    playAll(GestureScript::pinch({270, 500}, GetParam(), 12));
    EXPECT_NEAR(seen.scale, GetParam(), 1e-4);
    EXPECT_EQ(seen.states, (States{kBegan, kExecuting, kEnded}));
    EXPECT_EQ(seen.maxTracked, 2);
}

INSTANTIATE_TEST_SUITE_P(Factors, Scale, ::testing::Values(2.0f, 0.5f, 3.0f));

TEST_F(GestureFixture, ScaleEndsWithOneFingerAndRestartsWithANewSecond) {
    Seen seen;
    auto scale = make<ScaleGesture>(seen);
    // Finger 0 stays down throughout; finger 1 pinches, lifts, and finger 2 pinches again.
    GestureScript hold = GestureScript::drag({100, 100}, {0, 0}, 30, 0);
    GestureScript other = idle(1);
    other.then(GestureScript::drag({200, 100}, {100, 0}, 5, 1))
        .wait(2)
        .then(GestureScript::drag({100, 300}, {0, -100}, 5, 2));
    hold.alongside(other);
    playAll(hold);
    EXPECT_EQ(seen.states, (States{kBegan, kExecuting, kEnded, kBegan, kExecuting, kEnded}));
}

struct TurnCase {
    float degrees;
    int frames;
};
class Rotate : public GestureFixture, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(Rotate, RotationsSumToTheTurn) {
    Seen seen;
    auto rotate = make<RotateGesture>(seen);
    playAll(GestureScript::rotate({270, 500}, GetParam().degrees, GetParam().frames));
    EXPECT_NEAR(seen.rotation, radians(GetParam().degrees), 1e-4);
    EXPECT_EQ(seen.states.back(), kEnded);
}

// 400 degrees in 4 steps of 100 crosses the ±180 seam more than once.
INSTANTIATE_TEST_SUITE_P(Turns, Rotate,
                         ::testing::Values(TurnCase{90, 10}, TurnCase{-45, 5}, TurnCase{400, 4},
                                           TurnCase{170, 1}));

// ---- swipe ----

struct SwipeCase {
    const char* what;
    Vec2 delta;
    int frames;
    SwipeDirection filter;
    GestureState expected;
    SwipeDirection found;
};
class Swipe : public GestureFixture, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(Swipe, JudgedAtTheLift) {
    const SwipeCase& c = GetParam();
    Seen seen;
    auto swipe = make<SwipeGesture>(seen);
    swipe->direction = c.filter;
    playAll(GestureScript::swipe({100, 400}, c.delta, c.frames));
    EXPECT_EQ(seen.states, (States{c.expected})) << c.what;
    EXPECT_EQ(swipe->swipeDirection(), c.found) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Swipe,
    ::testing::Values(
        SwipeCase{"right", {300, 20}, 3, SwipeDirection::Any, kEnded, SwipeDirection::Right},
        SwipeCase{"left", {-300, 0}, 3, SwipeDirection::Horizontal, kEnded, SwipeDirection::Left},
        SwipeCase{"up is y growing", {10, 300}, 3, SwipeDirection::Vertical, kEnded, SwipeDirection::Up},
        SwipeCase{"down", {0, -300}, 3, SwipeDirection::Down, kEnded, SwipeDirection::Down},
        SwipeCase{"wrong way", {300, 0}, 3, SwipeDirection::Left, kFailed, SwipeDirection::Right},
        SwipeCase{"too slow", {120, 0}, 7, SwipeDirection::Any, kFailed, SwipeDirection::Right},
        SwipeCase{"too short", {30, 0}, 1, SwipeDirection::Any, kFailed, SwipeDirection::Right}),
    CaseName());

TEST_F(GestureFixture, SwipeReportsFocusPointsAndVelocity) {
    Seen seen;
    auto swipe = make<SwipeGesture>(seen);
    playAll(GestureScript::swipe({100, 400}, {300, -60}, 3));
    ASSERT_EQ(swipe->state(), kEnded);
    EXPECT_EQ(swipe->startFocus(), (Vec2{100, 400}));
    EXPECT_EQ(swipe->endFocus(), (Vec2{400, 340}));
    // Down in one frame, three moves, up in the fifth: four frames from start to end.
    EXPECT_NEAR(swipe->duration(), 4 * kStep, 1e-9);
    EXPECT_NEAR(swipe->velocityX(), 300 / (4 * kStep), 1e-2);
    EXPECT_NEAR(swipe->velocityY(), -60 / (4 * kStep), 1e-2);
}

TEST_F(GestureFixture, SwipeHeldTooLongFailsAtOnceAndWaitsForTheLift) {
    Seen seen;
    auto swipe = make<SwipeGesture>(seen);
    input().play(GestureScript::drag({0, 0}, {0, 0}, 40));
    engine.runFrames(20); // 0.63 s
    EXPECT_EQ(seen.states, (States{kFailed}));
    engine.runFrames(25);
    EXPECT_EQ(seen.states, (States{kFailed}));
    EXPECT_EQ(swipe->state(), kPossible);
}

// ---- exclusivity ----

class Simultaneous : public GestureFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(Simultaneous, PanAndScaleTogetherOnlyWhenAllowed) {
    Seen panSeen, scaleSeen;
    auto pan = make<PanGesture>(panSeen);
    auto scale = make<ScaleGesture>(scaleSeen);
    if (GetParam()) gestures().allowSimultaneous(*scale, *pan);
    EXPECT_EQ(gestures().simultaneousAllowed(*pan, *scale), GetParam());
    playAll(GestureScript::twoFingers({200, 300}, 100, 2, 0, {100, 0}, 20));
    EXPECT_TRUE(panSeen.began());
    EXPECT_NEAR(panSeen.pan.x, 100, 1e-3);
    EXPECT_EQ(scaleSeen.began(), GetParam());
    if (GetParam()) { EXPECT_NEAR(scaleSeen.scale, 2, 1e-4); }
}

INSTANTIATE_TEST_SUITE_P(Allowed, Simultaneous, ::testing::Bool());

TEST_F(GestureFixture, BlockedGestureStartsAfreshOnceTheOtherEnds) {
    Seen scaleSeen, panSeen;
    auto scale = make<ScaleGesture>(scaleSeen);
    auto pan = make<PanGesture>(panSeen);
    // Finger 1 spreads away from finger 0: both would begin, the scale (added first) wins.
    inject().touchDown(0, {100, 100});
    inject().touchDown(1, {200, 100});
    engine.frame();
    for (int i = 1; i <= 4; ++i) {
        inject().touchMove(1, {200.f + 20.f * static_cast<float>(i), 100});
        engine.frame();
    }
    EXPECT_TRUE(scaleSeen.began());
    EXPECT_FALSE(panSeen.began());
    // Finger 1 lifts (the scale ends) and finger 0 drags on: the pan starts from here, without
    // the movement it saw while held off.
    inject().touchUp(1, {280, 100});
    engine.frame();
    EXPECT_EQ(scale->state(), kEnded);
    for (int i = 1; i <= 3; ++i) {
        inject().touchMove(0, {100, 100.f + 10.f * static_cast<float>(i)});
        engine.frame();
    }
    EXPECT_TRUE(panSeen.began());
    EXPECT_EQ(panSeen.pan, (Vec2{0, 30}));
}

TEST_F(GestureFixture, FlickAfterPanIsAlsoASwipe) {
    Seen panSeen, swipeSeen;
    auto swipe = make<SwipeGesture>(swipeSeen);
    auto pan = make<PanGesture>(panSeen);
    // Added first and not simultaneous, yet the pan ends in the same update as the lift.
    playAll(GestureScript::swipe({100, 100}, {300, 0}, 3));
    EXPECT_EQ(panSeen.states.back(), kEnded);
    EXPECT_EQ(swipeSeen.states, (States{kEnded}));
}

TEST_F(GestureFixture, SwipeHeldOffByAGestureGoingOnFailsUnlessAllowed) {
    for (bool allowed : {false, true}) {
        Seen panSeen, swipeSeen;
        auto pan = make<PanGesture>(panSeen);
        auto swipe = make<SwipeGesture>(swipeSeen);
        if (allowed) gestures().allowSimultaneous(*pan, *swipe);
        // The swipe tracks finger 0, which flicks; the pan tracks both, and finger 1 stays
        // down past the flick, so the pan goes on through the flick's lift.
        GestureScript s = GestureScript::swipe({100, 100}, {300, 0}, 3, 0);
        s.alongside(GestureScript::drag({400, 400}, {0, 0}, 10, 1));
        playAll(s);
        EXPECT_TRUE(panSeen.began());
        EXPECT_EQ(swipeSeen.states, (States{allowed ? kEnded : kFailed})) << allowed;
    }
}

// ---- capture ----

struct CaptureCase {
    const char* what;
    float x; // where the drag starts; the fake UI has a strip per object name
    bool uiCapturesByDefault;
    bool panned;
};
class Capture : public GestureFixture, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(Capture, RuleDecidesWhichObjectsBlockGestures) {
    const CaptureCase& c = GetParam();
    gestures().setHitTest([](Vec2 p) -> std::string {
        if (p.x < 100) return "PassThroughPanel";
        if (p.x < 200) return "NoPassButton";
        if (p.x < 300) return "Photo";
        return "";
    });
    gestures().setCaptureRule([](const Touch&, const std::string& name) -> std::optional<bool> {
        if (name.starts_with("PassThrough")) return false;
        if (name.starts_with("NoPass")) return true;
        return std::nullopt;
    });
    gestures().uiCapturesByDefault = c.uiCapturesByDefault;
    Seen seen;
    auto pan = make<PanGesture>(seen);
    bool captured = false;
    playAll(GestureScript::drag({c.x, 500}, {0, 100}, 5), [&] {
        if (input().touchCount() > 0) captured = gestures().captured(input().getTouch(0).fingerId);
    });
    EXPECT_EQ(seen.began(), c.panned) << c.what;
    EXPECT_EQ(captured, !c.panned) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Names, Capture,
                         ::testing::Values(CaptureCase{"PassThrough", 50, true, true},
                                           CaptureCase{"NoPass", 150, false, false},
                                           CaptureCase{"other, default blocks", 250, true, false},
                                           CaptureCase{"other, default lets through", 250, false, true},
                                           CaptureCase{"nothing hit", 350, true, true}),
                         CaseName());

TEST_F(GestureFixture, CaptureIsJudgedWhenTheTouchGoesDown) {
    gestures().setHitTest([](Vec2 p) -> std::string { return p.x < 100 ? "Button" : ""; });
    Seen seen;
    auto pan = make<PanGesture>(seen);
    playAll(GestureScript::drag({300, 0}, {-250, 0}, 10)); // ends over the button
    EXPECT_NEAR(seen.pan.x, -250, 1e-3);
}

TEST_F(GestureFixture, FailingHitTestOrRuleIsLoggedAndDefaults) {
    LogCapture logs;
    gestures().setHitTest([](Vec2 p) -> std::string {
        if (p.x < 100) throw std::runtime_error("no canvas");
        return "Panel";
    });
    gestures().setCaptureRule([](const Touch&, const std::string&) -> std::optional<bool> {
        throw std::runtime_error("bad rule");
    });
    Seen seen;
    auto pan = make<PanGesture>(seen);
    playAll(GestureScript::drag({50, 0}, {0, 50}, 5));
    EXPECT_TRUE(seen.began()); // nothing hit
    EXPECT_TRUE(logs.contains("hit test failed: no canvas"));
    seen = {};
    playAll(GestureScript::drag({150, 0}, {0, 50}, 5));
    EXPECT_FALSE(seen.began()); // the default: captured
    EXPECT_TRUE(logs.contains("capture rule failed for 'Panel': bad rule"));
}

// ---- the hub and listeners ----

TEST_F(GestureFixture, HubForgetsGesturesWhoseOwnerLetsGo) {
    int calls = 0;
    auto pan = std::make_shared<PanGesture>();
    gestures().add(pan);
    gestures().add(pan); // once only
    pan->addStateListener([&](Gesture&) { ++calls; });
    EXPECT_EQ(gestures().gestureCount(), 1);
    pan.reset();
    EXPECT_EQ(gestures().gestureCount(), 0);
    playAll(GestureScript::drag({0, 0}, {100, 0}, 5));
    EXPECT_EQ(calls, 0);
}

TEST_F(GestureFixture, ListenerMayDropItsOwnGesture) {
    auto pan = std::make_shared<PanGesture>();
    gestures().add(pan);
    int calls = 0;
    pan->addStateListener([&](Gesture&) {
        ++calls;
        pan.reset(); // the owner lets go mid-callback
    });
    playAll(GestureScript::drag({0, 0}, {100, 0}, 5));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(gestures().gestureCount(), 0);
}

TEST_F(GestureFixture, ThrowingListenerIsLoggedAndOthersStillRun) {
    LogCapture logs;
    auto pan = std::make_shared<PanGesture>();
    pan->name = "photo pan";
    gestures().add(pan);
    int calls = 0;
    pan->addStateListener([](Gesture&) { throw std::runtime_error("boom"); });
    pan->addStateListener([&](Gesture&) { ++calls; });
    playAll(GestureScript::drag({0, 0}, {100, 0}, 5));
    EXPECT_GE(calls, 3);
    EXPECT_TRUE(logs.contains("Pan 'photo pan': state listener failed: boom"));
}

TEST_F(GestureFixture, RemovedGestureStopsReceiving) {
    Seen seen;
    auto pan = make<PanGesture>(seen);
    gestures().remove(*pan);
    playAll(GestureScript::drag({0, 0}, {100, 0}, 5));
    EXPECT_TRUE(seen.states.empty());
}

// A component polling in update() sees the values of this frame's update.
class PanPoller : public Component {
    BAILO_COMPONENT(PanPoller)
public:
    std::shared_ptr<PanGesture> pan = std::make_shared<PanGesture>();
    Vec2 moved;
    void awake() override { gestures().add(pan); }
    void update() override {
        if (pan->active()) moved += pan->delta();
    }
};

TEST_F(GestureFixture, PollingInUpdateSeesTheFramesValues) {
    auto* c = engine.instantiate(
        [&] { return engine.scenes().activeScene()->create("c")->addComponent<PanPoller>(); });
    engine.frame();
    playAll(GestureScript::drag({0, 0}, {90, 30}, 9));
    EXPECT_NEAR(c->moved.x, 90, 1e-3);
    EXPECT_NEAR(c->moved.y, 30, 1e-3);
}

} // namespace
