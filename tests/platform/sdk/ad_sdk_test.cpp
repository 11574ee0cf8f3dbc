// The stand-in ad networks and consent form: the ads-sim text, fills drawn from the seed,
// cards that close by their button and by the back key, and what each SDK answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"
#include "platform/prefs/prefs.h"
#include "platform/sdk/ad_card.h"
#include "platform/sdk/ad_network_one.h"
#include "platform/sdk/ad_network_two.h"
#include "platform/sdk/ads_sim.h"
#include "platform/sdk/consent_sdk.h"
#include "platform/ui/ui_system.h"

using namespace bailo;
using namespace bailo::sdk;

namespace {

// Fixture that gives each test a running engine with an input system, device info and one empty
// scene named S. A test describes the ad behaviour it wants through sim, starts something in an
// SDK, then steps frames, because answers arrive on later frames rather than inside the call. The
// clock is fixed at 1/30 s, so waits are counted in frames: 15 frames make half a second.
struct AdSdkTest : ::testing::Test {
    std::unique_ptr<Engine> engine;
    void SetUp() override { fresh(); }
    // Can be called again mid-test for a clean start; tests that do so call sim afterwards. The
    // old engine is released first, since a plain assignment would build the new one while the old
    // still existed. The ASSERT at the end leaves only this function, not the calling test.
    void fresh(const std::string& country = "US") {
        engine.reset();
        engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(1.0 / 30));
        engine->addSystem(std::make_shared<InputSystem>());
        auto d = std::make_shared<DeviceInfo>();
        d->deviceId = "0123456789abcdef";
        d->localeCountry = country;
        engine->setState(d);
        engine->scenes().registerScene("S", [](Scene&) {});
        ASSERT_TRUE(engine->start("S"));
    }
    void sim(const std::string& text, unsigned seed = 1) {
        AdsSimConfig c;
        std::string error;
        ASSERT_TRUE(parseAdsSim(text, c, error)) << error;
        adsSim().configure(c, seed);
    }
    void frames(int n) { engine->runFrames(n); }
    // Steps two frames after injecting the key, so callers can check the outcome as soon as this
    // returns.
    void back() {
        inject().key(Key::Escape);
        frames(2);
    }
};

} // namespace

