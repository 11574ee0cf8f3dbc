// Start-up: the per-run reset, the quality tier, the deferred deletion, and the hand-over to
// the splash once the app-open ad sequence gives up.
#include "app/app_fixture.h"

#include <fstream>

#include "base/keys.h"
#include "base/quality.h"
#include "platform/core/bindings.h"
#include "platform/core/log.h"
#include "platform/device/services.h"
#include "shell/shell.h"
#include "ui/dialogs.h"
#include "ui/notice.h"

using namespace bailo;
using bailo::testing_app::AppFixture;

TEST(QualityTier, Boundaries) {
    struct Case {
        int gpu, cores, mhz, ram, tier;
    };
    // 540 needs all three: more than 1024 MB of graphics memory, cores times MHz above 12000, and
    // more than 3000 MB of RAM. For example 4 x 3001 = 12004 passes, and then 8000 MB of RAM gives
    // 540 but exactly 3000 gives 480. Too little graphics memory or processor drops straight to
    // 360, however good the rest is.
    const Case cases[] = {
        {1023, 8, 3000, 8000, 360}, // little graphics memory
        {1024, 8, 2000, 4000, 480}, // exactly 1024: 540 needs more than 1024
        {2048, 4, 3000, 8000, 360}, // 4 x 3000 = 12000 is not above 12000
        {2048, 4, 3001, 8000, 540},  {2048, 4, 3001, 3000, 480},
        {2048, 8, 2000, 3000, 480}, // exactly 3000 MB of memory
        {2048, 8, 2000, 3001, 540},  {1024, 8, 2000, 3000, 480},
        {4096, 1, 12001, 4000, 540}, // one fast core
        {0, 0, 0, 0, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.gpu << " MB, " << c.cores << " x " << c.mhz << " MHz, " << c.ram << " MB");
        EXPECT_EQ(qualityTier(c.gpu, c.cores, c.mhz, c.ram), c.tier);
    }
}

using StartupTest = AppFixture;

TEST_F(StartupTest, AFreshLaunchResetsTheRunAndReachesTheSplashWithoutAds) {
    AppOptions o;
    o.screen = "1170x540"; // landscape
    // These facts clear every limit of the top tier (2048 MB, 8 x 2000 = 16000, 4000 MB), hence
    // the 540 expected in CalidadMaxima below. The screen is wider than high, hence Landscape 1.
    o.deviceFacts = "gpu=2048,cores=8,mhz=2000,ram=4000";
    boot(o);
    // Leftovers of an earlier run that the reset must forget, and keys it must keep.
    prefs().setInt("numCharacters", 2);
    // The leftovers go in after boot() has made the store available and before start() runs the
    // first scene, where the reset takes place.
    prefs().setInt("personaje2", 2);
    prefs().setInt("personaje_Pj2Gpr3_Piel", 4);
    prefs().setInt("baile", 5);
    prefs().setInt("firstTime", 1);
    LogCapture logs;
    ASSERT_TRUE(host->start(content::kFirstScene));
    ASSERT_TRUE(runUntilScene(scenes::kSplash));
    // The default of -1 is a value the reset never writes, so a key that is missing fails the
    // check instead of passing as 0 or 1.
    EXPECT_EQ(prefs().getInt("numCharacters", -1), 1);
    EXPECT_EQ(prefs().getInt("pjActivo", -1), 1);
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(prefs().getInt(keys::personaje(s), -1), 1);
        EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(s), -1), 0);
    }
    for (auto p : keys::kPositions)
        for (const char* suffix : {keys::kMat, keys::kComp, keys::kPiel})
            EXPECT_EQ(prefs().getInt(keys::appearance(p.k, p.n, suffix), -1), 0);
    EXPECT_EQ(prefs().getInt("baile", -1), 5) << "the last dance survives restarts";
    EXPECT_EQ(prefs().getInt("firstTime", -1), 1);
    EXPECT_EQ(prefs().getInt("Landscape", -1), 1);
    EXPECT_EQ(prefs().getInt("CalidadMaxima", -1), 540);
    EXPECT_EQ(prefs().getInt("CargaInicial", -1), 0) << "cleared by the start-up scene as it moves on";
    // Seven attempts make six of these lines, because the first attempt is not a repeat.
    EXPECT_EQ(logs.count("aaa: Intentando de nuevo mostrar Carga de App ad de la red "), 6);
    EXPECT_EQ(logs.count("Se intentó varias veces Carga de app ad: no se pudo"), 1);
    // One second before the first attempt, one second between the seven attempts.
    EXPECT_GE(engine().time().time, 7.0 - 1e-6);
    // One second before the first attempt and six gaps of one second make 7.0 s. The upper limit
    // leaves a second and a half for frames and the scene change, but not for two more attempts.
    EXPECT_LT(engine().time().time, 8.5);
}

