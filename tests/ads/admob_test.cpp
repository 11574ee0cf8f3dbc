// The first network's adapter against its SDK stand-in and the consent stand-in: consent
// steps, "npa" after a refusal, the ads drawn and closed by the close button and the back
// key, the app-open ad's expiry, the rewarded reloads after failures.
#include "ads/support/ads_fixture.h"

#include "ads/in_admob_controller.h"
#include "ads/publi_components.h"
#include "base/keys.h"
#include "platform/sdk/ad_card.h"
#include "platform/sdk/ad_network_one.h"
#include "platform/sdk/consent_sdk.h"

using namespace bailo;
using namespace bailo::testing_ads;
namespace one = bailo::sdk::one;

namespace {

// Boots an engine whose only ad network is this adapter, so whatever a request does comes from it
// alone. The helpers return nothing because the ASSERT macros can only be used in void functions.
struct AdmobTest : AdsFixture {
    Ref<InAdmobController> admob;

    // The controller with the first network alone (and the rewarded-ad counter), past the
    // first configuration pass and the adapter's start-up steps.
    void bootAdmob(const std::string& sim, const std::function<void(InAdmobController&)>& configure = {}) {
        // The simulation setting goes in before the boot, so that start-up already runs under it.
        adSettings().simSetting = sim;
        boot([this, configure](Scene& s) {
            GameObject* g = s.create("InAdmobController");
            auto* a = g->addComponent<InAdmobController>();
            // The caller's changes are made before the ad controller is created, so switches such
            // as the test mode are in place when the start-up steps run.
            if (configure) configure(*a);
            admob = a;
            s.create("ControladorIncentivado")->addComponent<ControladorIncentivado>();
            auto* p = s.create("PubliController")->addComponent<PubliController>();
            p->controladoresRedes = {Ref<GameObject>(g)};
            // With a single name in each order, a request this network cannot serve has nowhere
            // else to go and the cascade ends.
            p->ordenPorDefectoInters = {"Admob"};
            p->ordenPorDefectoBanners = {"Admob"};
            p->ordenPorDefectoIncentivados = {"Admob"};
            p->escenasConBanners = "0_Inicio";
        });
        ASSERT_TRUE(runUntil([this] { return controller() && controller()->inicializado; }, 2));
    }
    // The controller being configured does not mean that the SDK is ready: the consent steps come
    // in between, so tests that need ads wait for this as well.
    void untilSdkReady() {
        ASSERT_TRUE(runUntil([] { return one::initialized(); }, 5));
    }
    // Returns copies in log order, so index 0 is the earliest request of that format still in the
    // log.
    [[nodiscard]] std::vector<one::RequestRecord> requests(const std::string& format) const {
        std::vector<one::RequestRecord> out;
        for (const auto& r : one::requestLog())
            if (r.format == format) out.push_back(r);
        return out;
    }
    GameObject* card() const { return findObject("AdCard"); }
};

// Both the key and the value "1" are needed; a request without the extra, or with another value,
// does not count.
bool hasNpa(const one::RequestRecord& r) {
    auto it = r.request.extras.find("npa");
    return it != r.request.extras.end() && it->second == "1";
}

} // namespace

TEST_F(AdmobTest, StartUpStepsThenTheFirstLoads) {
    // The capture starts before the boot because the lines checked below are written during
    // start-up.
    LogCapture logs;
    bootAdmob("admob.fill=1,admob.latency=0.2");
    untilSdkReady();
    // One second is well over the simulated latency of 0.2 seconds, so the first loads have
    // finished before the log is checked.
    runSeconds(1);
    for (const char* line : {"ADMOB: Paso 1", "ADMOB: Se mostró el consentimiento correctamente",
                             "ADMOB: Paso 2", "ADMOB: Paso 3", "ADMOB: Paso 4",
                             "Interstitial ad loaded with response : ", "Cargar Carga de app ad :252 "})
        EXPECT_TRUE(logs.contains(line)) << line;
    EXPECT_EQ(admob->red, "Admob");
    EXPECT_EQ(admob->nombrePublico, "Google Admob");
    EXPECT_EQ(admob->linkPoliticas, "http://no-server.invalid/publi/htmls/consentimiento/admob.html");
    EXPECT_EQ(admob->deviceIds, std::vector<std::string>{InAdmobController::GetAndroidAdMobID()});
    EXPECT_EQ(InAdmobController::GetAndroidAdMobID(),
              "4032AF8D61035123906E58E067140CC5" /* MD5 of 0123456789abcdef */);
    // The adapter has its device id either way, as checked above, but hands it to the SDK only in
    // test mode.
    EXPECT_TRUE(one::requestConfiguration().testDeviceIds.empty()) << "ModoTest is off";
    EXPECT_FALSE(one::requestConfiguration().sameAppKeyEnabled);
}

