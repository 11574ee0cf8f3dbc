// The consent popup and the small reward and start-up components.
#include "ads/support/ads_fixture.h"
#include "ads/support/fake_red.h"

#include "ads/in_gdpr_popup.h"
#include "ads/in_nuestra_controller.h"
#include "ads/publi_components.h"
#include "base/keys.h"
#include "platform/sdk/ad_network_one.h"

using namespace bailo;
using namespace bailo::testing_ads;

// Case is ignored but the code must have exactly two letters: "ESP" is refused here although
// getPais would cut it to ES. "S," catches a lookup that searches a comma-separated list as plain
// text. "00", which getPais gives for an unknown country, is not Europe. Membership of the union
// is not the test, since GB counts.
TEST(GdprTest, IsEuropeByCountryCode) {
    const std::pair<const char*, bool> cases[] = {{"es", true}, {"FR", true},   {"US", false}, {"00", false},
                                                  {"", false},  {"E", false},   {"S,", false}, {"GR", true},
                                                  {"gb", true}, {"ESP", false}, {"SE", true},  {"NO", false}};
    for (auto& [code, eu] : cases) EXPECT_EQ(InGDPRPopup::isEurope(code), eu) << "'" << code << "'";
}

using GdprPopupTest = AdsFixture;

// The stored answer is 0 when never given, 1 when accepted and 2 when refused. After a refusal the
// banner request carries npa = "1"; after acceptance it carries no extras. The test answers both
// ways in one run to show that a later answer replaces the earlier one.
TEST_F(GdprPopupTest, AnswersAreStoredAndSteerTheFirstNetwork) {
    // Set before the boot so that the simulated network has these values when its first request
    // arrives.
    adSettings().simSetting = "admob.fill=1,admob.latency=0";
    bootApp();
    ASSERT_TRUE(runUntil([] { return sdk::one::initialized(); }, 5));
    InGDPRPopup* popup = InGDPRPopup::esta();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(InGDPRPopup::isEurope()) << "the device is in ES";
    EXPECT_NE(findObject("PopupGDPR"), nullptr) << "never answered: shown at start";
    popup->clickRechazar();
    EXPECT_EQ(prefs().getInt(keys::kGdprAceptado, 0), 2);
    EXPECT_EQ(findObject("PopupGDPR"), nullptr);
    // Banners load only in the scenes configured for them, so cargarBanner would send no request
    // from the start scene.
    engine->scenes().loadScene("2_Select_Num_Jug");
    runFrames(3);
    controller()->cargarBanner(0);
    ASSERT_FALSE(sdk::one::requestLog().empty());
    EXPECT_EQ(sdk::one::requestLog().back().format, "banner");
    // Reads the last entry, because entering the scene may have made requests of its own. at()
    // throws when the key is absent, which fails the test.
    EXPECT_EQ(sdk::one::requestLog().back().request.extras.at("npa"), "1");
    popup->mostrarPopupGDPR();
    findObject("Aceptar")->getComponent<Button>()->press();
    EXPECT_EQ(prefs().getInt(keys::kGdprAceptado, 0), 1);
    // No restart lies between the answer and this load: the choice is read for each request, not
    // once at start-up.
    controller()->cargarBanner(0);
    EXPECT_TRUE(sdk::one::requestLog().back().request.extras.empty());
}

TEST_F(GdprPopupTest, EachNetworkLinkOpensItsPageFullScreen) {
    bootApp();
    ASSERT_TRUE(runUntil([this] { return controller() && controller()->inicializado; }, 2));
    // The popup is opened by hand so that its links exist whatever was shown at start.
    InGDPRPopup::esta()->mostrarPopupGDPR();
    for (const char* link : {"LinkZevezoz", "LinkAdmob", "LinkUnity"}) {
        SCOPED_TRACE(link);
        findObject(link)->getComponent<Button>()->press();
        GameObject* g = findObject("WebViewInter");
        ASSERT_NE(g, nullptr);
        std::string url = g->getComponent<web::WebViewObject>()->url();
        EXPECT_NE(url.find("/publi/htmls/consentimiento/"), std::string::npos) << url;
        // Back must close the page and leave the popup, because the next turn of the loop looks
        // for a link in it again.
        pressBack();
        EXPECT_EQ(findObject("WebViewInter"), nullptr);
    }
}

TEST_F(GdprPopupTest, NotShownOutsideEurope) {
    // The country belongs to the device, so the engine is replaced before the app starts.
    makeEngine("US", "en");
    bootApp();
    // Gives the popup time to appear; checked at once, its absence would prove nothing.
    runFrames(2);
    EXPECT_FALSE(InGDPRPopup::isEurope());
    EXPECT_EQ(findObject("PopupGDPR"), nullptr);
}

namespace {
// Two fake adapters, the controller and the components that listen to it, in one scene. The fakes
// do not report a load by themselves, so the tests raise the controller's events directly.
struct ComponentsTest : AdsFixture {
    Ref<FakeRed> a, b;
    void bootReds() {
        boot([this](Scene& s) {
            GameObject* ga = s.create("A");
            a = ga->addComponent<FakeRed>();
            a->red = "Admob";
            GameObject* gb = s.create("B");
            b = gb->addComponent<FakeRed>();
            b->red = "Unity";
            auto* p = s.create("PubliController")->addComponent<PubliController>();
            // The adapters are created above because the controller receives them as a list of
            // objects.
            p->controladoresRedes = {Ref<GameObject>(ga), Ref<GameObject>(gb)};
            s.create("ControladorIncentivado")->addComponent<ControladorIncentivado>();
            GameObject* coins = s.create("Coins");
            coins->addComponent<RectTransform>();
            coins->addComponent<Label>();
            auto* cc = coins->addComponent<CoinsController>();
            GameObject* button = s.create("BotonRecompensa");
            button->addComponent<RectTransform>();
            button->createChild("Text")->addComponent<Label>()->text = "Mostrar ";
            // Starts hidden and is switched on by a rewarded load. Until then findObject needs its
            // second argument to find it.
            button->setActive(false);
            cc->botonRecompensa = button;
        });
        ASSERT_TRUE(runUntil([this] { return controller() && controller()->inicializado; }, 2));
    }
};
} // namespace