TEST_F(StartupTest, DeferredDeletionCases) {
    namespace fs = std::filesystem;
    // Beside the data folder, not in it: the user's own files, which a stored path must not reach.
    const std::string outside = dir + "-outside";
    // The name of this folder begins with the full text of dir, so a check that only compared the
    // start of the path would take it for part of the data folder.
    fs::create_directories(outside);
    fs::create_directories(dir + "/gallery");
    // A link inside the data folder that points out of it: the path looks inside until the link is
    // followed.
    fs::create_symlink(outside, dir + "/link-out");
    struct Case {
        const char* name;
        std::string path;
        bool createFile;
        bool removed;            // with createFile: the file must go (else it must stay)
        const char* logFragment; // nullptr: nothing logged
    };
    // A path is judged by where it leads, not by how it is spelled. The '..' row starts with dir
    // but resolves to the folder beside it, and the link row does the same through link-out. A
    // missing file counts as done and logs nothing, while a missing folder is an error.
    const Case cases[] = {
        {"an existing file is deleted", dir + "/old-video.mp4", true, true, nullptr},
        {"a file in the gallery is deleted", dir + "/gallery/old-video.mp4", true, true, nullptr},
        {"a missing file counts as deleted", dir + "/nothing-here.mp4", false, false, nullptr},
        {"a folder that does not exist", dir + "/no-such-folder/video.mp4", false, false, "Error deleting "},
        {"a relative path is refused", "0", false, false, "Error deleting "},
        {"a folder is not a file", dir, false, false, "Error deleting "},
        {"a file outside the app's folders is kept", outside + "/notes.txt", true, false,
         "outside the app's data folder and gallery"},
        {"a climb out with '..' is kept", dir + "/../" + fs::path(outside).filename().string() + "/a.txt",
         true, false, "outside the app's data folder and gallery"},
        {"a link out of the data folder is kept", dir + "/link-out/b.txt", true, false,
         "outside the app's data folder and gallery"},
    };
    AppOptions o;
    o.galleryDir = dir + "/gallery";
    boot(o);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before the deletion is tried.
        if (c.createFile) std::ofstream(c.path) << "x";
        // The request is two keys, the flag and the path. They are set again for each row because
        // deferredDeletion() lowers the flag every time.
        prefs().setInt("borrar", 1);
        prefs().setString("borrarRuta", c.path);
        LogCapture logs;
        initScript::deferredDeletion();
        EXPECT_EQ(prefs().getInt("borrar", -1), 0) << "cleared before the attempt, so it is tried once";
        if (c.logFragment) {
            EXPECT_EQ(logs.count(c.logFragment), 1);
            EXPECT_EQ(logs.count("Error deleting " + c.path), 1);
        } else {
            EXPECT_FALSE(logs.contains("Error deleting"));
        }
        // Looked at only for files the row created. The missing folder row also has removed set to
        // false, and there exists() would be false where !removed is true.
        if (c.createFile) { EXPECT_EQ(fs::exists(c.path), !c.removed); }
        LogCapture again;
        initScript::deferredDeletion(); // the flag is down: nothing happens
        EXPECT_FALSE(again.contains("Error deleting"));
    }
    // One of the rows gave dir itself as the path to delete.
    EXPECT_TRUE(fs::is_directory(dir)) << "a folder is never removed";
    // This folder lies beside dir and not under it, so the test has to clear it away itself.
    fs::remove_all(outside);
}

