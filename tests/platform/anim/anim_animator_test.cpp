// The Animator's state machine, its clocks, its events and where it sits in the frame.
#include <gtest/gtest.h>

#include "platform/anim/animated_properties.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"

using namespace bailo;

namespace {

// Points at the running test's calls vector between SetUp and TearDown and is null otherwise,
// which turns record() into a no-op. Hooks that run while the fixture's engine is being destroyed
// therefore leave no trace.
std::vector<std::string>* g_calls = nullptr;

void record(std::string s) {
    if (g_calls) g_calls->push_back(std::move(s));
}

// Records the frame hooks and the animation events that reach it, with the x of its
// object at that moment, so a test sees what ran when and on which pose.
class Recorder : public Component {
    BAILO_COMPONENT(Recorder)
public:
    void update() override { record("update"); }
    void lateUpdate() override {
        // The cast cuts x down to a whole number, so a test that compares these strings should
        // sample its clip where x is whole, such as 2 at the middle of a 0 to 4 move.
        record("late x=" + std::to_string(static_cast<int>(transform().localPosition.x)));
    }
    void onBeat(std::string what) {
        record("event " + what + " x=" + std::to_string(static_cast<int>(transform().localPosition.x)));
    }
};

// Builds a clip with one key at each end on the empty path, which is the animator's own object.
// Between the keys x moves evenly: from 0 to 2 over 2 s it equals the seconds played, so tests can
// read the clip's clock from the pose.
std::shared_ptr<AnimationClip> moveX(std::string name, float length, float from, float to,
                                     bool loop = false) {
    auto c = std::make_shared<AnimationClip>(std::move(name), length, loop);
    c->positionKey("", 0, {from, 0, 0}).positionKey("", length, {to, 0, 0});
    return c;
}

// With a single key the pose is the same at any time. The length still matters, because normalized
// time and exit times are measured against it.
std::shared_ptr<AnimationClip> holdX(std::string name, float x, float length = 1) {
    auto c = std::make_shared<AnimationClip>(std::move(name), length);
    c->positionKey("", 0, {x, 0, 0});
    return c;
}

struct AnimatorTest : ::testing::Test {
    std::vector<std::string> calls;
    // A quarter second per frame is exact in binary floating point, so sums of frames land exactly
    // on times such as 0.5 or 1.0, and tests can expect a boundary to be reached on a given frame.
    Engine engine{std::make_unique<FixedStepClock>(0.25)};
    GameObject* go = nullptr;

    void SetUp() override {
        g_calls = &calls;
        // Clip events name their receiver by string. This entry is what lets an event called
        // "onBeat" reach Recorder::onBeat with its text argument.
        bindings().add<Recorder>("onBeat", &Recorder::onBeat);
        engine.scenes().registerScene("A", [](Scene&) {});
        // Must come before the first scene() call, which dereferences the active scene without a
        // check.
        engine.start("A");
        go = scene().create("Dialog");
    }
    void TearDown() override { g_calls = nullptr; }
    Scene& scene() { return *engine.scenes().activeScene(); }

    // Adds the animator and hands it its controller inside one instantiate callback.
    // AControllerGivenAfterCreationIsFine covers the other order, where the component is added
    // first. A null controller is accepted too and has its own test.
    Animator* animate(std::shared_ptr<AnimatorController> ctl) {
        return engine.instantiate([&] {
            auto* a = go->addComponent<Animator>();
            a->setController(std::move(ctl));
            return a;
        });
    }
    // The dialog's controller: Idle --show--> Showed --hide--> Hiding --exit--> Idle.
    static std::shared_ptr<AnimatorController> dialogController(float showFade = 0) {
        // The resting poses differ in x (Idle 0, Showed 10), so x alone tells which state, or
        // which mix of the two, is on screen. Hiding lasts 0.5 s, two default frames, and ends at
        // Idle's x. With showFade 0 the show transition completes in the frame that takes it.
        auto ctl = std::make_shared<AnimatorController>("Dialog");
        ctl->addTrigger("show");
        ctl->addTrigger("hide");
        auto& l = ctl->layer(0);
        l.addState("Idle", holdX("idle", 0));
        l.addState("Showed", holdX("showed", 10));
        l.addState("Hiding", moveX("hiding", 0.5f, 10, 0));
        l.addTransition("Idle", "Showed").whenTrigger("show").crossFade(showFade);
        l.addTransition("Showed", "Hiding").whenTrigger("hide");
        l.addTransition("Hiding", "Idle").atExitTime(1.0f);
        return ctl;
    }
    float x() const { return go->transform().localPosition.x; }
};

} // namespace

