// The analytics sender and the identity record: event names with the "{0:00}" rule and the
// version suffix sent to both SDKs, one sender per process, the upload address option, the
// social SDK start with its visibility pause, and the identity record collected once.
#include <nlohmann/json.hpp>

#include "analytics/in_analitica_controller.h"
#include "analytics/my_analytic.h"
#include "base/app_settings.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "platform/sdk/analytics_sdk.h"
#include "platform/sdk/host_identity.h"
#include "platform/sdk/sdk_support.h"
#include "platform/sdk/social_sdk.h"

using namespace bailo;
using bailo::testing_sdk::SdkFixture;

namespace {

struct AnalyticsTest : SdkFixture {
    // Puts the component on a new object in the active scene. Tests run a frame before they rely
    // on what start does, and the pointer must not be used once the engine has been reset.
    template <typename T>
    T* spawn(const char* name) {
        return engine->instantiate(
            [&] { return engine->scenes().activeScene()->create(name)->addComponent<T>(); });
    }
    // (sdk, name) of every record in the events file.
    std::vector<std::pair<std::string, std::string>> sent() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& line : flushedLines()) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            // With exceptions turned off, a broken line comes back as a discarded value: it fails
            // the test, but the remaining lines are still read.
            if (j.is_discarded()) {
                ADD_FAILURE() << "not JSON: " << line;
                continue;
            }
            // The social SDK's activation is not a named event. Leaving it out lets the tests
            // expect two records per event, one for each SDK, whether or not that SDK was started.
            if (j["type"] != "activate_app") out.emplace_back(j["sdk"], j["name"]);
        }
        return out;
    }
};

} // namespace

TEST(FormatTwoDigits, WritesAtLeastTwoDigits) {
    struct Case {
        int value;
        const char* out;
    };
    // The width counts digits and not the sign, so 3 gives 03 and -3 gives -03, while 123 already
    // has enough digits and is not cut.
    for (Case c : {Case{3, "Scene_03"}, Case{12, "Scene_12"}, Case{123, "Scene_123"}, Case{0, "Scene_00"},
                   Case{-3, "Scene_-03"}})
        EXPECT_EQ(formatTwoDigits("Scene_{0:00}", c.value), c.out) << c.value;
    EXPECT_EQ(formatTwoDigits("Scene_Save_{0:00}_x", 7), "Scene_Save_07_x");
    // Text without a slot comes back unchanged and the number is dropped.
    EXPECT_EQ(formatTwoDigits("NoSlot", 7), "NoSlot");
}

TEST_F(AnalyticsTest, EventNamesCarryTheVersionAndGoToBothSdks) {
    struct Case {
        const char* name;
        std::optional<std::string> platformVersion;
        void (MyAnalytic::*op)(int);
        int arg;
        const char* expected;
    };
    const Case cases[] = {
        {"dance opened", "2.0", &MyAnalytic::SeeScene, 7, "Scene_07_v2.0"},
        {"saved", "1.2", &MyAnalytic::SaveScene, 11, "Scene_Save_11_v1.2"},
        {"shared", "1.2", &MyAnalytic::ShareScene, 3, "Scene_Share_03_v1.2"},
        {"no version from the platform", std::nullopt, &MyAnalytic::SeeScene, 1, "Scene_01_v"},
        {"an empty version", "", &MyAnalytic::SeeScene, 1, "Scene_01_v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // sent() reads the whole file, so records left from an earlier case would upset the count
        // of two below.
        std::filesystem::remove(eventsFile());
        // Must come before the frame that runs start, where the version is picked up. A missing
        // version and an empty one both end in a bare "_v".
        sdk::setPackageVersionName(c.platformVersion);
        MyAnalytic* a = spawn<MyAnalytic>("MyAnalytic");
        engine->runFrames(1); // start: the version comes from the platform
        LogCapture log;
        (a->*c.op)(c.arg);
        // The log is searched for the name without its version: cutting "Scene_07_v2.0" at the
        // last "_v" leaves "Scene_07".
        EXPECT_TRUE(log.contains(std::string("MyAnalitics ") +
                                 std::string(c.expected).substr(0, std::string(c.expected).rfind("_v"))));
        auto got = sent();
        // An ASSERT, because got[0] and got[1] would read past the end of a shorter list. The
        // analytics record is expected ahead of the social one.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"analytics", c.expected}));
        EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"social", c.expected}));
    }
}