TEST_F(StartupTest, TheHintComesBackUntilItsOkButtonIsPressed) {
    boot();
    ASSERT_TRUE(host->start(content::kFirstScene));
    ASSERT_TRUE(runUntilScene(scenes::kSplash));
    // Three visits to the same scene: the first closes the hint without OK, the second presses OK,
    // and the third must find no hint. The firstTime key is what carries the answer from one visit
    // to the next.
    for (int visit = 0; visit < 3; ++visit) {
        SCOPED_TRACE(visit);
        engine().scenes().loadScene(scenes::kSelectorGen);
        ASSERT_TRUE(runUntilScene(scenes::kSelectorGen));
        engine().runFrames(10);
        auto* dc = DialogController::instance();
        ASSERT_NE(dc, nullptr);
        if (visit < 2) {
            ASSERT_TRUE(dc->IsDialogShowing(DialogType::Ok));
            EXPECT_EQ(dc->current->senderString, "Caras");
            if (visit == 0)
                dc->CloseCurrentDialog(); // dismissed without OK: comes back
            else
                static_cast<OkDialog*>(dc->current.get())->OnOkClick();
            engine().runFrames(15);
            EXPECT_FALSE(dc->IsDialogShowing());
            // Closing alone must leave firstTime unset or 0; only OnOkClick() raises it to 1.
            EXPECT_EQ(prefs().getInt("firstTime", 0), visit == 0 ? 0 : 1);
        } else {
            EXPECT_FALSE(dc->IsDialogShowing()) << "confirmed once: never shown again";
        }
        // Leaves for another scene so that the next round enters the selector afresh, which is
        // when the hint is decided on.
        engine().scenes().loadScene(scenes::kNumJug);
        ASSERT_TRUE(runUntilScene(scenes::kNumJug));
    }
}

TEST_F(StartupTest, SplashButtons) {
    boot();
    ASSERT_TRUE(host->start(content::kFirstScene));
    ASSERT_TRUE(runUntilScene(scenes::kSplash));
    // Gives the splash scene's components time to start before the test calls their methods
    // directly.
    engine().runFrames(2);
    // Found by its class name as a string and then cast without a check, so the two names have to
    // stay in step.
    auto* splash = static_cast<splashScript*>(findComponentByClass("splashScript"));
    ASSERT_NE(splash, nullptr);
    splash->settingsPressed();
    EXPECT_TRUE(splash->panelSettings->activeSelf());
    splash->settingsPressed();
    EXPECT_FALSE(splash->panelSettings->activeSelf());
    // The key must still be absent here, or the first SoundOnOff() would not be testing the
    // default.
    EXPECT_FALSE(prefs().hasKey("sonido"));
    splash->SoundOnOff(); // absent counts as on: turns it off
    EXPECT_EQ(prefs().getInt("sonido", -1), 0);
    splash->SoundOnOff();
    EXPECT_EQ(prefs().getInt("sonido", -1), 1);
    splash->Shareapp();
    EXPECT_EQ(platformServices().clipboardText(),
              "https://play.google.com/store/apps/details?id=com.bailoteo.dance");
    EXPECT_TRUE(splash->compartirPanel->activeSelf());
    splash->rateus();
    EXPECT_EQ(platformServices().openedUrls().back(), "market://details?id=com.bailoteo.dance");
    EXPECT_EQ(lastNotice(), "");
    // A machine with nothing to open the store with says so.
    platformServices().openBackend = [](const std::string&) { return false; };
    // The same call as before, but the backend now reports failure, so the notice that was empty a
    // moment ago has to appear.
    splash->rateus();
    EXPECT_EQ(lastNotice(), "The app store could not be opened.");
}

TEST_F(StartupTest, NamesOfTheDanceScenesActionsLeadToScenesOfTheRoad) {
    boot();
    ASSERT_TRUE(host->start(content::kFirstScene));
    for (auto [alias, target] :
         {std::pair{"0_PonerCaras", "3_Selector_Gen"}, std::pair{"0_Splash", "1_Splash"},
          std::pair{"MainScene", "3_Selector_Gen"}, std::pair{"Menu", "1_Splash"}}) {
        SCOPED_TRACE(alias);
        // The targets alternate between selector and splash, so each row needs a real scene
        // change: the scene left by the row before can never satisfy the wait below.
        ASSERT_TRUE(engine().scenes().loadScene(alias));
        ASSERT_TRUE(runUntilScene(target, 10));
    }
}
