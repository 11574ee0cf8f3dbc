// The sequence player: transport, seeking, wrap modes, offsets, muted tracks, audio cues,
// and its place after the animators in the animation phase.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/anim/animation_system.h"
#include "platform/anim/sequence_player.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"

using namespace bailo;

namespace {

void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

std::string describe(const SequenceAudioCue& c) {
    // Indexed by the numeric value of the action, so the order here must match the enum's.
    static const char* names[] = {"Start", "Stop", "Pause", "Resume"};
    std::string s = std::string(names[static_cast<int>(c.action)]) + " " + c.trackName;
    if (c.action == SequenceAudioCue::Action::Start) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "@%.2f", c.offset);
        s += buf;
    }
    return s;
}

// Hips slide along x by one unit per second.
std::shared_ptr<AnimationClip> slide(float seconds) {
    // The key at the end has its own time as its x, so sampling between the keys gives x equal to
    // the clip time. The tests can read the player's time straight off the hips.
    auto c = std::make_shared<AnimationClip>("slide", seconds);
    c->positionKey("Hips", 0, {0, 0, 0}).positionKey("Hips", seconds, {seconds, 0, 0});
    return c;
}

// Shared stage for the tests: a dancer with Hips, and a sequence whose first track slides them for
// 10 s. Members are destroyed in reverse order, so the players' callbacks can still write to the
// recorders declared above the engine.
struct SequenceTest : ::testing::Test {
    // Before the engine: its teardown destroys the players, whose last cues land here.
    std::vector<std::string> cues;
    int stoppedCount = 0;
    // A step of 0.25 is exact in binary, so sums of frames can be compared for equality without
    // drifting.
    Engine engine{std::make_unique<FixedStepClock>(0.25)};
    GameObject* dancer = nullptr;
    GameObject* hips = nullptr;
    // Shared with the players, and tests go on editing it after a player has it. Some edits reach
    // a player only at rebuildGraph() or play().
    std::shared_ptr<Sequence> seq = std::make_shared<Sequence>("Dance");
    SequenceAnimationTrack* track = nullptr;

    void SetUp() override {
        engine.scenes().registerScene("A", [](Scene&) {});
        engine.start("A");
        dancer = scene().create("Dancer");
        hips = dancer->createChild("Hips");
        // The address is kept while tests add further tracks, so a track has to stay where it is
        // in memory. This one has index 0, and tracks added later start at 1.
        track = &seq->addAnimationTrack("Pj1");
        track->bindTo(dancer);
        track->addClip(slide(10));
    }
    Scene& scene() { return *engine.scenes().activeScene(); }

    // Sets the player up inside instantiate(), so the sequence, the settings and both listeners
    // are in place before playOnAwake acts. With the listeners added afterwards, the first Start
    // cue would be lost.
    SequencePlayer* makePlayer(bool playOnAwake = false, WrapMode wrap = WrapMode::Hold) {
        return engine.instantiate([&] {
            auto* p = scene().create("Director")->addComponent<SequencePlayer>();
            p->setSequence(seq);
            p->playOnAwake = playOnAwake;
            p->wrapMode = wrap;
            p->audioCue.add([this](const SequenceAudioCue& c) { cues.push_back(describe(c)); });
            p->stopped.add([this](SequencePlayer&) { ++stoppedCount; });
            return p;
        });
    }
    float hipsX() const { return hips->transform().localPosition.x; }
    // Returns the cues gathered so far and empties the list, so each check sees only what came
    // since the previous take. Some tests call it just to discard the start-up cues.
    std::vector<std::string> takeCues() { return std::exchange(cues, {}); }
};

} // namespace

// ---- transport ----