TEST_F(AnalyticsTest, SaveWithTheStoredDanceNumber) {
    sdk::setPackageVersionName("3.1");
    MyAnalytic* a = spawn<MyAnalytic>("MyAnalytic");
    engine->runFrames(1);
    prefs().setInt("baile", 11);
    // 11 is stored, so the fallback 1 is not used; a lost preference would show up as
    // Scene_Save_01.
    a->SaveScene(prefs().getInt("baile", 1));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].second, "Scene_Save_11_v3.1");
}

TEST_F(AnalyticsTest, OneSenderPerProcessSurvivingSceneLoads) {
    engine->scenes().registerScene("Other",
                                   [](Scene& s) { s.create("MyAnalytic")->addComponent<MyAnalytic>(); });
    MyAnalytic* first = spawn<MyAnalytic>("MyAnalytic");
    EXPECT_EQ(MyAnalytic::instance(), first);
    engine->scenes().loadScene("Other");
    engine->runFrames(2);
    EXPECT_EQ(MyAnalytic::instance(), first); // the scene's copy removed itself
    int copies = 0;
    // The instance that outlived the load need not be in the active scene, so the persistent scene
    // is counted too.
    for (Scene* s : {engine->scenes().activeScene(), &engine->scenes().persistentScene()})
        s->visit([&](const GameObject& g) {
            copies += g.getComponent<MyAnalytic>() ? 1 : 0;
            return true;
        });
    EXPECT_EQ(copies, 1);
}

