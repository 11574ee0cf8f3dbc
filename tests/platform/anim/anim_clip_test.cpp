// Curves, clips, event crossings, pose blending and how poses reach objects.
#include <gtest/gtest.h>

#include "platform/anim/animated_properties.h"
#include "platform/anim/clip.h"
#include "platform/anim/pose.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"

using namespace bailo;

namespace {

constexpr float kEps = 1e-4f;

void expectNear(Vec3 a, Vec3 b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Rotations compared by what they do to two axes, so q and -q count as equal.
void expectSameRotation(Quat a, Quat b) {
    expectNear(a * Vec3{1, 0, 0}, b * Vec3{1, 0, 0}, 1e-3f);
    expectNear(a * Vec3{0, 0, 1}, b * Vec3{0, 0, 1}, 1e-3f);
}

// Gives each test its own engine with an empty scene already started. scene() dereferences the
// active scene, so it may be used only after SetUp has run. The tests call applyPose and the
// dispatcher directly and run no frames.
struct EngineFixture : ::testing::Test {
    Engine engine{std::make_unique<FixedStepClock>(0.25)};
    void SetUp() override {
        engine.scenes().registerScene("A", [](Scene&) {});
        engine.start("A");
    }
    Scene& scene() { return *engine.scenes().activeScene(); }
};

} // namespace

// ---- curves ----

struct CurveCase {
    // Set on both keys of the curve, though between two keys only the mode of the earlier one
    // counts.
    Interpolation mode;
    float at;
    float expected;
};

class CurveInterpolation : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveInterpolation, SamplesBetweenAndAroundKeys) {
    const CurveCase& c = GetParam();
    Curve<float> curve;
    curve.add(1.0f, 10.0f, c.mode);
    curve.add(3.0f, 30.0f, c.mode);
    EXPECT_NEAR(curve.sample(c.at), c.expected, kEps);
}

// The keys are 10 at t = 1 and 30 at t = 3. Linear at 1.5 is a quarter of the way: 10 + 0.25 * 20
// = 15. Step keeps 10 up to 2.9 and takes 30 exactly on the key. Smooth at 1.5 has weight 3 *
// 0.0625 - 2 * 0.015625 = 0.15625, so 10 + 3.125 = 13.125, and 2.5 mirrors it from the other end.
INSTANTIATE_TEST_SUITE_P(
    Modes, CurveInterpolation,
    ::testing::Values(CurveCase{Interpolation::Linear, 0.0f, 10.0f}, // before the first key
                      CurveCase{Interpolation::Linear, 1.5f, 15.0f},
                      CurveCase{Interpolation::Linear, 2.0f, 20.0f},
                      CurveCase{Interpolation::Linear, 9.0f, 30.0f}, // after the last key
                      CurveCase{Interpolation::Step, 2.9f, 10.0f},
                      CurveCase{Interpolation::Step, 3.0f, 30.0f},
                      CurveCase{Interpolation::Smooth, 2.0f, 20.0f},   // symmetric at the middle
                      CurveCase{Interpolation::Smooth, 1.5f, 13.125f}, // 3t²-2t³ at t = 0.25
                      CurveCase{Interpolation::Smooth, 2.5f, 26.875f}));

TEST(Curve, KeysStaySortedAndAKeyAtTheSameTimeReplaces) {
    Curve<float> c;
    // Keys are added out of time order, and t = 1 twice. Sampling depends on sorted keys with
    // distinct times, so add() has to insert in place and let the later value, 10, win over 5.
    c.add(2, 20);
    c.add(0, 0);
    c.add(1, 5);
    c.add(1, 10);
    ASSERT_EQ(c.keys().size(), 3u);
    EXPECT_EQ(c.keys()[0].time, 0);
    EXPECT_EQ(c.keys()[1].value, 10);
    EXPECT_EQ(c.keys()[2].time, 2);
    EXPECT_FLOAT_EQ(c.endTime(), 2);
}

