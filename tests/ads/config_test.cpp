// The ad configuration: start-up defaults, the fallback placements, the list rule, the
// document read key by key with bad input of every kind, the country and language, and the
// request against the real stand-in server with its paths, faults and retries.
#include "ads/support/ad_server_process.h"
#include "ads/support/ads_fixture.h"

#include <climits>
#include <fstream>

#include "platform/net/support/test_pki.h"
#include "platform/sdk/ad_card.h"

using namespace bailo;
using namespace bailo::testing_ads;
namespace fs = std::filesystem;

namespace {

// Adds one helper to AdsFixture: a scene that holds nothing but the controller, with no network
// adapters. No server is started here, so the pass made at boot fails and the tests begin from the
// fallback placements.
struct ConfigTest : AdsFixture {
    // configure runs inside the scene builder, straight after the component is added, so the
    // default orders it sets are already there when the boot pass builds the tables. The function
    // returns void because ASSERT_TRUE needs that; a failed assertion leaves this helper, not the
    // test that called it.
    void bootController(const std::function<void(PubliController&)>& configure = {}) {
        boot([configure](Scene& s) {
            auto* p = s.create("PubliController")->addComponent<PubliController>();
            if (configure) configure(*p);
        });
        // The controller is checked for null first because the condition is evaluated from the
        // first frame on. inicializado turns true even when the pass failed, so it means "the pass
        // is over", not "a document was applied".
        ASSERT_TRUE(runUntil([this] { return controller() && controller()->inicializado; }, 2));
    }
};

// Puts the hyphen before each part but the first, so {"Admob", "Unity"} gives "Admob-Unity" and an
// empty list gives "". It undoes dividirRedes, which lets the tables below state an order as one
// string.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "-" : "") + v[i];
    return out;
}

int cardsOnScreen() {
    int n = 0;
    engine().scenes().persistentScene().visit([&](const GameObject& g) {
        // && binds tighter than +=, so an object adds 1 when it has the name and is active in the
        // hierarchy, otherwise 0. A card under an inactive parent is therefore not counted.
        n += g.name() == "AdCard" && g.activeInHierarchy();
        return true;
    });
    return n;
}

} // namespace

// The index is the number after the last hyphen minus one, or the whole id when it has no hyphen:
// "X-2" gives 1 and "7" gives 6. Trailing letters, no digits or a number too large for int give
// -1, which is also what "X-0" gives by plain subtraction. A leading space or plus sign is
// accepted, so "X-+4" gives 3.
TEST(InUbicacionTest, PlacementIndexFromTheIdsLastPart) {
    const std::pair<const char*, int> cases[] = {
        {"Bailoteo-Interstitial-720x1080px-1", 0},
        {"X-2", 1},
        {"7", 6},
        {"X-0", -1},
        {"X-", -1},
        {"X-abc", -1},
        {"X-1a", -1},
        {"", -1},
        {"X-99999999999", -1},
        {"X- 3", 2},
        {"X-+4", 3},
    };
    for (auto& [id, idx] : cases) {
        InUbicacion u;
        u.id = id;
        EXPECT_EQ(u.getIndiceUbicacion(), idx) << id;
    }
    // Empty parts are kept, so a doubled hyphen yields an empty network name between the two
    // others.
    EXPECT_EQ(PubliController::dividirRedes("Admob--Zevezoz"),
              (std::vector<std::string>{"Admob", "", "Zevezoz"}));
    // Splitting an empty order gives one empty name, not an empty list; code that loops over the
    // result runs once.
    EXPECT_EQ(PubliController::dividirRedes(""), (std::vector<std::string>{""}));
}

