// Singing faces: the mouth's curve from a song's sung track (open on notes, shut in rests,
// never open for less than two frames), the brows on the loudest notes, the seeded blinks,
// and every dance's song naming the track its faces sing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "characters/face_points.h"
#include "characters/material_master.h"
#include "content/assets/dance_songs.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "stage/dancers.h"
#include "stage/music_manager.h"
#include "stage/singing.h"

using namespace bailo;

namespace {

// 120 bpm: a beat is half a second.
SongScore score(std::initializer_list<ScoreNote> sung, bool mark = true) {
    ScoreBuilder b("test", 120.0);
    b.bars(4);
    const int drums = b.drumTrack();
    b.kick(drums, 0).kick(drums, 1);
    const int voice = b.track("voice", gm::kFlute);
    for (const ScoreNote& n : sung) b.note(voice, n.beat, n.length, n.key, n.velocity);
    if (mark) b.sung(voice);
    return b.build();
}

constexpr double kFrame = 1.0 / 30;

} // namespace

TEST(SingingCurve, OpensOnNotesAndIsShutBetweenThemAndInRests) {
    // Notes at 0 s (0.5 s long), 1 s (0.25 s) and 2 s (1 s); rests between.
    const SingingCurve c =
        SingingCurve::fromScore(score({{0, 1, 60, 100}, {2, 0.5, 62, 100}, {4, 2, 64, 100}}));
    ASSERT_EQ(c.notes().size(), 3u);
    struct Case {
        double t;
        bool open;
    };
    const Case cases[] = {
        {0.0, true},   {0.2, true},  {0.45, true},                              // through the first note
        {0.55, false}, {0.8, false},                                            // the rest after it
        {1.0, true},   {1.1, true},  {1.3, false},                              // the short note, then shut
        {2.0, true},   {2.5, true},  {2.95, true}, {3.05, false}, {6.0, false}, // held, then the song's end
        {-1.0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        if (k.open)
            EXPECT_GT(c.opening(k.t), 0.3f);
        else
            EXPECT_EQ(c.opening(k.t), 0.f);
    }
    // Within a held note the mouth eases but stays open; it is never over its widest.
    for (double t = 0; t < 8; t += 0.01) {
        EXPECT_GE(c.opening(t), 0.f);
        EXPECT_LE(c.opening(t), 1.f);
    }
}

TEST(SingingCurve, EveryNoteIsOpenForAtLeastTwoFramesWhereverItFalls) {
    // A 30 ms note, two short notes 50 ms apart (one opening: the frames cannot show them
    // apart) and another short one, at every phase against the frames.
    const SingingCurve c = SingingCurve::fromScore(
        score({{0.0, 0.06, 60, 100}, {2.0, 0.06, 62, 100}, {2.1, 0.06, 64, 100}, {4.0, 0.06, 65, 100}}));
    ASSERT_EQ(c.notes().size(), 3u);
    for (const SungNote& n : c.notes()) {
        SCOPED_TRACE(n.start);
        for (double phase = 0; phase < kFrame; phase += kFrame / 7) {
            int open = 0;
            for (double t = n.start - phase; t < n.start + 0.5; t += kFrame)
                if (t >= n.start && c.opening(t) > 0.2f) ++open;
            EXPECT_GE(open, 2) << "phase " << phase;
        }
    }
}

TEST(SingingCurve, ChordsAreOneOpeningAndLouderNotesOpenWider) {
    const SingingCurve c = SingingCurve::fromScore(
        score({{0, 1, 60, 40}, {0, 1, 64, 40}, {2, 1, 60, 120}, {4, 1, 60, 40}, {6, 1, 60, 40}}));
    ASSERT_EQ(c.notes().size(), 4u);
    EXPECT_GT(c.opening(1.1), c.opening(0.1) + 0.2f);
}

TEST(SingingCurve, BrowsLiftOnlyOnTheLoudestNotes) {
    const SingingCurve c = SingingCurve::fromScore(score(
        {{0, 1, 60, 80}, {2, 1, 60, 80}, {4, 1, 60, 80}, {6, 1, 60, 80}, {8, 1, 60, 80}, {10, 1, 60, 127}}));
    EXPECT_EQ(c.browLift(0.3), 0.f);
    EXPECT_GT(c.browLift(5.3), 0.8f);
    EXPECT_EQ(c.browLift(6.5), 0.f) << "down again after the note";
    // A track all of one loudness has no loudest notes: the brows keep still.
    const SingingCurve flat = SingingCurve::fromScore(score({{0, 1, 60, 90}, {2, 1, 60, 90}}));
    for (double t = 0; t < 2; t += 0.05) EXPECT_EQ(flat.browLift(t), 0.f);
}

TEST(SingingCurve, ASongWithoutASungTrackKeepsTheMouthShut) {
    const SingingCurve c = SingingCurve::fromScore(score({{0, 4, 60, 100}}, false));
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.opening(1.0), 0.f);
}

