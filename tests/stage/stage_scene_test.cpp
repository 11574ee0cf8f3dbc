// The six dances with the real content: songs, choreography on the beat, the stages as
// built (bodies, faces, song, framing, lettering, camera moves) and the selector scene.
#include "app/app_fixture.h"

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "content/assets/choreography.h"
#include "content/assets/dance_songs.h"
#include "content/assets/stage_set.h"
#include "platform/anim/sequence_player.h"
#include "platform/audio/audio_system.h"
#include "platform/core/bindings.h"
#include "platform/render/scene_renderer.h"
#include "stage/camera_framing.h"
#include "stage/custom_text.h"
#include "stage/dance_selector.h"
#include "stage/music_manager.h"

using namespace bailo;

// The hashes of all the scores go into one set that is only counted after the loop. A set drops
// duplicates, so two dances sharing a score would leave five entries instead of six.
TEST(DanceSongs, SixDifferentFullSongsOnTheirChoreographysTempo) {
    std::set<std::uint64_t> hashes;
    for (int n = 1; n <= content::kDanceCount; ++n) {
        SCOPED_TRACE(n);
        const SongScore s = content::danceScore(n);
        hashes.insert(hashScore(s));
        // The tempo must match exactly, while the length further down gets a tiny tolerance.
        EXPECT_DOUBLE_EQ(s.bpm, content::danceBpm(n));
        EXPECT_GE(s.lengthSeconds(), 20.0);
        EXPECT_LE(s.lengthSeconds(), 40.0);
        EXPECT_NEAR(s.lengthSeconds(), content::danceSeconds(n), 1e-9)
            << "the stage's sequence is as long as the song";
        bool drums = false;
        int pitched = 0;
        for (const ScoreTrack& t : s.tracks) {
            EXPECT_FALSE(t.notes.empty()) << t.name;
            drums |= t.drums;
            pitched += t.drums ? 0 : 1;
            // Only where a note starts is checked, and a start exactly on the last beat passes.
            // How long the note then rings is not looked at.
            for (const ScoreNote& note : t.notes)
                EXPECT_LE(note.beat, s.lengthBeats()) << t.name << " has a note past the end";
        }
        EXPECT_TRUE(drums);
        EXPECT_GE(pitched, 3) << "bass, chords and a melody";
    }
    EXPECT_EQ(hashes.size(), 6u);
    // Dance numbers run from 1 to 6. A number just outside gives a score without tracks, so
    // callers can tell it by the empty list.
    EXPECT_TRUE(content::danceScore(0).tracks.empty());
    EXPECT_TRUE(content::danceScore(7).tracks.empty());
}

