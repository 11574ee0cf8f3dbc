// The stage's components on a bare engine: which bodies stay, the faces, the song, the
// preview's loop in game time, the sequence's audio flags, and the look-at helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "characters/material_master.h"
#include "platform/anim/sequence_player.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/song_score.h"
#include "platform/audio/sound_source.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "stage/dancers.h"
#include "stage/music_manager.h"

using namespace bailo;

namespace {

// Builds small scenes by hand, steps an Engine through them and reads back what the stage's
// components did to bodies, sources and tracks. The build helpers run inside scene callbacks, so
// the objects and their links are in place when the scene starts. Preferences that steer a scene
// are written after the Engine is made and before start(), because the choice of bodies and song
// is made from them as the scene comes up. Stored dances count from 1, while the music manager's
// songs and playingSong() count from 0.
const char* kFieldNames[dancers::kBodies] = {"chicoPj1Gpr1", "chicaPj1Gpr1", "chicoPj1Gpr2", "chicaPj1Gpr2",
                                             "chicoPj2Gpr2", "chicaPj2Gpr2", "chicoPj1Gpr3", "chicaPj1Gpr3",
                                             "chicoPj2Gpr3", "chicaPj2Gpr3", "chicoPj3Gpr3", "chicaPj3Gpr3"};

// Twelve named bodies with the manager of kind M holding them, in field order.
template <typename M>
M* buildBodies(Scene& s) {
    GameObject* root = s.create("Bailarines");
    std::vector<GameObject*> made;
    for (const char* n : kFieldNames) made.push_back(s.create(n, root));
    auto* m = root->addComponent<M>();
    auto fields = m->bodies();
    // bodies() yields pointers to the manager's own fields, filled here by position. The name list
    // must keep the order of those fields: with two names swapped, a body would sit in another's
    // field and the selection tests would report the wrong one staying.
    for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = made[i];
    return m;
}

// Names come in child order, which is the order of creation, so callers can compare whole lists.
// Without the root the list is empty.
std::vector<std::string> remaining(Scene& s) {
    std::vector<std::string> out;
    GameObject* root = s.find("Bailarines");
    for (int i = 0; root && i < root->childCount(); ++i) out.push_back(root->child(i)->name());
    return out;
}

AudioClipPtr tone(const char* name, double seconds = 2) {
    // Interleaved stereo, hence the factor 2: the default two seconds take 192,000 samples. They
    // all hold the same level, which is enough for tests that look at play state and time.
    return AudioClip::create(name, 48000, 2,
                             std::vector<float>(static_cast<std::size_t>(48000 * 2 * seconds), 0.1f));
}

// The long-lived music player with `songs` songs, as the start-up scene makes it.
void buildMusic(Scene& s, int songs) {
    GameObject* go = s.create("MusicManager");
    auto* mm = go->addComponent<MusicManager>();
    auto* splash = go->createChild("Splash")->addComponent<SoundSource>();
    splash->setClip(tone("splash"));
    mm->splash = splash;
    for (int i = 0; i < songs; ++i) {
        auto* song = go->createChild("Song" + std::to_string(i + 1))->addComponent<SoundSource>();
        song->setClip(tone("song", 30));
        // The object's name counts from 1 and its place in b from 0, so Song1 is b[0].
        mm->b.emplace_back(song);
    }
}

// Gives the index of the first song asked to play, -1 when none is and -2 when there is no
// manager, so a missing manager cannot pass for silence. It reads wantsToPlay() rather than
// isPlaying(), which stays false while a source has no clip.
int playingSong() {
    MusicManager* m = MusicManager::Instance();
    if (!m) return -2;
    for (std::size_t i = 0; i < m->b.size(); ++i)
        if (m->b[i] && m->b[i]->wantsToPlay()) return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(DancerSelection, OneBodyPerPositionOfTheGroupInUse) {
    struct Case {
        int numCharacters;         // 0 = not stored
        std::map<int, int> bodies; // personaje keys stored
        // Listed in kFieldNames order. The group size picks the Gpr number and each slot's value
        // picks chico for 1 or chica for anything else; a slot not stored counts as 1. So 2
        // dancers with slot 1 holding 7 keep chicaPj1Gpr2 and chicoPj2Gpr2.
        std::vector<std::string> stay;
    };
    const Case cases[] = {
        {0, {}, {"chicoPj1Gpr1"}}, // first run: one boy
        {1, {{1, 2}}, {"chicaPj1Gpr1"}},
        {2, {{1, 1}, {2, 2}}, {"chicoPj1Gpr2", "chicaPj2Gpr2"}}, // the pair of the edge cases
        {2, {{1, 2}, {2, 1}}, {"chicaPj1Gpr2", "chicoPj2Gpr2"}},
        {2, {{1, 7}}, {"chicaPj1Gpr2", "chicoPj2Gpr2"}}, // any value but 1 is a girl
        {3, {{1, 1}, {2, 2}, {3, 2}}, {"chicoPj1Gpr3", "chicaPj2Gpr3", "chicaPj3Gpr3"}},
        {5, {}, {"chicoPj1Gpr3", "chicoPj2Gpr3", "chicoPj3Gpr3"}},        // 5 behaves as 3
        {-1, {{3, 2}}, {"chicoPj1Gpr3", "chicoPj2Gpr3", "chicaPj3Gpr3"}}, // and so does -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "numCharacters " << c.numCharacters);
        // A new Engine for each row: rows that leave a key out expect its default, not the value
        // an earlier row stored.
        Engine e;
        if (c.numCharacters != 0) prefs().setInt("numCharacters", c.numCharacters);
        for (auto [slot, body] : c.bodies) prefs().setInt("personaje" + std::to_string(slot), body);
        e.scenes().registerScene("ESC_1", [](Scene& s) { buildBodies<GestorBailarines>(s); });
        e.start("ESC_1");
        // remaining() does not filter out destroyed children, so the bodies not chosen must have
        // left the root by the end of this frame.
        e.frame();
        EXPECT_EQ(remaining(*e.scenes().activeScene()), c.stay);
    }
}

TEST(DancerSelection, TheThirdBodyKeyIsReadOnlyForThreeDancers) {
    for (int n : {1, 2, 3, 0}) {
        std::vector<std::string> asked;
        // A stand-alone reader in place of the preferences: it notes each key asked for, answers
        // the group size with n and everything else with the caller's fallback.
        const auto kept = dancers::keptBodies([&](const std::string& key, int fallback) {
            asked.push_back(key);
            return key == "numCharacters" ? n : fallback;
        });
        const bool readThird = std::find(asked.begin(), asked.end(), "personaje3") != asked.end();
        // Compared with groupSize(n) instead of a fixed list, so the check also holds for 0,
        // whichever group that value falls into.
        EXPECT_EQ(readThird, dancers::groupSize(n) == 3) << n;
        EXPECT_EQ(kept.size(), static_cast<std::size_t>(dancers::groupSize(n)));
    }
}

TEST(DancerSelection, TaggedFacesGetTheSlotsMaterials) {
    Engine e;
    // With three dancers and no slot stored, the boys of group 3 stay, and those are the bodies
    // given faces below.
    prefs().setInt("numCharacters", 3);
    e.scenes().registerScene("ESC_1", [](Scene& s) {
        for (const char* holder : {"MaterialMaster", "MaterialMaster2"}) {
            GameObject* h = s.create(holder);
            h->addComponent<MeshRenderer>()->setSharedMaterial(Material::create(ShaderKind::Lit));
            if (std::string(holder) == "MaterialMaster")
                h->addComponent<MaterialMaster>();
            else
                h->addComponent<MaterialMaster2>();
        }
        auto* m = buildBodies<GestorBailarines>(s);
        for (auto [name, tag] : {std::pair{"chicoPj1Gpr3", "Prota1"}, std::pair{"chicoPj2Gpr3", "Prota2"}}) {
            GameObject* face = s.find(std::string("Bailarines/") + name)->createChild("Cara");
            face->setTag(tag);
            // Each face begins with a material of its own, so the equality checks at the end pass
            // only if the manager has replaced it.
            face->addComponent<MeshRenderer>()->setSharedMaterial(Material::create(ShaderKind::Lit));
        }
        (void)m;
    });
    e.start("ESC_1");
    Scene& s = *e.scenes().activeScene();
    // Checked first because two null materials would also compare equal.
    ASSERT_TRUE(faceMaterial(1) && faceMaterial(2));
    EXPECT_EQ(s.find("Bailarines/chicoPj1Gpr3/Cara")->getComponent<MeshRenderer>()->sharedMaterial(),
              faceMaterial(1));
    EXPECT_EQ(s.find("Bailarines/chicoPj2Gpr3/Cara")->getComponent<MeshRenderer>()->sharedMaterial(),
              faceMaterial(2));
}

TEST(StageSong, TheStoredDanceChoosesTheSongAndBadValuesPlayNothing) {
    struct Case {
        const char* stored; // nullptr: nothing stored; else an int, or text left by an older version
        int song;           // index playing after the stage starts, -1 none
    };
    // A stored dance n plays index n - 1, so "3" gives 2, and "7" would need index 6, one past the
    // six songs. The smallest int is there because subtracting 1 from it overflows. Text that is
    // not a number acts like no value and gives the first song.
    const Case cases[] = {{nullptr, 0},  {"3", 2},  {"6", 5},      {"0", -1},
                          {"-4", -1},    {"7", -1}, {"99999", -1}, {"-2147483648", -1},
                          {"garbage", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        Engine e;
        if (c.stored) {
            char* end = nullptr;
            const long v = std::strtol(c.stored, &end, 10);
            // strtol stops at the first character it cannot use; reaching the terminator means the
            // whole text was a number, which is stored as an int. Other text is stored as a string
            // under the key that is read as an int.
            if (*end == 0)
                prefs().setInt("baile", static_cast<int>(v));
            else
                prefs().setString("baile", c.stored);
        }
        e.scenes().registerScene("ESC_1", [](Scene& s) {
            buildMusic(s, 6);
            buildBodies<GestorBailarines>(s);
        });
        // Made before start(), so that messages logged while the scene comes up are captured too.
        LogCapture logs;
        e.start("ESC_1");
        e.frame();
        EXPECT_EQ(playingSong(), c.song);
        if (c.song >= 0) {
            e.runFrames(3);
            EXPECT_TRUE(logs.contains("MusicManager: song " + std::to_string(c.song) + " sounding"));
        }
    }
}

TEST(StageSong, PlaySongRestartsTheSameSongAndElegirBaileSwitches) {
    Engine e;
    e.scenes().registerScene("ESC_1", [](Scene& s) {
        buildMusic(s, 6);
        buildBodies<GestorBailarines>(s);
    });
    e.start("ESC_1");
    e.runFrames(30); // a second of music
    MusicManager* m = MusicManager::Instance();
    ASSERT_TRUE(m);
    // Thirty frames of 1/30 s make one second; the bound leaves 0.2 s of slack. It proves that the
    // song had moved on, without which the restart below would show nothing.
    EXPECT_GT(m->b[0]->time(), 0.8);
    m->PlaySong(0);
    // Read without running a frame in between, so the position must already be reset when
    // PlaySong() returns.
    EXPECT_LT(m->b[0]->time(), 0.05) << "the song that was playing starts again from its beginning";
    EXPECT_TRUE(m->b[0]->wantsToPlay());

    auto* g = static_cast<GestorBailarines*>(
        e.scenes().activeScene()->find("Bailarines")->getComponent<GestorBailarines>());
    // Takes the dance number counted from 1: 4 is stored as it is and starts the song at index 3.
    g->ElegirBaile(4);
    EXPECT_EQ(prefs().getInt("baile", 0), 4);
    EXPECT_EQ(playingSong(), 3);
    EXPECT_FALSE(m->b[0]->wantsToPlay()) << "every other music stops";
}

namespace {
// A preview: the twelve bodies, a 30-second sequence with one audio track.
void buildPreview(Scene& s, float start, float reset) {
    GameObject* dir = s.create("Director");
    auto* player = dir->addComponent<SequencePlayer>();
    player->playOnAwake = true;
    auto seq = std::make_shared<Sequence>("preview");
    seq->setDuration(30);
    // Starting muted makes the later check meaningful: the track can sound only if the preview
    // clears the flag.
    seq->addAudioTrack("Cancion", "song", 0).muted = true; // as a stage left it
    player->setSequence(seq);
    auto* gp = buildBodies<GestorPreview>(s);
    gp->sequencePlayer = player;
    gp->timeToStart = start;
    gp->timeToReset = reset;
}
} // namespace

TEST(PreviewLoop, RepeatsItsSectionInGameTime) {
    Engine e; // 1/30 s frames of game time
    // Starting at second 10 and resetting after 8 seconds plays the stretch from 10 to 18.
    e.scenes().registerScene("4_Selector_Bailes", [](Scene& s) { buildPreview(s, 10, 8); });
    LogCapture logs;
    e.start("4_Selector_Bailes");
    auto* player = e.scenes().activeScene()->find("Director")->getComponent<SequencePlayer>();
    EXPECT_TRUE(logs.contains("MUTIADO"));
    EXPECT_FALSE(player->sequence()->audioTracks().front()->muted) << "the preview sounds its audio tracks";

    double lowest = 1e9, highest = -1;
    int restarts = 0;
    double previous = player->time();
    // The run ends 6 s into the fifth pass, 2 s before the next restart at 40 s, so a frame of
    // rounding cannot change the count.
    for (int f = 0; f < 30 * 38; ++f) { // 38 s: restarts at 8, 16, 24 and 32 s
        e.frame();
        const double t = player->time();
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
        // Time going backwards is the sign of a restart: it falls from about 18 back to 10.
        if (t < previous) ++restarts;
        previous = t;
    }
    EXPECT_GE(lowest, 10.0 - 1e-6);
    // One frame of overrun is allowed, since the reset can be noticed only at a frame's end.
    EXPECT_LE(highest, 18.0 + 1.0 / 30 + 1e-6) << "seconds 10 to 18, again and again";
    EXPECT_EQ(restarts, 4);
    EXPECT_TRUE(player->isPlaying());

    // Game time is what counts: paused, the preview neither plays nor restarts.
    e.setTimeScale(0);
    const double frozen = player->time();
    // Ten seconds of frames is longer than the 8 s section, so a timer that ignored the time scale
    // would have restarted the preview by now.
    e.runFrames(30 * 10);
    EXPECT_DOUBLE_EQ(player->time(), frozen);
}

TEST(SequenceAudioFlags, TheStageMutesOnStartAndUnmutesWhenItGoes) {
    Engine e;
    // The test shares ownership of the sequence, so its flags can still be read after the stage
    // and its player are gone.
    auto seq = std::make_shared<Sequence>("dance");
    seq->setDuration(10);
    seq->addAnimationTrack("Pj1");
    seq->addAudioTrack("Cancion", "song", 0);
    seq->addAudioTrack("Palmas", "claps", 2);
    e.scenes().registerScene("ESC_1", [seq](Scene& s) {
        GameObject* dir = s.create("Director");
        auto* p = dir->addComponent<SequencePlayer>();
        p->setSequence(seq);
        p->playOnAwake = true;
        dir->addComponent<DisableAudioTracks>();
    });
    e.scenes().registerScene("Other", [](Scene&) {});
    e.start("ESC_1");
    e.frame();
    for (auto* t : seq->audioTracks()) EXPECT_TRUE(t->muted) << t->name;
    EXPECT_FALSE(seq->tracks().front()->muted) << "animation tracks keep playing";
    e.scenes().loadScene("Other");
    e.frame();
    for (auto* t : seq->audioTracks()) EXPECT_FALSE(t->muted) << "unmuted when the stage goes: " << t->name;
}

TEST(SequenceAudioFlags, UnmutedTracksSoundThroughTheMixer) {
    Engine e;
    auto clip = tone("claps", 5);
    e.scenes().registerScene("A", [clip](Scene& s) {
        GameObject* dir = s.create("Director");
        auto* p = dir->addComponent<SequencePlayer>();
        auto seq = std::make_shared<Sequence>("dance");
        seq->setDuration(10);
        seq->addAudioTrack("Palmas", "claps", 1.0);
        p->setSequence(seq);
        auto* a = dir->addComponent<SequenceAudio>();
        // Clips are looked up by the name given to the track; any other name yields null.
        a->clips = [clip](const std::string& n) { return n == "claps" ? clip : nullptr; };
        p->playOnAwake = true;
    });
    e.start("A");
    // Half a second in, before the track's start at 1.0 s. The next 30 frames reach 1.5 s, well
    // inside the five-second clip.
    e.runFrames(15);
    EXPECT_EQ(audio().mixer().playingSources(), 0) << "not before the track starts";
    e.runFrames(30);
    EXPECT_EQ(audio().mixer().playingSources(), 1);
    auto* p = e.scenes().activeScene()->find("Director")->getComponent<SequencePlayer>();
    setSequenceAudioMuted(*p, true, true);
    e.frame();
    EXPECT_EQ(audio().mixer().playingSources(), 0) << "a muted track goes silent at once";
}

TEST(LookAt, MirarAPjClosesTheFrameShareOfTheTurnAndLogsWithoutATarget) {
    Engine e; // frames of 1/30 s
    e.scenes().registerScene("A", [](Scene& s) {
        GameObject* spot = s.create("Spot");
        spot->addComponent<MirarAPj>();
        GameObject* lead = s.create("Lead");
        lead->setTag("Prota");
        lead->transform().localPosition = {10, 0, 0}; // a quarter turn to the right of +Z
    });
    e.start("A");
    Scene& s = *e.scenes().activeScene();
    auto& tr = s.find("Spot")->transform();
    e.frame();
    const Vec3 f = tr.forward();
    // The angle from +Z towards +X in degrees: 0 looking along +Z, 90 looking at the lead.
    const float turned = degrees(std::atan2(f.x, f.z));
    EXPECT_NEAR(turned, 90.f / 30.f, 0.4f) << "about a thirtieth of the remaining turn per frame at speed 1";
    EXPECT_EQ(s.find("Spot")->getComponent<MirarAPj>()->objetivo.get(), s.find("Lead"));
    // Each frame leaves about 29/30 of the remaining angle, so after 301 frames 90 degrees have
    // shrunk to roughly 0.003, far inside the tolerance of 1.
    e.runFrames(300);
    EXPECT_NEAR(degrees(std::atan2(tr.forward().x, tr.forward().z)), 90.f, 1.0f);

    LogCapture logs;
    destroy(s.find("Lead"));
    e.frame();
    // Taken one frame after the lead is destroyed, so the following frame runs entirely without a
    // target and the rotation must stay exactly equal.
    const Quat before = tr.rotation();
    e.frame();
    EXPECT_TRUE(logs.contains("Error "));
    EXPECT_EQ(tr.rotation(), before);
}

TEST(LookAt, FacingHelpersTurnToTheirCamera) {
    Engine e;
    e.scenes().registerScene("A", [](Scene& s) {
        GameObject* main = s.create("Main Camera");
        main->setTag("MainCamera");
        main->addComponent<Camera>();
        main->transform().localPosition = {0, 0, 5};
        GameObject* other = s.create("Other");
        auto* oc = other->addComponent<Camera>();
        // The two cameras lie on different axes, so a helper that turned to the wrong one would
        // fail: from the origin the main camera is towards +Z and this one towards -X.
        other->transform().localPosition = {-5, 0, 0};
        s.create("Text")->addComponent<FuncionRotacion>();
        s.create("Star")->addComponent<FuncionRotacionCamara>()->camera = oc;
    });
    e.start("A");
    e.frame();
    Scene& s = *e.scenes().activeScene();
    const Vec3 t = s.find("Text")->transform().forward(), st = s.find("Star")->transform().forward();
    EXPECT_NEAR(t.z, 1.f, 1e-4f);
    EXPECT_NEAR(st.x, -1.f, 1e-4f);
}

TEST(StageSong, ASongRenderedLateJoinsTheDanceOnItsBeat) {
    Engine e;
    e.scenes().registerScene("ESC_1", [](Scene& s) {
        buildMusic(s, 1);
        // Removed before the scene starts, so the manager has to start a song that has no samples
        // yet.
        s.find("MusicManager/Song1")->getComponent<SoundSource>()->setClip(nullptr); // still rendering
        GameObject* dir = s.create("Director");
        auto* p = dir->addComponent<SequencePlayer>();
        auto seq = std::make_shared<Sequence>("dance");
        seq->setDuration(30);
        p->setSequence(seq);
        p->playOnAwake = true;
        buildBodies<GestorBailarines>(s)->gameObject().addComponent<SongSync>()->player = p;
    });
    e.start("ESC_1");
    e.runFrames(60); // two seconds of dance without music
    MusicManager* m = MusicManager::Instance();
    // Wanting to play outlasts the missing clip; that standing request is what lets the song begin
    // once its clip arrives.
    ASSERT_TRUE(m->actual->wantsToPlay());
    EXPECT_FALSE(m->actual->isPlaying());
    m->actual->setClip(tone("song", 30)); // the render lands
    e.runFrames(2);
    auto* p = e.scenes().activeScene()->find("Director")->getComponent<SequencePlayer>();
    // The dance is a little over 2 s in. A song started from its beginning would lag by about that
    // much, twenty times the tolerance.
    EXPECT_NEAR(m->actual->time(), p->time(), 0.1) << "the song starts where the dance is";
}

namespace {

// One bar at 240 BPM: a second of music, quick to synthesise.
SongScore quickScore(const std::string& name, int key) {
    ScoreBuilder b(name, 240.0);
    b.bars(1);
    const int bass = b.track("bass", gm::kFingerBass, 0.8f);
    b.note(bass, 0, 2, key, 110).note(bass, 2, 2, key + 7, 110);
    return b.build();
}

// The music player as the app makes it: sources without clips and the scores behind them.
void buildMusicFromScores(Scene& s, int songs) {
    GameObject* go = s.create("MusicManager");
    auto* mm = go->addComponent<MusicManager>();
    auto* splash = go->createChild("Splash")->addComponent<SoundSource>();
    // Looping keeps the one-second splash sounding across the frames the test pumps while other
    // songs are being made.
    splash->setLoop(true);
    mm->splash = splash;
    mm->splashEntry = {"splash", [] { return quickScore("splash", 40); }};
    for (int i = 1; i <= songs; ++i) {
        auto* song = go->createChild("Song" + std::to_string(i))->addComponent<SoundSource>();
        mm->b.emplace_back(song);
        const std::string key = "baile" + std::to_string(i);
        // Captures by value, because the score is built later, when this loop's variables are
        // gone. Entries are added in the same order as the sources in b, so an index means the
        // same song in both.
        mm->songEntries.push_back({key, [key, i] { return quickScore(key, 40 + i); }});
    }
}

// Songs are made on a worker in wall-clock time, however fast frames run: each frame waits
// for the worker to be idle, so the bound counts frames, never how slow the machine is.
template <typename Pred>
bool pumpWall(Engine& e, Pred done) {
    // A frame comes before each wait so that new requests reach the worker and finished songs are
    // taken over by a later frame. The condition is tested before each frame and once more after
    // the last.
    for (int i = 0; i < 50; ++i) {
        if (done()) return true;
        e.frame();
        audio().songs().waitIdle();
    }
    return done();
}

} // namespace

TEST(MusicOnDemand, SongsAreMadeWhenWantedAndOnlyTheCurrentAndNextAreKept) {
    Engine e;
    // Dance 2 is index 1, the one song expected beside the splash.
    prefs().setInt("baile", 2);
    e.scenes().registerScene("A", [](Scene& s) { buildMusicFromScores(s, 6); });
    LogCapture logs;
    e.start("A");
    MusicManager* m = MusicManager::Instance();
    ASSERT_TRUE(m);
    const auto has = [&](int i) { return m->b[static_cast<std::size_t>(i)]->clip() != nullptr; };

    // At start: the splash and the dance chosen last, nothing else.
    ASSERT_TRUE(pumpWall(e, [&] { return m->splash->clip() && has(1); }));
    for (int i : {0, 2, 3, 4, 5}) EXPECT_FALSE(has(i)) << i;
    // The splash counts as one of the songs held.
    EXPECT_EQ(m->songsHeld(), 2);

    // The menus play the splash; choosing a dance starts its song without stopping the music.
    m->playSplash();
    // An index from 0, so this is the fifth song. Preparing makes the clip without starting it,
    // which is why the splash still wants to play.
    m->PrepareSong(4);
    EXPECT_TRUE(m->splash->wantsToPlay());
    ASSERT_TRUE(pumpWall(e, [&] { return has(4); }));
    EXPECT_FALSE(has(1)) << "the older of the two is let go";
    EXPECT_TRUE(m->splash->isPlaying()) << "a sounding song is never let go";

    // The stage plays it at once; the splash, no longer sounding, is still the other one kept.
    m->PlaySong(4);
    e.runFrames(2);
    EXPECT_TRUE(m->b[4]->isPlaying());
    EXPECT_TRUE(logs.contains("MusicManager: song 4 sounding"));
    EXPECT_LE(m->songsHeld(), 2);

    // A song let go is made again when wanted: played before it is ready, it starts when it lands.
    m->PlaySong(1);
    // Its clip was let go when song 4 was prepared, so the request is recorded at once while the
    // sound has to wait for the new clip.
    EXPECT_TRUE(m->b[1]->wantsToPlay());
    ASSERT_TRUE(pumpWall(e, [&] { return m->b[1]->isPlaying(); }));
    EXPECT_LE(m->songsHeld(), 2);
    // The two places now belong to songs 4 and 1, and the splash, no longer sounding, has lost its
    // clip.
    EXPECT_FALSE(m->splash->clip());

    // The selector's live preview asks by key: null while it renders, then the clip.
    EXPECT_EQ(m->clipFor("baile6"), nullptr);
    // Repeats the lookup until it succeeds: the first call returned null and set the song being
    // made.
    ASSERT_TRUE(pumpWall(e, [&] { return m->clipFor("baile6") != nullptr; }));
    // The lookup hands out the clip held by the song's own source, not a second rendering of it.
    EXPECT_EQ(m->clipFor("baile6"), m->b[5]->clip());
    EXPECT_TRUE(m->b[1]->isPlaying()) << "the song playing stays";
    EXPECT_EQ(m->clipFor("no-such-song"), nullptr);
    EXPECT_LE(m->songsHeld(), 2);
}
