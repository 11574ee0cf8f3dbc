// The mediation controller with adapters whose behaviour each test sets: cascades, the
// spacing of interstitials, rewarded loading, the app-open sequence, scene loads and events.
// No request leaves the process: the configuration pass fails at once and the test then
// hands the controller the document it wants.
#include "ads/support/ads_fixture.h"
#include "ads/support/fake_red.h"

#include "base/keys.h"

using namespace bailo;
using namespace bailo::testing_ads;

namespace {

// Holds the fake adapters in the order of their keys, so red(0) is the adapter of the first key. A
// test sets how a fake behaves and then reads the calls it heard.
struct MediationTest : AdsFixture {
    std::vector<Ref<FakeRed>> reds;

    // Adapters with these keys, a controller over them, booted past its first (failed) pass.
    void bootWith(std::vector<std::string> keys,
                  const std::function<void(PubliController&)>& configure = {}) {
        // keys and configure are captured by value, so the builder does not depend on the caller's
        // temporaries.
        boot([this, keys, configure](Scene& s) {
            std::vector<Ref<GameObject>> objects;
            for (const std::string& k : keys) {
                GameObject* g = s.create("Red" + k);
                auto* f = g->addComponent<FakeRed>();
                f->red = k;
                reds.emplace_back(f);
                objects.emplace_back(g);
            }
            auto* p = s.create("PubliController")->addComponent<PubliController>();
            p->controladoresRedes = objects;
            // One scene may show banners and two refuse interstitials. configure runs after these
            // lines, so a test can override them.
            p->escenasConBanners = "2_Select_Num_Jug";
            p->escenasSinInters = "1_Splash,ESC_1";
            if (configure) configure(*p);
        });
        ASSERT_TRUE(runUntil([this] { return controller() && controller()->inicializado; }, 2));
    }
    FakeRed& red(std::size_t i) { return *reds.at(i).get(); }
    // The brackets are the two characters that aplicarDocumento cuts from a longer body; the
    // document inside stays whole.
    void apply(const std::string& json) { ASSERT_TRUE(controller()->aplicarDocumento("[" + json + "]")); }
};

} // namespace

// Separates two ways to leave a network: one that cannot serve passes the turn on, but a key with
// no adapter ends the cascade. With Admob, Nadie, Zevezoz, Admob is asked, Nadie stops the run and
// Zevezoz hears nothing.
TEST_F(MediationTest, AnOrderStopsAtAKeyWithoutAdapterAfterANetworkThatCannotServe) {
    bootWith({"Admob", "Zevezoz"});
    // The adapter still hears the call, which is why its count is 1, but reports that it cannot
    // serve.
    red(0).sirve = false;
    apply(
        R"({"ubicaciones":[{"id_ubicacion":"X-Interstitial-1","nombre_ubicacion":"Interstitial","orden_redes":["Admob","Nadie","Zevezoz"],"ignorarTiempos":true}]})");
    LogCapture logs;
    controller()->cargarInter(0);
    EXPECT_EQ(red(0).count("inter 0"), 1);
    EXPECT_TRUE(logs.contains("No hay controlador para la red Nadie"));
    EXPECT_FALSE(logs.contains("aaa: No hay controlador para la red Nadie"))
        << "the interstitial line has no prefix";
    EXPECT_EQ(red(1).count("inter 0"), 0) << "the cascade ends at the key without adapter";
    EXPECT_FALSE(logs.contains("La cascada ha terminado"));

    // Every network cannot serve: the cascade runs out with its end line.
    red(1).sirve = false;
    apply(
        R"({"ubicaciones":[{"id_ubicacion":"X-Banner-1","nombre_ubicacion":"banner","orden_redes":["Admob","zevezoz"]}]})");
    // Needed before cargarBanner, as banners are refused outside the banner scene. The log is
    // cleared afterwards because the scene load writes lines of its own.
    engine->scenes().loadScene("2_Select_Num_Jug");
    runFrames(2);
    logs.clear();
    controller()->cargarBanner(0);
    EXPECT_TRUE(logs.contains("aaa PubliController-290: Cargando Banner 0"));
    EXPECT_TRUE(logs.contains("aaa: Lanzando Banner Zevezoz")) << "keys match case-insensitively";
    EXPECT_TRUE(logs.contains("aaa: La cascada ha terminado sin poder cargar ningún banner"));
}