// Covers two sets of values built from the same order strings. The fallback drops Zevezoz from an
// order that has other networks, while the start-up defaults keep each order whole.
TEST_F(ConfigTest, StartUpDefaultsThenFallbackPlacementsWithoutTheHouseNetwork) {
    bootController([](PubliController& p) {
        // Each string describes one placement, with its networks in order, so the number of
        // strings sets the size of the table: the three interstitial strings below give slots 0 to
        // 2.
        p.ordenPorDefectoBanners = {"Admob-Zevezoz"};
        p.ordenPorDefectoInters = {"Admob-Zevezoz-Unity", "Zevezoz", "Unity"};
        p.ordenPorDefectoIncentivados = {"Zevezoz-Admob-Unity"};
        p.ordenPorDefectoNativos = {"Admob"};
    });
    PubliController& p = *controller();
    // The first pass failed (no server): the fallback placements are in force.
    struct Row {
        // A pointer to the controller's own vector, so a row reads what the table holds when the
        // loop runs, after the controller has refilled it.
        const std::vector<InUbicacion>* table;
        std::size_t n;
        const char* id;
        const char* tipo;
        int w, h;
        const char* orden;
        bool ignorar;
    };
    // Trace of the interstitials: "Admob-Zevezoz-Unity" becomes "Admob-Unity"; "Zevezoz" has no
    // other network, so it stays and its placement ignores the spacing; "Unity" is unchanged. The
    // size is compared apart from the id, since ids of all kinds carry 720x90 while interstitials
    // and rewarded ads are 1080 high.
    const Row fallback[] = {
        {&p.ubicacionesBanners, 0, "ID-Banner-720x90-1", "Banner", 720, 90, "Admob", false},
        {&p.ubicacionesInters, 0, "ID-Inter-720x90-1", "Interstitial", 720, 1080, "Admob-Unity", false},
        {&p.ubicacionesInters, 1, "ID-Inter-720x90-2", "Interstitial", 720, 1080, "Zevezoz", true},
        {&p.ubicacionesInters, 2, "ID-Inter-720x90-3", "Interstitial", 720, 1080, "Unity", false},
        {&p.ubicacionesIncentivados, 0, "ID-Incentivado-720x90-1", "Incentivado", 720, 1080, "Admob-Unity",
         false},
        {&p.ubicacionesNativos, 0, "ID-Nativo-720x90-1", "Nativo", 720, 90, "Admob", false},
    };
    for (const Row& r : fallback) {
        SCOPED_TRACE(r.id);
        // at() throws when the table is shorter than expected, so a table of the wrong size fails
        // the test instead of reading past its end.
        const InUbicacion& u = r.table->at(r.n);
        EXPECT_EQ(u.id, r.id);
        EXPECT_EQ(u.tipo, r.tipo);
        EXPECT_EQ(u.width, r.w);
        EXPECT_EQ(u.heigth, r.h);
        EXPECT_EQ(joined(u.orden), r.orden);
        EXPECT_EQ(u.descripcion, "");
        EXPECT_EQ(u.ignorarTiempos, r.ignorar);
    }
    // The orders are also held in tables of their own, with the same index as the placements. Both
    // must lose the house network, or a cascade would follow a different order from the one its
    // placement states.
    EXPECT_EQ(joined(p.ordenInters.at(0)), "Admob-Unity");
    EXPECT_EQ(joined(p.ordenIncentivados.at(0)), "Admob-Unity");

    // Called by hand because the failed pass has already put the fallback in the tables. It
    // overwrites them, and the full orders, Zevezoz included, come back.
    p.inicializarVariablesPorDefecto();
    const Row defaults[] = {
        {&p.ubicacionesBanners, 0, "PorDefecto-Banner-728x90px-1", "Banner", 728, 90, "Admob-Zevezoz", false},
        {&p.ubicacionesInters, 1, "PorDefecto-Interstitial-720x1080px-2", "Interstitial", 720, 1080,
         "Zevezoz", false},
        {&p.ubicacionesIncentivados, 0, "PorDefecto-Incentivado-720x1080px-1", "Incentivado", 720, 1080,
         "Zevezoz-Admob-Unity", false},
        {&p.ubicacionesNativos, 0, "PorDefecto-Nativo-720x720px-1", "Nativo", 720, 720, "Admob", false},
    };
    for (const Row& r : defaults) {
        SCOPED_TRACE(r.id);
        const InUbicacion& u = r.table->at(r.n);
        EXPECT_EQ(u.id, r.id);
        EXPECT_EQ(u.tipo, r.tipo);
        EXPECT_EQ(u.width, r.w);
        EXPECT_EQ(u.heigth, r.h);
        EXPECT_EQ(joined(u.orden), r.orden);
    }
    EXPECT_EQ(p.ubicacionesNativos[0].descripcion, "Nativos");
    EXPECT_EQ(p.ubicacionesBanners[0].descripcion, "Banner");
    // One cascade position per interstitial placement, all at the first network. The length must
    // follow the three orders set above, since a cascade uses its placement's index here.
    EXPECT_EQ(p.indicesCascadaInter, (std::vector<int>{0, 0, 0}));
}

