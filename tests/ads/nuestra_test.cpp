// The house network: campaign rotation, tracking parameters, default pages, pages loaded in
// web views from the real stand-in server, the rewarded countdown and the back key, packaged
// pages that try to leave the app's folders.
#include "ads/support/ad_server_process.h"
#include "ads/support/ads_fixture.h"

#include <cmath>
#include <fstream>

#include "ads/in_nuestra_controller.h"
#include "ads/nuestra_url.h"
#include "platform/net/support/test_pki.h"
#include "platform/ui/widgets.h"

using namespace bailo;
using namespace bailo::testing_ads;
namespace fs = std::filesystem;

namespace {

// Every full address compared below ends with this text. The comparisons are on the whole string,
// so the order of the parameters counts as well as their values.
constexpr const char* kTail = "&idioma=es&pais=ES&plataforma=Android&id_dispositivo=0123456789abcdef";

struct NuestraTest : AdsFixture {
    test::TestPki pki;
    std::unique_ptr<AdServerProcess> server;

    // Dereferences the singleton without a check, so it may be called only once bootHouse has seen
    // esta() return non-null.
    InNuestraController& house() { return *InNuestraController::esta(); }
    // Waits for both the controller's inicializado flag and the house singleton. An ASSERT that
    // fails in here returns from this helper only, not from the test that called it.
    void bootHouse() {
        bootApp();
        ASSERT_TRUE(runUntil(
            [this] { return controller() && controller()->inicializado && InNuestraController::esta(); }, 20,
            true));
    }
    void startServer() {
        ASSERT_TRUE(pki.ok()) << pki.error;
        // The process gets the sample configuration, campaigns and pages, so the counts, ids and
        // paths expected from the server in these tests come from those sample files and change
        // with them.
        server = std::make_unique<AdServerProcess>(
            pki.dir, pki.serverCert.string(), pki.serverKey.string(),
            std::vector<std::string>{"--config", (AdServerProcess::sampleDir() / "config.json").string(),
                                     "--campaigns",
                                     (AdServerProcess::sampleDir() / "campaigns.json").string(), "--pages",
                                     (AdServerProcess::sampleDir() / "pages").string()});
        // waitReady gives the port, or -1 when the process ends early or is not ready in time;
        // base() is used only after this check.
        ASSERT_GT(server->waitReady(), 0);
        adSettings().useServer(server->base());
        // The server's certificate comes from the test's own authority, which the app is told
        // about here so that https requests to it can be verified.
        adSettings().caFile = pki.caCert.string();
    }
    // Null means that no such object exists or that it has no web view, so the tests also use a
    // null result as proof that a page is closed.
    web::WebViewObject* page(const char* name) {
        GameObject* g = findObject(name);
        return g ? g->getComponent<web::WebViewObject>() : nullptr;
    }
    // Failed ends the wait too, so that a page error shows up at once and not as a timeout. True
    // therefore means only that loading has finished; a test that needs success must check state()
    // itself.
    bool untilLoaded(const char* name) {
        return runUntil(
            [&] {
                // Looked up again on each try, because the page may be created, or replaced, while
                // frames are running.
                web::WebViewObject* w = page(name);
                return w && (w->state() == web::WebViewObject::State::Loaded ||
                             w->state() == web::WebViewObject::State::Failed);
            },
            20, true);
    }
};

} // namespace