// An exception from an adapter counts as a network that cannot serve: it is logged with the
// network's name and the next one gets its turn. The three kinds have separate entry points, so
// each is run.
TEST_F(MediationTest, EachCascadeGoesOnPastANetworkThatThrowsWhileShowing) {
    struct Case {
        const char* placement; // its kind's name in the document
        const char* call;      // what the adapter hears
        const char* launched;  // the cascade's log line for the second network
        std::function<void(PubliController&)> show;
    };
    const Case cases[] = {
        {"banner", "banner 0", "aaa: Lanzando Banner Zevezoz", [](PubliController& p) { p.cargarBanner(0); }},
        {"Interstitial", "inter 0", "aaa: Lanzando Inter Zevezoz",
         [](PubliController& p) { p.cargarInter(0); }},
        {"Incentivado", "incentivado 0", "aaa: Lanzando Incentivado Zevezoz",
         [](PubliController& p) { p.mostrarIncentivado(0); }},
    };
    bootWith({"Admob", "Zevezoz"});
    red(0).lanzaAlMostrar = true;
    engine->scenes().loadScene("2_Select_Num_Jug"); // where banners show
    runFrames(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        // The id X-1 means slot 0 for each kind, which matches the 0 in the expected calls.
        // ignorarTiempos keeps the spacing from refusing the interstitial.
        apply(std::string(R"({"ubicaciones":[{"id_ubicacion":"X-1","nombre_ubicacion":")") + c.placement +
              R"(","orden_redes":["Admob","Zevezoz"],"ignorarTiempos":true}]})");
        // Loading the scene and the earlier cases also left calls in the fakes, and the counts
        // below must be exact.
        red(0).calls.clear();
        red(1).calls.clear();
        LogCapture logs;
        c.show(*controller());
        EXPECT_EQ(red(0).count(c.call), 1);
        EXPECT_EQ(red(1).count(c.call), 1) << "the next network serves";
        EXPECT_TRUE(logs.contains("aaa PubliController-cascada: la red Admob falló: sdk exploded"));
        EXPECT_TRUE(logs.contains(c.launched));
    }
}

TEST_F(MediationTest, BannersOnlyInBannerScenes) {
    bootWith({"Admob"});
    LogCapture logs;
    controller()->cargarBanner(0); // in 0_Inicio
    EXPECT_EQ(red(0).count("banner 0"), 0);
    EXPECT_TRUE(logs.contains("auxConBanner sceneName 0_Inicio"));
    // Outside a banner scene the lookup gives no adapter, so the log names Admob as having none
    // although it is registered. Take that line as a refusal by scene too.
    EXPECT_TRUE(logs.contains("aaa: No hay controlador para la red Admob"));
    // Past the end of the banner table: the call is logged and dropped, not indexed.
    controller()->cargarBanner(5);
    EXPECT_TRUE(logs.contains("aaa: El banner 5 que estás intentando cargar no existe."));
}

// The gap must be greater than the configured seconds, not equal to it.
TEST_F(MediationTest, SpacingRefusesAt60SecondsAndPassesAt61) {
    bootWith({"Admob"});
    PubliController& p = *controller();
    apply(
        R"({"tiempo_entre_inter":60,"ubicaciones":[{"id_ubicacion":"I-1","nombre_ubicacion":"Interstitial","orden_redes":["Admob"]}]})");
    ASSERT_EQ(p.tiempoEntreInterstitials, 60);
    // The clock still holds 0, so the gap up to now is far above 60.
    p.cargarInter(0);
    ASSERT_EQ(red(0).count("inter 0"), 1) << "the first interstitial of a run passes";
    const int first = p.tiempo_ultimo_inter;
    EXPECT_EQ(first, p.Time_now());
    // Moves the calendar that Time_now reads without running a frame, so nothing else can show an
    // interstitial in between.
    calendar->advance(60);
    p.cargarInter(0);
    EXPECT_EQ(red(0).count("inter 0"), 1) << "60 seconds later: not more than 60, refused";
    EXPECT_EQ(p.tiempo_ultimo_inter, first) << "a refusal leaves the clock";
    // The refusal did not move the clock, so the gap is 60 + 1 = 61.
    calendar->advance(1);
    p.cargarInter(0);
    EXPECT_EQ(red(0).count("inter 0"), 2) << "61 seconds later: passes";
    EXPECT_EQ(p.tiempo_ultimo_inter, first + 61);
}