// A list key has three outcomes: a missing, null or non-list value gives the default passed in; an
// empty list, or a single 0 or "", gives nullopt; anything else gives the list, converted element
// by element.
TEST(ListRuleTest, Table) {
    using net::JsonValue;
    // These numbers occur in none of the documents below, so getting them back proves that the
    // default was returned and not something parsed.
    const std::optional<std::vector<int>> keep = std::vector<int>{5, 6};
    struct IntCase {
        const char* doc;
        std::optional<std::vector<int>> want;
    };
    // Elements are converted one at a time and a bad one does not reject the list: "12" gives 12,
    // 7.9 is cut to 7, null and "x" give 0. 1e40 must be clamped before the cast, because
    // converting a double outside the range of int is undefined in C++. Only a lone 0 means no
    // list; [0,0] stays a list of two.
    const IntCase ints[] = {
        {R"({})", keep},                // missing: the default
        {R"({"v":null})", keep},        // null counts as missing
        {R"({"v":[]})", std::nullopt},  // empty: no list
        {R"({"v":[0]})", std::nullopt}, // one 0: no list
        {R"({"v":[0,0]})", std::vector<int>{0, 0}},
        {R"({"v":[30,90]})", std::vector<int>{30, 90}},
        {R"({"v":["12", 7.9, null, "x"]})", std::vector<int>{12, 7, 0, 0}},
        {R"({"v":42})", keep}, // not a list: the default
        {R"({"v":[1e40]})", std::vector<int>{INT_MAX}},
    };
    // Looking up "v" in an empty object must yield a value that GetIntArray can treat as missing,
    // not an exception; the first case depends on it.
    for (const IntCase& c : ints)
        EXPECT_EQ(PubliController::GetIntArray(JsonValue::parse(c.doc)["v"], keep), c.want) << c.doc;
    const std::optional<std::vector<std::string>> keepS = std::vector<std::string>{"a"};
    struct StrCase {
        const char* doc;
        std::optional<std::vector<std::string>> want;
    };
    // Same rule with "" in the role of 0: [""] means no list, ["",""] is a list of two. Numbers
    // are not turned into text, so [null, 3] gives two empty strings.
    const StrCase strs[] = {
        {R"({})", keepS},
        {R"({"v":null})", keepS},
        {R"({"v":[]})", std::nullopt},
        {R"({"v":[""]})", std::nullopt},
        {R"({"v":["",""]})", std::vector<std::string>{"", ""}},
        {R"({"v":["baile","humor"]})", std::vector<std::string>{"baile", "humor"}},
        {R"({"v":"baile"})", keepS},
        {R"({"v":[null, 3]})", std::vector<std::string>{"", ""}},
    };
    for (const StrCase& c : strs)
        EXPECT_EQ(PubliController::GetStringArray(JsonValue::parse(c.doc)["v"], keepS), c.want) << c.doc;
    // With nullopt as the default, a null value gives nullopt as well: the default is passed
    // through as it is.
    EXPECT_EQ(PubliController::GetStringArray(JsonValue::parse(R"({"v":null})")["v"], std::nullopt),
              std::nullopt);
}