TEST_F(SequenceTest, SeekEvaluatesAtOnceInEveryState) {
    SequencePlayer* p = makePlayer();
    // Moves the hips without a frame having run, and leaves the player stopped. The next play()
    // goes on from 4, which two frames take to 4.5.
    p->setTime(4);
    EXPECT_EQ(p->state(), PlayState::Stopped);
    EXPECT_FLOAT_EQ(hipsX(), 4) << "stopped";

    p->play();
    engine.runFrames(2);
    EXPECT_DOUBLE_EQ(p->time(), 4.5);
    EXPECT_FLOAT_EQ(hipsX(), 4.5f);

    p->pause();
    engine.runFrames(3);
    EXPECT_DOUBLE_EQ(p->time(), 4.5) << "paused time stands";
    p->setTime(2);
    EXPECT_FLOAT_EQ(hipsX(), 2) << "paused";

    // Playing on from a pause keeps the time set while paused: 2 plus one frame is 2.25.
    p->play();
    engine.frame();
    EXPECT_FLOAT_EQ(hipsX(), 2.25f) << "resumes where it was sought";
    p->setTime(7);
    EXPECT_FLOAT_EQ(hipsX(), 7) << "playing";
    EXPECT_DOUBLE_EQ(p->duration(), 10);
}

TEST_F(SequenceTest, StopRewindsKeepsThePoseAndRaisesStoppedOnce) {
    SequencePlayer* p = makePlayer();
    p->play();
    // Four frames make 1 s, so the hips are at 1 when the player stops. The time goes back to 0,
    // but that rewind isn't posed.
    engine.runFrames(4);
    p->stop();
    p->stop();
    EXPECT_EQ(p->state(), PlayState::Stopped);
    EXPECT_DOUBLE_EQ(p->time(), 0);
    EXPECT_FLOAT_EQ(hipsX(), 1) << "the last pose stays";
    EXPECT_EQ(stoppedCount, 1);
    engine.runFrames(2);
    EXPECT_DOUBLE_EQ(p->time(), 0);

    p->play();
    EXPECT_FLOAT_EQ(hipsX(), 0) << "play from stopped starts over and poses at once";
}

TEST_F(SequenceTest, ThePreviewLoopRepeatsItsSection) {
    SequencePlayer* p = makePlayer(true);
    // 1.5 s is six frames of 0.25, so each round should end at 2 + 1.5 = 3.5.
    const double timeToStart = 2, timeToReset = 1.5;
    p->setTime(timeToStart);
    std::vector<float> seen;
    for (int restart = 0; restart < 3; ++restart) {
        engine.runFrames(static_cast<int>(timeToReset / 0.25));
        seen.push_back(hipsX());
        // The order matters: stop() rewinds to 0, so the seek has to come after it, and play()
        // then starts from the sought time. Seeking first would lose the position and the round
        // would end at 1.5.
        p->stop();
        p->setTime(timeToStart);
        p->play();
    }
    EXPECT_EQ(seen, (std::vector<float>{3.5f, 3.5f, 3.5f}));
}

struct WrapCase {
    WrapMode mode;
    PlayState state;
    double time;
    float x;
    int stopped;
};

class SequenceWrap : public SequenceTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(SequenceWrap, AtTheEnd) {
    const WrapCase& c = GetParam();
    // The explicit duration overrides the 10 s of the clip, so the end is reached within a few
    // frames.
    seq->setDuration(2);
    SequencePlayer* p = makePlayer(false, c.mode);
    p->play();
    engine.runFrames(10); // 2.5 s
    EXPECT_EQ(p->state(), c.state);
    EXPECT_DOUBLE_EQ(p->time(), c.time);
    EXPECT_FLOAT_EQ(hipsX(), c.x);
    EXPECT_EQ(stoppedCount, c.stopped);
}

// After 2.5 s of a 2 s sequence, Hold clamps to 2 and still counts as playing. Loop carries the
// overshoot, 2.5 - 2 = 0.5. None poses the end first and stops after that, so x stays 2 while the
// time is back at 0.
INSTANTIATE_TEST_SUITE_P(Modes, SequenceWrap,
                         ::testing::Values(WrapCase{WrapMode::Hold, PlayState::Playing, 2.0, 2.0f, 0},
                                           WrapCase{WrapMode::Loop, PlayState::Playing, 0.5, 0.5f, 0},
                                           WrapCase{WrapMode::None, PlayState::Stopped, 0.0, 2.0f, 1}));