TEST(Curve, TheSegmentFollowsTheModeOfItsFirstKey) {
    Curve<float> c;
    // The mode on the key at 0 rules from 0 to 1, so 0.5 still gives 0. The Linear key at 1 rules
    // from 1 to 2, so 1.5 gives (10 + 20) / 2 = 15.
    c.add(0, 0, Interpolation::Step);
    c.add(1, 10, Interpolation::Linear);
    c.add(2, 20);
    EXPECT_FLOAT_EQ(c.sample(0.5f), 0);
    EXPECT_FLOAT_EQ(c.sample(1.5f), 15);
}

// ---- clips ----

TEST(Clip, RotationKeysSlerpAndEulerKeysTurnPastHalfACircle) {
    AnimationClip clip("spin");
    // The two kinds of rotation key go on separate paths, so one sample at 0.5 shows both: halfway
    // from 0 to 90 is 45 for the slerp, and halfway from 0 to 360 is 180 for the Euler angles.
    clip.rotationKey("q", 0, Quat::euler(0, 0, 0)).rotationKey("q", 1, Quat::euler(0, 90, 0));
    clip.eulerKey("e", 0, {0, 0, 0}).eulerKey("e", 1, {0, 360, 0});
    Pose pose;
    clip.sample(0.5f, pose);
    expectSameRotation(pose.find("q")->rotation.value, Quat::euler(0, 45, 0));
    // A slerp from 0 to 360 would not move at all; per-axis degrees go round once.
    expectSameRotation(pose.find("e")->rotation.value, Quat::euler(0, 180, 0));
}

TEST(Clip, LengthIsExplicitOrTheLastKeyOrEvent) {
    AnimationClip implicit("a");
    // The event at 1.5 lies beyond the last key at 0.5, so it sets the length. Looking at curves
    // alone would cut the event off.
    implicit.positionKey("", 0.5f, {}).addEvent(1.5f, "x");
    EXPECT_FLOAT_EQ(implicit.length(), 1.5f);
    AnimationClip fixed("b", 4.0f);
    // An explicit length wins even when the last key comes much earlier. The rest of the clip then
    // holds that key.
    fixed.positionKey("", 0.5f, {});
    EXPECT_FLOAT_EQ(fixed.length(), 4.0f);
}

TEST(Clip, LocalTimeWrapsWhenLoopingAndHoldsOtherwise) {
    AnimationClip clip("c", 2.0f);
    // 5.0 on a 2 s clip is two full laps plus 1. Without looping it stops at the end, 2. A
    // negative time becomes 0 even in a loop, not 1 as a true modulo would give.
    EXPECT_FLOAT_EQ(clip.localTime(5.0, true), 1.0f);
    EXPECT_FLOAT_EQ(clip.localTime(5.0, false), 2.0f);
    EXPECT_FLOAT_EQ(clip.localTime(-1.0, true), 0.0f);
}

// from and to are running times that aren't wrapped to the clip, so a range may span several laps.
// The upper bound belongs to the range; the lower one does only with includeFrom. That way
// consecutive steps sharing a boundary don't fire its event twice.
struct CrossingCase {
    const char* name;
    bool loop;
    double from, to;
    bool includeFrom;
    std::vector<std::string> expected;
};

class EventCrossings : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(EventCrossings, FireOncePerCrossing) {
    const CrossingCase& c = GetParam();
    AnimationClip clip("beat", 1.0f);
    // "start" and "end" sit on the two sides of the lap boundary, so in a loop both are due at the
    // same running time, the end of the old lap first.
    clip.addEvent(0.0f, "start").addEvent(0.5f, "mid").addEvent(1.0f, "end");
    std::vector<std::string> fired;
    clip.collectEvents(c.from, c.to, c.loop, c.includeFrom,
                       [&](const ClipEvent& e) { fired.push_back(e.function); });
    EXPECT_EQ(fired, c.expected) << c.name;
}