TEST(Choreography, PhrasesOfPosturesOnTheBeat) {
    Engine e;
    for (int n = 1; n <= content::dance::kDances; ++n) {
        SCOPED_TRACE(n);
        // Seconds per beat: at 120 bpm this is 0.5.
        const double beat = 60.0 / content::danceBpm(n);
        // Positions count from 1 up to the group's size, so each dance is checked on 1 + 2 + 3 = 6
        // clips.
        for (int group : {1, 2, 3})
            for (int position = 1; position <= group; ++position) {
                auto clip = content::dance::dancerClip(n, group, position);
                ASSERT_TRUE(clip);
                EXPECT_NEAR(clip->length(), content::danceSeconds(n), 1e-3);
                // Keys fall on beats or half beats (a turn's landing is two hundredths later).
                for (const ClipCurves& c : clip->allCurves())
                    for (const auto& k : c.eulerRotation.keys()) {
                        // Key time counted in half beats, which should land near a whole number.
                        // The tolerance below is therefore 0.05 of a half beat: a key 0.02 of a
                        // beat late is off by 0.04 and still passes.
                        const double halves = k.time / (beat / 2);
                        EXPECT_NEAR(halves, std::round(halves), 0.05) << c.path << " at " << k.time;
                    }
                // Many postures, not one pose on a loop: the whole body sampled on each beat.
                std::set<std::vector<long>> postures;
                // Four beats to the bar, from beat 0 to the one before the clip's end, so the
                // closing pose is not sampled.
                for (int b = 0; b < content::danceBars(n) * 4; ++b) {
                    Pose p;
                    clip->sample(static_cast<float>(b * beat), p);
                    // The pose is reduced to a list of whole numbers so that near-equal poses
                    // count as one. Angles fall into steps of 5, and x and y positions, multiplied
                    // by 100 first, into steps of 0.05. An angle of 11 gives 2 and one of 14 gives
                    // 3. Position z is left out. The values stand in the order of the pose's
                    // entries, so that order is part of the comparison.
                    std::vector<long> key;
                    for (const PoseEntry& entry : p.entries()) {
                        const Vec3 r = entry.rotation.value.toEuler();
                        for (float v :
                             {r.x, r.y, r.z, entry.position.value.x * 100, entry.position.value.y * 100})
                            key.push_back(std::lround(v / 5));
                    }
                    postures.insert(key);
                }
                EXPECT_GE(postures.size(), 16u);
            }
        // The partner mirrors the lead: an arm raised on the left is the right arm raised.
        auto lead = content::dance::dancerClip(n, 2, 1), partner = content::dance::dancerClip(n, 2, 2);
        Pose a, b;
        // Both clips are sampled at the same moment, nine beats in, because mirroring can only be
        // compared between poses of one instant.
        lead->sample(static_cast<float>(beat * 9), a);
        partner->sample(static_cast<float>(beat * 9), b);
        const Vec3 left = a.find("Hips/Spine/Chest/UpperArmL")->rotation.value.toEuler();
        const Vec3 right = b.find("Hips/Spine/Chest/UpperArmR")->rotation.value.toEuler();
        // A mirrored arm has the opposite sign about z: 40 on the lead's left arm should be about
        // -40 on the partner's right.
        EXPECT_NEAR(left.z, -right.z, 0.5f);
        // The camera and the cue words keep time with the song too.
        EXPECT_NEAR(content::dance::cameraClip(n, 2)->length(), content::danceSeconds(n), 1e-3);
        EXPECT_FALSE(content::dance::cueClip(n, true)->events().empty());
    }
}