// Each interstitial shown uses up one gap of the list, and a refusal uses none. After the last gap
// the index stays at 2 and the single value of 60 applies from then on.
TEST_F(MediationTest, TheGapListIsUsedInOrderThenTheSingleValue) {
    bootWith({"Admob"});
    PubliController& p = *controller();
    apply(
        R"({"tiempo_entre_inter":60,"tiempo_entre_inters":[30,90],"ubicaciones":[{"id_ubicacion":"I-1","nombre_ubicacion":"Interstitial","orden_redes":["Admob"]}]})");
    // Starts the clock now; left at 0, the first call would pass whatever the list says.
    p.SetTiempoIntersNow(p.Time_now());
    struct Step {
        // Steps add up over a refusal, since the clock moves only when an ad is shown: 90 refused,
        // then 1 more, is a gap of 91.
        double after; // seconds since the previous step
        bool shown;
        int index; // indice_tiempos_entre_inters afterwards
    };
    const Step steps[] = {
        {30, false, 0}, {1, true, 1}, // 31 > 30: the first gap is used up
        {90, false, 1}, {1, true, 2}, // 91 > 90: the second
        {60, false, 2}, {1, true, 2}, // past the list: tiempoEntreInterstitials
    };
    int shown = 0;
    for (const Step& s : steps) {
        calendar->advance(s.after);
        p.cargarInter(0);
        // The bool adds 1 for a step that shows, which gives the total that the adapter should
        // have heard.
        shown += s.shown;
        EXPECT_EQ(red(0).count("inter 0"), shown) << "after " << s.after;
        EXPECT_EQ(p.indice_tiempos_entre_inters, s.index);
    }
}

// The flag works both ways: the placement is not held back by the last interstitial, and showing
// it does not delay the next normal one.
TEST_F(MediationTest, IgnorarTiemposShowsAtOnceAndLeavesTheClock) {
    // Two default orders give two slots. With one, I-2 would be index 1, outside the table, and
    // would be skipped.
    bootWith({"Admob"}, [](PubliController& c) { c.ordenPorDefectoInters = {"Admob", "Admob"}; });
    PubliController& p = *controller();
    apply(R"({"ubicaciones":[{"id_ubicacion":"I-1","nombre_ubicacion":"Interstitial","orden_redes":["Admob"]},
                             {"id_ubicacion":"I-2","nombre_ubicacion":"Interstitial","orden_redes":["Admob"],"ignorarTiempos":true}]})");
    p.cargarInter(0);
    const int clock = p.tiempo_ultimo_inter;
    calendar->advance(5);
    // Shown twice only 5 seconds after a normal interstitial, which the 60 second rule would
    // refuse both times.
    p.cargarInter(1);
    p.cargarInter(1);
    EXPECT_EQ(red(0).count("inter 1"), 2);
    EXPECT_EQ(p.tiempo_ultimo_inter, clock);
}

// The button shows its interstitial and then puts back the clock value from before, so a press
// does not postpone the next one.
TEST_F(MediationTest, ClickMoreAppsLeavesTheClockAsItWas) {
    bootWith({"Admob"});
    PubliController& p = *controller();
    // These three tables are read with the same index, so all are given two entries by hand.
    p.ordenInters = {{"Admob"}, {"Admob"}};
    p.ubicacionesInters.resize(2);
    p.indicesCascadaInter.resize(2);
    p.SetTiempoIntersNow(12345);
    p.ClickMoreApps(1);
    EXPECT_EQ(red(0).count("inter 1"), 1) << "shown: the spacing passed";
    EXPECT_EQ(p.tiempo_ultimo_inter, 12345);
}

// The index is checked before the spacing. In the other order, a call that shows nothing would
// still start the clock and hold back the next real interstitial.
TEST_F(MediationTest, APlacementThatDoesNotExistUsesNoSpacing) {
    bootWith({"Admob"});
    PubliController& p = *controller();
    LogCapture logs;
    p.cargarInter(7);
    EXPECT_TRUE(logs.contains("aaa: El inter 7 que estás intentando cargar no existe."));
    EXPECT_EQ(p.tiempo_ultimo_inter, 0);
}