// ---- transitions ----

TEST_F(AnimatorTest, ATriggerIsConsumedByTheTransitionItFires) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->addTrigger("go");
    auto& l = ctl->layer(0);
    l.addState("A");
    l.addState("B");
    l.addTransition("A", "B").whenTrigger("go");
    // Uses the same trigger as the way out, so a trigger left set after the first transition would
    // at once send B back to A.
    l.addTransition("B", "A").whenTrigger("go");
    Animator* a = animate(ctl);

    a->setTrigger("go");
    engine.frame();
    EXPECT_TRUE(a->currentStateInfo().isName("B"));
    EXPECT_FALSE(a->isTriggerSet("go"));
    // The odd count matters: a trigger that was never consumed would flip the state each frame, B
    // to A to B to A, and end on A. After an even count it would be on B again and the bounce
    // would go unnoticed.
    engine.runFrames(3);
    EXPECT_TRUE(a->currentStateInfo().isName("B")) << "one trigger, one transition: it must not bounce back";
}

TEST_F(AnimatorTest, ATriggerWaitsUntilATransitionUsesIt) {
    Animator* a = animate(dialogController());
    a->setTrigger("hide"); // nothing leaves Idle on "hide"
    engine.runFrames(2);
    EXPECT_TRUE(a->currentStateInfo().isName("Idle"));
    EXPECT_TRUE(a->isTriggerSet("hide"));
    a->setTrigger("show");
    // Both triggers are set now, yet a single frame stops at Showed: the step takes one
    // transition, and the pending hide has to wait for the next one.
    engine.frame();
    EXPECT_TRUE(a->currentStateInfo().isName("Showed"));
    engine.frame();
    EXPECT_TRUE(a->currentStateInfo().isName("Hiding")) << "the pending hide is taken from Showed";
    // The transition to Showed already consumed show, so this covers resetting a trigger that is
    // not set.
    a->resetTrigger("show");
    EXPECT_FALSE(a->isTriggerSet("show"));
}

TEST_F(AnimatorTest, UnknownOrMistypedParametersLogAndChangeNothing) {
    Animator* a = animate(dialogController());
    LogCapture logs;
    a->setTrigger("shwo");
    // The name exists but is a trigger. If the call set it anyway, Idle would move to Showed
    // during the two frames below.
    a->setBool("show", true);
    a->setInteger("nothing", 3);
    engine.runFrames(2);
    EXPECT_TRUE(a->currentStateInfo().isName("Idle"));
    EXPECT_TRUE(logs.contains("setTrigger('shwo'): no such parameter"));
    EXPECT_TRUE(logs.contains("setBool('show'): the parameter is a trigger, not a bool"));
    EXPECT_TRUE(logs.contains("setInteger('nothing')"));
}

TEST_F(AnimatorTest, AnyStateTransitionsLeaveEveryStateButNotThemselves) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->addTrigger("hit");
    ctl->addTrigger("next");
    auto& l = ctl->layer(0);
    l.addState("A");
    l.addState("B");
    // Ten seconds long, so a frame adds only 0.025 to the normalized time and the clip is nowhere
    // near its end while the test runs.
    l.addState("Hit", holdX("hit", 0, 10.0f));
    l.addTransition("A", "B").whenTrigger("next");
    l.addAnyStateTransition("Hit").whenTrigger("hit");
    Animator* a = animate(ctl);

    for (const char* from : {"A", "B"}) {
        // Puts the layer back in a known state, since the previous round left it in Hit.
        a->play(from);
        a->setTrigger("hit");
        engine.frame();
        EXPECT_TRUE(a->currentStateInfo().isName("Hit")) << "from " << from;
    }
    // Hit has just been entered, so this is its starting time. One more frame must raise it by
    // 0.025, whereas a self transition would put it back to the start and fail the comparison.
    float before = a->currentStateInfo().normalizedTime;
    a->setTrigger("hit");
    engine.frame();
    EXPECT_GT(a->currentStateInfo().normalizedTime, before) << "no self transition: Hit keeps running";
    EXPECT_TRUE(a->isTriggerSet("hit"));
}

