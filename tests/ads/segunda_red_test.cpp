// The second network's adapter against its SDK stand-in: ready flags by placement name,
// the banner loaded once per run, rewarded videos that are not ready, completion states.
#include "ads/support/ads_fixture.h"

#include "ads/in_segunda_red_controller.h"
#include "ads/support/fake_red.h"
#include "platform/sdk/ad_network_two.h"

using namespace bailo;
using namespace bailo::testing_ads;
namespace two = bailo::sdk::two;

namespace {

// The real adapter stands first and a fake one second, so whatever the real adapter declines shows
// up as a call recorded by the fake.
struct SegundaRedTest : AdsFixture {
    Ref<InSegundaRedController> unity;
    Ref<FakeRed> next;

    // The simulation text is stored before boot, because the adapter starts its SDK while booting.
    // In these tests fill decides whether loads succeed, and latency how long they take.
    void bootUnity(const std::string& sim) {
        adSettings().simSetting = sim;
        boot([this](Scene& s) {
            GameObject* g = s.create("InSegundaRedController");
            unity = g->addComponent<InSegundaRedController>();
            // Creation order matters: the panels become children 0, 1 and 2, and the rewarded test
            // finds them by those numbers.
            for (const char* panel : {"PanelBanner", "PanelInter", "PanelIncentivado"}) g->createChild(panel);
            GameObject* f = s.create("Siguiente");
            next = f->addComponent<FakeRed>();
            next->red = "Zevezoz";
            auto* p = s.create("PubliController")->addComponent<PubliController>();
            p->controladoresRedes = {Ref<GameObject>(g), Ref<GameObject>(f)};
            // One string is one placement's order, with the keys joined by a dash.
            p->ordenPorDefectoInters = {"Unity-Zevezoz"};
            p->ordenPorDefectoBanners = {"Unity-Zevezoz"};
            p->ordenPorDefectoIncentivados = {"Unity-Zevezoz"};
            // The tests stay in this scene after boot, so banners are allowed without loading
            // another one.
            p->escenasConBanners = "0_Inicio";
        });
        ASSERT_TRUE(runUntil([this] { return controller() && controller()->inicializado; }, 2));
        // The fallback placements drop the house network from these orders: put it back.
        controller()->ordenInters = {{"Unity", "Zevezoz"}};
        controller()->ordenBanners = {{"Unity", "Zevezoz"}};
        controller()->ordenIncentivados = {{"Unity", "Zevezoz"}};
        // Without this the spacing could refuse an interstitial before any adapter was asked.
        controller()->ubicacionesInters[0].ignorarTiempos = true;
        // Gives the SDK time to initialise and to finish the loads that follow it.
        runSeconds(1.5);
    }
};

} // namespace

TEST_F(SegundaRedTest, ReadyFlagsFollowThePlacementNames) {
    bootUnity("unity.fill=0,unity.latency=0");
    InSegundaRedController& u = *unity;
    EXPECT_EQ(u.red, "Unity");
    struct Case {
        const char* name;
        bool banner, inter, rewarded;
    };
    // Letter case does not matter. A name with "inter" counts as an interstitial even when it also
    // contains "video", while "Video" alone means rewarded, so the order of the checks counts.
    const Case cases[] = {{"Banner_Android", true, false, false},       {"my_banner", true, false, false},
                          {"Interstitial_Android", false, true, false}, {"video_inter", false, true, false},
                          {"Rewarded_Android", false, false, true},     {"Video", false, false, true}};
    for (const Case& c : cases) {
        // Cleared for each row, or a flag set by an earlier name would still be up.
        u.isReadyBanner = u.isReadyInter = u.isReadyRewarded = false;
        u.OnUnityAdsAdLoaded(c.name);
        EXPECT_EQ(u.isReadyBanner, c.banner) << c.name;
        EXPECT_EQ(u.isReadyInter, c.inter) << c.name;
        EXPECT_EQ(u.isReadyRewarded, c.rewarded) << c.name;
    }
}

