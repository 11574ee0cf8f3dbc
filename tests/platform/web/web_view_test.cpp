// The web view stand-in: plain rendering of pages, real loads over HTTP and from files,
// errors, the user-agent answer on the page-to-app channel, margins and visibility.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/net/support/test_server.h"
#include "platform/ui/ui_system.h"
#include "platform/web/html_text.h"
#include "platform/web/web_view.h"

using namespace bailo;
using namespace bailo::web;

TEST(HtmlTextTest, Table) {
    struct Case {
        const char* html;
        const char* title;
        const char* text;
    };
    // Known names and decimal or hex numbers decode (241 is ñ, hex 263A is ☺); an unknown name or
    // a lone & stays as typed. 9999999 is past the last Unicode code point, 1114111, and becomes
    // the replacement character, while the eleven-digit number is left as text. An unfinished tag
    // or script swallows the rest.
    const Case cases[] = {
        {"<html><head><title>Hola</title><style>p{color:red}</style></head><body><h1>Bailoteo</h1><p>Baila "
         "&amp; r&iacute;e</p></body></html>",
         "Hola", "Bailoteo\nBaila & ríe"},
        {"<p>uno<br>dos</p><script>document.write('<p>no</p>')</script><!-- <p>nada</p> -->tres", "",
         "uno\ndos\ntres"},
        {"<TITLE> A   B </TITLE><SCRIPT type=x>var a = '</p>';</SCRIPT>x &#241; &#x263A; &bogus; &", "A B",
         "x ñ ☺ &bogus; &"},
        {"<p>cut <b", "", "cut"},
        {"", "", ""},
        {"<script>never closed", "", ""},
        {"&#9999999;", "", "\xEF\xBF\xBD"},
        {"&#99999999999;", "", "&#99999999999;"},
    };
    for (const Case& c : cases) {
        PlainPage p = htmlToPlain(c.html);
        EXPECT_EQ(p.title, c.title) << c.html;
        EXPECT_EQ(p.text, c.text) << c.html;
    }
    std::string big(100000, 'a');
    // The limit counts bytes of kept text, and the ellipsis put after a cut comes on top: 100 + 3
    // bytes in UTF-8, within the 104 allowed.
    EXPECT_LE(htmlToPlain(big, 100).text.size(), 104u);
    // Three bytes hold one ñ (two bytes) and half of the next; the half is dropped before the
    // ellipsis is added.
    EXPECT_EQ(htmlToPlain("ñññ", 3).text, "ñ\xE2\x80\xA6") << "cut at a character boundary";
}

namespace {

// TearDown drops the engine itself: server is declared after it and would otherwise be destroyed
// first, perhaps under a load still running.
struct WebViewTest : ::testing::Test {
    std::unique_ptr<Engine> engine;
    test::TestServer server;
    void SetUp() override {
        server.routes().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><title>Pagina</title></head><body><p>Texto de prueba</p></body></html>",
                "text/html");
        });
        ASSERT_TRUE(server.start());
        // A frame moves game time by a fixed 1/30 s, but loads take real time, so the tests wait
        // with until() and not for a number of frames.
        engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(1.0 / 30));
        engine->scenes().registerScene("S", [](Scene&) {});
        ASSERT_TRUE(engine->start("S"));
        ui().setScreenSize(540, 1170);
    }
    void TearDown() override { engine.reset(); }
    WebViewObject* make(std::vector<std::string>& log) {
        return engine->instantiate([&] {
            auto* w = engine->scenes().activeScene()->create("WV")->addComponent<WebViewObject>();
            w->Init([&log](const std::string& m) { log.push_back("msg " + m); },
                    [&log](const std::string& m) { log.push_back("err " + m); },
                    [&log](const std::string& m) { log.push_back("loaded " + m); });
            return w;
        });
    }
    bool until(const std::function<bool()>& c) {
        // At least a millisecond a round, so a wait that fails ends after five seconds or somewhat
        // more. The condition is asked once more at the end, so one met in the last frame still
        // counts.
        for (int i = 0; i < 5000 && !c(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            engine->frame();
        }
        return c();
    }
};

} // namespace