TEST_F(AnimatorTest, AnyStateToSelfRestartsWhenAllowed) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->addTrigger("hit");
    ctl->layer(0).addState("Hit", holdX("hit", 0, 10.0f));
    ctl->layer(0).addAnyStateTransition("Hit").whenTrigger("hit").allowSelf();
    Animator* a = animate(ctl);
    // One second into a ten second clip gives a normalized time of 0.1, so the 0 expected below
    // can only come from a restart. It is exactly 0 because the frame that takes the transition
    // adds none of its own time to the new state.
    engine.runFrames(4);
    a->setTrigger("hit");
    engine.frame();
    EXPECT_FLOAT_EQ(a->currentStateInfo().normalizedTime, 0.0f);
}

TEST_F(AnimatorTest, ExitTimeTransitionsCarryTheOvershoot) {
    auto ctl = std::make_shared<AnimatorController>();
    auto& l = ctl->layer(0);
    l.addState("Intro", moveX("intro", 1.0f, 0, 1));
    l.addState("Loop", moveX("loop", 2.0f, 0, 2, true));
    l.addTransition("Intro", "Loop").atExitTime(1.0f);
    // This step does not divide the 1 s intro evenly. Frames end at 0.375, 0.75 and 1.125, so the
    // exit point is overshot by 0.125 s, and that remainder has to go into the next state.
    engine.setClock(std::make_unique<FixedStepClock>(0.375));
    Animator* a = animate(ctl);

    engine.runFrames(2); // 0.75 s
    EXPECT_TRUE(a->currentStateInfo().isName("Intro"));
    engine.frame(); // 1.125 s: 0.125 s into Loop
    AnimatorStateInfo info = a->currentStateInfo();
    EXPECT_TRUE(info.isName("Loop"));
    EXPECT_FLOAT_EQ(info.length, 2.0f);
    // 0.125 s into a 2 s clip is 0.0625. Had the overshoot been dropped, both this and x would be
    // 0.
    EXPECT_NEAR(info.normalizedTime, 0.0625f, 1e-6f);
    EXPECT_NEAR(x(), 0.125f, 1e-5f);
}

TEST_F(AnimatorTest, ALoopingStateOffersItsExitTimeOncePerLap) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->addBool("leave");
    auto& l = ctl->layer(0);
    l.addState("Dance", moveX("dance", 1.0f, 0, 1, true));
    l.addState("Bow");
    // Both parts have to hold together: the bool must already be true in the step that crosses the
    // middle of a lap. Setting it later in the lap does not count.
    l.addTransition("Dance", "Bow").whenBool("leave", true).atExitTime(0.5f);
    Animator* a = animate(ctl);

    engine.runFrames(3); // 0.75: past the exit point of lap 0 with the condition false
    a->setBool("leave", true);
    engine.frame(); // 1.0
    EXPECT_TRUE(a->currentStateInfo().isName("Dance")) << "missed this lap's exit point";
    // Frames end at 1.25 and 1.5. Landing exactly on the exit point is enough to take the
    // transition.
    engine.runFrames(2); // 1.5: next lap's exit point
    EXPECT_TRUE(a->currentStateInfo().isName("Bow"));
}

// One row of the table: set changes parameters from their defaults, and expected names the state
// reached one frame later, with Rest meaning that no transition held. The name only appears in the
// failure message.
struct ConditionCase {
    const char* name;
    std::function<void(Animator&)> set;
    const char* expected;
};