TEST_F(AnalyticsTest, AFailedDependencyCheckIsLoggedAndEventsKeepFlowing) {
    // A plain file stands where the sink's path needs a folder, so "blocker/e.jsonl" cannot be
    // created, whatever rights the test runs with.
    std::ofstream(dir.path / "blocker") << "x";
    sdk::eventSink().setFilePath((dir.path / "blocker" / "e.jsonl").string());
    LogCapture log;
    MyAnalytic* a = spawn<MyAnalytic>("MyAnalytic");
    engine->runFrames(1);
    // Once the check is joined, its message is already in the log when the next line looks for it.
    // The component goes with the engine, so a is not used again until it is reassigned.
    engine.reset(); // joins the check
    EXPECT_TRUE(log.contains("UnavailablePermission"));
    (void)a;

    // A fresh process whose store is fine: the check finishes the SDK's start, and events
    // sent before it completes are not held back.
    restart();
    // Only one frame is run and nothing waits for the check here, so the event may well be sent
    // before it completes.
    a = spawn<MyAnalytic>("MyAnalytic");
    engine->runFrames(1);
    a->SeeScene(2);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(AnalyticsTest, SocialStartEnablesActivatesAndPausesTheClockWhileHidden) {
    spawn<InAnaliticaController>("Analitica");
    EXPECT_FALSE(sdk::socialSdk().isInitialized()); // completes later, never inside the start
    sdk::eventSink().flush();                       // the store is prepared on the worker...
    engine->runFrames(1);                           // ...and the answer comes back with a frame
    ASSERT_TRUE(sdk::socialSdk().isInitialized());
    EXPECT_TRUE(sdk::socialSdk().advertiserTrackingEnabled());
    EXPECT_TRUE(sdk::socialSdk().advertiserIdCollectionEnabled());
    EXPECT_TRUE(sdk::socialSdk().autoLogAppEventsEnabled());
    auto lines = flushedLines();
    // flushedLines() is used instead of sent(), which would drop the activation record this test
    // is about.
    ASSERT_EQ(lines.size(), 1u);
    auto j = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(j["type"], "activate_app");
    EXPECT_EQ(j["advertiser_tracking"], true);

    // Hiding the app sets the time scale to 0 and showing it again restores 1, so game time stands
    // still in between.
    sdk::socialSdk().notifyAppVisibility(false);
    EXPECT_EQ(engine->time().timeScale, 0);
    sdk::socialSdk().notifyAppVisibility(true);
    EXPECT_EQ(engine->time().timeScale, 1);

    // A later controller finds the SDK started and activates again at once.
    spawn<InAnaliticaController>("Analitica2");
    // No frame is run after the second spawn: with the SDK already started, the activation is
    // written during the spawn itself, making two lines.
    EXPECT_EQ(flushedLines().size(), 2u);
}

TEST_F(AnalyticsTest, ASocialSdkThatFailsToStartIsLogged) {
    std::ofstream(dir.path / "blocker") << "x";
    sdk::eventSink().setFilePath((dir.path / "blocker" / "e.jsonl").string());
    LogCapture log;
    // The log capture has to be in place before this spawn, or an early failure message could be
    // missed.
    spawn<InAnaliticaController>("Analitica");
    sdk::eventSink().flush();
    // The failure is prepared on the worker and reported through a frame, so the flush comes first
    // and the frames after it.
    engine->runFrames(3);
    EXPECT_FALSE(sdk::socialSdk().isInitialized());
    EXPECT_TRUE(log.contains("social SDK failed to initialise"));
}

TEST_F(AnalyticsTest, TheIdentityRecordIsCollectedOncePerProcess) {
    // Taken by value, so the defaults checked below stay as they were before any controller
    // collected the record.
    const AnaliticaIdentity before = InAnaliticaController::identity();
    EXPECT_EQ(before.IDApp, 0);
    EXPECT_EQ(before.Version, "1");
    EXPECT_EQ(before.plataforma, "-");
    EXPECT_EQ(before.pais, "00");
    EXPECT_EQ(before.idioma, "00");
    EXPECT_FALSE(before.inicializada);

    auto settings = std::make_shared<AppSettings>();
    settings->productName = "Baila Con Mi Cara";
    // The app name and the locale have to be set before the frame in which the controller collects
    // them.
    engine->setState(settings);
    device().localeCountry = "ES";
    device().localeLanguage = "es";
    LogCapture log;
    auto* c = spawn<InAnaliticaController>("A");
    // Set after the component is added yet still found in the record, because collecting waits for
    // the frame below.
    c->AppID = 42;
    c->VersionCode = "7";
    engine->runFrames(1);
    const AnaliticaIdentity& id = InAnaliticaController::identity();
    EXPECT_TRUE(id.inicializada);
    EXPECT_EQ(id.IDApp, 42);
    EXPECT_EQ(id.Version, "7");
    EXPECT_EQ(id.id_telefono, "0123456789abcdef");
    // The spaces of the product name are removed: "Baila Con Mi Cara" becomes "BailaConMiCara".
    EXPECT_EQ(id.app_name, "BailaConMiCara");
    EXPECT_EQ(id.plataforma, "Android");
    EXPECT_EQ(id.pais, "ES");
    EXPECT_EQ(id.idioma, "es");
    // The log gives the length of the id in place of its text; "0123456789abcdef" has 16
    // characters.
    EXPECT_TRUE(log.contains("aaa InAnalyticaController-65: ID Teléfono->*** (16 caracteres)"));
    EXPECT_FALSE(log.contains("0123456789abcdef")) << "the device id is never logged";

    // A second controller with other values runs its start too, but the record is already marked
    // collected, so 42 and "ES" stay.
    auto* later = spawn<InAnaliticaController>("B");
    later->AppID = 99;
    device().localeCountry = "FR";
    engine->runFrames(1);
    EXPECT_EQ(InAnaliticaController::identity().IDApp, 42);
    EXPECT_EQ(InAnaliticaController::identity().pais, "ES");
}

TEST_F(AnalyticsTest, LocaleAndDeviceIdEdgeCases) {
    struct Case {
        const char* name;
        std::string country, language;
        const char* pais;
        const char* idioma;
    };
    // "00" stands in only when the whole locale is missing. With a language alone the country
    // stays empty, so "" and "pt" give "" and "pt", not "00" and "pt".
    const Case cases[] = {
        {"a locale without a country", "", "pt", "", "pt"},
        {"no locale at all", "", "", "00", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is collected once per process, so without a restart the second case would
        // still see "pt" from the first.
        restart();
        device().deviceId = "feedfacecafebeef";
        device().localeCountry = c.country;
        device().localeLanguage = c.language;
        spawn<InAnaliticaController>("A");
        engine->runFrames(1);
        EXPECT_TRUE(InAnaliticaController::identity().inicializada);
        EXPECT_EQ(InAnaliticaController::identity().pais, c.pais);
        EXPECT_EQ(InAnaliticaController::identity().idioma, c.idioma);
    }

    // No device id: nothing is marked collected, and the next start tries again.
    restart();
    device().deviceId.clear();
    spawn<InAnaliticaController>("A");
    engine->runFrames(1);
    EXPECT_FALSE(InAnaliticaController::identity().inicializada);
    device().deviceId = "0011223344556677";
    // The first controller's start has already run, so the retry comes from the start of a new
    // one.
    spawn<InAnaliticaController>("B");
    engine->runFrames(1);
    EXPECT_TRUE(InAnaliticaController::identity().inicializada);
    EXPECT_EQ(InAnaliticaController::identity().id_telefono, "0011223344556677");
}