TEST_F(WebViewTest, LoadsAPageShowsItInsideItsMarginsAndAnswersTheUserAgentProbe) {
    std::vector<std::string> log;
    WebViewObject* w = make(log);
    // Integer division makes the top margin 73 pixels. With y counted up from the bottom, the page
    // should reach from 0 to 1170 - 73 = 1097.
    w->SetMargins(0, 1170 / 16, 0, 0);
    w->SetVisibility(true);
    w->LoadURL(server.url("/page.html?x=1"));
    EXPECT_EQ(w->state(), WebViewObject::State::Loading);
    ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
    EXPECT_EQ(w->title(), "Pagina");
    EXPECT_EQ(w->text(), "Texto de prueba");
    EXPECT_EQ(log, std::vector<std::string>{"loaded " + server.url("/page.html?x=1")});
    GameObject* page = w->pageObject();
    ASSERT_NE(page, nullptr);
    auto shown = [&] {
        // Counts as shown only with both, so a page that can be seen but not touched fails the
        // checks for a shown one.
        return page->getComponent<CanvasGroup>()->alpha > 0.5f &&
               page->getComponent<CanvasGroup>()->blocksRaycasts;
    };
    EXPECT_TRUE(shown());
    EXPECT_EQ(page->getComponent<Canvas>()->sortingOrder, kWebViewSortingOrder);
    ui().layoutAll();
    UiRect r = page->find("WebPage")->getComponent<RectTransform>()->screenRect();
    EXPECT_NEAR(r.yMax(), 1170 - 1170 / 16, 1.0);
    EXPECT_NEAR(r.y, 0, 1.0);
    EXPECT_EQ(page->find("WebPage/WebTitle")->getComponent<Label>()->text, "Pagina");

    // The script form that gets an answer: a name, .call( and a quoted text joined to
    // navigator.userAgent. The list stays at one entry until a frame has run.
    w->EvaluateJS("Bailoteo.call('ua=' + navigator.userAgent);");
    EXPECT_EQ(log.size(), 1u) << "answered later";
    engine->frame();
    EXPECT_EQ(log.back(), "msg ua=" + defaultUserAgent());
    // Near misses that must stay unanswered: another call, the right form with a second statement
    // behind it, another property, and a receiver name starting with a digit.
    for (const char* other : {"alert(1)", "X.call('a' + navigator.userAgent); steal()",
                              "X.call('a' + document.cookie)", "1x.call('a' + navigator.userAgent)"}) {
        w->EvaluateJS(other);
        engine->frame();
        EXPECT_EQ(log.size(), 2u) << "no script engine: nothing else is run: " << other;
    }
    w->EvaluateJS("  App.call( \"ua:\"+navigator.userAgent ) ");
    engine->frame();
    EXPECT_EQ(log.back(), "msg ua:" + defaultUserAgent());

    w->SetVisibility(false);
    EXPECT_FALSE(shown());
    w->SetVisibility(true);
    EXPECT_TRUE(shown());
    // The page is an object apart from the view's own and follows its active state when a frame
    // runs, so run one before looking.
    w->gameObject().setActive(false);
    engine->frame();
    EXPECT_FALSE(shown()) << "a hidden layer hides its page";
    w->gameObject().setActive(true);
    engine->frame();
    EXPECT_TRUE(shown());
    destroy(&w->gameObject());
    engine->runFrames(3);
    EXPECT_EQ(findObject("WebView:WV", true), nullptr);
}