TEST_F(NuestraTest, RotationAsksEachCampaignOnceAndNamesTheOneThatServed) {
    bootHouse();
    // A has only a banner and B only an interstitial, so a request for either format has to pass
    // over the campaign that lacks it.
    house().leerCampanyasDe(
        R"([{"_id":"A","id_app":11,"recursos":[{"id":"rA","url":"https://a.example/banner.html","tipo":"Banner"}]},
                                {"_id":"B","id_app":22,"recursos":[{"id":"rB","url":"https://b.example/inter.html?x=1","tipo":"Interstitial"}]}])");
    ASSERT_TRUE(house().campanyas);
    // Fixes the starting point, because the index values expected below are counted from it.
    house().indiceCampanya = 0;
    // The index moves on after each ask: A at 0 has no interstitial, B at 1 serves, and the next
    // step wraps from 1 to 0. B's address already has a query, so the tracking parameters are
    // joined with an ampersand.
    std::string a = house().direccionPorRotacion("interstitial", 0);
    EXPECT_EQ(a, "https://b.example/"
                 "inter.html?x=1&enviar_eventos=true&app_origen=7&version_app=1&app_destino=22&id_ubicacion="
                 "ID-Inter-720x90-1"
                 "&id_recurso=rB&id_campanya=B" +
                     std::string(kTail));
    EXPECT_EQ(house().indiceCampanya, 0) << "asked A, then B: the rotation stands at A again";
    std::string b = house().direccionPorRotacion("banner", 0);
    // A serves at the first ask, so the index moves one step, from 0 to 1. This address had no
    // query, so the first parameter follows a question mark.
    EXPECT_EQ(b, "https://a.example/"
                 "banner.html?enviar_eventos=true&app_origen=7&version_app=1&app_destino=11&id_ubicacion=ID-"
                 "Banner-720x90-1"
                 "&id_recurso=rA&id_campanya=A" +
                     std::string(kTail));
    EXPECT_EQ(house().indiceCampanya, 1);
    EXPECT_EQ(house().direccionPorRotacion("incentivado", 0), "")
        << "no campaign offers one: the default page";
    // From index 1 the three asks go to B, A and B, which leaves 0. Stopping after two asks, one
    // per campaign, would have left 1.
    EXPECT_EQ(house().indiceCampanya, 0) << "n + 1 asks";

    // A server's value cannot add parameters of its own.
    house().leerCampanyasDe(
        R"([{"_id":"C&pais=XX","id_app":3,"recursos":[{"id":"r 1","url":"https://c.example/p.html","tipo":"Banner"}]}])");
    // The ampersand in the id becomes %26, the equals sign %3D and the blank in the resource id
    // %20. Unescaped, the campaign id would have put a second pais parameter into the address.
    EXPECT_NE(house().direccionPorRotacion("banner", 0).find("&id_recurso=r%201&id_campanya=C%26pais%3DXX&"),
              std::string::npos);
}

TEST_F(NuestraTest, DefaultPagesCarryTheTrackingParameters) {
    bootHouse();
    ASSERT_FALSE(house().campanyas) << "no server: no campaigns";
    const std::string web = "http://no-server.invalid/publi/htmls/";
    // A default page belongs to no campaign, so app_destino is -1 and fixed names stand in for the
    // resource and campaign ids.
    EXPECT_EQ(house().direccionBannerPorDefecto(0),
              web +
                  "defaultBannerAndroid.html?enviar_eventos=true&app_origen=7&version_app=1&app_destino=-1"
                  "&id_ubicacion=ID-Banner-720x90-1&id_recurso=bannerDefecto&id_campanya=defecto" +
                  kTail);
    // Placement indexes count from 0 but the placement ids from 1, so index 2 gives an id ending
    // in -3.
    EXPECT_EQ(
        house().direccionInterPorDefecto(2),
        web +
            "defaultInterAndroid.html?enviar_eventos=true&app_origen=7&version_app=1&app_destino=-1"
            "&id_ubicacion=ID-Inter-720x90-3&id_recurso=interPorDefecto&id_campanya=CampanyaPorDefecto" +
            kTail);
    // The rewarded default has its own page and placement id but shares the resource and campaign
    // names of the interstitial default.
    EXPECT_EQ(
        house().direccionIncentivadoPorDefecto(0),
        web +
            "defaultIncentivadoAndroid.html?enviar_eventos=true&app_origen=7&version_app=1&app_destino=-1"
            "&id_ubicacion=ID-Incentivado-720x90-1&id_recurso=interPorDefecto&id_campanya="
            "CampanyaPorDefecto" +
            kTail);
    EXPECT_EQ(house().params(-1, "", "r", "c"), "") << "no placement: no parameters";
    // The address keeps its upper case, and with an empty parameter string only the events flag is
    // added, without a trailing ampersand.
    EXPECT_EQ(InNuestraController::direccionConEventos("https://x/P.HTML?A=1", ""),
              "https://x/P.HTML?A=1&enviar_eventos=true");
}