class AnimatorConditions : public AnimatorTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(AnimatorConditions, PickTheFirstTransitionThatHolds) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->addBool("open");
    // The default of 1 already satisfies the int half of Rest -> Open, so the case that sets only
    // the bool reaches Open.
    ctl->addInt("dancers", 1);
    ctl->addFloat("speed", 0);
    auto& l = ctl->layer(0);
    for (const char* s : {"Rest", "Open", "Closed", "Two", "NotOne", "Fast"}) l.addState(s);
    l.addTransition("Rest", "Open").whenBool("open", true).whenInt("dancers", ConditionMode::Equals, 1);
    l.addTransition("Rest", "Two").whenInt("dancers", ConditionMode::Equals, 2);
    l.addTransition("Rest", "NotOne").whenInt("dancers", ConditionMode::Greater, 2);
    // Greater is strict: a speed of exactly 1.5 stays in Rest, and 2 moves on.
    l.addTransition("Rest", "Fast").whenFloat("speed", ConditionMode::Greater, 1.5f);
    Animator* a = animate(ctl);
    GetParam().set(*a);
    engine.frame();
    EXPECT_EQ(a->currentStateInfo().name, GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnimatorConditions,
    ::testing::Values(
        ConditionCase{"defaults hold nothing", [](Animator&) {}, "Rest"},
        ConditionCase{"bool and int together", [](Animator& a) { a.setBool("open", true); }, "Open"},
        ConditionCase{"bool without its int",
                      [](Animator& a) {
                          // The bool holds but 3 is not 1, so Open is refused as a whole. 3 is not
                          // 2 either, which rules out Two, and 3 > 2 then selects NotOne.
                          a.setBool("open", true);
                          a.setInteger("dancers", 3);
                      },
                      "NotOne"},
        ConditionCase{"int equals", [](Animator& a) { a.setInteger("dancers", 2); }, "Two"},
        ConditionCase{"float above", [](Animator& a) { a.setFloat("speed", 2); }, "Fast"},
        ConditionCase{"float not above", [](Animator& a) { a.setFloat("speed", 1.5f); }, "Rest"}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(AnimatorTest, BrokenTransitionsAreReportedWhenTheControllerIsGiven) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->addTrigger("t");
    auto& l = ctl->layer(0);
    l.addState("A");
    // Three different faults follow: a target state that does not exist, a condition on an
    // undeclared parameter, and a transition with nothing that could ever trigger it.
    l.addTransition("A", "Nowhere").whenTrigger("t");
    l.addTransition("A", "A").whenTrigger("missing");
    l.addTransition("A", "A");
    // The capture has to exist before animate(), because the faults are logged when the controller
    // is set and not when a transition is tried.
    LogCapture logs;
    Animator* a = animate(ctl);
    EXPECT_TRUE(logs.contains("A -> Nowhere"));
    EXPECT_TRUE(logs.contains("missing parameter 'missing'"));
    EXPECT_TRUE(logs.contains("neither conditions nor an exit time"));
    // Satisfies the only condition of A -> Nowhere. The animator must stay in A instead of
    // following a transition without a target.
    a->setTrigger("t");
    engine.frame();
    EXPECT_TRUE(a->currentStateInfo().isName("A"));
}

// ---- play, state info, cross-fades ----

TEST_F(AnimatorTest, PlayJumpsStraightToAStateAndItsTime) {
    Animator* a = animate(dialogController());
    engine.frame();
    // The arguments are state, layer and normalized start time: 0.5 of a 0.5 s clip leaves 0.25 s
    // to play, exactly one frame. The info is read before any frame runs, so play() has to take
    // effect at once.
    a->play("Hiding", 0, 0.5f);
    AnimatorStateInfo info = a->currentStateInfo();
    EXPECT_TRUE(info.isName("Hiding"));
    EXPECT_EQ(info.nameHash, stateNameHash("Hiding"));
    EXPECT_FLOAT_EQ(info.normalizedTime, 0.5f);
    EXPECT_FLOAT_EQ(info.length, 0.5f);
    EXPECT_FALSE(a->isInTransition());
    engine.frame(); // 0.25 s later: the clip's end, then the exit transition
    EXPECT_TRUE(a->currentStateInfo().isName("Idle"));
}

TEST_F(AnimatorTest, PlayOfAnUnknownStateOrLayerLogsAndKeepsTheState) {
    Animator* a = animate(dialogController());
    LogCapture logs;
    a->play("Nope");
    // The state name is valid, but the controller has only layer 0. The call must be refused
    // rather than fall back to that layer.
    a->play("Showed", 3);
    EXPECT_TRUE(a->currentStateInfo().isName("Idle"));
    EXPECT_TRUE(logs.contains("play('Nope'): no such state"));
    EXPECT_TRUE(logs.contains("layer 3, which does not exist"));
    EXPECT_FALSE(a->currentStateInfo(7).valid());
}

TEST_F(AnimatorTest, NormalizedTimeCountsLapsOfALoopAndPassesOneOnAOneShot) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("Loop", moveX("loop", 2.0f, 0, 2, true));
    ctl->layer(0).addState("Once", moveX("once", 2.0f, 0, 2, false));
    ctl->layer(0).addState("Empty");
    Animator* a = animate(ctl);
    engine.runFrames(10); // 2.5 s
    // 2.5 s on a 2 s clip is one full lap plus a quarter, and the lap count is kept in the value.
    // The pose uses only the wrapped time, 0.5 s, hence x = 0.5.
    EXPECT_FLOAT_EQ(a->currentStateInfo().normalizedTime, 1.25f);
    EXPECT_NEAR(x(), 0.5f, 1e-5f);
    a->play("Once");
    // The same 2.5 s from a fresh start. Normalized time again reaches 1.25 although the clip does
    // not loop, while the pose stops at the last key, x = 2.
    engine.runFrames(10);
    EXPECT_FLOAT_EQ(a->currentStateInfo().normalizedTime, 1.25f);
    EXPECT_NEAR(x(), 2.0f, 1e-5f) << "a one-shot holds its last pose";
    EXPECT_FALSE(a->currentStateInfo().loop);
    a->play("Empty");
    EXPECT_FLOAT_EQ(a->currentStateInfo().length, 1.0f) << "a state without a clip counts as one second";
}