TEST_F(SequenceTest, SeekingPastTheEndClampsOrWraps) {
    SequencePlayer* p = makePlayer();
    p->setTime(25);
    EXPECT_DOUBLE_EQ(p->time(), 10);
    p->setTime(-3);
    EXPECT_DOUBLE_EQ(p->time(), 0);
    // The wrap mode is read at the seek, so changing it on an existing player works: 25 in a 10 s
    // loop lands on 5, where Hold gave 10.
    p->wrapMode = WrapMode::Loop;
    p->setTime(25);
    EXPECT_DOUBLE_EQ(p->time(), 5);
}

TEST_F(SequenceTest, PlayOnAwakeStartsOnCreation) {
    SequencePlayer* p = makePlayer(true);
    EXPECT_EQ(p->state(), PlayState::Playing) << "before any frame";
    engine.frame();
    EXPECT_DOUBLE_EQ(p->time(), 0.25);

    // The second player is made without playOnAwake, and a frame must not start it.
    SequencePlayer* idle = makePlayer(false);
    engine.frame();
    EXPECT_EQ(idle->state(), PlayState::Stopped);
}

TEST_F(SequenceTest, PlayWithoutASequenceLogsAndStaysStopped) {
    LogCapture logs;
    auto* p = engine.instantiate([&] {
        auto* player = scene().create("Director")->addComponent<SequencePlayer>();
        // Awakening calls play() with no sequence set. That is refused with a log entry, and later
        // frames and duration() have to cope with the missing sequence.
        player->playOnAwake = true;
        return player;
    });
    EXPECT_TRUE(logs.contains("play() without a sequence"));
    EXPECT_EQ(p->state(), PlayState::Stopped);
    engine.frame();
    EXPECT_DOUBLE_EQ(p->duration(), 0);
}

struct PlayerClockCase {
    TimeMode mode;
    double scale;
    double expected;
};

class SequenceClocks : public SequenceTest, public ::testing::WithParamInterface<PlayerClockCase> {};

TEST_P(SequenceClocks, FollowTheTimeScaleUnlessUnscaled) {
    SequencePlayer* p = makePlayer(true);
    // The player is already playing, but no frame has advanced it yet, so the mode holds for the
    // whole run.
    p->timeMode = GetParam().mode;
    engine.setTimeScale(GetParam().scale);
    engine.runFrames(4);
    EXPECT_DOUBLE_EQ(p->time(), GetParam().expected);
}

// Four frames are 1 s of clock time. Half speed makes that 0.5 and a scale of 0 stands still,
// while Unscaled ignores the factor and gets the full 1.0.
INSTANTIATE_TEST_SUITE_P(Table, SequenceClocks,
                         ::testing::Values(PlayerClockCase{TimeMode::Scaled, 0.5, 0.5},
                                           PlayerClockCase{TimeMode::Scaled, 0, 0},
                                           PlayerClockCase{TimeMode::Unscaled, 0.5, 1.0}));

// ---- offsets ----

TEST_F(SequenceTest, OffsetsPlaceTheBoundRootInTheWorld) {
    GameObject* stage = scene().create("Stage");
    // The stage's shift tells parent space from world space: a local x of 1 shows up as 101 in the
    // world.
    stage->transform().localPosition = {100, 0, 0};
    dancer->setParent(stage);
    auto root = std::make_shared<AnimationClip>("step", 10.0f);
    // The empty path is the bound object itself, so this key moves the dancer and not a child.
    root->positionKey("", 0, {1, 0, 0});
    track->addClip(root, 0);
    SequencePlayer* p = makePlayer();
    p->play();
    engine.frame();
    {
        SCOPED_TRACE("no offsets: the clip's local root position");
        expectNear(dancer->transform().position(), {101, 0, 0});
    }

    // The wardrobe's move: stop, set the offsets, play again.
    Quat yaw = Quat::euler(0, 90, 0);
    // play() from stopped picks up the new offsets, so this path needs no explicit rebuildGraph().
    p->stop();
    track->setOffsets({5, 0, 0}, yaw);
    p->play();
    // With offsets the root is placed in the world, so the stage's 100 no longer counts. The yaw
    // of 90 turns the clip's {1, 0, 0} into {0, 0, -1}, giving {5, 0, -1}.
    expectNear(dancer->transform().position(), Vec3{5, 0, 0} + yaw * Vec3{1, 0, 0});
    // The clip has no rotation key on the root, so the offset's rotation alone decides the facing.
    expectNear(dancer->transform().rotation() * Vec3{0, 0, 1}, yaw * Vec3{0, 0, 1});
    engine.frame();
    expectNear(dancer->transform().position(), {5, 0, -1});
}