// Traced for the step from 0.2 to 2.6: mid at 0.5, end and start at 1, mid at 1.5, end and start
// at 2, mid at 2.5. The last case reaches exactly 1.0 and so fires the next lap's start too. The
// step that follows would exclude 1.0, so that start isn't repeated.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventCrossings,
    ::testing::Values(
        CrossingCase{"first step includes the start", false, 0, 0.25, true, {"start"}},
        CrossingCase{"later steps exclude their start", false, 0, 0.25, false, {}},
        CrossingCase{"upper bound is inclusive", false, 0.25, 0.5, false, {"mid"}},
        CrossingCase{"one shot past its end fires the end once", false, 0.75, 3.0, false, {"end"}},
        CrossingCase{"one shot already past fires nothing", false, 3.0, 4.0, false, {}},
        CrossingCase{"loop wraps through the lap boundary", true, 0.75, 1.25, false, {"end", "start"}},
        CrossingCase{"big loop step fires each lap",
                     true,
                     0.2,
                     2.6,
                     false,
                     {"mid", "end", "start", "mid", "end", "start", "mid"}},
        CrossingCase{
            "big loop step from a fresh start", true, 0.0, 1.0, true, {"start", "mid", "end", "start"}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// ---- poses ----

TEST(Pose, BlendMixesSharedChannelsAndWeighsLoneOnes) {
    Pose a, b;
    // A channel is a value with a weight. "x" is in both poses; the other two entries are each in
    // one pose only, to show what happens to a channel without a partner.
    a.entry("x").position = {{0, 0, 0}, 1};
    b.entry("x").position = {{10, 0, 0}, 1};
    a.entry("onlyA").scale = {{2, 2, 2}, 1};
    b.entry("onlyB").property("alpha") = {0.5f, 1};

    // The shared position is mixed to 0 + 0.25 * 10 = 2.5 and keeps full weight. A lone channel
    // keeps its value and has its weight scaled instead: 1 - 0.25 = 0.75 on the a side, 0.25 on
    // the b side.
    Pose m = Pose::blend(a, b, 0.25f);
    expectNear(m.find("x")->position.value, {2.5f, 0, 0});
    EXPECT_FLOAT_EQ(m.find("x")->position.weight, 1);
    EXPECT_FLOAT_EQ(m.find("onlyA")->scale.weight, 0.75f);
    EXPECT_FLOAT_EQ(m.find("onlyB")->findProperty("alpha")->weight, 0.25f);
    // The entry exists because of its scale, but that mustn't make its position count as animated,
    // or applying the pose would move the object.
    EXPECT_FALSE(m.find("onlyA")->position.present());

    Pose end = Pose::blend(a, b, 1.0f);
    EXPECT_FALSE(end.find("onlyA")->scale.present()) << "a channel faded out entirely is left alone";
}

TEST_F(EngineFixture, ApplyingAPartialWeightMovesFromTheCurrentValue) {
    GameObject* root = scene().create("root");
    GameObject* arm = root->createChild("arm");
    // The starting position matters, since a partial weight mixes with what the object has now: 10
    // + 0.5 * (20 - 10) = 15.
    arm->transform().localPosition = {10, 0, 0};
    Pose p;
    p.entry("arm").position = {{20, 0, 0}, 0.5f};
    p.entry("arm").property("alpha") = {1.0f, 1.0f};
    // The empty path addresses the root that is passed to applyPose.
    p.entry("").active = {true, 1.0f};
    PathResolver paths;
    applyPose(*root, p, paths, "test");
    expectNear(arm->transform().localPosition, {15, 0, 0});
    ASSERT_NE(arm->getComponent<AnimatedProperties>(), nullptr) << "added on first use";
    EXPECT_FLOAT_EQ(arm->getComponent<AnimatedProperties>()->get("alpha"), 1.0f);
}

TEST_F(EngineFixture, AMissingPathLogsOnceAndIsFoundWhenItAppears) {
    LogCapture logs;
    GameObject* root = scene().create("root");
    Pose p;
    p.entry("Body/Hips").position = {{1, 2, 3}, 1};
    // One resolver serves the calls before and after the object appears. It may not keep a failed
    // lookup as final, or the last apply would never find Hips.
    PathResolver paths;
    for (int i = 0; i < 3; ++i) applyPose(*root, p, paths, "test");
    EXPECT_EQ(logs.count("no object at path 'Body/Hips'"), 1);

    GameObject* hips = root->createChild("Body")->createChild("Hips");
    applyPose(*root, p, paths, "test");
    expectNear(hips->transform().localPosition, {1, 2, 3});
}

TEST_F(EngineFixture, AnimatedPropertiesReportOnlyChanges) {
    auto* props = scene().create("ui")->addComponent<AnimatedProperties>();
    std::vector<std::pair<std::string, float>> seen;
    // The listener records each notification, so the repeated set of 0.5 would show as a third
    // entry if it were reported.
    props->changed.add([&](const std::string& n, float v) { seen.emplace_back(n, v); });
    props->set("alpha", 0.5f);
    props->set("alpha", 0.5f);
    props->set("alpha", 1.0f);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, float>>{{"alpha", 0.5f}, {"alpha", 1.0f}}));
    // A name that was never set returns the caller's fallback.
    EXPECT_FLOAT_EQ(props->get("missing", 7.0f), 7.0f);
}