namespace {

// The helpers look up the active scene on every call, so they stay right after a test loads
// another stage. Pointers a test took from the previous scene do not.
struct StageTest : testing_app::AppFixture {
    SequencePlayer* director() {
        GameObject* d = engine().scenes().activeScene()->find("Director");
        return d ? d->getComponent<SequencePlayer>() : nullptr;
    }
    // Songs render on a worker in wall-clock time, however fast headless frames run; the
    // music player makes one when it is asked for, as the dance selector does on a choice.
    bool waitForSong(int n) {
        MusicManager* m = MusicManager::Instance();
        if (!m || n < 1 || n > static_cast<int>(m->b.size())) return false;
        // Dances count from 1 and songs from 0, so dance 3 prepares song 2. The range check above
        // has to come first, since the index is used directly in the loop.
        m->PrepareSong(n - 1);
        // Up to 1200 waits of 50 ms, so at least a minute of real time before giving up. The sleep
        // is what gives the worker time; frames alone could use up all the tries before the song
        // is rendered.
        for (int tries = 0; tries < 1200; ++tries) {
            if (m->b[static_cast<std::size_t>(n - 1)]->clip()) return true;
            engine().frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Counts only direct children that are not marked destroyed, because a destroyed child can
    // still be listed under its parent. If the root is missing the loop never runs and the answer
    // is 0.
    int liveBodies() {
        GameObject* root = engine().scenes().activeScene()->find("Bailarines");
        int n = 0;
        for (int i = 0; root && i < root->childCount(); ++i) n += root->child(i)->isDestroyed() ? 0 : 1;
        return n;
    }
};

// Counts each enabled renderer's whole mesh once, whether or not a camera sees it. The per-frame
// count below can therefore be higher or lower than this one.
int drawnTriangles(Scene& s) {
    int n = 0;
    s.visit([&](const GameObject& g) {
        if (!g.activeInHierarchy()) return false;
        for (auto* r : g.getComponents<MeshRenderer>())
            if (r->enabled() && r->mesh) n += static_cast<int>(r->mesh->triangleCount());
        for (auto* r : g.getComponents<SkinnedMeshRenderer>())
            if (r->enabled() && r->mesh) n += static_cast<int>(r->mesh->triangleCount());
        return true;
    });
    return n;
}

// Triangles the last frame drew, over every camera pass (the close-up camera draws the
// dancers a second time).
int trianglesDrawn() {
    // Sums what was submitted, one submesh per draw item, at three indices a triangle. A submesh
    // of 300 indices drawn by two cameras adds 200. Passes of other kinds are skipped.
    int n = 0;
    for (const RenderPass& pass : renderSystem().lastFrame().passes)
        if (const auto* cam = std::get_if<CameraPass>(&pass))
            for (const DrawItem& item : cam->items)
                if (item.mesh && item.subMesh < item.mesh->subMeshes().size())
                    n += static_cast<int>(item.mesh->subMeshes()[item.subMesh].indexCount / 3);
    return n;
}

} // namespace

TEST_F(StageTest, EveryDanceStagesTheChosenDancersToItsSong) {
    bootToSplash();
    // The choices must be stored before the scene loads, as the bodies are expected to follow
    // them: value 1 in the first slot yields chicoPj1Gpr2, value 2 in the second yields
    // chicaPj2Gpr2.
    prefs().setInt("numCharacters", 2);
    prefs().setInt("personaje1", 1);
    prefs().setInt("personaje2", 2);
    prefs().setString("textToSet", "OLÉ");
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        // The song has to be ready before the stage loads, because two frames after loading the
        // log must already report it as sounding.
        ASSERT_TRUE(waitForSong(n));
        prefs().setInt("baile", n);
        // Capturing starts before the load, so the lines logged while the stage starts are caught,
        // and a new capture for each dance keeps earlier ones out.
        LogCapture logs;
        engine().scenes().loadScene("ESC_" + std::to_string(n));
        ASSERT_TRUE(runUntilScene("ESC_" + std::to_string(n)));
        engine().runFrames(2);
        Scene& s = *engine().scenes().activeScene();
        EXPECT_EQ(liveBodies(), 2);
        EXPECT_TRUE(s.find("Bailarines/chicoPj1Gpr2") && s.find("Bailarines/chicaPj2Gpr2"));
        EXPECT_EQ(s.find("Bailarines/chicoPj1Gpr2/Hips/Spine/Chest/Neck/Head/Cara")->tag(), "Prota1");
        EXPECT_EQ(s.find("Bailarines/chicaPj2Gpr2/Hips/Spine/Chest/Neck/Head/Cara")->tag(), "Prota2");

        SequencePlayer* p = director();
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->isPlaying());
        EXPECT_NEAR(p->duration(), content::danceSeconds(n), 1e-6);
        for (auto* t : p->sequence()->audioTracks())
            EXPECT_TRUE(t->muted) << "the song comes from the music player";
        MusicManager* m = MusicManager::Instance();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->actual.get(), m->b[static_cast<std::size_t>(n - 1)].get());
        EXPECT_TRUE(logs.contains("MusicManager: song " + std::to_string(n - 1) + " sounding"));

        // The stored text has an accent and the lettering shows the plain letter.
        EXPECT_EQ(s.find("Texto3D")->getComponent<StageText>()->text, "OLE");
        auto* framing = s.find("Encuadre")->getComponent<ScaleWithCamera>();
        ASSERT_EQ(framing->toScale.size(), 2u);
        EXPECT_NEAR(framing->toScale[0]->transform().localScale.x, 1.0f, 0.08f)
            << "framed at about their own size";

        // The camera moves and the lead dancer dances.
        Camera* cam = Camera::main();
        ASSERT_TRUE(cam);
        GameObject* arm = s.find("Bailarines/chicoPj1Gpr2/Hips/Spine/Chest/UpperArmL");
        const Vec3 camAt = cam->transform().position();
        // Sixteen looks, 15 frames apart, with the angle in steps of 5. Collecting distinct values
        // shows movement even if the arm ends where it began, which comparing first and last would
        // miss.
        std::set<long> armAngles;
        for (int k = 0; k < 16; ++k) {
            engine().runFrames(15);
            armAngles.insert(std::lround(arm->transform().localRotation.toEuler().z / 5));
        }
        EXPECT_GT((cam->transform().position() - camAt).length(), 0.05f);
        EXPECT_GE(armAngles.size(), 4u);