TEST_F(SequenceTest, OffsetEditsWaitForARebuild) {
    SequencePlayer* p = makePlayer(true);
    engine.frame();
    expectNear(dancer->transform().localPosition, {0, 0, 0});
    // The clip has no root curve either, so any move of the dancer comes from the offsets. Editing
    // them leaves the running graph as it was.
    track->setOffsets({0, 0, 3}, Quat{});
    engine.frame();
    {
        SCOPED_TRACE("the graph still has the old offsets");
        expectNear(dancer->transform().localPosition, {0, 0, 0});
    }
    p->rebuildGraph();
    {
        SCOPED_TRACE("rebuilding re-applies the pose");
        expectNear(dancer->transform().localPosition, {0, 0, 3});
    }
    EXPECT_FLOAT_EQ(hipsX(), 0.5f) << "the clip's other curves are untouched by the offsets";
}

TEST_F(SequenceTest, ATrackBoundToAnAnimatorAnimatesItsObject) {
    auto* animator = dancer->addComponent<Animator>();
    // Binding to an animator also binds the object it sits on, so paths are looked up from the
    // dancer just as with a direct binding.
    track->bindTo(animator);
    EXPECT_EQ(track->boundObject(), dancer);
    EXPECT_EQ(track->boundAnimator(), animator);
    SequencePlayer* p = makePlayer();
    p->setTime(3);
    EXPECT_FLOAT_EQ(hipsX(), 3);

    // Rebound to another body: its own Hips move, the old ones stay put.
    GameObject* other = scene().create("Other");
    GameObject* otherHips = other->createChild("Hips");
    // The graph still aims at the old target after a rebind. The rebuild has to come before the
    // seek, or the seek would pose the dancer's Hips.
    track->bindTo(other);
    p->rebuildGraph();
    p->setTime(5);
    EXPECT_FLOAT_EQ(otherHips->transform().localPosition.x, 5);
    EXPECT_FLOAT_EQ(hipsX(), 3);
}

// ---- order against animators ----

TEST_F(SequenceTest, TracksOverrideAnimatorChannelsTheyAnimateAndOnlyThose) {
    SequencePlayer* p = makePlayer(true); // enabled before the animator on purpose
    // Gives the Hips a position far from the slide's and a scale the slide lacks, so each result
    // shows which side wrote it.
    auto pose = std::make_shared<AnimationClip>("pose", 1.0f, true);
    pose->positionKey("Hips", 0, {100, 7, 0}).scaleKey("Hips", 0, {2, 2, 2});
    auto ctl = std::make_shared<AnimatorController>();
    ctl->layer(0).addState("Pose", pose);
    // The animator comes to life after the player. If creation order decided who writes last, the
    // hips would end at x = 100.
    engine.instantiate([&] {
        dancer->addComponent<Animator>()->setController(ctl);
        return 0;
    });
    engine.runFrames(2);
    // After two frames the sequence puts x at 0.5. The animator's y of 7 is overwritten as well,
    // because the track writes the position as a whole.
    EXPECT_FLOAT_EQ(hipsX(), static_cast<float>(p->time())) << "x comes from the sequence";
    EXPECT_FLOAT_EQ(hips->transform().localPosition.y, 0) << "position is one channel: the track's y too";
    EXPECT_FLOAT_EQ(hips->transform().localScale.x, 2)
        << "scale, which the track does not animate, from the animator";
}