TEST_F(NuestraTest, CampaignsFromTheServerAreShownInWebViewsWithTheirParameters) {
    startServer();
    // Created before the boot, so the check that the device id is never logged covers the start of
    // the app as well.
    LogCapture logs;
    bootHouse();
    // The campaigns come over the network after the boot has finished, so the test has to wait for
    // them before reading the optional.
    ASSERT_TRUE(pumpUntil([this] { return house().campanyas.has_value(); }));
    ASSERT_EQ(house().campanyas->size(), 2u);
    EXPECT_EQ((*house().campanyas)[1].inters.size(), 1u);
    EXPECT_EQ((*house().campanyas)[1].nativos.size(), 1u);

    // Opening and closing go into one list, so the checks below cover their order and any repeats,
    // not just that they happened.
    std::vector<std::string> events;
    controller()->OnInterstitialOpened.add(
        [&](PubliController*, const InterstitialEventArgs& e) { events.push_back("open " + e.Red); });
    controller()->OnInterstitialClosed.add(
        [&](PubliController*, const InterstitialEventArgs& e) { events.push_back("close " + e.Red); });
    // Placement 0 is Admob then the house network; the first network has no test ads here.
    controller()->SetTiempoIntersNow(0);
    controller()->cargarInter(0);
    ASSERT_NE(page("WebViewInter"), nullptr);
    ASSERT_TRUE(untilLoaded("WebViewInter"));
    web::WebViewObject* w = page("WebViewInter");
    EXPECT_EQ(w->state(), web::WebViewObject::State::Loaded);
    EXPECT_FALSE(w->title().empty());
    // The sample address already carries formato=inter, so the added parameters follow it with an
    // ampersand.
    const std::string query = "?formato=inter&enviar_eventos=true&app_origen=7&version_app=1&app_destino=41"
                              "&id_ubicacion=Bailoteo-Interstitial-720x1080px-1&id_recurso=rec-verano-inter&"
                              "id_campanya=campanya-verano-2026" +
                              std::string(kTail);
    // Looks at the server's own request log, which proves what was really sent, and that it was
    // sent once.
    EXPECT_EQ(server->count("GET /publi/campanyas/verano/inter.html" + query), 1);
    // Logged with the device id masked; the request itself carried it.
    std::string logged = query;
    // 15 is the length of "id_dispositivo=", so the replacement starts at the value. It runs to
    // the end of the string, which is right only while the device id is the last parameter.
    logged.replace(logged.find("id_dispositivo=") + 15, std::string::npos, "***");
    EXPECT_TRUE(logs.contains("aaa InNuestraController-387: CallOnLoaded[" + server->base() +
                              "/publi/campanyas/verano/inter.html" + logged + "]"));
    EXPECT_FALSE(logs.contains("0123456789abcdef")) << "the device id is never logged";
    // The message from the page's script can come after the page counts as loaded, so it gets a
    // wait of its own.
    ASSERT_TRUE(runUntil(
        [&] {
            return logs.contains("aaa InNuestraController-373: CallFromJS[ua=" + web::defaultUserAgent() +
                                 "]");
        },
        1));
    // Integer division: 1170 / 16 gives 73.
    EXPECT_EQ(w->margins().top, 1170 / 16);
    EXPECT_TRUE(findObject("CapaInter") != nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"open Zevezoz"});

    // The view is gone only after a further frame, hence runFrames before the null check.
    findObject("BotonCerrarInter")->getComponent<Button>()->press();
    runFrames(1);
    EXPECT_EQ(page("WebViewInter"), nullptr);
    EXPECT_EQ(findObject("CapaInter"), nullptr) << "the layer is hidden";
    EXPECT_EQ(events, (std::vector<std::string>{"open Zevezoz", "close Zevezoz"}));

    // The banner at the bottom 7% of the screen, the other networks' banners hidden.
    controller()->mostrarInter(9); // nothing: no such placement
    house().mostrarBanner(0);
    ASSERT_TRUE(untilLoaded("WebViewBanner"));
    // 1170 * 0.93 is 1088.1, cut to 1088 by the cast.
    EXPECT_EQ(page("WebViewBanner")->margins().top, static_cast<int>(1170 * 0.93));
    // count() looks for a fragment of a log line, so the start of the query is enough here.
    EXPECT_EQ(server->count("GET /publi/campanyas/verano/banner.html?enviar_eventos=true&app_origen=7"), 1);
    house().ocultarBanner();
    runFrames(1);
    EXPECT_EQ(page("WebViewBanner"), nullptr);
}