// Offline, a page used to show a raw "Web page not available" with the whole request
// address, device id included. It shows the words its owner gave, and no address.
TEST_F(WebViewTest, APageThatCannotLoadShowsItsOwnersOfflinePageWithoutTheAddress) {
    std::vector<std::string> log;
    WebViewObject* w = make(log);
    // Set before the load: the loading text is expected on the page straight after LoadURL, before
    // any frame.
    w->SetStatusTexts(
        {.loading = "Cargando…", .offlineTitle = "Sin conexión", .offlineText = "Vuelve a intentarlo."});
    w->SetVisibility(true);
    const std::string secret = "id_dispositivo=0123456789abcdef";
    w->LoadURL(server.url("/missing.html?" + secret));
    ui().layoutAll();
    GameObject* page = w->pageObject();
    ASSERT_NE(page, nullptr);
    auto shownText = [&] {
        std::string all;
        page->visit([&](const GameObject& g) {
            if (const auto* l = g.getComponent<Label>()) all += l->text + "\n";
            return true;
        });
        return all;
    };
    EXPECT_NE(shownText().find("Cargando…"), std::string::npos);
    ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
    // The server answers 404 here, as its one route is /page.html, so an HTTP error counts as a
    // failure just as an unreachable server would.
    ASSERT_EQ(w->state(), WebViewObject::State::Failed);
    EXPECT_EQ(w->title(), "Sin conexión");
    EXPECT_EQ(w->text(), "Vuelve a intentarlo.");
    const std::string failed = shownText();
    EXPECT_EQ(failed.find("missing.html"), std::string::npos) << failed;
    EXPECT_EQ(failed.find(secret), std::string::npos) << failed;
    ASSERT_EQ(log.size(), 1u) << "the reason still goes to the owner";
    // A page that loads keeps its query (and the ids in it) off the screen too.
    w->LoadURL(server.url("/page.html?" + secret));
    ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
    ASSERT_EQ(w->state(), WebViewObject::State::Loaded);
    EXPECT_EQ(shownText().find(secret), std::string::npos);
}

TEST_F(WebViewTest, ErrorsAreReportedAndPackagedFilesLoadWithTheirQuery) {
    std::vector<std::string> log;
    WebViewObject* w = make(log);
    w->LoadURL(server.url("/missing.html"));
    ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
    EXPECT_EQ(w->state(), WebViewObject::State::Failed);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("err ", 0), 0u);
    log.clear();
    w->LoadURL("javascript:alert(1)");
    ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
    EXPECT_EQ(w->state(), WebViewObject::State::Failed);

    // Files load from the app's own data folder only.
    const auto dataDir = std::filesystem::temp_directory_path() / ("bailo-web-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir);
    engine->state<DeviceInfo>().dataDir = dataDir.string();
    auto file = dataDir / "page.html";
    std::ofstream(file) << "<title>Local</title>hola";
    // The query is no part of the file's name: page.html is what gets opened.
    w->LoadURL("file://" + file.string() + "?enviar_eventos=true");
    ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
    EXPECT_EQ(w->title(), "Local");
    auto outside =
        std::filesystem::temp_directory_path() / ("bailo-web-" + std::to_string(::getpid()) + ".html");
    // This file exists, so the failures below come from where it lies and not from a missing file.
    std::ofstream(outside) << "<title>Elsewhere</title>";
    // Both paths begin with the data folder's text: for process 42 under /tmp,
    // /tmp/bailo-web-42.html and /tmp/bailo-web-42/../bailo-web-42.html. A plain prefix comparison
    // would let both in.
    for (const std::string& url :
         {"file://" + outside.string(), "file://" + (dataDir / ".." / outside.filename()).string()}) {
        w->LoadURL(url);
        ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
        EXPECT_EQ(w->state(), WebViewObject::State::Failed) << url;
    }
    std::filesystem::remove_all(dataDir);
    std::filesystem::remove(outside);

    // A newer load wins over an older one still in flight.
    w->LoadURL(server.url("/missing.html"));
    // No frame runs between the two calls. The failure of the first may arrive while the second is
    // loading, and must neither end the Loading state nor replace the page.
    w->LoadURL(server.url("/page.html"));
    ASSERT_TRUE(until([&] { return w->state() != WebViewObject::State::Loading; }));
    EXPECT_EQ(w->title(), "Pagina");
}