TEST_F(AnimatorTest, ACrossFadeBlendsTheTwoPoses) {
    Animator* a = animate(dialogController(1.0f));
    engine.frame();
    a->setTrigger("show");
    engine.frame();      // the fade starts this step
    engine.runFrames(2); // 0.5 s in
    // During a fade the state being left is still the current one and the target is reported as
    // the next. They swap roles only when the fade is over, so code that waits for Showed must not
    // expect it earlier.
    EXPECT_TRUE(a->isInTransition());
    EXPECT_TRUE(a->currentStateInfo().isName("Idle"));
    EXPECT_TRUE(a->nextStateInfo().isName("Showed"));
    // Half of the 1 s fade has passed, so the poses count equally: 0 × 0.5 + 10 × 0.5 = 5.
    EXPECT_NEAR(x(), 5.0f, 1e-4f);
    engine.runFrames(2);
    EXPECT_FALSE(a->isInTransition());
    EXPECT_TRUE(a->currentStateInfo().isName("Showed"));
    EXPECT_FLOAT_EQ(x(), 10.0f);
    EXPECT_FALSE(a->nextStateInfo().valid());
}

TEST_F(AnimatorTest, PlayCancelsACrossFade) {
    Animator* a = animate(dialogController());
    // Started from code, without a trigger or a transition of the controller. The 2 s length keeps
    // the fade running well past the single frame below.
    a->crossFade("Showed", 2.0f);
    engine.frame();
    EXPECT_TRUE(a->isInTransition());
    a->play("Hiding");
    EXPECT_FALSE(a->isInTransition());
    EXPECT_TRUE(a->currentStateInfo().isName("Hiding"));
}

TEST_F(AnimatorTest, LaterLayersOverrideByTheirWeight) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("Base", holdX("base", 2));
    ctl->addLayer("Arms", 0.5f).addState("Wave", holdX("wave", 6));
    Animator* a = animate(ctl);
    engine.frame();
    // The second layer is blended over the first by its weight: 2 + (6 - 2) × 0.5 = 4. At full
    // weight only its own 6 remains.
    EXPECT_FLOAT_EQ(x(), 4.0f);
    a->setLayerWeight(1, 1.0f);
    engine.frame();
    EXPECT_FLOAT_EQ(x(), 6.0f);
    a->setLayerWeight(0, 0.0f);
    EXPECT_FLOAT_EQ(a->layerWeight(0), 1.0f) << "the base layer always plays in full";
}