// Checks that the rewarded page cannot be closed while its countdown runs, and that the reward is
// given when the page is closed afterwards, not when the countdown ends.
TEST_F(NuestraTest, TheRewardedCountdownAndTheBackKey) {
    startServer();
    bootHouse();
    std::vector<std::string> rewards, closed;
    controller()->DarRecompensaIncentivado.add(
        [&](PubliController*, const IncentivadoEventArgs& e) { rewards.push_back(e.Red); });
    controller()->OnInterstitialClosed.add(
        [&](PubliController*, const InterstitialEventArgs& e) { closed.push_back(e.Red); });
    LogCapture logs;
    // The countdown counts whole calendar seconds; how many frames the boot took (it waits on
    // a server process) leaves the calendar anywhere inside a second, and from late in one the
    // first frame already reads 14. Start it on a whole second so every number is seen.
    const double now = calendar->utcSeconds();
    // At 100.25, for example, this advances 0.75 to reach 101; on a whole second it advances 0.
    calendar->advance(std::ceil(now) - now);
    house().mostrarIncentivado(0);
    EXPECT_TRUE(house().isIncentivadoOpen());
    EXPECT_TRUE(logs.contains("aaa: empezando=> "));
    Label* text = house().contadorIncentivadoTexto.get();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fontSize, 1170 / 60);
    std::vector<std::string> shown;
    // Runs one frame and notes the countdown's text only if it differs from the last one noted, so
    // many frames showing 15 leave a single entry. The short sleep lets real time pass for the
    // server process, which does not follow the test's calendar.
    auto frame = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine->frame();
        // Fetched anew each frame and checked for null and for being active, so nothing is noted
        // once the countdown is hidden.
        GameObject* c = house().contador.get();
        if (c && c->activeInHierarchy() && (shown.empty() || shown.back() != text->text))
            shown.push_back(text->text);
    };
    // Enough to get the countdown going, but it must end well before 0: the next steps need the
    // rewarded page to be still locked.
    for (int i = 0; i < 60; ++i) frame();

    // An interstitial page over it: back closes that one, never the rewarded during the countdown.
    mostrarURLEnNuestra(server->base() + "/publi/htmls/privacidad.html");
    ASSERT_NE(page("WebViewInter"), nullptr);
    inject().key(Key::Escape);
    frame();
    frame();
    EXPECT_EQ(page("WebViewInter"), nullptr);
    // Exactly one close event, the interstitial's; the rewarded page below it has not reported
    // any.
    EXPECT_EQ(closed, std::vector<std::string>{"Zevezoz"});
    EXPECT_TRUE(house().isIncentivadoOpen());
    findObject("BotonCerrarIncentivado")->getComponent<Button>()->press();
    EXPECT_TRUE(house().isIncentivadoOpen()) << "the close button does nothing during the countdown";

    // A value above 0 means still locked. The limit of 600 frames turns a countdown that never
    // ends into a failed check instead of a hang.
    for (int i = 0; i < 30 * 20 && house().incentivadoBloqueadoHasta > 0; ++i) frame();
    std::vector<std::string> want;
    // Sixteen entries, since both 15 and 0 must be seen. A skipped, repeated or late number makes
    // the lists differ.
    for (int n = 15; n >= 0; --n) want.push_back(std::to_string(n));
    EXPECT_EQ(shown, want) << "15 down to 0, then gone";
    EXPECT_FALSE(house().contador->activeSelf());
    EXPECT_TRUE(logs.contains("aaa: TIEMPO!!!! "));
    // The countdown has ended but the page is still open, so no reward has been given yet.
    EXPECT_TRUE(rewards.empty());
    EXPECT_EQ(page("WebViewIncentivado")->state(), web::WebViewObject::State::Loaded);
    pressBack();
    EXPECT_FALSE(house().isIncentivadoOpen());
    EXPECT_EQ(rewards, std::vector<std::string>{"Zevezoz"});
}

