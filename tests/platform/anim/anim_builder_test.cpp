// Tempo conversion and choreography written with ClipBuilder.
#include <gtest/gtest.h>

#include "platform/anim/clip_builder.h"
#include "platform/anim/pose.h"
#include "platform/core/log.h"

using namespace bailo;

namespace {

// Rotates the x and z axes by both quaternions and compares where they land, so q and -q pass as
// equal. Two axes are enough, because a rotation fixes the third.
void expectSameRotation(Quat a, Quat b) {
    Vec3 ax = a * Vec3{1, 0, 0}, bx = b * Vec3{1, 0, 0};
    Vec3 az = a * Vec3{0, 0, 1}, bz = b * Vec3{0, 0, 1};
    EXPECT_NEAR((ax - bx).length(), 0, 1e-3f);
    EXPECT_NEAR((az - bz).length(), 0, 1e-3f);
}

// The two arm postures differ by 150 degrees on ArmL, so halfway between them is 85, the number
// the sampling test looks for.
const SkeletonPose kArmsUp = SkeletonPose().bone("Body/ArmL", {0, 0, 160}).bone("Body/ArmR", {0, 0, -160});
const SkeletonPose kArmsDown = SkeletonPose().bone("Body/ArmL", {0, 0, 10}).bone("Body/ArmR", {0, 0, -10});
// Carries both a bone and a root position, which lets the tests follow the two through with() and
// build().
const SkeletonPose kHipsLeft = SkeletonPose().bone("Body/Hips", {0, 0, 12}).root({-0.5f, 0, 0});

// Samples into a fresh Pose, so no channel from an earlier time can linger and hide a missing one.
Pose sampleAt(const AnimationClip& clip, double seconds) {
    Pose p;
    clip.sample(static_cast<float>(seconds), p);
    return p;
}

} // namespace

// The three values satisfy seconds = beats * 60 / bpm. At 96 bpm a beat lasts 0.625 s, so 4 beats
// take 2.5 s.
struct TempoCase {
    double bpm, beats, seconds;
};

class TempoConversion : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoConversion, BeatsAndSecondsRoundTrip) {
    const TempoCase& c = GetParam();
    EXPECT_DOUBLE_EQ(beatsToSeconds(c.beats, c.bpm), c.seconds);
    EXPECT_DOUBLE_EQ(secondsToBeats(c.seconds, c.bpm), c.beats);
}

INSTANTIATE_TEST_SUITE_P(Table, TempoConversion,
                         ::testing::Values(TempoCase{120, 1, 0.5}, TempoCase{120, 8, 4},
                                           TempoCase{96, 4, 2.5}, TempoCase{60, 3, 3}, TempoCase{150, 5, 2}));

TEST(Tempo, AZeroTempoGivesZeroRatherThanInfinity) {
    // A plain 60 / bpm would give infinity here and spread into key times, so zero bpm has to be
    // handled apart.
    EXPECT_EQ(secondsPerBeat(0), 0);
    EXPECT_EQ(secondsToBeats(3, 0), 0);
    // firstBeat is an offset in seconds: beat 2 falls at 0.25 + 2 * 0.5 = 1.25. The static_assert
    // also requires seconds() to stay usable at compile time.
    constexpr Tempo pickup{.bpm = 120, .firstBeat = 0.25};
    static_assert(pickup.seconds(2) == 1.25);
    EXPECT_DOUBLE_EQ(pickup.beat(1.25), 2);
}

TEST(SkeletonPose, WithLaysTheOtherPoseOver) {
    // ArmL is replaced in its slot at index 0, while Hips is new and goes after ArmR at index 2.
    // The last overlay has no root position, so the one from kHipsLeft must survive it.
    SkeletonPose p = kArmsDown.with(kHipsLeft).with(SkeletonPose().bone("Body/ArmL", {0, 0, 90}));
    ASSERT_EQ(p.bones().size(), 3u);
    EXPECT_EQ(p.bones()[0].second, (Vec3{0, 0, 90}));
    EXPECT_EQ(p.bones()[2].first, "Body/Hips");
    ASSERT_TRUE(p.rootPosition().has_value());
    EXPECT_EQ(*p.rootPosition(), (Vec3{-0.5f, 0, 0}));
    EXPECT_EQ(kArmsDown.bones().size(), 2u) << "with() leaves the original alone";
}