// The SDK banner is good for one display per run. After it has been hidden, a new request is
// declined and the cascade goes on to the fake network.
TEST_F(SegundaRedTest, TheSecondBannerRequestOfARunGoesToTheNextNetwork) {
    bootUnity("unity.fill=1,unity.latency=0");
    ASSERT_TRUE(unity->bannerLoaded);
    controller()->cargarBanner(0);
    EXPECT_TRUE(two::banner::onScreen());
    EXPECT_EQ(next->count("ocultar"), 1) << "the other networks' banners are hidden";
    EXPECT_EQ(next->count("banner 0"), 0);
    controller()->OcultarBanners();
    EXPECT_FALSE(two::banner::onScreen());
    controller()->cargarBanner(0);
    EXPECT_EQ(next->count("banner 0"), 1);
}

TEST_F(SegundaRedTest, InterstitialsAreReportedAndLoadedAgain) {
    bootUnity("unity.fill=1,unity.latency=0");
    ASSERT_TRUE(unity->isReadyInter);
    std::vector<std::string> events;
    controller()->OnInterstitialOpened.add(
        [&](PubliController*, const InterstitialEventArgs& e) { events.push_back("open " + e.Red); });
    controller()->OnInterstitialClosed.add(
        [&](PubliController*, const InterstitialEventArgs& e) { events.push_back("close " + e.Red); });
    controller()->cargarInter(0);
    // Showing uses up the loaded ad, so the flag drops within the same call.
    EXPECT_FALSE(unity->isReadyInter);
    runFrames(2);
    ASSERT_NE(findObject("AdCard"), nullptr);
    // The next ad is ready while the current one is still on screen, so the reload does not wait
    // for the closing.
    EXPECT_TRUE(unity->isReadyInter) << "loaded again at once";
    pressBack();
    EXPECT_EQ(events, (std::vector<std::string>{"open Unity", "close Unity"}));
    EXPECT_EQ(next->count("inter 0"), 0);
}

TEST_F(SegundaRedTest, ARewardedVideoThatIsNotReadyStartsALoadAndMovesOn) {
    bootUnity("unity.fill=1,unity.latency=0,unity.reward=1");
    // Unlike the banner and the interstitial, a rewarded video is not loaded at start. The first
    // request for one triggers the load.
    ASSERT_FALSE(unity->isReadyRewarded);
    const std::size_t loads = two::requestLog().size();
    controller()->mostrarIncentivado(0);
    EXPECT_EQ(next->count("incentivado 0"), 1);
    // Fatal on purpose: back() on an empty log would be undefined.
    ASSERT_GT(two::requestLog().size(), loads);
    EXPECT_EQ(two::requestLog().back().placementId, "Rewarded_Android");
    runFrames(2);
    ASSERT_TRUE(unity->isReadyRewarded);

    std::vector<std::string> rewards;
    controller()->DarRecompensaIncentivado.add(
        [&](PubliController*, const IncentivadoEventArgs& e) { rewards.push_back(e.Red); });
    // Skipped (closed before its end): no reward. Watched to the end: the reward, and the
    // placeholder panels of interstitial and rewarded are hidden.
    controller()->mostrarIncentivado(0);
    // A few frames are far less than the one second set by unity.reward, so going back here counts
    // as skipping.
    runFrames(3);
    pressBack();
    EXPECT_TRUE(rewards.empty());
    // The skipped video was used up, so another one has to be loaded before the second try.
    unity->cargarIncentivado();
    runFrames(2);
    controller()->mostrarIncentivado(0);
    // 1.2 seconds is past the one-second length, so closing now counts as watched to the end.
    runSeconds(1.2);
    pressBack();
    EXPECT_EQ(rewards, std::vector<std::string>{"Unity"});
    EXPECT_FALSE(unity->gameObject().child(1)->activeSelf());
    EXPECT_FALSE(unity->gameObject().child(2)->activeSelf());
    EXPECT_TRUE(unity->gameObject().child(0)->activeSelf());
}

// Loads would succeed with this fill setting, so the empty state afterwards comes from the failed
// start alone. The adapter then declines and the next network gets the request.
TEST_F(SegundaRedTest, AFailedInitialisationLoadsNothing) {
    LogCapture logs;
    bootUnity("unity.fill=1,unity.fail=1");
    EXPECT_TRUE(logs.contains("Unity Ads Initialization Failed: INTERNAL_ERROR"));
    EXPECT_FALSE(unity->bannerLoaded);
    controller()->cargarInter(0);
    EXPECT_EQ(next->count("inter 0"), 1);
    EXPECT_FALSE(unity->IsCargaAppAdAvailable());
}