TEST(AdsSimTest, EntriesAndErrors) {
    AdsSimConfig c;
    std::string error;
    // Entries run from broad to narrow: admob.fill=0.5 reaches the interstitial, while
    // admob.banner.fill=0 replaces it for banners alone. The latency of 1.5 covers both the
    // formats and the network's own start-up, and all.reward reaches unity without naming it.
    ASSERT_TRUE(
        parseAdsSim("admob.fill=0.5, "
                    "admob.latency=1.5,unity.fail=1,admob.banner.fill=0,consent.required=auto,all.reward=2",
                    c, error))
        << error;
    EXPECT_DOUBLE_EQ(c.admob.inter.fill, 0.5);
    EXPECT_DOUBLE_EQ(c.admob.banner.fill, 0);
    EXPECT_DOUBLE_EQ(c.admob.appOpen.latency, 1.5);
    EXPECT_DOUBLE_EQ(c.admob.initLatency, 1.5);
    EXPECT_TRUE(c.unity.initFail);
    EXPECT_EQ(c.consent.required, ConsentSim::Required::Auto);
    EXPECT_DOUBLE_EQ(c.unity.rewardSeconds, 2);
    AdsSimConfig on;
    ASSERT_TRUE(parseAdsSim("on", on, error));
    EXPECT_DOUBLE_EQ(on.unity.rewarded.fill, 1);
    EXPECT_DOUBLE_EQ(AdsSimConfig{}.admob.inter.fill, 0) << "no test ads unless asked";
    // Each text breaks a different rule: a fill above 1, a missing value, an unknown setting, a
    // negative latency, a format unity lacks, an unknown network, a non-number, an unknown consent
    // word and a file that cannot be read.
    for (const char* bad :
         {"admob.fill=2", "admob.fill", "admob.colour=1", "admob.latency=-1", "unity.appopen.fill=1",
          "nope.fill=1", "admob.fill=x", "consent.required=maybe", "@/no/such/file"}) {
        AdsSimConfig x;
        EXPECT_FALSE(parseAdsSim(bad, x, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    auto file = std::filesystem::temp_directory_path() / ("ads-sim-" + std::to_string(::getpid()) + ".txt");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the parser opens the file. The text covers a whole-line comment, a trailing comment and
    // newlines in place of commas.
    std::ofstream(file)
        << "# test ads everywhere\nall.fill=1\nunity.inter.fill=0  # but no video interstitials\n";
    AdsSimConfig f;
    ASSERT_TRUE(parseAdsSim("@" + file.string(), f, error)) << error;
    EXPECT_DOUBLE_EQ(f.admob.banner.fill, 1);
    EXPECT_DOUBLE_EQ(f.unity.inter.fill, 0);
    std::filesystem::remove(file);
}

TEST_F(AdSdkTest, FillsAreDrawnFromTheSeed) {
    // Turns 64 draws into a string of 1s and 0s, so two runs can be compared draw by draw.
    // Starting from a fresh engine and configuring again puts the seed back at its beginning;
    // otherwise the second draws(7) could continue the first sequence.
    auto draws = [this](unsigned seed) {
        fresh();
        sim("all.fill=0.5", seed);
        std::string out;
        for (int i = 0; i < 64; ++i) out += adsSim().fills("admob", 0.5) ? '1' : '0';
        return out;
    };
    EXPECT_EQ(draws(7), draws(7));
    EXPECT_NE(draws(7), draws(8));
    fresh();
    sim("all.fill=1");
    // The ends of the range must be certain, whatever the seed gives: 1 fills every time and 0
    // never does. Other tests count on this when they set fill=1.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(adsSim().fills("unity", 1));
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(adsSim().fills("unity", 0));
}

TEST_F(AdSdkTest, CardsCloseByTheirButtonOrTheBackKeyOnce) {
    for (bool byButton : {true, false}) {
        int closed = 0;
        CardContent c;
        c.brand = "Net";
        c.format = "Interstitial";
        AdCardView* v = showFullScreenCard(c);
        // The callback holds a reference to this iteration's counter, so the card has to be gone
        // before the iteration ends.
        v->onClosed = [&] { ++closed; };
        frames(1);
        ASSERT_NE(findObject("AdCard"), nullptr);
        EXPECT_EQ(findObject("AdCard")->getComponent<Canvas>()->sortingOrder, kFullScreenSortingOrder);
        EXPECT_EQ(ui().hitName({270, 60}), "AdDim") << "nothing under an ad takes a tap";
        if (byButton)
            findObject("AdCloseButton")->getComponent<Button>()->press();
        else
            back();
        frames(1);
        // An extra back press after the card has closed, by either route, must not report the
        // closing a second time.
        back();
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(findObject("AdCard"), nullptr);
    }
}

namespace {
// What a screen's back button would do: counts the presses meant for the screen.
struct ScreenBack : Component {
    BAILO_COMPONENT(ScreenBack)
    int heard = 0;
    void update() override {
        // Asks with the screen's rank, so a press taken by a higher layer such as an ad card is
        // not counted here.
        if (keyLayers().backFor(key_rank::kScreen)) ++heard;
    }
};
} // namespace

// The press that closed an ad used to reach the screen under it as well.
TEST_F(AdSdkTest, TheBackKeyThatClosesAnAdStopsThere) {
    auto* screen = engine->scenes().activeScene()->create("Screen")->addComponent<ScreenBack>();
    CardContent c;
    c.brand = "Net";
    c.format = "Interstitial";
    showFullScreenCard(c);
    frames(1);
    back();
    EXPECT_EQ(findObject("AdCard"), nullptr);
    EXPECT_EQ(screen->heard, 0);
    // The second press shows that the earlier zero came from the ad taking the key, not from a
    // screen that never listens.
    back();
    EXPECT_EQ(screen->heard, 1) << "with the ad gone the screen hears it";
}

TEST_F(AdSdkTest, FirstNetworkLoadsShowsAndRecords) {
    sim("admob.fill=1,admob.latency=0.5");
    std::optional<one::AdError> err;
    std::shared_ptr<one::InterstitialAd> ad;
    auto done = [&](std::shared_ptr<one::InterstitialAd> a, std::optional<one::AdError> e) {
        ad = a;
        err = e;
    };
    // Loading before initialize is refused through the callback, and the refused request is still
    // logged. That is why the log holds two entries below and the filled one is at index 1.
    one::InterstitialAd::load("unit-i", {}, done);
    frames(1);
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find("not initialised"), std::string::npos);
    bool ready = false;
    one::initialize([&](const one::InitializationStatus& s) { ready = s.ready; });
    // Start-up takes the configured 0.5 s as well; 20 frames are about 0.67 s, enough to pass it.
    frames(20);
    ASSERT_TRUE(ready);
    err.reset();
    one::AdRequest r;
    r.extras["npa"] = "1";
    one::InterstitialAd::load("unit-i", r, done);
    // 5 frames are about 0.17 s, too early for the ad; the 15 that follow bring the total to about
    // 0.67 s.
    frames(5);
    EXPECT_FALSE(ad) << "half a second of latency";
    frames(15);
    ASSERT_TRUE(ad);
    EXPECT_FALSE(err);
    ASSERT_EQ(one::requestLog().size(), 2u);
    EXPECT_EQ(one::requestLog()[1].request.extras.at("npa"), "1");
    EXPECT_TRUE(one::requestLog()[1].filled);
    std::vector<std::string> events;
    ad->events.opened = [&] { events.push_back("opened"); };
    ad->events.impression = [&] { events.push_back("impression"); };
    ad->events.closed = [&] { events.push_back("closed"); };
    ad->events.failedToOpen = [&](const one::AdError&) { events.push_back("failed"); };
    ad->show();
    EXPECT_TRUE(events.empty()) << "never inside the call";
    frames(2);
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "impression"}));
    back();
    EXPECT_EQ(events.back(), "closed");
    // The same object is shown again after closing: it must report failure through its events
    // instead of opening twice.
    ad->show();
    frames(2);
    EXPECT_EQ(events.back(), "failed") << "an ad is shown once";
    EXPECT_FALSE(ad->canShowAd());
}