TEST_F(NuestraTest, PackagedPagesStayInsideTheAppsFolders) {
    // Going up is refused even after going down first, as in the name that enters a folder and
    // then leaves it twice. Absolute paths, drive letters, the home shorthand and the empty name
    // are refused too, while a plain subfolder is accepted.
    const std::pair<const char*, bool> names[] = {{"promo.html", true},       {"publi/promo.html", true},
                                                  {"../promo.html", false},   {"a/../../promo.html", false},
                                                  {"/etc/promo.html", false}, {"C:\\promo.html", false},
                                                  {"~/promo.html", false},    {"", false}};
    for (auto& [name, ok] : names) EXPECT_EQ(InNuestraController::nombreEmpaquetadoSeguro(name), ok) << name;

    fs::path packaged = dataDir / "packaged";
    fs::create_directories(packaged / "publi");
    std::ofstream(packaged / "publi" / "promo.html")
        << "<html><head><title>Promo empaquetada</title></head><body><p>Hola</p></body></html>";
    // This file really exists where ../secret.html leads from the packaged folder, so the refusal
    // below cannot be mistaken for a missing file.
    std::ofstream(dataDir / "secret.html") << "<title>secret</title>";
    adSettings().packagedDir = packaged.string();
    bootHouse();
    // One campaign holds both resources, so the good page and the refused one come from the same
    // data and differ only in format.
    house().leerCampanyasDe(
        R"([{"_id":"P","id_app":5,"recursos":[{"id":"p1","url":"publi/promo.html","tipo":"Interstitial"},
                                                                   {"id":"p2","url":"../secret.html","tipo":"Banner"}]}])");
    LogCapture logs;
    house().mostrarInterstitial(0);
    ASSERT_TRUE(untilLoaded("WebViewInter"));
    web::WebViewObject* w = page("WebViewInter");
    EXPECT_EQ(w->state(), web::WebViewObject::State::Loaded);
    EXPECT_EQ(w->title(), "Promo empaquetada");
    // rfind with position 0 is a starts-with test. The expected folder is the data folder, not the
    // packaged one, because the page is shown from a copy made there; the path is made canonical
    // since the temporary folder may itself lie behind a link.
    EXPECT_EQ(w->url().rfind("file://" + (fs::weakly_canonical(dataDir) / "publi" / "promo.html").string() +
                                 "?enviar_eventos=true&app_origen=",
                             0),
              0u);
    EXPECT_TRUE(fs::exists(dataDir / "publi" / "promo.html"));
    house().mostrarBanner(0);
    runFrames(2);
    EXPECT_TRUE(logs.contains("aaa InNuestraController-paquete: página empaquetada rechazada (sale de la "
                              "carpeta de la app): ../secret.html"));
    EXPECT_EQ(page("WebViewBanner"), nullptr) << "that display fails; nothing else changes";
    // The interstitial opened earlier must survive the refused banner.
    EXPECT_NE(page("WebViewInter"), nullptr);
}