TEST_F(AdmobTest, NpaOnBannerAndAppOpenRequestsAfterARefusal) {
    // 2 is the stored refusal and 1 the acceptance. Running both shows that the extra follows the
    // choice and is not simply always sent.
    for (int consent : {2, 1}) {
        SCOPED_TRACE(consent);
        makeEngine();
        // The choice is stored after the new engine is made and before the adapter boots, so that
        // even the app-open request sent during start-up sees it.
        prefs().setInt(keys::kGdprAceptado, consent);
        bootAdmob("admob.fill=1,admob.latency=0");
        untilSdkReady();
        runFrames(3);
        // The banner and the rewarded ad are requested here by hand, while the app-open request
        // comes from start-up itself.
        controller()->cargarBanner(0);
        admob->cargarIncentivado();
        runFrames(3);
        const bool npa = consent != 1;
        ASSERT_EQ(requests("banner").size(), 1u);
        EXPECT_EQ(hasNpa(requests("banner")[0]), npa);
        ASSERT_EQ(requests("appopen").size(), 1u);
        EXPECT_EQ(hasNpa(requests("appopen")[0]), npa);
        ASSERT_FALSE(requests("interstitial").empty());
        // Interstitial and rewarded requests carry no extras whichever choice is stored; only the
        // banner and app-open requests change with it.
        for (const auto& r : requests("interstitial")) EXPECT_TRUE(r.request.extras.empty());
        for (const auto& r : requests("rewarded")) EXPECT_TRUE(r.request.extras.empty());
        EXPECT_EQ(requests("interstitial")[0].request.keywords.size(), 1u);
    }
}

TEST_F(AdmobTest, TestDevicesAreNamedOnlyInTestMode) {
    // The switch is set through the configure callback, since the adapter passes the device ids on
    // while it starts.
    bootAdmob("admob.fill=1,admob.latency=0", [](InAdmobController& a) { a.ModoTest = true; });
    untilSdkReady();
    runFrames(3);
    EXPECT_EQ(one::requestConfiguration().testDeviceIds,
              std::vector<std::string>{InAdmobController::GetAndroidAdMobID()});
    ASSERT_FALSE(requests("interstitial").empty());
    EXPECT_TRUE(requests("interstitial")[0].testDevice);
}

TEST_F(AdmobTest, AnInterstitialIsDrawnAndClosesByItsButtonOrTheBackKey) {
    bootAdmob("admob.fill=1,admob.latency=0");
    untilSdkReady();
    runFrames(3);
    std::vector<std::string> events;
    controller()->OnInterstitialOpened.add(
        [&](PubliController*, const InterstitialEventArgs& e) { events.push_back("open " + e.Red); });
    controller()->OnInterstitialClosed.add(
        [&](PubliController*, const InterstitialEventArgs& e) { events.push_back("close " + e.Red); });
    for (bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "close button" : "back key");
        // The event list is emptied for each round, so the comparisons below see just one opening
        // and one closing.
        events.clear();
        controller()->SetTiempoIntersNow(0);
        // A capture made inside the loop holds this round's lines only, so the second round cannot
        // pass on the first one's messages.
        LogCapture logs;
        controller()->cargarInter(0);
        EXPECT_TRUE(logs.contains("aaa InAdmobController-122: Mostrando inter Admob"));
        runFrames(3);
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(findObject("AdBrand")->getComponent<Label>()->text, "Google Admob");
        EXPECT_EQ(events, std::vector<std::string>{"open Admob"});
        if (byButton)
            findObject("AdCloseButton")->getComponent<Button>()->press();
        else
            pressBack();
        runFrames(2);
        EXPECT_EQ(card(), nullptr);
        // The whole list is compared, so a closing that was reported twice, or before the opening,
        // would fail here too.
        EXPECT_EQ(events, (std::vector<std::string>{"open Admob", "close Admob"}));
        EXPECT_TRUE(logs.contains("Interstitial ad full screen content closed."));
        runFrames(3); // the next one, loaded meanwhile
    }
}

TEST_F(AdmobTest, AnInterstitialThatIsNotLoadedPassesOnAndLoadsTheNext) {
    // With no fill the load made at start-up fails, so nothing is ready when the interstitial is
    // asked for.
    bootAdmob("admob.fill=0,admob.latency=0");
    untilSdkReady();
    runFrames(3);
    LogCapture logs;
    controller()->cargarInter(0);
    EXPECT_TRUE(logs.contains("aaa InAdmobController-122:  Inter Admob no cargado cargando siguiente..."));
    EXPECT_TRUE(logs.contains("aaa: La cascada ha terminado sin poder cargar ningún inter"));
    runFrames(2);
    // One request comes from start-up and at least one more from the call that found nothing
    // loaded.
    EXPECT_GE(requests("interstitial").size(), 2u) << "a new load after every request";
    EXPECT_TRUE(logs.contains("interstitial ad failed to load an ad with error : "));
}