TEST(SingingCurve, EveryDanceSongSingsItsLeadLine) {
    for (int dance = 1; dance <= content::kDanceCount; ++dance) {
        SCOPED_TRACE(dance);
        const SongScore s = content::danceScore(dance);
        const ScoreTrack* sung = s.sungTrack();
        ASSERT_NE(sung, nullptr);
        EXPECT_FALSE(sung->drums);
        const SingingCurve c = SingingCurve::fromScore(s);
        ASSERT_GT(c.notes().size(), 20u);
        // Open for a fair share of the song and shut for another: a mouth that moves.
        int open = 0, frames = 0;
        for (double t = 0; t < s.lengthSeconds(); t += kFrame, ++frames) open += c.opening(t) > 0.05f;
        EXPECT_GT(open, frames / 5);
        EXPECT_LT(open, frames * 9 / 10);
        // The mark changes nothing of the sound: the song cache's key is the same without it.
        SongScore unmarked = s;
        for (ScoreTrack& t : unmarked.tracks) t.sung = false;
        EXPECT_EQ(hashScore(unmarked), hashScore(s));
    }
}

TEST(BlinkSchedule, BlinksEveryTwoToSixSecondsForAboutAHundredAndFiftyMilliseconds) {
    for (std::uint64_t seed : {1ull, 2ull, 77ull, 123456789ull}) {
        SCOPED_TRACE(seed);
        const BlinkSchedule b(seed, 1, 600);
        const auto& s = b.starts();
        ASSERT_GT(s.size(), 100u);
        EXPECT_LT(s.front(), 3.0);
        for (std::size_t i = 1; i < s.size(); ++i) {
            EXPECT_GE(s[i] - s[i - 1], kBlinkEveryMin - 1e-9);
            EXPECT_LE(s[i] - s[i - 1], kBlinkEveryMax + 1e-9);
        }
        // Shut in the middle of a blink, open before and after it, closed about 150 ms in all.
        const double t0 = s[3];
        EXPECT_EQ(b.closed(t0 - 0.01), 0.f);
        EXPECT_EQ(b.closed(t0 + 0.075), 1.f);
        EXPECT_EQ(b.closed(t0 + kBlinkSeconds + 0.01), 0.f);
        int closedFrames = 0;
        for (double t = t0 - 0.5; t < t0 + 0.5; t += kFrame) closedFrames += b.closed(t) > 0.3f;
        EXPECT_GE(closedFrames, 3);
        EXPECT_LE(closedFrames, 6);
    }
}

TEST(BlinkSchedule, TheSameSeedGivesTheSameBlinksAndTheTwoFacesBlinkApart) {
    EXPECT_EQ(BlinkSchedule(5, 1).starts(), BlinkSchedule(5, 1).starts());
    EXPECT_NE(BlinkSchedule(5, 1).starts(), BlinkSchedule(6, 1).starts());
    const BlinkSchedule one(5, 1), two(5, 2);
    EXPECT_NE(one.starts(), two.starts());
    // Past its horizon the schedule goes on rather than stopping.
    const BlinkSchedule shortOne(9, 1, 60);
    int after = 0;
    for (double t = 60; t < 90; t += kFrame) after += shortOne.closed(t) > 0.5f;
    EXPECT_GT(after, 0);
}