// ---- muted tracks and audio ----

TEST_F(SequenceTest, AudioCuesFollowTheTimeline) {
    // No duration is given, so the music goes on sounding. The claps start at 1 and, with a
    // duration of 1, end at 2.
    auto& music = seq->addAudioTrack("music", "song3", 0);
    auto& claps = seq->addAudioTrack("claps", "claps3", 1);
    claps.duration = 1;
    SequencePlayer* p = makePlayer();
    p->play();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Start music@0.00"}));
    engine.runFrames(3); // 0.75
    EXPECT_TRUE(takeCues().empty());
    engine.runFrames(1); // 1.0: the claps' start
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Start claps@0.00"}));
    engine.runFrames(4); // 2.0: their end
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Stop claps"}));
    // At 2.0 the claps have ended, so only the music is paused and resumed.
    p->pause();
    p->play();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Pause music", "Resume music"}));
    // A seek while playing restarts the sounds at the new spot, with no Stop for the one already
    // sounding. A cue listener must take a Start as a jump. The claps began at 1, so their offset
    // is 1.5 - 1 = 0.5.
    p->setTime(1.5);
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Start music@1.50", "Start claps@0.50"}));
    p->pause();
    // Seeking while paused stops the paused sounds and starts none, since the position they were
    // holding is no longer valid.
    p->setTime(5);
    EXPECT_EQ(takeCues(),
              (std::vector<std::string>{"Pause music", "Pause claps", "Stop music", "Stop claps"}));
    // After that seek there is nothing to resume, so the music gets a Start at 5. The claps stay
    // silent, because 5 is past their end at 2.
    p->play();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Start music@5.00"}));
    p->stop();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Stop music"}));
    EXPECT_EQ(music.clipName, "song3");
}

TEST_F(SequenceTest, TheMutedFlagLivesOnTheTrackAndSurvivesRebuilds) {
    auto& claps = seq->addAudioTrack("claps", "claps3", 1);
    SequencePlayer* p = makePlayer(true);
    // The recorder's step: mute every audio track, then rebuild.
    for (auto& t : p->sequence()->tracks())
        if (t->kind() == TrackKind::Audio) t->muted = true;
    // Rebuilding twice shows that a rebuild reads the flag and doesn't reset it.
    p->rebuildGraph();
    p->rebuildGraph();
    engine.runFrames(6); // 1.5: inside the claps
    p->stop();
    p->play();
    engine.runFrames(6);
    EXPECT_TRUE(claps.muted);
    EXPECT_TRUE(takeCues().empty()) << "a muted track never sounds, across rebuilds, stops and plays";

    claps.muted = false; // the preview's unmute
    // This frame takes the time from 1.5 to 1.75. The rebuild then starts the claps in the middle,
    // at 1.75 - 1 = 0.75.
    engine.frame();
    EXPECT_TRUE(takeCues().empty()) << "flags take effect at the rebuild";
    p->rebuildGraph();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Start claps@0.75"}));
    claps.muted = true;
    // Muting a track that is sounding needs a Stop at the rebuild, or the sound would run on with
    // nothing controlling it.
    p->rebuildGraph();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Stop claps"}));
}

TEST_F(SequenceTest, AMutedAnimationTrackPosesNothing) {
    // Set before the player exists, so the first graph is already built with the track muted.
    track->muted = true;
    SequencePlayer* p = makePlayer();
    p->setTime(4);
    EXPECT_FLOAT_EQ(hipsX(), 0);
    track->muted = false;
    p->rebuildGraph();
    p->setTime(4);
    EXPECT_FLOAT_EQ(hipsX(), 4);
}