// The cases share one controller and run in order, and some rest on what an earlier one left: the
// empty array case expects the id S-Interstitial-2 set by the case before it, and the cases that
// keep {11} and "cat" must come before the one that clears both lists. Insert or move cases with
// that in mind.
TEST_F(ConfigTest, EveryKeyMissingNullOfTheWrongTypeOrHuge) {
    bootController([](PubliController& p) {
        // Two orders give two interstitial slots, so the valid indices are 0 and 1. The cases that
        // expect "fuera de 0..1" and a table size of 2 depend on it.
        p.ordenPorDefectoInters = {"Admob", "Admob"};
        p.tiempos_entre_inters = std::vector<int>{11};
        p.categories = std::vector<std::string>{"cat"};
    });
    PubliController& p = *controller();
    // 1,048,576 characters with no hyphen and no digits: the index is -1, so the placement is
    // ignored with a single log line.
    const std::string hugeId(1 << 20, 'x');
    std::string manyPlacements = R"({"ubicaciones":[)";
    // Numbers start at 3, which is index 2, the first one past the two slots. All 20,000
    // placements are therefore rejected and none changes the table.
    for (int i = 0; i < 20000; ++i)
        manyPlacements += std::string(i ? "," : "") + R"({"id_ubicacion":"I-)" + std::to_string(i + 3) +
                          R"(","nombre_ubicacion":"interstitial"})";
    manyPlacements += "]}";
    struct Case {
        std::string name;
        std::string body; // as the server sends it (one character around the document)
        // The expected result of aplicarDocumento; false means that the pass failed.
        bool ok;
        // Null when the result alone matters. The log capture belongs to the current case, so
        // counts start at zero.
        std::function<void(PubliController&, LogCapture&)> check;
    };
    // aplicarDocumento drops the first and last character of a body longer than three characters,
    // whatever they are. Without these brackets the document would lose its own braces. "x{}x" is
    // cut to "{}", while "{}" and "[1]" are short enough to be parsed whole.
    auto wrap = [](const std::string& doc) { return "[" + doc + "]"; };
    const std::vector<Case> cases = {
        {"no body", "", true,
         [](PubliController& c, LogCapture&) {
             EXPECT_EQ(c.tiempoEntreInterstitials, 60);
             EXPECT_EQ(c.ubicacionesInters[0].id, "ID-Inter-720x90-1");
         }},
        {"one character", "{", false, nullptr},
        {"two characters are parsed unchanged", "{}", true,
         [](PubliController& c, LogCapture&) { EXPECT_EQ(c.ubicacionesInters[1].id, "ID-Inter-720x90-2"); }},
        {"three characters are parsed unchanged", "[1]", true,
         [](PubliController& c, LogCapture&) { EXPECT_EQ(c.tiempoEntreInterstitials, 60); }},
        {"three characters of garbage", "abc", false, nullptr},
        {"four characters are stripped", "x{}x", true, nullptr},
        {"not JSON", wrap("tiempo_entre_inter=5"), false, nullptr},
        {"null numbers read 0", wrap(R"({"tiempo_entre_inter":null,"id":null,"variables_especiales":null})"),
         true,
         [](PubliController& c, LogCapture&) {
             // A null number reads 0, unlike a missing key or a value of the wrong type, which
             // give 60. A server that sends null therefore changes the spacing.
             EXPECT_EQ(c.tiempoEntreInterstitials, 0);
             EXPECT_EQ(c.variablesEspeciales, "");
         }},
        {"wrong types read their defaults",
         wrap(
             R"({"tiempo_entre_inter":"soon","variables_especiales":[1],"nombre":{},"tiempo_entre_inters":"x","categories":7})"),
         true,
         [](PubliController& c, LogCapture&) {
             EXPECT_EQ(c.tiempoEntreInterstitials, 60);
             EXPECT_EQ(c.tiempos_entre_inters, std::vector<int>{11}) << "not a list: kept";
             EXPECT_EQ(c.categories, std::vector<std::string>{"cat"});
         }},
        {"huge numbers are clamped", wrap(R"({"tiempo_entre_inter":1e300})"), true,
         [](PubliController& c, LogCapture&) { EXPECT_EQ(c.tiempoEntreInterstitials, INT_MAX); }},
        {"null lists keep their value", wrap(R"({"tiempo_entre_inters":null,"categories":null})"), true,
         [](PubliController& c, LogCapture&) {
             EXPECT_EQ(c.tiempos_entre_inters, std::vector<int>{11});
             EXPECT_EQ(c.categories, std::vector<std::string>{"cat"});
         }},
        {"[0] and [] give no list", wrap(R"({"tiempo_entre_inters":[0],"categories":[]})"), true,
         [](PubliController& c, LogCapture&) {
             // Two inputs with one outcome: the lone 0 clears the gaps and the empty list clears
             // the categories, replacing the values that the earlier cases kept.
             EXPECT_EQ(c.tiempos_entre_inters, std::nullopt);
             EXPECT_EQ(c.categories, std::nullopt);
         }},
        {"ubicaciones null gives the fallback", wrap(R"({"ubicaciones":null})"), true,
         [](PubliController& c, LogCapture&) { EXPECT_EQ(c.ubicacionesInters[0].id, "ID-Inter-720x90-1"); }},
        {"ubicaciones of the wrong type gives the fallback", wrap(R"({"ubicaciones":"all"})"), true,
         [](PubliController& c, LogCapture&) { EXPECT_EQ(c.ubicacionesInters[0].id, "ID-Inter-720x90-1"); }},
        {"a server placement fills its slot",
         wrap(
             R"({"ubicaciones":[{"id_ubicacion":"S-Interstitial-2","nombre_ubicacion":"INTERSTITIAL","resolucion_ubicacion":"728 x 90px","orden_redes":["Unity"]}]})"),
         true,
         [](PubliController& c, LogCapture&) {
             // The id ends in 2, so slot 1 is filled. The kind matches in upper case, and the
             // resolution is read past its spaces and its px: "728 x 90px" gives 728 and 90.
             EXPECT_EQ(c.ubicacionesInters[1].id, "S-Interstitial-2");
             EXPECT_EQ(c.ubicacionesInters[1].width, 728);
             EXPECT_EQ(c.ubicacionesInters[1].heigth, 90);
             // The order goes to the order table as well as to the placement, because the two are
             // read by the same index.
             EXPECT_EQ(c.ordenInters[1], std::vector<std::string>{"Unity"});
         }},
        {"an empty array leaves the tables", wrap(R"({"ubicaciones":[]})"), true,
         [](PubliController& c, LogCapture&) { EXPECT_EQ(c.ubicacionesInters[1].id, "S-Interstitial-2"); }},
        {"index -1 and beyond the table are skipped",
         wrap(
             R"({"ubicaciones":[{"id_ubicacion":"S-0","nombre_ubicacion":"Interstitial"},{"id_ubicacion":"S-3","nombre_ubicacion":"Interstitial"},{"id_ubicacion":"S-x","nombre_ubicacion":"Interstitial"},5,null]})"),
         true,
         [](PubliController& c, LogCapture& logs) {
             // S-0 gives 0 - 1 = -1, and S-x has no number, which is -1 too.
             EXPECT_EQ(logs.count("ignorada: índice -1"), 2)
                 << "S-0 and S-x; elements of no kind are not placements";
             // S-3 gives index 2, one past the last slot. The table must not grow to take it.
             EXPECT_EQ(logs.count("ignorada: índice 2 fuera de 0..1"), 1);
             EXPECT_EQ(c.ubicacionesInters.size(), 2u);
         }},
        {"unknown kinds and null kinds are ignored",
         wrap(
             R"({"ubicaciones":[{"id_ubicacion":"S-1","nombre_ubicacion":"Video"},{"id_ubicacion":"S-1","nombre_ubicacion":null}]})"),
         true,
         [](PubliController& c, LogCapture&) { EXPECT_EQ(c.ubicacionesInters[0].id, "ID-Inter-720x90-1"); }},
        {"a malformed resolution fails the pass",
         wrap(
             R"({"ubicaciones":[{"id_ubicacion":"S-1","nombre_ubicacion":"Interstitial","resolucion_ubicacion":"big"}]})"),
         false, nullptr},
        {"a placement without order ends its cascade at once",
         wrap(
             R"({"ubicaciones":[{"id_ubicacion":"S-1","nombre_ubicacion":"Interstitial","ignorarTiempos":true}]})"),
         true,
         [](PubliController& c, LogCapture& logs) {
             // Without orden_redes the order is empty, so the cascade has no network to try and
             // goes straight to its end line. ignorarTiempos is set so that the spacing rule
             // cannot refuse the call before the cascade begins.
             c.cargarInter(0);
             EXPECT_TRUE(logs.contains("aaa: La cascada ha terminado sin poder cargar ningún inter"));
         }},
        {"a huge id",
         wrap(R"({"ubicaciones":[{"id_ubicacion":")" + hugeId + R"(","nombre_ubicacion":"Interstitial"}]})"),
         true, [](PubliController&, LogCapture& logs) { EXPECT_EQ(logs.count("ignorada"), 1); }},
        {"thousands of bad placements log a bounded number of lines", wrap(manyPlacements), true,
         [](PubliController&, LogCapture& logs) {
             // The number of lines must not grow with the document: 20,000 rejected placements
             // share at most 21 lines, and one line says that more were ignored.
             EXPECT_LE(logs.count("aaa PubliController-ubicaciones"), 21);
             EXPECT_TRUE(logs.contains("ubicaciones más ignoradas"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that lines from one case are not counted in the next.
        LogCapture logs;
        EXPECT_EQ(p.aplicarDocumento(c.body), c.ok);
        // A null check becomes an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (c.check) c.check(p, logs);
    }
}

// The country is put in upper case and cut to two letters, so "us" gives US and "ESP" gives ES;
// fewer than two characters give "00". The language is not simply the device's code: "pt" gives
// "po" and "ja" gives two Japanese characters, which take six bytes in UTF-8. Do not treat it as a
// standard code or as two bytes long.
TEST_F(ConfigTest, CountryAndLanguage) {
    struct Case {
        const char* country;
        const char* language;
        const char* pais;
        const char* idioma;
    };
    const Case cases[] = {
        {"ES", "es", "ES", "es"},   {"us", "en", "US", "en"}, {"DE", "de", "DE", "de"},
        {"", "en", "00", "en"},     {"E", "fr", "00", "fr"},  {"ESP", "pt", "ES", "po"},
        {"JP", "ja", "JP", "日本"}, {"XX", "q", "XX", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + "/" + c.language);
        // The two lookups are static and read the device from the current engine, so each case
        // needs a new engine, made before they are called.
        makeEngine(c.country, c.language);
        EXPECT_EQ(PubliController::getPais(), c.pais);
        EXPECT_EQ(PubliController::getIdioma(), c.idioma);
    }
    // With nothing to read, each lookup falls back to "00" and writes its own log line, so the log
    // tells which of the two failed.
    makeEngine("", "");
    LogCapture logs;
    EXPECT_EQ(PubliController::getPais(), "00");
    EXPECT_TRUE(logs.contains("aaa: 1654781"));
    EXPECT_EQ(PubliController::getIdioma(), "00");
    EXPECT_TRUE(logs.contains("aaa: 1654782"));
}

// ---- against the stand-in server ----

namespace {

// Members are destroyed in reverse order, so the server goes before the key material that was made
// for it. Keep server declared after pki.
struct ServerTest : AdsFixture {
    test::TestPki pki;
    std::unique_ptr<AdServerProcess> server;

    // Must run before bootApp: the first request leaves during start-up, and by then the settings
    // have to point at this server.
    void startServer(std::vector<std::string> extra = {}) {
        ASSERT_TRUE(pki.ok()) << pki.error;
        std::vector<std::string> args = {
            "--config",    (AdServerProcess::sampleDir() / "config.json").string(),
            "--campaigns", (AdServerProcess::sampleDir() / "campaigns.json").string(),
            "--pages",     (AdServerProcess::sampleDir() / "pages").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        server =
            std::make_unique<AdServerProcess>(pki.dir, pki.serverCert.string(), pki.serverKey.string(), args);
        // Waits until the server is up before its address is read and handed to the client.
        ASSERT_GT(server->waitReady(), 0);
        // The slash ends the base address; the server then sees paths such as /get_app_cliente
        // with a single slash in front.
        adSettings().useServer(server->base() + "/");
        // The server uses a certificate made for this test, so the client is given the authority
        // file from the same set to check it against.
        adSettings().caFile = pki.caCert.string();
    }
    // Frames (with a little real time each for the network) until the server has seen n
    // requests with this fragment.
    bool untilRequests(const std::string& fragment, int n) {
        // At least n, not exactly n: a second request may arrive between two checks. Tests that
        // need an exact number compare count() themselves afterwards.
        return runUntil([&] { return server->count(fragment) >= n; }, 0, true);
    }
};

} // namespace

TEST_F(ServerTest, BothRequestsHaveTheirExactPathAndQueryAndTheDocumentIsApplied) {
    startServer();
    bootApp();
    ASSERT_TRUE(runUntil([this] { return controller() && controller()->inicializado; }, 20, true));
    ASSERT_TRUE(untilRequests("/get_campanas_cliente", 1));
    std::vector<std::string> reqs = server->requests();
    // Fatal on purpose, since the lines below index the first two entries.
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[0], "GET /get_app_cliente?id=7&version=1&user=admin");
    // The category key is repeated with its brackets for each category, in order, and the brackets
    // are not escaped. Country and language come from the fixture's device.
    EXPECT_EQ(
        reqs[1],
        "GET "
        "/get_campanas_cliente?pais=ES&idioma=es&categorias[]=baile&categorias[]=musica&categorias[]=humor"
        "&plataforma=Android&user=admin&id=7&version=1");
    PubliController& p = *controller();
    // 45 differs from the default of 60, so it can only have come from the server's document.
    EXPECT_EQ(p.tiempoEntreInterstitials, 45);
    EXPECT_EQ(p.tiempos_entre_inters, (std::vector<int>{30, 45, 60}));
    EXPECT_EQ(p.ubicacionesBanners[0].id, "Bailoteo-Banner-728x90px-1");
    EXPECT_EQ(joined(p.ordenBanners[0]), "Admob-Unity-Zevezoz");
    EXPECT_EQ(p.ubicacionesInters[1].width, 720) << "written 720 x 1080px";
    EXPECT_EQ(p.ubicacionesInters[2].id, "Bailoteo-Interstitial-720x1080px-3") << "kind in lower case";
    EXPECT_TRUE(p.ubicacionesInters[2].ignorarTiempos);
    EXPECT_EQ(p.ubicacionesIncentivados[0].descripcion, "Desbloquear un baile");
}

TEST_F(ServerTest, AServerThatFailsIsRetriedEvery30SecondsWithTheDefaultsInForce) {
    for (const char* mode : {"refuse", "500", "garbage", "truncate"}) {
        SCOPED_TRACE(mode);
        // A new engine for each mode, so that neither the controller nor its pending retry is
        // carried over from the mode before.
        makeEngine();
        // A fault is written as a kind, a colon and the path it applies to; other paths are served
        // as usual.
        startServer({"--fault", std::string(mode) + ":/get_app_cliente"});
        LogCapture logs;
        bootApp();
        // The frame in which the first pass learns that it failed: the retry is due 30.5 s later.
        auto failed = [&] {
            // The modes do not all fail in the same way: an answer may not arrive, or may arrive
            // and be unreadable. Either line marks the start of the wait.
            return logs.contains("aaa PubliController-leerDatosApp: no se pudo leer la configuración") ||
                   logs.contains("aaa PubliController-leerDatosApp: respuesta ilegible");
        };
        ASSERT_TRUE(runUntil(failed, 10, true));
        ASSERT_TRUE(controller()->inicializado) << "the first pass goes on with the defaults";
        EXPECT_EQ(controller()->ubicacionesInters[0].id, "ID-Inter-720x90-1");
        // The two runs straddle the due time: 30.4 s is short of 30.5 s, and 30.4 + 0.2 = 30.6 s
        // is past it.
        runSeconds(30.4);
        // The extra 300 ms let a request that was sent too early reach the server and be counted;
        // checking at once could miss it.
        EXPECT_FALSE(
            pumpUntil([&] { return server->count("/get_app_cliente") >= 2; }, std::chrono::milliseconds(300)))
            << "not before 30.5 s";
        runSeconds(0.2);
        EXPECT_TRUE(pumpUntil([&] { return server->count("/get_app_cliente") >= 2; })) << "the retry";
        EXPECT_EQ(cardsOnScreen(), 0) << "nothing is shown to the user";
        // Stops the old process first. Assigning a new server over it would start the new one
        // while the old one was still running.
        server.reset();
    }
}

TEST_F(ServerTest, AStalledServerNeverHoldsAFrame) {
    startServer({"--fault", "stall:/get_app_cliente"});
    bootApp();
    // The request must be pending at the server before the frames are counted; otherwise they
    // would prove nothing about a stall.
    ASSERT_TRUE(untilRequests("/get_app_cliente", 1));
    // The server holds the answer 30 s and the client gives up after 20 s, with the defaults
    // taken from then on. A frame that waited on the request could only end after that, so
    // 90 frames run with the controller still waiting prove no frame waited, however slow the
    // build: a wall-clock bound would only measure the machine.
    runSeconds(3);
    EXPECT_FALSE(controller()->inicializado) << "a frame waited for the stalled request";
    EXPECT_EQ(cardsOnScreen(), 0);
}

TEST_F(ServerTest, AFirstPassThatFailsThenARetryThatWorksInitialisesTheAdaptersOnce) {
    // The last part of the fault limits it to one request, so the first gets a 500 and the second
    // is answered normally.
    startServer({"--fault", "500:/get_app_cliente:1"});
    LogCapture logs;
    bootApp();
    ASSERT_TRUE(runUntil(
        [&] { return logs.contains("aaa PubliController-leerDatosApp: no se pudo leer la configuración"); },
        0, true));
    // Past the 30.5 s after which the retry is due.
    runSeconds(31);
    ASSERT_TRUE(untilRequests("/get_app_cliente", 2));
    // The request is counted before its answer has been applied, so the test waits for the value
    // itself.
    ASSERT_TRUE(runUntil([this] { return controller()->tiempoEntreInterstitials == 45; }, 0, true));
    EXPECT_EQ(controller()->ubicacionesInters[0].id, "Bailoteo-Interstitial-720x1080px-1");
    // The failed first pass already set up the adapters with the defaults. The retry may only
    // apply the document; a second set-up would show as a count of 2.
    EXPECT_EQ(logs.count("ADMOB: Paso 1"), 1);
    // The campaigns are asked for once the configuration has come; on a loaded machine that
    // request reaches the server a little after the configuration is applied.
    ASSERT_TRUE(untilRequests("/get_campanas_cliente", 1));
    // Longer than one retry interval, so a retry still scheduled after the success would show up
    // in the counts.
    runSeconds(35);
    EXPECT_EQ(server->count("/get_app_cliente"), 2) << "no more requests after one succeeded";
    EXPECT_EQ(server->count("/get_campanas_cliente"), 1) << "the campaigns were asked for once";
}