TEST_F(MediationTest, TheAppOpenSequenceMakesSevenAttemptsOneSecondApart) {
    bootWith({"Admob"});
    LogCapture logs;
    const double t0 = now();
    // The stored flag goes to 0 when the sequence starts and to 1 when it gives up.
    controller()->LlamarAnuncioInicial();
    EXPECT_EQ(prefs().getInt(keys::kCargaInicial, -1), 0);
    ASSERT_TRUE(runUntil([] { return prefs().getInt(keys::kCargaInicial, 0) == 1; }, 20));
    // The first attempt is made at once and the other six a second apart, so there are 7 lookups,
    // 6 retry lines and 6.0 seconds in all. The tolerance is two frames.
    EXPECT_EQ(logs.count("aaa PubliController-142: Obteniendo el controlador para la red: Admob"), 7);
    EXPECT_EQ(logs.count("aaa: Intentando de nuevo mostrar Carga de App ad de la red "), 6);
    EXPECT_EQ(logs.count("Se intentó varias veces Carga de app ad: no se pudo"), 1);
    EXPECT_NEAR(now() - t0, 6.0, 2 * kStep);
    EXPECT_EQ(red(0).count("appopen"), 0);
}

TEST_F(MediationTest, TheAppOpenAdIsShownWhenAvailableAndSetsTheClock) {
    bootWith({"Admob"});
    controller()->LlamarAnuncioInicial();
    // Attempts are due at 0, 1 and 2 seconds. Stopping at 1.5 makes the ad available between two
    // of them, so the next attempt finds it.
    runSeconds(1.5);
    red(0).appOpenDisponible = true;
    LogCapture logs;
    runSeconds(1.5);
    // The run goes on past that attempt, so a count of 1 also shows that the sequence stopped
    // after showing the ad.
    EXPECT_EQ(red(0).count("appopen"), 1);
    EXPECT_TRUE(logs.contains("aaa: Lanzando publi de Carga de App de la red "));
    EXPECT_EQ(controller()->tiempo_ultimo_inter, controller()->Time_now() - 1);
    EXPECT_EQ(prefs().getInt(keys::kCargaInicial, -1), 0) << "the adapter sets it when its ad closes";
}

TEST_F(MediationTest, AnAppOpenAttemptRightAfterAnInterstitialGivesUp) {
    bootWith({"Admob"});
    // Ten seconds is inside the spacing of 60, so the sequence ends at its first attempt, with no
    // retries.
    controller()->SetTiempoIntersNow(controller()->Time_now() - 10);
    LogCapture logs;
    controller()->LlamarAnuncioInicial();
    EXPECT_TRUE(logs.contains("Carga de app ad: no se pudo: Rollos de tiempo"));
    // Already 1 with no frame run since the call: the refusal happens inside LlamarAnuncioInicial,
    // so whatever waits for the flag can go on.
    EXPECT_EQ(prefs().getInt(keys::kCargaInicial, -1), 1);
}

TEST_F(MediationTest, AFailingRewardedLoadIsRetriedFourTimesThirtySecondsApart) {
    bootWith({"Admob", "Unity"});
    // High enough that none of the five loads below succeeds.
    red(0).lanzaEnCargaIncentivado = 100;
    LogCapture logs;
    controller()->cargarIncentivado();
    EXPECT_EQ(red(1).count("cargarIncentivado"), 1) << "the next adapter still loads";
    EXPECT_TRUE(logs.contains("aaa PubliController-91: Error en Controladores Redes, no se puede cargar el "
                              "Incentivado. sdk explodedcon la red num 0"));
    std::vector<int> counts;
    // One load in the call plus four retries makes five: the count is 2 after 30 s, reaches 5
    // after 120 s and stays there for the last two turns.
    for (int k = 0; k < 6; ++k) {
        runSeconds(30);
        counts.push_back(red(0).count("cargarIncentivado"));
    }
    EXPECT_EQ(counts, (std::vector<int>{2, 3, 4, 5, 5, 5}));
    // Retries go to the adapter that failed; the one that loaded is not asked again.
    EXPECT_EQ(red(1).count("cargarIncentivado"), 1);
}