TEST_F(ComponentsTest, RewardedLoadsAreCountedAndReloadsStartFromZero) {
    bootReds();
    ControladorIncentivado* c = ControladorIncentivado::_Instance();
    ASSERT_NE(c, nullptr);
    LogCapture logs;
    controller()->IncentivadoCargado("Admob");
    controller()->IncentivadoCargado("Unity");
    EXPECT_EQ(c->getIncentivadosCargados(), 2);
    EXPECT_TRUE(logs.contains("aaab: Incentivado Cargado: Unity"));
    // The reload sets the count to zero and then asks both adapters again. The count follows the
    // load events, so it stays 0 until one is raised.
    ControladorIncentivado::recargarIncentivados();
    EXPECT_EQ(c->getIncentivadosCargados(), 0);
    EXPECT_EQ(a->count("cargarIncentivado"), 1);
    EXPECT_EQ(b->count("cargarIncentivado"), 1);
    EXPECT_TRUE(logs.contains("aaab: Recargando Incentivados"));
    controller()->IncentivadoCargado("Admob");
    EXPECT_EQ(c->getIncentivadosCargados(), 1);
}

TEST_F(ComponentsTest, CoinsFollowTheRewardEventsAndSurviveRestarts) {
    bootReds();
    // true includes inactive objects. The pointer stays usable because the button is only switched
    // on and off.
    GameObject* button = findObject("BotonRecompensa", true);
    LogCapture logs;
    controller()->IncentivadoCargado("Admob");
    EXPECT_TRUE(button->activeSelf());
    EXPECT_EQ(button->getComponentInChildren<Label>(true)->text, "Mostrar Admob Lista! ");
    // Each reward event is worth one coin, even though one load was reported: three events give 3,
    // on the label and in the stored value.
    for (int i = 0; i < 3; ++i) controller()->RecompensaIncentivado("Admob");
    EXPECT_FALSE(button->activeSelf());
    EXPECT_EQ(button->getComponentInChildren<Label>(true)->text, "Mostrar Incentivado Admob (+1 Coin)");
    EXPECT_EQ(findObject("Coins")->getComponent<Label>()->text, "Coins: 3");
    EXPECT_EQ(prefs().getInt(keys::kCoins, 0), 3);
    controller()->InterstitialOpened("Unity");
    controller()->InterstitialCerrado("Unity");
    EXPECT_TRUE(logs.contains("bbb: Inter abierto: Unity"));
    EXPECT_TRUE(logs.contains("bbb: Inter cerrado: Unity"));

    // Same store, new process.
    Prefs::Map kept{{keys::kCoins, prefs().getInt(keys::kCoins, 0)}};
    // The new engine starts with its own preferences, so the coins are copied out before it is
    // made and written back after. Booting comes last because the label takes the stored count at
    // start.
    makeEngine();
    prefs().setInt(keys::kCoins, std::get<std::int32_t>(kept[keys::kCoins]));
    bootReds();
    EXPECT_EQ(findObject("Coins")->getComponent<Label>()->text, "Coins: 3");
}

TEST_F(ComponentsTest, InitPubliLoadsItsSceneTheFrameAfterTheSequenceEnds) {
    // Registered before the boot so that the name can be loaded once the sequence is over; the
    // empty builder is enough, as the name alone is checked.
    engine->scenes().registerScene("0_PubliBasico", [](Scene&) {});
    boot([](Scene& s) {
        s.create("PubliController")->addComponent<PubliController>();
        s.create("InitPubli")->addComponent<InitPubli>();
    });
    // The app-open sequence takes about six seconds when no ad is available, so 15 leaves room.
    ASSERT_TRUE(runUntil([this] { return engine->scenes().activeSceneName() == "0_PubliBasico"; }, 15));
    // The end of the sequence sets the flag to 1, and the component puts it back to 0 once it has
    // acted. The default of -1 tells a stored 0 from no value.
    EXPECT_EQ(prefs().getInt(keys::kCargaInicial, -1), 0) << "consumed once";
}

TEST_F(ComponentsTest, MoreAppsButtonsRegisterThemselves) {
    boot([](Scene& s) {
        for (const char* n : {"M1", "M2"}) {
            GameObject* g = s.create(n);
            g->addComponent<MoreAppsIOSController>();
        }
    });
    // One frame lets the components start and enter the shared list.
    runFrames(1);
    ASSERT_EQ(MoreAppsIOSController::listaBotonesMoreapps().size(), 2u);
    findObject("M1")->setActive(false);
    MoreAppsIOSController::activarBotones();
    // Found without asking for inactive objects, so activarBotones has switched the button on
    // again.
    EXPECT_TRUE(findObject("M1") != nullptr);
    destroy(findObject("M2"));
    // The list is checked a frame after destroy, when the component has been removed and has taken
    // itself off the list.
    runFrames(1);
    EXPECT_EQ(MoreAppsIOSController::listaBotonesMoreapps().size(), 1u);
}