TEST_F(AnimatorTest, ClipLengthsAreFoundByClipName) {
    Animator* a = animate(dialogController());
    // An ASSERT, because the next line dereferences the optional. The clip "hiding" and the state
    // "Hiding" differ only in case, so the lookup must also be case-sensitive.
    ASSERT_TRUE(a->clipLength("hiding").has_value());
    EXPECT_FLOAT_EQ(*a->clipLength("hiding"), 0.5f);
    EXPECT_FALSE(a->clipLength("Hiding").has_value()) << "clip names, not state names";
}

// ---- channels ----

TEST_F(AnimatorTest, PropertyAndActiveChannelsReachChildren) {
    GameObject* panel = go->createChild("Panel");
    GameObject* badge = go->createChild("Badge");
    auto fade = std::make_shared<AnimationClip>("fade", 1.0f);
    // Alpha rises from 0 to 1 in 1 s, so its value equals the seconds played: 0.25 after one frame
    // and 0.75 after three. The badge switches instead of blending: off until 0.5 s, then on.
    fade->propertyKey("Panel", "alpha", 0, 0).propertyKey("Panel", "alpha", 1, 1);
    fade->activeKey("Badge", 0, false).activeKey("Badge", 0.5f, true);
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("FadeIn", fade);
    animate(ctl);
    engine.frame();
    // The test never adds this component to the panel itself; playing the property channel has to
    // provide it. The ASSERT protects the dereferences that follow.
    ASSERT_NE(panel->getComponent<AnimatedProperties>(), nullptr);
    EXPECT_FLOAT_EQ(panel->getComponent<AnimatedProperties>()->get("alpha"), 0.25f);
    EXPECT_FALSE(badge->activeSelf());
    engine.runFrames(2);
    EXPECT_FLOAT_EQ(panel->getComponent<AnimatedProperties>()->get("alpha"), 0.75f);
    EXPECT_TRUE(badge->activeSelf());
}

TEST_F(AnimatorTest, ADestroyedAnimatedChildLogsOnceAndTheRestGoesOn) {
    GameObject* arm = go->createChild("Arm");
    auto clip = std::make_shared<AnimationClip>("c", 1.0f, true);
    clip->positionKey("Arm", 0, {1, 0, 0}).positionKey("", 0, {3, 0, 0});
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("S", clip);
    animate(ctl);
    // Plays one frame while Arm still exists, so the loss happens to a clip that is already
    // running.
    engine.frame();
    destroy(arm);
    LogCapture logs;
    // Four frames without the child must give one message rather than four, and the channel on the
    // animator's own object must keep its x of 3.
    engine.runFrames(4);
    EXPECT_EQ(logs.count("no object at path 'Arm'"), 1);
    EXPECT_FLOAT_EQ(x(), 3.0f);
}

// ---- clocks ----

struct ClockCase {
    TimeMode mode;
    double timeScale;
    float expectedNormalized; // after 4 frames of 0.25 s on a 2 s loop
};

class AnimatorClocks : public AnimatorTest, public ::testing::WithParamInterface<ClockCase> {};

// Four frames are 1 s of real time, half of the 2 s loop. Scaled mode multiplies that by the
// engine's scale, so 0.5 gives 0.25 and 0 stands still, while unscaled mode reaches 0.5 at either
// scale.
TEST_P(AnimatorClocks, FollowTheEngineTimeScaleUnlessUnscaled) {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("Loop", moveX("loop", 2.0f, 0, 2, true));
    Animator* a = animate(ctl);
    a->timeMode = GetParam().mode;
    engine.setTimeScale(GetParam().timeScale);
    engine.runFrames(4);
    EXPECT_FLOAT_EQ(a->currentStateInfo().normalizedTime, GetParam().expectedNormalized);
}

INSTANTIATE_TEST_SUITE_P(Table, AnimatorClocks,
                         ::testing::Values(ClockCase{TimeMode::Scaled, 1.0, 0.5f},
                                           ClockCase{TimeMode::Scaled, 0.5, 0.25f},
                                           ClockCase{TimeMode::Scaled, 0.0, 0.0f},
                                           ClockCase{TimeMode::Unscaled, 0.5, 0.5f},
                                           ClockCase{TimeMode::Unscaled, 0.0, 0.5f}));