TEST_F(SequenceTest, LoopingRestartsTheAudioAtTheWrap) {
    seq->setDuration(1);
    seq->addAudioTrack("music", "song", 0);
    SequencePlayer* p = makePlayer(false, WrapMode::Loop);
    p->play();
    // Moves close to the end so that a single frame crosses it. The cues from play() and this seek
    // are thrown away.
    p->setTime(0.9);
    takeCues();
    engine.frame(); // 1.15: wrapped to 0.15
    // The lap restarts the music with a plain Start at the wrapped position. As with a seek, no
    // Stop comes first.
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Start music@0.15"}));
}

TEST_F(SequenceTest, HidingThePlayerPausesItsSoundAndDestroyingStopsIt) {
    seq->addAudioTrack("music", "song", 0);
    SequencePlayer* p = makePlayer(true);
    takeCues();
    // Hiding pauses the sound and showing resumes it, without the state being changed by a call to
    // pause(). The two frames in between add nothing to the time.
    p->gameObject().setActive(false);
    engine.runFrames(2);
    EXPECT_DOUBLE_EQ(p->time(), 0) << "a hidden player does not advance";
    p->gameObject().setActive(true);
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Pause music", "Resume music"}));
    // The sound must not outlive its player, so the Stop cue is sent as it is destroyed. The
    // stopped event is kept for a real end of play.
    destroy(&p->gameObject());
    engine.frame();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Stop music"}));
    EXPECT_EQ(stoppedCount, 0) << "going away is not a stop";
}

TEST_F(SequenceTest, RemovingASoundingTrackStopsItsSound) {
    seq->addAudioTrack("music", "song", 0);
    SequencePlayer* p = makePlayer(true);
    takeCues();
    // Index 1 is the music, as the dancer's track is 0. The track is gone by the next frame, so
    // the player must still know by itself what was sounding to send the Stop.
    seq->removeTrack(1);
    engine.frame();
    EXPECT_EQ(takeCues(), (std::vector<std::string>{"Stop music"}));
    EXPECT_EQ(p->state(), PlayState::Playing);
}

// ---- lost targets ----

TEST_F(SequenceTest, ADestroyedTargetLeavesItsTrackHarmless) {
    GameObject* other = scene().create("Dancer2");
    GameObject* otherHips = other->createChild("Hips");
    auto& second = seq->addAnimationTrack("Pj2");
    second.bindTo(other);
    second.addClip(slide(10));
    seq->addAnimationTrack("Unbound").addClip(slide(10));
    // Captures from before the player is made, because the warning about the unbound track may
    // come as early as the first graph.
    LogCapture logs;
    SequencePlayer* p = makePlayer(true);
    engine.frame();
    EXPECT_FLOAT_EQ(otherHips->transform().localPosition.x, 0.25f);

    destroy(other);
    // Frames, a seek and a rebuild all meet the destroyed target, yet its warning may appear only
    // once in total.
    engine.runFrames(5);
    p->setTime(3);
    p->rebuildGraph();
    engine.runFrames(2);
    EXPECT_EQ(logs.count("track 'Pj2' lost its bound object"), 1);
    EXPECT_EQ(logs.count("track 'Unbound' is bound to nothing"), 1);
    // The seek to 3 plus two frames of 0.25 gives 3.5.
    EXPECT_FLOAT_EQ(hipsX(), 3.5f) << "the other tracks still play";
}

// ---- clips on a track, events ----

TEST_F(SequenceTest, SeveralClipsOnATrackPlayInTurnAndHoldBetween) {
    auto second = std::make_shared<AnimationClip>("second", 1.0f);
    second->positionKey("Hips", 0, {50, 0, 0}).positionKey("Hips", 1, {60, 0, 0});
    SequenceAnimationTrack& t = seq->addAnimationTrack("Pj2");
    GameObject* other = scene().create("Other");
    GameObject* otherHips = other->createChild("Hips");
    t.bindTo(other);
    // The first clip covers 0 to 2 and the second 3 to 4, with a gap between them and open time
    // after.
    t.addClip(slide(2), 0);
    t.addClip(second, 3);
    SequencePlayer* p = makePlayer();
    struct Case {
        double at;
        float x;
    };
    // 2.5 is in the gap and holds the first clip's end, 2. 3.5 is 0.5 into the second clip,
    // halfway from 50 to 60. 8 is long past both and holds 60.
    for (Case c : {Case{1, 1}, Case{2.5, 2}, Case{3.5, 55}, Case{8, 60}}) {
        p->setTime(c.at);
        EXPECT_FLOAT_EQ(otherHips->transform().localPosition.x, c.x) << "at " << c.at;
    }
}

