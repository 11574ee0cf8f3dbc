// What reaches the outside: addresses handed to the system's opener or to a web view, and
// the identifiers that must never reach the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ads/nuestra_url.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/device/services.h"
#include "platform/net/http_client.h"
#include "platform/net/support/test_pki.h"
#include "platform/net/support/test_server.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {

// Each test gets a running engine and a fresh folder tree, set up by SetUp and removed by
// TearDown. The data and gallery folders are the app's own; `outside` is their sibling under the
// same root, so a single ".." step from data is enough to reach it. The process id in the root's
// name keeps test processes running at the same time apart.
struct AddressTest : ::testing::Test {
    std::unique_ptr<Engine> engine;
    fs::path root, data, gallery, outside;
    void SetUp() override {
        engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(1.0 / 30));
        engine->scenes().registerScene("S", [](Scene&) {});
        ASSERT_TRUE(engine->start("S"));
        root = fs::temp_directory_path() / ("bailo-address-" + std::to_string(::getpid()));
        data = root / "data";
        gallery = root / "gallery";
        outside = root / "elsewhere";
        fs::create_directories(data / "publi");
        fs::create_directories(gallery);
        fs::create_directories(outside);
        std::ofstream(data / "publi" / "page.html") << "page";
        std::ofstream(gallery / "video.mp4") << "video";
        std::ofstream(outside / "secret.txt") << "secret";
        // Both links sit inside the data folder but lead out of it. The text of a path through
        // them starts with the data folder, so comparing prefixes is not enough: the check has to
        // resolve links before it judges.
        fs::create_symlink(outside / "secret.txt", data / "link.txt");
        fs::create_directory_symlink(outside, data / "linkdir");
        // The state belongs to this engine, so the folders can be set only once it exists. `d` is
        // a reference: the assignments change the engine's own record, which is how the tests make
        // these two folders the app's.
        DeviceInfo& d = engine->state<DeviceInfo>();
        d.dataDir = data.string();
        d.galleryDir = gallery.string();
    }
    void TearDown() override {
        engine.reset();
        // With an error code, a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

} // namespace

TEST_F(AddressTest, OnlyWebStoreAndOwnFileAddressesMayLeaveTheApp) {
    const std::string d = data.string(), o = outside.string();
    // Each row pairs an address with whether it may leave. Some rows pin down how a path is
    // compared: with data at /t/data, "/t/data-evil/x.html" shares the prefix but is another
    // folder, and "%2F..%2Felsewhere" becomes "/../elsewhere" only after decoding. A file that
    // does not exist yet is still allowed, so resolving a path must cope with a missing end.
    const std::pair<std::string, bool> cases[] = {
        {"https://bailoteo.example/promo?x=1", true},
        {"HTTP://bailoteo.example", true},
        {"market://details?id=com.bailoteo.dance", true},
        {"file://" + d + "/publi/page.html?enviar_eventos=true", true},
        {"file://localhost" + d + "/publi/page.html", true},
        {"file://" + gallery.string() + "/video.mp4", true},
        {"file://" + d + "/publi/not-yet-there.html", true},
        // Other schemes, whatever the system would do with them.
        {"javascript:alert(1)", false},
        {"data:text/html,<script>x</script>", false},
        {"intent://scan/#Intent;scheme=zxing;end", false},
        {"ftp://bailoteo.example/x", false},
        {"smb://host/share", false},
        {"market://search?q=x", false},
        {"mailto:a@b.c", false},
        // Read as options or broken.
        {"--help", false},
        {"-a", false},
        {"", false},
        {"https://", false},
        {"https:///path", false},
        {"https://bailoteo.example/\nline", false},
        {"relative/page.html", false},
        // Files outside our folders, directly, by "..", by an escape, by a link.
        {"file:///etc/passwd", false},
        {"file://" + o + "/secret.txt", false},
        {"file://" + d + "/../elsewhere/secret.txt", false},
        {"file://" + d + "%2F..%2Felsewhere%2Fsecret.txt", false},
        {"file://" + d + "/link.txt", false},
        {"file://" + d + "/linkdir/secret.txt", false},
        {"file://" + d + "-evil/x.html", false},
        {"file://evil.example" + d + "/publi/page.html", false},
        {"file://localhostevil" + d + "/publi/page.html", false},
        {"file://" + d + "/publi/%00page.html", false},
        {"file:", false},
    };
    // addressRefusal returns the reason for a refusal, and an empty text means allowed. EXPECT
    // lets the remaining rows run after a wrong one.
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(addressRefusal(address).empty(), allowed) << address << ": " << addressRefusal(address);
}