TEST_F(AnimatorTest, SpeedsMultiplyAndDisabledAnimatorsStandStill) {
    auto ctl = std::make_shared<AnimatorController>();
    // The last argument is the state's own speed, which multiplies with the animator's: 1 s × 0.5
    // × 2 is 1 s of a 4 s clip, or 0.25.
    ctl->layer(0).addState("Loop", moveX("loop", 4.0f, 0, 4, true), 2.0f);
    Animator* a = animate(ctl);
    a->speed = 0.5f;
    engine.runFrames(4); // 1 s × 0.5 × 2
    EXPECT_FLOAT_EQ(a->currentStateInfo().normalizedTime, 0.25f);
    a->setEnabled(false);
    engine.runFrames(4);
    EXPECT_FLOAT_EQ(a->currentStateInfo().normalizedTime, 0.0f) << "disabling resets to the default state";
    // The scene's only animator is disabled, so the system must no longer count it.
    EXPECT_EQ(ensureAnimationSystem().animatorCount(), 0);
}

TEST_F(AnimatorTest, DeactivationResetsToTheRestStateUnlessKept) {
    Animator* a = animate(dialogController());
    a->setTrigger("show");
    engine.frame();
    // Switching the object off and on with no frame between shows that the reset belongs to the
    // deactivation itself and does not need a step.
    go->setActive(false);
    go->setActive(true);
    EXPECT_TRUE(a->currentStateInfo().isName("Idle")) << "a re-shown dialog can play its opening again";

    a->keepStateOnDisable = true;
    // The first reset went back to Idle, so show can be taken again. This time the state reached
    // must survive the same off and on.
    a->setTrigger("show");
    engine.frame();
    go->setActive(false);
    go->setActive(true);
    EXPECT_TRUE(a->currentStateInfo().isName("Showed"));
}

// ---- events ----

struct EventStepCase {
    // Seconds per frame. Together with frames it sets the total playback: 0.25 × 12, 1.5 × 2 and
    // 3.0 × 1 all give 3 s, cut up differently.
    double step;
    int frames;
    bool loop;
    int expectedBeats;
};

class AnimatorEventSteps : public AnimatorTest, public ::testing::WithParamInterface<EventStepCase> {};

// Counts the beats over a run at the given step. Over 3 s the loop passes four down beats (0, 1,
// 2, 3) and three up beats (0.5, 1.5, 2.5), so 7, even when one step spans three laps. Four steps
// of 0.7 stop at 2.8 and miss the last, giving 6. Without looping only the first two fire.
TEST_P(AnimatorEventSteps, FireOncePerCrossingWhateverTheStep) {
    const EventStepCase& c = GetParam();
    auto clip = std::make_shared<AnimationClip>("beat", 1.0f, c.loop);
    clip->addEvent(0.0f, "onBeat", "down").addEvent(0.5f, "onBeat", "up");
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("Beat", clip);
    go->addComponent<Recorder>();
    animate(ctl);
    engine.setClock(std::make_unique<FixedStepClock>(c.step));
    // Drops whatever was recorded during setup, so only the measured frames count.
    calls.clear();
    engine.runFrames(c.frames);
    // Recorder also logs its update and lateUpdate calls in the same list. rfind with position 0
    // can only match at the start, which makes it a prefix test.
    auto beats = std::count_if(calls.begin(), calls.end(),
                               [](const std::string& s) { return s.rfind("event", 0) == 0; });
    EXPECT_EQ(beats, c.expectedBeats) << "step " << c.step << " × " << c.frames;
}

// 3 s of playback: a loop crosses 0, 0.5, 1, 1.5, 2, 2.5 (and 3 when the last step lands on it).
INSTANTIATE_TEST_SUITE_P(Table, AnimatorEventSteps,
                         ::testing::Values(EventStepCase{0.125, 24, true, 7},
                                           EventStepCase{0.25, 12, true, 7}, EventStepCase{1.5, 2, true, 7},
                                           EventStepCase{3.0, 1, true, 7}, EventStepCase{0.7, 4, true, 6},
                                           EventStepCase{0.25, 12, false, 2},
                                           EventStepCase{3.0, 1, false, 2}));