struct SequenceEventCase {
    double step;
    int frames;
    int expected;
};

class SequenceEvents : public SequenceTest, public ::testing::WithParamInterface<SequenceEventCase> {};

TEST_P(SequenceEvents, FireOncePerCrossingAcrossLoops) {
    auto beat = std::make_shared<AnimationClip>("beat", 1.0f);
    beat->addEvent(0.0f, "x").addEvent(0.5f, "x");
    // Drops the 10 s slide, so the 1 s beat clip alone sets the length of the loop. The fixture's
    // track pointer isn't used after this.
    seq->removeTrack(0);
    auto& t = seq->addAnimationTrack("Beat");
    t.bindTo(dancer);
    t.addClip(beat);
    SequencePlayer* p = makePlayer(false, WrapMode::Loop);
    int fired = 0;
    p->animationEvent.add([&](const AnimationEventInfo& info) {
        EXPECT_EQ(info.source, "Beat");
        ++fired;
    });
    // Nothing is registered under "x", so firing it also produces a log entry for the missing
    // receiver.
    LogCapture quiet;
    // Replaced before play(), so the first step already has the size under test. A step of 2.25
    // passes two lap ends in one frame and must still fire each crossing.
    engine.setClock(std::make_unique<FixedStepClock>(GetParam().step));
    p->play();
    engine.runFrames(GetParam().frames);
    EXPECT_EQ(fired, GetParam().expected) << "step " << GetParam().step;
}

// 2.25 s of a 1 s loop crosses 0, 0.5, 1, 1.5, 2.
INSTANTIATE_TEST_SUITE_P(Table, SequenceEvents,
                         ::testing::Values(SequenceEventCase{0.25, 9, 5}, SequenceEventCase{0.75, 3, 5},
                                           SequenceEventCase{2.25, 1, 5}));

namespace {
// A global count, since the dispatcher calls the component by name and gives it no link to the
// test. The test resets it before playing.
int g_cheers = 0;
class Cheer : public Component {
    BAILO_COMPONENT(Cheer)
public:
    void cheer() { ++g_cheers; }
};
} // namespace

TEST_F(SequenceTest, NamedEventsReachTheBoundObjectAndAnEndReceiverMayRestart) {
    bindings().add<Cheer>("cheer", &Cheer::cheer);
    dancer->addComponent<Cheer>();
    auto clip = std::make_shared<AnimationClip>("finale", 1.0f);
    // Sits exactly on the end of the sequence, so it fires in the same step that would stop the
    // player.
    clip->addEvent(1.0f, "cheer");
    seq->setDuration(1);
    track->addClip(clip);
    g_cheers = 0;
    SequencePlayer* p = makePlayer(false, WrapMode::None);
    p->animationEvent.add([&](const AnimationEventInfo&) {
        // Seeks the player from within its own event. The step has to notice this afterwards and
        // keep the new time instead of carrying out the stop that WrapMode::None calls for.
        p->setTime(0); // an encore, from inside the last step
    });
    p->play();
    // Four frames are exactly 1 s, one full run. The encore starts at 0, so four more frames reach
    // the end again and bring the second cheer.
    engine.runFrames(4);
    EXPECT_EQ(g_cheers, 1);
    EXPECT_EQ(p->state(), PlayState::Playing) << "the receiver's seek wins over the end-of-sequence stop";
    EXPECT_EQ(stoppedCount, 0);
    engine.runFrames(4);
    EXPECT_EQ(g_cheers, 2);
}
