// The music player's one copy and its songs, and the call-to-action animations' language.
#include <gtest/gtest.h>

#include "platform/anim/animator.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "recording/toast.h"
#include "stage/music_manager.h"

using namespace bailo;

namespace {
// One second of stereo: 48000 samples for each of two channels, all at a constant level.
AudioClipPtr tone(const char* name) {
    return AudioClip::create(name, 48000, 2, std::vector<float>(48000 * 2, 0.1f));
}

// Used for both scenes, so loading the second one really builds a rival manager. The list gets
// three songs and an empty entry at index 3.
void buildMusic(Scene& s) {
    GameObject* go = s.create("MusicManager");
    auto* mm = go->addComponent<MusicManager>();
    auto* splash = go->createChild("Splash")->addComponent<SoundSource>();
    splash->setClip(tone("splash"));
    mm->splash = splash;
    for (int i = 0; i < 3; ++i) {
        auto* song = go->createChild("Song" + std::to_string(i))->addComponent<SoundSource>();
        song->setClip(tone("song"));
        mm->b.emplace_back(song);
    }
    mm->b.emplace_back(); // an empty entry
}
} // namespace

TEST(MusicManager, OneCopyAcrossScenesAndOneSongAtATime) {
    Engine e;
    e.scenes().registerScene("A", buildMusic);
    e.scenes().registerScene("B", buildMusic);
    e.start("A");
    MusicManager* first = MusicManager::Instance();
    ASSERT_NE(first, nullptr);
    e.scenes().loadScene("B");
    // These frames carry out the load and let the newcomer remove itself.
    e.runFrames(2);
    EXPECT_EQ(MusicManager::Instance(), first) << "the second scene's copy destroyed itself";

    first->playSplash();
    EXPECT_TRUE(first->splash->wantsToPlay());
    first->PlaySong(1);
    EXPECT_FALSE(first->splash->wantsToPlay()) << "a song stops every other music";
    EXPECT_TRUE(first->b[1]->wantsToPlay());
    EXPECT_EQ(first->actual.get(), first->b[1].get());
    // Fifteen frames are half a second of play, so the 0.3 s bound below leaves room for a late
    // start.
    e.runFrames(15);
    double before = first->b[1]->time();
    EXPECT_GT(before, 0.3);
    first->PlaySong(1); // the same song again starts from the beginning
    EXPECT_LT(first->b[1]->time(), 0.05);
    first->PlaySong(3); // an empty entry: silence, no crash
    EXPECT_FALSE(first->b[1]->wantsToPlay());
    first->PlaySong(-1); // no such song: silence
    // Indexes outside the list, on either side, stop the music and also clear actual.
    first->PlaySong(17);
    EXPECT_FALSE(first->actual);
    first->PlayClick(); // nothing chosen: nothing happens
    first->StopAll();
}

// Only Spanish selects the "_es" state; French falls to the English one. Each language gets its
// own engine, so the component starts afresh and reads the language set just before.
TEST(CallToAction, TheVariantFollowsTheLanguage) {
    for (auto [lang, state] :
         {std::pair{"Spanish", "Save_es"}, std::pair{"French", "Save_en"}, std::pair{"English", "Save_en"}}) {
        Engine e;
        device().systemLanguage = lang;
        auto ctl = std::make_shared<AnimatorController>("cta");
        for (const char* s : {"Idle", "Save_es", "Save_en"}) ctl->layer(0).addState(s);
        e.scenes().registerScene("A", [ctl](Scene& s) {
            GameObject* g = s.create("SaveButton");
            g->addComponent<Animator>()->setController(ctl);
            g->addComponent<LaunchAnimationSave>();
        });
        e.start("A");
        // The component has to start before the animator can have entered the chosen state.
        e.frame();
        auto* a = e.scenes().activeScene()->find("SaveButton")->getComponent<Animator>();
        EXPECT_TRUE(a->currentStateInfo(0).isName(state)) << lang;
    }
}