        // Only the drawn figure has a limit; the scene total is just printed beside it.
        const int tris = drawnTriangles(s), drawn = trianglesDrawn();
        EXPECT_LT(drawn, 15000) << "the renderer is vertex-bound";
        std::printf("[ figures ] ESC_%d with two dancers: %d triangles in the scene, %d drawn per frame over "
                    "all cameras\n",
                    n, tris, drawn);
    }
}

TEST_F(StageTest, ThreeDancersAndOneDancerFrameTheirGroup) {
    bootToSplash();
    for (int g : {3, 1}) {
        SCOPED_TRACE(g);
        prefs().setInt("numCharacters", g);
        // Only the first slot is set, so only the first body's name is checked; the other slots
        // keep whatever is stored. The name's ending follows the group size, Gpr3 and then Gpr1.
        prefs().setInt("personaje1", 2);
        // No wait for the song here, since nothing below depends on it sounding.
        engine().scenes().loadScene("ESC_4");
        ASSERT_TRUE(runUntilScene("ESC_4"));
        engine().runFrames(2);
        EXPECT_EQ(liveBodies(), g);
        auto* framing = engine().scenes().activeScene()->find("Encuadre")->getComponent<ScaleWithCamera>();
        EXPECT_EQ(framing->toScale.size(), static_cast<std::size_t>(g));
        EXPECT_TRUE(engine().scenes().activeScene()->find(g == 3 ? "Bailarines/chicaPj1Gpr3"
                                                                 : "Bailarines/chicaPj1Gpr1"));
    }
}

TEST_F(StageTest, TheSelectorStartsOnTheStoredDanceAndLaunchesIt) {
    bootToSplash();
    prefs().setInt("baile", 3);
    engine().scenes().loadScene("4_Selector_Bailes");
    ASSERT_TRUE(runUntilScene("4_Selector_Bailes"));
    engine().runFrames(3);
    Scene& s = *engine().scenes().activeScene();
    // The lookup goes by a class name in text and the cast trusts it, so the string and the cast
    // type must be changed together.
    auto* list = static_cast<PagedSnapList*>(findComponentByClass("PagedSnapList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->panelCount(), 6);
    // Panels are indexed from 0 but named from 1: stored dance 3 is target panel 2, and its
    // objects are Preview3 and Panel3.
    EXPECT_EQ(list->targetPanel(), 2);
    GameObject* preview = s.find("Preview3");
    ASSERT_TRUE(preview) << "the live preview of the stored dance";
    EXPECT_EQ(preview->transform().position(), (Vec3{1024, 1024, -1000}));
    EXPECT_EQ(preview->layer(), content::kPreviewLayer);
    // The preview's copy keeps the stored dancers only and plays its section with sound.
    auto* player = s.find("Preview3/Director")->getComponent<SequencePlayer>();
    // Only a lower bound, as the player has already run for a few frames by now.
    EXPECT_GE(player->time(), content::dance::look(3).previewStart - 1e-3);
    // The reverse of the stage, where these tracks are muted because the music player supplies the
    // song.
    for (auto* t : player->sequence()->audioTracks()) EXPECT_FALSE(t->muted);
    // Its picture is in the card of panel 2.
    auto* live = static_cast<LoadPreview*>(findComponentByClass("LoadPreview"))->rawImage.get();
    EXPECT_EQ(live->gameObject().parent()->name(), "Hueco");
    EXPECT_EQ(live->gameObject().parent()->parent()->parent()->name(), "Panel3");

    auto* scroll = static_cast<InicializarScroll*>(findComponentByClass("InicializarScroll"));
    // Launched without touching the list, so the scene that opens comes from the starting panel
    // alone.
    scroll->LaunchScene();
    ASSERT_TRUE(runUntilScene("ESC_3"));
    // The fallback of 0 makes a lost key fail here as well as a changed one.
    EXPECT_EQ(prefs().getInt("baile", 0), 3);
}