// ---- event dispatch ----

namespace {
// The engine creates the receiver, so the test can't hand it a vector and goes through this
// pointer. It points at a local of the running test and must be null again before that local goes
// away. The handlers do nothing while it is null.
std::vector<std::string>* g_received = nullptr;

class EventReceiver : public Component {
    BAILO_COMPONENT(EventReceiver)
public:
    // Takes the argument string of the event, "left" in the test below; onClap takes none. Both
    // shapes must be callable by name.
    void onStep(std::string foot) {
        if (g_received) g_received->push_back("step:" + foot);
    }
    void onClap() {
        if (g_received) g_received->push_back("clap");
    }
};
} // namespace

TEST_F(EngineFixture, NamedEventsReachRegisteredOperationsOnTheRoot) {
    // Ties the event name to a member function of the component. Without this, the dispatcher
    // would treat "onStep" as unanswered even with the component on the root.
    bindings().add<EventReceiver>("onStep", &EventReceiver::onStep);
    bindings().add<EventReceiver>("onClap", &EventReceiver::onClap);
    std::vector<std::string> received;
    g_received = &received;
    GameObject* root = scene().create("dancer");
    root->addComponent<EventReceiver>();

    AnimationClip clip("walk");
    // "onNothing" is deliberately left unregistered. Its event still reaches the listeners, but no
    // operation.
    clip.addEvent(0.1f, "onStep", "left").addEvent(0.2f, "onClap").addEvent(0.3f, "onNothing");
    clip.addCallback(
        0.4f, [&](const AnimationEventInfo& info) { received.push_back("callback:" + info.root.name()); });
    Event<const AnimationEventInfo&> listeners;
    listeners.add(
        [&](const AnimationEventInfo& info) { received.push_back("listener:" + std::string(info.source)); });
    // Remembers which events have been reported as unanswered. It is handed to each dispatch and
    // has to outlive both passes, since a fresh set per pass would log the same event again.
    std::unordered_set<std::string> unanswered;
    LogCapture logs;

    for (int pass = 0; pass < 2; ++pass)
        for (const ClipEvent& e : clip.events())
            dispatchAnimationEvent({clip, e, *root, "Walk"}, listeners, unanswered);
    g_received = nullptr;

    // For each event the listener runs before the named operation or the callback. The fourth
    // event has only its listener entry, which makes seven entries a pass and fourteen over both.
    std::vector<std::string> once{"listener:Walk", "step:left",       "listener:Walk", "clap",
                                  "listener:Walk", "callback:dancer", "listener:Walk"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(received, twice);
    EXPECT_EQ(logs.count("'onNothing' of clip 'walk' has no receiver"), 1) << "logged once, not per firing";
}

TEST_F(EngineFixture, AThrowingCallbackIsLoggedAndTheRestStillRuns) {
    GameObject* root = scene().create("dancer");
    AnimationClip clip("c");
    // An exception escaping from the dispatch would end the test before the checks. It has to be
    // caught inside, with its text going to the log.
    clip.addCallback(0, [](const AnimationEventInfo&) { throw std::runtime_error("boom"); });
    int heard = 0;
    Event<const AnimationEventInfo&> listeners;
    listeners.add([&](const AnimationEventInfo&) { ++heard; });
    std::unordered_set<std::string> unanswered;
    LogCapture logs;
    dispatchAnimationEvent({clip, clip.events()[0], *root, "s"}, listeners, unanswered);
    EXPECT_TRUE(logs.contains("boom"));
    EXPECT_EQ(heard, 1);
}