namespace {

FacePoints somePoints() {
    FacePoints p;
    p.mouthLeft = {0.40f, 0.72f};
    p.mouthRight = {0.60f, 0.72f};
    p.lipTop = p.lipBottom = {0.5f, 0.72f};
    p.lowerLipBottom = {0.5f, 0.76f};
    p.nose = {0.5f, 0.6f};
    p.chin = {0.5f, 0.9f};
    p.jawLeft = {0.26f, 0.7f};
    p.jawRight = {0.74f, 0.7f};
    p.eyeLeft = {{0.32f, 0.42f}, {0.44f, 0.42f}, {0.38f, 0.405f}, {0.38f, 0.435f}};
    p.eyeRight = {{0.68f, 0.42f}, {0.56f, 0.42f}, {0.62f, 0.405f}, {0.62f, 0.435f}};
    p.browLeft = {{0.30f, 0.35f}, {0.38f, 0.33f}, {0.45f, 0.35f}};
    p.browRight = {{0.70f, 0.35f}, {0.62f, 0.33f}, {0.55f, 0.35f}};
    return p;
}

// A selector preview: slot 1's face with points, slot 2's without, a music player that knows
// the song "duet" (one note from 1 s to 2 s of the song) and a sequence that sounds it from
// its second 0.5.
struct PreviewRig {
    std::shared_ptr<Material> sings = Material::create(ShaderKind::Face);
    std::shared_ptr<Material> still = Material::create(ShaderKind::Face);
    SequencePlayer* player = nullptr;

    void build(Scene& s) {
        putFacePoints(*sings, somePoints());
        GameObject* h1 = s.create("MaterialMaster");
        h1->addComponent<MeshRenderer>()->setSharedMaterial(sings);
        h1->addComponent<MaterialMaster>();
        GameObject* h2 = s.create("MaterialMaster2");
        h2->addComponent<MeshRenderer>()->setSharedMaterial(still);
        h2->addComponent<MaterialMaster2>();
        auto* mm = s.create("MusicManager")->addComponent<MusicManager>();
        mm->songEntries.push_back({"duet", [] { return score({{2, 2, 60, 100}}); }});
        GameObject* dir = s.create("Director");
        player = dir->addComponent<SequencePlayer>();
        auto seq = std::make_shared<Sequence>("preview");
        seq->setDuration(30);
        seq->addAudioTrack("Cancion", "duet", 0.5);
        player->setSequence(seq);
        auto* gp = s.create("Bailarines")->addComponent<GestorPreview>();
        gp->sequencePlayer = player;
        gp->timeToReset = 60;
    }
};

} // namespace

TEST(FacesSing, APreviewsFacesFollowItsSequenceAndTheSettingStopsThem) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "singing" : "CarasCantan 0");
        Engine e;
        prefs().setInt(kCarasCantan, on ? 1 : 0);
        auto rig = std::make_shared<PreviewRig>();
        e.scenes().registerScene("4_Selector_Bailes", [rig](Scene& s) { rig->build(s); });
        e.start("4_Selector_Bailes");
        e.frame();
        // The song's second 1.25 is the sequence's 1.75: inside the note.
        struct Case {
            double sequenceTime;
            bool open;
        };
        for (const Case c : {Case{0.2, false}, Case{1.75, true}, Case{2.2, true}, Case{3.0, false}}) {
            SCOPED_TRACE(c.sequenceTime);
            rig->player->setTime(c.sequenceTime);
            e.frame();
            const float opening = rig->sings->color(prop::kFaceSing, {0, 0, 0, 0}).x;
            if (on && c.open)
                EXPECT_GT(opening, 0.3f);
            else
                EXPECT_EQ(opening, 0.f);
            EXPECT_EQ(rig->still->color(prop::kFaceSing, {0, 0, 0, 0}), (Vec4{0, 0, 0, 0}))
                << "no points, no pose";
        }
    }
}