// The name looks just like an accepted one, so its text gives nothing away; the refusal has to
// come from where the file really leads.
TEST_F(NuestraTest, APackagedPageThatIsALinkOutOfTheFolderIsRefused) {
    fs::path packaged = dataDir / "packaged";
    fs::create_directories(packaged / "publi");
    // Sits beside the data folder and takes its name from it, so tests with different data folders
    // do not share this file.
    const fs::path outside = dataDir.parent_path() / (dataDir.filename().string() + "-outside.html");
    std::ofstream(outside) << "<title>outside</title>";
    fs::create_symlink(outside, packaged / "publi" / "link.html");
    adSettings().packagedDir = packaged.string();
    bootHouse();
    house().leerCampanyasDe(
        R"([{"_id":"L","id_app":5,"recursos":[{"id":"l1","url":"publi/link.html","tipo":"Interstitial"}]}])");
    LogCapture logs;
    house().mostrarInterstitial(0);
    EXPECT_TRUE(runUntil(
        [&] {
            return logs.contains("aaa InNuestraController-paquete: página empaquetada rechazada (sale de la "
                                 "carpeta de la app): publi/link.html");
        },
        5, true));
    web::WebViewObject* w = page("WebViewInter");
    // Either outcome will do, no view at all or a view showing something else, as long as the
    // linked file's title does not appear.
    EXPECT_TRUE(w == nullptr || w->title() != "outside");
    EXPECT_FALSE(fs::exists(dataDir / "publi" / "link.html")) << "nothing was copied";
    // It lies outside the data folder, so the test removes it itself.
    fs::remove(outside);
}

TEST_F(NuestraTest, BlanksInAnAbsoluteAddressAreSentAsPercent20) {
    startServer();
    bootHouse();
    // The server's base address is known only at run time, so it is spliced in between two raw
    // strings to form the JSON.
    house().leerCampanyasDe(R"([{"_id":"S","id_app":1,"recursos":[{"id":"s","url":")" + server->base() +
                            R"(/publi/htmls/default Inter.html","tipo":"Interstitial"}]}])");
    house().mostrarInterstitial(0);
    ASSERT_TRUE(untilLoaded("WebViewInter"));
    EXPECT_EQ(page("WebViewInter")->url().find(' '), std::string::npos);
    // Checks the address as the server received it, not only as the view reports it.
    EXPECT_EQ(server->count("GET /publi/htmls/default%20Inter.html?enviar_eventos=true"), 1);
    // The sample pages have no file of this name, so failing is the expected end; the test is
    // about the request.
    EXPECT_EQ(page("WebViewInter")->state(), web::WebViewObject::State::Failed)
        << "404: the page reports its error";
}

// Offline, the privacy page (and any house page) showed a raw English error with the whole
// request address, device id included: it shows the app's own offline page, in the device's
// language, without the address.
TEST_F(NuestraTest, AnUnreachablePageShowsTheAppsOfflinePageInTheDevicesLanguage) {
    struct Case {
        const char* language;
        const char* title;
    };
    const Case cases[] = {{"Spanish", "Sin conexión"}, {"English", "You are offline"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the boot of each round, so the app starts with the language under test.
        device().systemLanguage = c.language;
        bootHouse();
        const std::string secret = "id_dispositivo=0123456789abcdef";
        // Loopback port 9 is expected to have no listener, so the connection fails without leaving
        // the machine. The device id is in the address so that the checks below can look for it on
        // the page.
        mostrarURLEnNuestra("https://127.0.0.1:9/publi/htmls/privacidad.html?" + secret);
        ASSERT_TRUE(untilLoaded("WebViewInter"));
        web::WebViewObject* w = page("WebViewInter");
        ASSERT_EQ(w->state(), web::WebViewObject::State::Failed);
        EXPECT_EQ(w->title(), c.title);
        std::string shown;
        // Gathers the text of the labels in the page's object tree, so a leak is found in
        // whichever label it appears; the text is also printed if a check fails.
        w->pageObject()->visit([&](const GameObject& g) {
            if (const auto* l = g.getComponent<Label>()) shown += l->text + "\n";
            return true;
        });
        EXPECT_EQ(shown.find("127.0.0.1"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
        // Closes the page so that the next round's wait cannot be met by this round's view, which
        // has already failed.
        house().clickCerrarInter();
        runFrames(2);
    }
}