TEST_F(AdmobTest, TheAppOpenAdExpiresFourHoursAfterLoading) {
    bootAdmob("admob.fill=1,admob.latency=0");
    untilSdkReady();
    runFrames(3);
    ASSERT_TRUE(admob->cargaAppAd);
    EXPECT_TRUE(admob->IsCargaAppAdAvailable());
    // The calendar is moved by hand: 4 x 3600 - 2 = 14398 seconds after loading the ad is still
    // available, and two seconds later, at exactly 14400, it is not. The limit itself therefore
    // counts as expired.
    calendar->advance(4 * 3600 - 2);
    EXPECT_TRUE(admob->IsCargaAppAdAvailable());
    calendar->advance(2);
    EXPECT_FALSE(admob->IsCargaAppAdAvailable()) << "4 hours or more: not available";
}

TEST_F(AdmobTest, TheAppOpenSequenceShowsTheAdAndTheCloseEndsIt) {
    bootAdmob("admob.fill=1,admob.latency=0");
    // There is no wait for the SDK here: the sequence starts right after the boot and has to wait
    // for the ad by itself, for which the test allows eight seconds.
    controller()->LlamarAnuncioInicial();
    ASSERT_TRUE(runUntil([this] { return card() != nullptr; }, 8));
    // The preference is 0 while the ad is up and 1 once it has closed. The default of -1 tells a
    // value that was never written from both.
    EXPECT_EQ(prefs().getInt(keys::kCargaInicial, -1), 0);
    runFrames(2);
    EXPECT_TRUE(admob->cargaAppAdMostrada);
    findObject("AdCloseButton")->getComponent<Button>()->press();
    // No frame runs between the press and these checks, so the close has to finish the sequence at
    // once rather than in a later update.
    EXPECT_EQ(prefs().getInt(keys::kCargaInicial, -1), 1);
    EXPECT_FALSE(admob->cargaAppAdMostrada);
    runFrames(2);
    EXPECT_EQ(requests("appopen").size(), 2u) << "the next one is loaded after a showing";
}

TEST_F(AdmobTest, AppOpenAdsSwitchedOff) {
    bootAdmob("admob.fill=1,admob.latency=0",
              [](InAdmobController& a) { a.ActivarAnunciosCargaApp = false; });
    untilSdkReady();
    runFrames(3);
    EXPECT_TRUE(requests("appopen").empty());
    // With the feature off the ad reports itself available although none was requested, so code
    // waiting for availability is not held up.
    EXPECT_TRUE(admob->IsCargaAppAdAvailable());
    // Starting from 0 makes sure that the 1 read below was written by the call under test.
    prefs().setInt(keys::kCargaInicial, 0);
    LogCapture logs;
    admob->mostrarAppCargaAd(0);
    EXPECT_EQ(prefs().getInt(keys::kCargaInicial, -1), 1);
    EXPECT_TRUE(logs.contains("Carga de app ad: No disponible, ya mostrandose o no activado 2"));
}

TEST_F(AdmobTest, FailedRewardedLoadsAreReloadedAfter5_10And15Seconds) {
    bootAdmob("admob.fill=0,admob.latency=0");
    untilSdkReady();
    runFrames(3);
    // Rewarded requests made during start-up are dropped from the log, so the count begins with
    // the request made below.
    one::clearRequestLog();
    std::vector<double> times;
    auto count = [this] { return requests("rewarded").size(); };
    LogCapture logs;
    controller()->cargarIncentivado();
    times.push_back(now());
    for (int k = 0; k < 3; ++k) {
        // The number of times recorded so far equals the number of requests seen, so the wait ends
        // as soon as one more appears. Twenty seconds leave room for the longest delay, 15.
        ASSERT_TRUE(runUntil([&] { return count() > times.size(); }, 20)) << "reload " << k + 1;
        times.push_back(now());
    }
    // The delays grow by 5 seconds with each failure. Three steps of tolerance cover reloads that
    // can only happen on a frame.
    EXPECT_NEAR(times[1] - times[0], 5, 3 * kStep);
    EXPECT_NEAR(times[2] - times[1], 10, 3 * kStep);
    EXPECT_NEAR(times[3] - times[2], 15, 3 * kStep);
    // Thirty seconds is twice the longest delay, so a fourth reload would have shown up by now.
    // The count of 4 is the first request plus three reloads.
    runSeconds(30);
    EXPECT_EQ(count(), 4u) << "a fourth failure starts no reload";
    EXPECT_EQ(logs.count("HandleRewardedAdFailedToLoad"), 3);
    EXPECT_EQ(logs.count("aaab: Recargando Incentivados"), 3);
    // The fourth failure is still counted, although the failure and reload lines above appear only
    // three times.
    EXPECT_EQ(admob->errorCont, 4);
}