// Campaign clicks go through the opener: a refused address is logged and never reaches the
// system (the window's xdg-open, which gets it as one argument, never through a shell).
TEST_F(AddressTest, ARefusedAddressIsLoggedAndNeverOpened) {
    std::vector<std::string> launched;
    // Takes the place of the system's opener, so nothing is really launched. Returning true
    // reports a successful opening, which the accepted openUrl below passes on.
    platformServices().openBackend = [&launched](const std::string& a) {
        launched.push_back(a);
        return true;
    };
    LogCapture logs;
    EXPECT_FALSE(platformServices().openUrl("file:///etc/passwd"));
    mostrarURLEnNuestra("--version");
    mostrarURLEnNuestra("javascript:alert(document.cookie)");
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(platformServices().openedUrls().empty());
    // One line for each refusal: one through openUrl and two through mostrarURLEnNuestra, whose
    // outcome shows only in the log and in `launched`.
    EXPECT_EQ(logs.count("Opening address refused"), 3);
    EXPECT_TRUE(platformServices().openUrl("https://bailoteo.example/promo"));
    mostrarURLEnNuestra("market://details?id=com.bailoteo.karaoke");
    EXPECT_EQ(launched, (std::vector<std::string>{"https://bailoteo.example/promo",
                                                  "market://details?id=com.bailoteo.karaoke"}));
}

TEST(LogRedactionTest, DeviceIdsInAddressesAreMasked) {
    // A masked value ends at "&", "#", "]", a space or the end of the text, and what follows is
    // kept. The name must match whole, right after "?" or "&": "xid_dispositivo" merely ends in a
    // masked name and keeps its value.
    const std::pair<const char*, const char*> cases[] = {
        {"https://a/p.html?x=1&id_dispositivo=0123456789abcdef&pais=ES",
         "https://a/p.html?x=1&id_dispositivo=***&pais=ES"},
        {"https://a/p.html?id_dispositivo=0123456789abcdef", "https://a/p.html?id_dispositivo=***"},
        {"CallOnLoaded[https://a/?android_id=abc]", "CallOnLoaded[https://a/?android_id=***]"},
        {"a?device_id=1&advertising_id=2#frag", "a?device_id=***&advertising_id=***#frag"},
        {"two: ?id_dispositivo=a x&id_dispositivo=b", "two: ?id_dispositivo=*** x&id_dispositivo=***"},
        {"https://a/?xid_dispositivo=keep", "https://a/?xid_dispositivo=keep"},
        {"no query at all", "no query at all"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(log::withoutIds(in), out) << in;
}

// A server's garbage quoted in a log line cannot forge a line or send escapes to a terminal.
TEST(LogRedactionTest, ControlCharactersFromOutsideNeverBreakALine) {
    LogCapture logs;
    log::error("respuesta ilegible: [{\n[info] forged line\x1b[2J\r\x7f\tend");
    // Fatal on purpose, since the next line reads the first entry.
    ASSERT_EQ(logs.lines().size(), 1u);
    // The line feed, escape, carriage return and delete characters each become one "?", while the
    // tab stays. Without its escape character, "[2J" is ordinary text to a terminal.
    EXPECT_EQ(logs.lines()[0].text, "respuesta ilegible: [{?[info] forged line?[2J??\tend");
}

// The ad server is asked over https only: a redirect to http must not carry the request
// off TLS. Other pages may follow one.
TEST(HttpsOnlyTest, ARedirectToHttpFailsAnHttpsOnlyRequest) {
    test::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error;
    test::TestServer plain;
    // Counts requests that really arrive over plain http. The handler runs on a server thread
    // while the test reads the count, hence the atomic.
    auto plainHits = std::make_shared<std::atomic<int>>(0);
    plain.routes().Get("/doc", [plainHits](const httplib::Request&, httplib::Response& res) {
        ++*plainHits;
        res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(plain.start());
    test::TestServer tls(pki.serverCert.string(), pki.serverKey.string());
    const std::string target = plain.url("/doc");
    tls.routes().Get("/go",
                     [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    tls.routes().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(tls.start());
    auto queue = std::make_shared<MainQueue>();
    net::HttpClient client{MainQueueHandle(queue)};
    // The test server's certificate comes from the test's own authority. Without this, https
    // requests would fail for that reason alone, and the refusal expected further down would prove
    // nothing.
    client.setExtraCaFile(pki.caCert.string());
    // Makes the asynchronous get look blocking: the answer arrives through the main queue, so the
    // queue is pumped until the result is filled. The callback shares ownership of the result,
    // which stays valid even if the answer comes after the wait has given up.
    auto fetch = [&](const std::string& url, bool httpsOnly) {
        net::RequestOptions o;
        o.httpsOnly = httpsOnly;
        auto result = std::make_shared<std::optional<net::HttpResponse>>();
        client.get(url, o, [result](net::HttpResponse r) { *result = std::move(r); });
        EXPECT_TRUE(test::pumpUntil(*queue, [&] { return result->has_value(); })) << url;
        return result->value_or(net::HttpResponse{});
    };
    EXPECT_TRUE(fetch(tls.url("/doc"), true).ok) << "https itself is fine";
    // The control case: the same redirect is followed when the rule is off, bringing the count to
    // 1. The later failures therefore come from the rule and not from a broken route.
    EXPECT_TRUE(fetch(tls.url("/go"), false).ok) << "without the rule the redirect is followed";
    ASSERT_EQ(plainHits->load(), 1);
    EXPECT_FALSE(fetch(tls.url("/go"), true).ok);
    EXPECT_FALSE(fetch(plain.url("/doc"), true).ok) << "nor is an http address asked directly";
    // Still 1 after both refused requests: they were stopped before anything was sent to the http
    // handler, not failed after its answer.
    EXPECT_EQ(plainHits->load(), 1) << "the http server was never reached";
}