TEST(ClipBuilder, KeysPosturesOnBeats) {
    // Positions are given in beats, but the clip is in seconds: at 120 bpm beat 4 is 2 s and the
    // length of 8 beats is 4 s.
    auto clip = ClipBuilder("Salsa", Tempo{.bpm = 120})
                    .rootPath("Body")
                    .at(0)
                    .pose(kArmsDown)
                    .at(4)
                    .pose(kArmsUp)
                    .at(5)
                    .pose(kArmsDown.with(kHipsLeft))
                    .lengthBeats(8)
                    .loop()
                    .build();
    EXPECT_EQ(clip->name(), "Salsa");
    EXPECT_FLOAT_EQ(clip->length(), 4.0f);
    EXPECT_TRUE(clip->loop());

    struct Case {
        double beat;
        float armL;
    };
    // Beats 2 and 4.5 lie halfway between keys, giving (10 + 160) / 2 = 85 on the way up and again
    // on the way down. Beat 7 is past the last key and holds its value.
    for (Case c : {Case{0, 10}, Case{2, 85}, Case{4, 160}, Case{4.5, 85}, Case{5, 10}, Case{7, 10}}) {
        Pose p = sampleAt(*clip, beatsToSeconds(c.beat, 120));
        SCOPED_TRACE("beat " + std::to_string(c.beat));
        expectSameRotation(p.find("Body/ArmL")->rotation.value, Quat::euler(0, 0, c.armL));
    }
    Pose at5 = sampleAt(*clip, 2.5);
    expectSameRotation(at5.find("Body/Hips")->rotation.value, Quat::euler(0, 0, 12));
    EXPECT_EQ(at5.find("Body")->position.value, (Vec3{-0.5f, 0, 0})) << "root positions go to the root path";
}

TEST(ClipBuilder, EaseHoldRepeatAndEvents) {
    // ease() applies to the keys written after it. The keys at 0 and 1 are therefore Step, and the
    // one hold(1) adds at 2 is Linear. repeat(0, 4, 1) then copies beats 0 to 4 once, starting at
    // beat 4.
    auto clip = ClipBuilder("Clap", Tempo{.bpm = 60})
                    .ease(Interpolation::Step)
                    .at(0)
                    .bone("ArmL", {0, 0, 0})
                    .event("onClap", "1")
                    .at(1)
                    .bone("ArmL", {0, 0, 90})
                    .ease(Interpolation::Linear)
                    .hold(1) // up until beat 2, then a linear way down
                    .at(3)
                    .bone("ArmL", {0, 0, 0})
                    .repeat(0, 4, 1)
                    .build();
    const auto& keys = clip->findCurves("ArmL")->eulerRotation.keys();
    std::vector<float> times;
    for (auto& k : keys) times.push_back(k.time);
    EXPECT_EQ(times, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));

    struct Case {
        double seconds;
        float roll;
    };
    // At 60 bpm a beat is a second. 0.9 still holds the Step key at 0, 1.5 lies in the hold, and
    // 2.5 is halfway from 90 down to 0. The times from 4.9 on are the same points in the copy, 4 s
    // later.
    for (Case c : {Case{0.9, 0}, Case{1.5, 90}, Case{2.5, 45}, Case{3.5, 0}, Case{4.9, 0}, Case{5.5, 90},
                   Case{6.5, 45}}) {
        SCOPED_TRACE("t " + std::to_string(c.seconds));
        EXPECT_NEAR(sampleAt(*clip, c.seconds).find("ArmL")->rotation.value.toEuler().z, c.roll, 1e-3f);
    }
    std::vector<std::pair<float, std::string>> events;
    for (auto& e : clip->events()) events.emplace_back(e.time, e.function + ":" + e.argument);
    EXPECT_EQ(events, (std::vector<std::pair<float, std::string>>{{0, "onClap:1"}, {4, "onClap:1"}}));
}

TEST(ClipBuilder, BuildMakesIndependentClipsAndBadInputIsLogged) {
    LogCapture logs;
    ClipBuilder b("Wave", Tempo{.bpm = 0});
    EXPECT_TRUE(logs.contains("using 120"));
    b.at(-2).move("Hand", {1, 0, 0});
    EXPECT_TRUE(logs.contains("moved to 0"));
    // The end lies before the start, so there is no section to copy. The call logs and adds no
    // key, as the count of 1 on the first clip confirms.
    b.repeat(4, 2, 1);
    EXPECT_TRUE(logs.contains("repeats nothing"));
    auto first = b.build();
    // The builder stays usable after build(). Beat 1 is 0.5 s at the fallback tempo of 120, which
    // is why the new curves are sampled there.
    b.at(1).move("Hand", {2, 0, 0}).hide("Hand").property("Hand", "glow", 1);
    auto second = b.build();
    // The first clip still has its single key, so later edits to the builder don't reach clips
    // already built.
    EXPECT_EQ(first->findCurves("Hand")->position.keys().size(), 1u);
    EXPECT_EQ(second->findCurves("Hand")->position.keys().size(), 2u);
    EXPECT_FALSE(second->findCurves("Hand")->active.sample(0.5f));
    EXPECT_FLOAT_EQ(second->findCurves("Hand")->findProperty("glow")->sample(0.5f), 1);
}