TEST_F(AdSdkTest, ADestroyedBannerDrawsNothingAndReportsNothing) {
    sim("admob.fill=1,admob.latency=0.5");
    one::initialize(nullptr);
    frames(20);
    int loaded = 0;
    auto view = std::make_unique<one::BannerView>("unit-b", one::AdSize::Banner, one::AdPosition::Bottom);
    view->onLoaded = [&] { ++loaded; };
    view->loadAd({});
    // Destroyed while the load is still pending. The 30 frames that follow last 1 s, twice the
    // latency, so a late answer would have had time to arrive.
    view->destroy();
    frames(30);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(one::bannersOnScreen(), 0);
    view->loadAd({});
    // The second load is cut off by deleting the view itself, without calling destroy first.
    view.reset();
    frames(30);
    EXPECT_EQ(one::bannersOnScreen(), 0);
}

TEST_F(AdSdkTest, ConsentFormOnlyWhenRequired) {
    struct Case {
        const char* country;
        const char* sim;
        bool form;
    };
    // With auto the country decides, so ES gets the form and US does not; 1 and 0 override the
    // country in either direction.
    const Case cases[] = {{"ES", "consent.required=auto", true},
                          {"US", "consent.required=auto", false},
                          {"US", "consent.required=1", true},
                          {"ES", "consent.required=0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + c.sim);
        fresh(c.country);
        sim(c.sim);
        bool done = false;
        consent::update({}, [&](std::optional<consent::FormError> e) {
            ASSERT_FALSE(e);
            consent::loadAndShowConsentFormIfRequired([&](std::optional<consent::FormError> e2) {
                EXPECT_FALSE(e2);
                done = true;
            });
        });
        frames(30);
        EXPECT_EQ(consent::formShowing(), c.form);
        // The completion callback waits for the user's choice when a form is up, and runs without
        // one when no form is needed, so exactly one of the two holds here.
        EXPECT_EQ(done, !c.form);
        if (c.form) {
            // No frame is stepped after the press: the choice is stored and the callback run
            // within the press itself.
            findObject("ConsentAccept")->getComponent<Button>()->press();
            EXPECT_TRUE(done);
            EXPECT_EQ(consent::storedChoice(), 1);
            EXPECT_EQ(consent::status(), consent::ConsentStatus::Obtained);
        }
    }
    fresh();
    sim("consent.fail=1");
    std::optional<consent::FormError> failure;
    consent::update({}, [&](std::optional<consent::FormError> e) { failure = e; });
    frames(30);
    EXPECT_TRUE(failure);
}

// A consent form stood in English on a Spanish device; a real consent SDK words it in the
// device's language.
TEST_F(AdSdkTest, TheConsentFormSpeaksTheDevicesLanguage) {
    struct Case {
        const char* language;
        const char* title;
        const char* accept;
    };
    // Catalan stands for a language without its own wording, which falls back to English. The
    // country is ES in all three cases, so only the language can change the text.
    const Case cases[] = {{"Spanish", "Tu privacidad", "Acepto"},
                          {"English", "Your privacy", "Consent"},
                          {"Catalan", "Your privacy", "Consent"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        fresh("ES");
        // Must come after fresh, which installs a new DeviceInfo, and before the form is built.
        device().systemLanguage = c.language;
        sim("consent.required=1");
        consent::update({}, [](std::optional<consent::FormError>) {
            consent::loadAndShowConsentFormIfRequired([](std::optional<consent::FormError>) {});
        });
        frames(30);
        ASSERT_TRUE(consent::formShowing());
        EXPECT_EQ(findObject("ConsentTitle")->getComponent<Label>()->text, c.title);
        EXPECT_EQ(findObject("ConsentAccept")->getComponentInChildren<Label>()->text, c.accept);
    }
}

namespace {
// Writes load and show callbacks into one list, so a test can check their order across both
// interfaces. An entry reads like "complete Rewarded_Android COMPLETED".
struct Listener : Component, two::ShowListener, two::LoadListener {
    BAILO_COMPONENT(Listener)
    std::vector<std::string> got;
    void OnUnityAdsShowFailure(const std::string& p, two::ShowError e, const std::string&) override {
        got.push_back("failure " + p + " " + two::toString(e));
    }
    void OnUnityAdsShowStart(const std::string& p) override { got.push_back("start " + p); }
    void OnUnityAdsShowClick(const std::string& p) override { got.push_back("click " + p); }
    void OnUnityAdsShowComplete(const std::string& p, two::ShowCompletionState s) override {
        got.push_back("complete " + p + " " + two::toString(s));
    }
    void OnUnityAdsAdLoaded(const std::string& p) override { got.push_back("loaded " + p); }
    void OnUnityAdsFailedToLoad(const std::string& p, two::LoadError e, const std::string&) override {
        got.push_back("noload " + p + " " + two::toString(e));
    }
};
} // namespace

TEST_F(AdSdkTest, SecondNetworkShowsOnlyWhatIsLoadedAndSaysHowItEnded) {
    sim("unity.fill=1,unity.latency=0,unity.reward=1");
    // The bailo:: prefix is needed because a plain engine would name the fixture's member, which
    // this lambda does not capture.
    auto* l = engine->instantiate(
        [] { return bailo::engine().scenes().activeScene()->create("L")->addComponent<Listener>(); });
    two::initialize("id", true, two::Listening<two::InitializationListener>{});
    frames(2);
    // Shown before anything is loaded, so the listener gets NOT_READY and no start.
    two::show("Rewarded_Android", two::listen<two::ShowListener>(l));
    frames(2);
    two::load("Rewarded_Android", two::listen<two::LoadListener>(l));
    frames(2);
    two::show("Rewarded_Android", two::listen<two::ShowListener>(l));
    // 40 frames are about 1.33 s, past the 1 s set by unity.reward, so the ad ends as COMPLETED.
    frames(40);
    back();
    // Comparing the whole list also rules out repeated callbacks and stray clicks.
    EXPECT_EQ(l->got,
              (std::vector<std::string>{"failure Rewarded_Android NOT_READY", "loaded Rewarded_Android",
                                        "start Rewarded_Android", "complete Rewarded_Android COMPLETED"}));
    // A listener that is gone hears nothing, and nothing breaks.
    two::load("Interstitial_Android", two::listen<two::LoadListener>(l));
    // No frame has run since the load, so its answer is still due when the listener goes. The
    // pointer l must not be used after this.
    destroy(&l->gameObject());
    frames(3);
}