TEST_F(AnimatorTest, EventsFireInTheAnimationPhaseOnTheNewPose) {
    auto clip = moveX("walk", 1.0f, 0, 4);
    clip->addEvent(0.5f, "onBeat", "half");
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("Walk", clip);
    go->addComponent<Recorder>();
    animate(ctl);
    engine.frame();
    calls.clear();
    engine.frame();
    // The second frame ends at 0.5 s, where x is 2. The event already sees that pose, so the pose
    // is written before events fire, and both happen after update and before lateUpdate.
    EXPECT_EQ(calls, (std::vector<std::string>{"update", "event half x=2", "late x=2"}));
}

TEST_F(AnimatorTest, AnEventMayChangeStateFromInsideTheStep) {
    auto clip = holdX("intro", 1, 0.5f);
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("Intro", clip);
    ctl->layer(0).addState("Next", holdX("next", 7));
    Animator* a = animate(ctl);
    // Added to the clip after the controller was set: the state shares the clip, so the running
    // animator still sees it. The mark at 0.25 s is reached at the end of the first frame.
    clip->addCallback(0.25f, [&](const AnimationEventInfo& info) {
        // The source is the state's name, "Intro", not the clip's name, "intro".
        record("callback " + std::string(info.source));
        a->play("Next");
    });
    engine.runFrames(2);
    // A single entry after two frames: play() has left Intro, so its event must not fire again,
    // and the step that is still running must not undo the jump.
    EXPECT_EQ(calls, (std::vector<std::string>{"callback Intro"}));
    EXPECT_TRUE(a->currentStateInfo().isName("Next"));
    engine.frame();
    EXPECT_FLOAT_EQ(x(), 7.0f);
}

TEST_F(AnimatorTest, AnAnimatorWithoutControllerDoesNothingAndSaysSoOnce) {
    LogCapture logs;
    Animator* a = animate(nullptr);
    a->setTrigger("show");
    // Setting a trigger and running three frames both touch the missing controller, yet a single
    // message is allowed in total.
    engine.runFrames(3);
    EXPECT_EQ(logs.count("has no controller"), 1);
    EXPECT_FALSE(a->currentStateInfo().valid());
}

TEST_F(AnimatorTest, AControllerGivenAfterCreationIsFine) {
    LogCapture logs;
    auto* a = go->addComponent<Animator>(); // awake runs here, before the controller
    a->setController(dialogController());
    a->setTrigger("show");
    engine.frame();
    EXPECT_TRUE(a->currentStateInfo().isName("Showed"));
    EXPECT_FALSE(logs.contains("has no controller"));
}

TEST_F(AnimatorTest, ADialogClosedWhileOpeningJumpsToShowedThenPlaysItsClosingClip) {
    Animator* a = animate(dialogController(1.0f));
    a->setTrigger("show");
    // The first frame starts the 1 s fade and the second is 0.25 s into it, so the current state
    // is still Idle, which has no transition on hide.
    engine.runFrames(2);
    ASSERT_TRUE(a->isInTransition());
    // The dialog's Close(): not yet "Showed", so jump there, then hide.
    if (!a->currentStateInfo().isName("Showed")) a->play("Showed");
    a->setTrigger("hide");
    // play() ended the fade, so Showed is the current state and takes hide in this frame. Hiding
    // starts here at time 0.
    engine.frame();
    EXPECT_TRUE(a->currentStateInfo().isName("Hiding"));
    EXPECT_FALSE(a->isInTransition());
    // The dialog waits the closing clip's length before it goes.
    int frames = static_cast<int>(*a->clipLength("hiding") / 0.25);
    // 0.5 s at 0.25 s per frame is two frames. They bring Hiding to its exit time, and the step
    // that reaches it also enters Idle, so no extra frame is needed.
    engine.runFrames(frames);
    EXPECT_TRUE(a->currentStateInfo().isName("Idle"));
    EXPECT_FLOAT_EQ(x(), 0.0f);
}