TEST_F(AdmobTest, ARewardedAdIsEarnedWhileOnScreenAndThenClosed) {
    bootAdmob("admob.fill=1,admob.latency=0,admob.reward=2");
    untilSdkReady();
    runFrames(3);
    std::vector<std::string> rewards;
    controller()->DarRecompensaIncentivado.add(
        [&](PubliController*, const IncentivadoEventArgs& e) { rewards.push_back(e.Red); });
    controller()->cargarIncentivado();
    runFrames(3);
    ASSERT_TRUE(admob->isIncentivadoListo(0));
    EXPECT_EQ(ControladorIncentivado::_Instance()->getIncentivadosCargados(), 1);
    controller()->mostrarIncentivado(0);
    // The ready flag drops as soon as the ad is shown, so the same ad is not offered a second
    // time.
    EXPECT_FALSE(admob->incentivadoListo);
    // The reward setting is 2: after one second on screen nothing has been earned, and after 2.2
    // seconds exactly one reward has arrived, while the card is still open.
    runSeconds(1);
    EXPECT_TRUE(rewards.empty());
    runSeconds(1.2);
    EXPECT_EQ(rewards, std::vector<std::string>{"Admob"});
    // The screen that used the ad reloads everywhere; the card stays until it is closed.
    ControladorIncentivado::recargarIncentivados();
    runFrames(3);
    ASSERT_NE(card(), nullptr);
    pressBack();
    EXPECT_EQ(card(), nullptr);
}

TEST_F(AdmobTest, TwoBannerRequestsLeaveOneBannerOnScreen) {
    bootAdmob("admob.fill=1,admob.latency=0");
    untilSdkReady();
    controller()->cargarBanner(0);
    // These frames let the first banner load before the second request, so the test covers
    // replacing a banner and not just two pending loads.
    runFrames(2);
    controller()->cargarBanner(0);
    runFrames(3);
    EXPECT_EQ(one::bannersOnScreen(), 1);
    controller()->OcultarBanners();
    runFrames(1);
    EXPECT_EQ(one::bannersOnScreen(), 0);
}

TEST_F(AdmobTest, AConsentErrorLeavesTheSdkUninitialisedAndRequestsPassOn) {
    LogCapture logs;
    // Fill is left at 1, so the missing interstitial below comes from the failed consent and not
    // from an empty network.
    bootAdmob("admob.fill=1,consent.fail=1");
    runSeconds(2);
    EXPECT_TRUE(logs.contains("ADMOB: Error al mostrar consentimiento: "));
    EXPECT_FALSE(one::initialized());
    controller()->cargarInter(0);
    EXPECT_TRUE(logs.contains("aaa InAdmobController-122:  Inter Admob no cargado cargando siguiente..."));
}

TEST_F(AdmobTest, TheConsentFormWhenRequiredAndThePrivacyOptions) {
    // A required form holds start-up until it is answered, so this test runs for a fixed time
    // instead of waiting for the SDK.
    bootAdmob("admob.fill=1,consent.required=1,consent.latency=0");
    runSeconds(1);
    ASSERT_TRUE(sdk::consent::formShowing());
    EXPECT_FALSE(one::initialized()) << "the SDK waits for the answer";
    findObject("ConsentRefuse")->getComponent<Button>()->press();
    EXPECT_EQ(sdk::consent::storedChoice(), 2);
    untilSdkReady();
    // The capture begins after the first initialisation, so the step lines checked at the end can
    // only come from the second pass.
    LogCapture logs;
    // The form opens again although an answer is stored, and the new answer replaces it: 2 after
    // the refusal, 1 after the acceptance.
    controller()->LlamarConsentimiento();
    runFrames(3);
    ASSERT_TRUE(sdk::consent::formShowing());
    findObject("ConsentAccept")->getComponent<Button>()->press();
    EXPECT_EQ(sdk::consent::storedChoice(), 1);
    EXPECT_TRUE(logs.contains("ADMOB: Se mostró el consentimiento correctamente"));
    EXPECT_TRUE(logs.contains("ADMOB: Paso 2")) << "initialised again";
}