// On a scene load the adapters are told to hide first, and then the scene's name decides on a
// banner and an interstitial separately. Hiding later would remove the new scene's own banner.
TEST_F(MediationTest, SceneLoadsHideBannersThenShowWhatTheSceneWants) {
    bootWith({"Admob"});
    struct Case {
        const char* scene;
        bool banner;
        bool inter;
    };
    const Case cases[] = {{"2_Select_Num_Jug", true, true},
                          {"1_Splash", false, false},
                          {"ESC_1", false, false},
                          {"3_Selector_Gen", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        red(0).calls.clear();
        // With the clock at 0 the spacing passes, so a count of 0 can only come from the scene
        // rule.
        controller()->SetTiempoIntersNow(0);
        engine->scenes().loadScene(c.scene);
        runFrames(2);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(red(0).calls.empty());
        EXPECT_EQ(red(0).calls.front(), "ocultar");
        EXPECT_EQ(red(0).count("banner 0"), c.banner ? 1 : 0);
        EXPECT_EQ(red(0).count("inter 0"), c.inter ? 1 : 0);
    }
}

// Listeners run inside the controller's own call, which an adapter makes. An exception from one of
// them must not travel back into that adapter.
TEST_F(MediationTest, EventsCarryTheNetworkAndThrowingListenersAreContained) {
    bootWith({"Admob"});
    PubliController& p = *controller();
    p.RecompensaIncentivado("Admob"); // no listener: nothing happens
    std::vector<std::string> seen;
    p.OnInterstitialOpened.add(
        [](PubliController*, const InterstitialEventArgs&) { throw std::runtime_error("listener bug"); });
    // The lambda captures p and seen by reference, so both must outlive the calls below.
    p.OnInterstitialClosed.add([&](PubliController* sender, const InterstitialEventArgs& e) {
        EXPECT_EQ(sender, &p);
        seen.push_back("closed " + e.getRed());
    });
    p.DarRecompensaIncentivado.add(
        [&](PubliController*, const IncentivadoEventArgs& e) { seen.push_back("reward " + e.Red); });
    p.OnIncentivadoCargado.add(
        [&](PubliController*, const IncentivadoEventArgs& e) { seen.push_back("loaded " + e.Red); });
    LogCapture logs;
    // The log line is still written although the listener throws, and the events after it are
    // delivered as usual.
    EXPECT_NO_THROW(p.InterstitialOpened("Unity"));
    p.InterstitialCerrado("Unity");
    p.RecompensaIncentivado("Zevezoz");
    p.IncentivadoCargado("Admob");
    EXPECT_EQ(seen, (std::vector<std::string>{"closed Unity", "reward Zevezoz", "loaded Admob"}));
    EXPECT_TRUE(logs.contains("aaa PubliController-94: Interstitial Abierto: Unity"));
    EXPECT_TRUE(logs.contains("aaa PubliController-88: Dar recompensa: Zevezoz"));
    EXPECT_TRUE(logs.contains("aaa PubliController-98: Incentivado Cargado: Admob"));
    IncentivadoEventArgs fresh;
    EXPECT_EQ(fresh.getRed(), "Unknown");
}

// Calls boot directly and does not wait for inicializado, unlike bootWith, and registers no
// adapters. The lookup must give null and log it.
TEST_F(MediationTest, LookupsBeforeTheAdaptersAreSetUpFindNone) {
    boot([](Scene& s) { s.create("PubliController")->addComponent<PubliController>(); });
    LogCapture logs;
    EXPECT_EQ(controller()->getControladorRed("Admob"), nullptr);
    EXPECT_TRUE(logs.contains("aaa PubliController-153: Error obteniendo el controlador para la red: "));
    // The cascade meets the same empty set of adapters and has to return without using one.
    controller()->mostrarIncentivado(0);
    EXPECT_TRUE(logs.contains("aaa: Mostrando Incentivado 0"));
}

TEST_F(MediationTest, OtherNetworksBannersAreHiddenByKey) {
    bootWith({"Admob", "Unity", "Zevezoz"});
    // The result leaves out the key asked for and keeps the order in which the adapters were
    // registered.
    EXPECT_EQ(controller()->GetRedesAparteDe("Admob"), (std::vector<std::string>{"Unity", "Zevezoz"}));
    // Reaches the adapter with that key alone; the banner of Admob stays as it is.
    controller()->OcultarBanner("Unity");
    EXPECT_EQ(red(1).count("ocultar"), 1);
    EXPECT_EQ(red(0).count("ocultar"), 0);
    controller()->LlamarConsentimiento();
    EXPECT_EQ(red(0).count("consentimiento"), 1);
}
