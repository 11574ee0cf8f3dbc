// HttpClient against real servers on 127.0.0.1: TLS trust, time-outs, redirects, body
// caps, file reads, cancellation, shutdown and main-thread delivery.
#include "platform/net/http_client.h"

#include "platform/core/log.h"
#include "platform/net/support/test_pki.h"
#include "platform/net/support/test_server.h"

#include <gtest/gtest.h>

#include "test_patience.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace bailo::net {
namespace {

using namespace std::chrono_literals;
using test::patient;
using test::pumpUntil;
using test::TestPki;
using test::TestServer;

// How long /stall holds an answer unless released: far beyond every bound below, however
// stretched, so a request that waited for the stall to end can never pass for a prompt one.
constexpr std::chrono::milliseconds kStall = 300s;

// Every server gets the same routes, so a test can switch between HTTPS and plain HTTP by changing
// nothing but the server it asks for an address. The stall route keeps a reference to the server,
// which must therefore outlive its handlers.
void addRoutes(TestServer& s) {
    auto& r = s.routes();
    r.Get("/ok",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    r.Get("/status/500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("server broke", "text/plain");
    });
    r.Get("/stall", [&s](const httplib::Request&, httplib::Response& res) {
        // Blocks this handler until the stall is released or runs out. Tests read stallsEntered()
        // to learn that a request has really arrived here.
        s.stall(kStall);
        res.set_content("late", "text/plain");
    });
    r.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The number is the count of redirects still to come: /redirect/3 goes through 2 and 1 to
        // 0, which answers "landed". The pattern admits digits alone, so stoi always has a number
        // to read.
        const int n = std::stoi(req.matches[1]);
        if (n > 0)
            res.set_redirect("/redirect/" + std::to_string(n - 1));
        else
            res.set_content("landed", "text/plain");
    });
    r.Get("/redirect-to", [](const httplib::Request& req, httplib::Response& res) {
        // The target is sent as it stands, whatever its scheme, so it is up to the client to
        // refuse what it must not follow.
        res.set_redirect(req.get_param_value("target"));
    });
    r.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t n = std::stoul(req.get_param_value("n"));
        // Without the parameter the body goes out with its length announced in the header; its
        // presence is what counts, not its value.
        if (!req.has_param("chunked")) {
            res.set_content(std::string(n, 'x'), "application/octet-stream");
            return;
        }
        // Chunked: the length is not known up front, so only the running count can stop it.
        res.set_chunked_content_provider(
            "application/octet-stream",
            [n, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                // `sent` lives in the lambda between calls, hence `mutable`. Once everything is
                // out, done() ends the body; without it the response would not be complete.
                if (sent >= n) {
                    sink.done();
                    return true;
                }
                // The last piece is shortened so that the total is exact: 40001 bytes go out as
                // 16384, 16384 and 7233. The tests one byte over the cap rely on this.
                const std::size_t piece = std::min<std::size_t>(16 * 1024, n - sent);
                const std::string chunk(piece, 'y');
                sent += piece;
                return sink.write(chunk.data(), chunk.size());
            });
    });
    r.Get("/echo-headers", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("ua=" + req.get_header_value("User-Agent") + "\nx=" + req.get_header_value("X-Test"),
                        "text/plain");
    });
}

// One request, waited for by running the queue on this thread.
struct Outcome {
    // Empty until the callback has run, which keeps "no answer yet" apart from an answer that
    // failed.
    std::optional<HttpResponse> response;
    // A count and not a flag, so that a second delivery of the same answer is noticed.
    int calls = 0;
    std::thread::id thread;
};

// The certificates are made once for the suite, as no test changes them. Servers and queue are new
// for each test, so stall counts start at zero and no answer is left over from an earlier test.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = std::make_unique<TestPki>(); }
    static void TearDownTestSuite() { pki_.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp() skips the test body, so no test runs with missing
        // certificates or a server that did not start.
        ASSERT_TRUE(pki_->ok()) << pki_->error;
        https_ = std::make_unique<TestServer>(pki_->serverCert.string(), pki_->serverKey.string());
        addRoutes(*https_);
        ASSERT_TRUE(https_->start());
        plain_ = std::make_unique<TestServer>();
        addRoutes(*plain_);
        ASSERT_TRUE(plain_->start());
    }

    void TearDown() override {
        // Clients are locals of the test bodies and are already gone here, so no request from them
        // is running when the servers stop.
        https_.reset();
        plain_.reset();
    }

    // Adds the test CA, without which the HTTPS server is refused. Tests of trust itself build
    // their own client.
    [[nodiscard]] std::unique_ptr<HttpClient> trustingClient() {
        auto client = std::make_unique<HttpClient>(MainQueueHandle(queue_));
        client->setExtraCaFile(pki_->caCert.string());
        return client;
    }

    // Returns at once without running the queue, so the caller decides when the answer is
    // delivered. The callback holds its own share of the outcome, so a late answer still writes to
    // live memory even after the test has let go.
    std::shared_ptr<Outcome> start(HttpClient& client, const std::string& url, RequestOptions options = {}) {
        auto outcome = std::make_shared<Outcome>();
        client.get(url, std::move(options), [outcome](HttpResponse r) {
            outcome->response = std::move(r);
            ++outcome->calls;
            outcome->thread = std::this_thread::get_id();
        });
        return outcome;
    }

    // Runs the queue on this thread until the callback has come. If it does not come in time the
    // expectation fails and a default response is returned, so the caller's own checks can still
    // run.
    HttpResponse fetch(HttpClient& client, const std::string& url, RequestOptions options = {}) {
        auto outcome = start(client, url, std::move(options));
        EXPECT_TRUE(pumpUntil(*queue_, [&] { return outcome->calls > 0; })) << url;
        return outcome->response.value_or(HttpResponse{});
    }

    static std::unique_ptr<TestPki> pki_;
    // A shared pointer because clients reach the queue through a handle and one test destroys it
    // while a request is under way.
    std::shared_ptr<MainQueue> queue_ = std::make_shared<MainQueue>();
    std::unique_ptr<TestServer> https_;
    std::unique_ptr<TestServer> plain_;
};

std::unique_ptr<TestPki> HttpClientTest::pki_;

// Verification must really be on: a certificate from an untrusted CA or for another
// name is refused, and the extra CA only adds trust.
TEST_F(HttpClientTest, TlsTrustDecidesEveryConnection) {
    TestServer wrongHost(pki_->wrongHostCert.string(), pki_->wrongHostKey.string());
    addRoutes(wrongHost);
    ASSERT_TRUE(wrongHost.start());

    struct Case {
        const char* name;
        std::string caFile; // Empty: system store only.
        TestServer* server;
        const char* host;
        bool ok;
    };
    const Case cases[] = {
        {"extra CA, IP address", pki_->caCert.string(), https_.get(), "127.0.0.1", true},
        {"extra CA, host name", pki_->caCert.string(), https_.get(), "localhost", true},
        {"system store only", "", https_.get(), "127.0.0.1", false},
        {"unrelated extra CA", pki_->otherCaCert.string(), https_.get(), "127.0.0.1", false},
        {"certificate for another host", pki_->caCert.string(), &wrongHost, "127.0.0.1", false},
        {"certificate for another host, by name", pki_->caCert.string(), &wrongHost, "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, so neither a trusted CA nor an open connection carries over
        // from the one before.
        HttpClient client{MainQueueHandle(queue_)};
        if (!c.caFile.empty()) client.setExtraCaFile(c.caFile);
        const HttpResponse r = fetch(client, c.server->url("/ok", c.host));
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (c.ok) {
            EXPECT_EQ(r.body, "hello");
            EXPECT_EQ(r.status, 200);
        } else {
            // Status 0 means that no HTTP answer was received: the connection was refused before
            // the server's "hello" could count for anything.
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.body.empty());
            EXPECT_FALSE(r.error.empty());
        }
    }
}

TEST_F(HttpClientTest, UnusableExtraCaFileIsLoggedAndAddsNoTrust) {
    const auto dir = test::makeTempDir("bailo-ca");
    const auto notPem = dir / "not-a-cert.pem";
    std::ofstream(notPem) << "hello\n";
    // One path does not exist and the other exists but holds no certificate, so both reading and
    // parsing can fail.
    const std::string cases[] = {(dir / "missing.pem").string(), notPem.string()};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        LogCapture logs;
        HttpClient client{MainQueueHandle(queue_)};
        client.setExtraCaFile(path);
        const HttpResponse r = fetch(client, https_->url("/ok"));
        EXPECT_FALSE(r.ok);
        // Checked after the request, so the line may be written when the file is set or when it is
        // first used.
        EXPECT_TRUE(logs.contains("extra CA file")) << "no log line for " << path;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(HttpClientTest, ExtraCaCanBeWithdrawn) {
    auto client = trustingClient();
    // This success shows that the CA was in use, so the later failure can be put down to its
    // removal.
    EXPECT_TRUE(fetch(*client, https_->url("/ok")).ok);
    client->setExtraCaFile("");
    // A fresh connection is needed for the change to show: use the other name.
    EXPECT_FALSE(fetch(*client, https_->url("/ok", "localhost")).ok);
}

// Guards against a callback run on the worker, or inside get().
TEST_F(HttpClientTest, CallbackRunsOnMainThreadOnlyWhenQueueRuns) {
    auto client = trustingClient();
    auto outcome = start(*client, https_->url("/ok"));
    EXPECT_EQ(outcome->calls, 0);
    // Waits for the answer to be queued without running the queue. pumpUntil would deliver it and
    // hide whether the callback had come too early.
    const auto deadline = std::chrono::steady_clock::now() + patient(10s);
    while (queue_->empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(queue_->empty());
    // Gives a callback wrongly run on the worker time to show itself before the count is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outcome->calls, 0) << "callback ran before the queue did";
    queue_->runPending();
    ASSERT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->thread, std::this_thread::get_id());
    EXPECT_TRUE(outcome->response->ok);
    EXPECT_EQ(outcome->response->finalUrl, https_->url("/ok"));
    // A second run must find nothing more to deliver.
    queue_->runPending();
    EXPECT_EQ(outcome->calls, 1);
}

// Unlike a failed connection, an HTTP error is a real answer: `ok` is false, but the status and
// the body stay available to the caller.
TEST_F(HttpClientTest, ServerErrorsKeepStatusAndBody) {
    auto client = trustingClient();
    const HttpResponse r = fetch(*client, https_->url("/status/500"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "server broke");
    EXPECT_NE(r.error.find("500"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, TimeoutsEndStalledAndUnreachableRequests) {
    // Started and stopped again to obtain a port that nobody listens on.
    TestServer closed;
    ASSERT_TRUE(closed.start());
    const std::string closedUrl = closed.url("/ok");
    closed.stop();

    struct Case {
        const char* name;
        std::string url;
        RequestOptions options;
        const char* errorFragment;
    };
    RequestOptions shortTotal;
    shortTotal.timeout = 300ms;
    RequestOptions nonPositive; // Must not mean "wait for ever".
    nonPositive.timeout = 0ms;
    nonPositive.connectTimeout = -5ms;
    Case cases[] = {
        {"stalled HTTPS answer", https_->url("/stall"), shortTotal, "timed out"},
        {"stalled HTTP answer", plain_->url("/stall"), shortTotal, "timed out"},
        {"nobody listening", closedUrl, shortTotal, "connect"},
    };
    auto client = trustingClient();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto begin = std::chrono::steady_clock::now();
        const HttpResponse r = fetch(*client, c.url, c.options);
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_FALSE(r.ok);
        // A time-out must not look like a cancellation, since a caller may handle the two
        // differently.
        EXPECT_FALSE(r.cancelled);
        EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
        // Ten times the 300 ms limit, yet far below the 300 s for which the server holds its
        // answer.
        EXPECT_LT(took, patient(3s));
    }
    // The stalled answers above are still held by the server; a zero time-out falls back
    // to the default instead of none, which shows as a normal answer here.
    https_->releaseStalls();
    EXPECT_TRUE(fetch(*client, https_->url("/ok"), nonPositive).ok);
}

TEST_F(HttpClientTest, RedirectsAreBoundedAndStayOnHttp) {
    struct Case {
        const char* name;
        std::string url;
        int maxRedirects;
        bool ok;
        // 0 means that the status is not compared.
        int status;
        std::string finalUrlSuffix;
        // An empty fragment is found at position 0 of any string, so rows without one pass the
        // check below.
        const char* errorFragment = "";
    };
    const std::string toFile = plain_->url("/redirect-to?target=file:///etc/hostname");
    const std::string toFtp = plain_->url("/redirect-to?target=ftp://127.0.0.1:21/x");
    const std::string httpsToHttp = https_->url("/redirect-to?target=" + plain_->url("/ok"));
    // The bound counts redirects followed: /redirect/5 needs five and succeeds, /redirect/6 needs
    // a sixth and fails. With a bound of 0 the 302 itself is returned, with `ok` false and the
    // address unchanged.
    const Case cases[] = {
        {"three hops within the bound", https_->url("/redirect/3"), 5, true, 200, "/redirect/0"},
        {"exactly at the bound", https_->url("/redirect/5"), 5, true, 200, "/redirect/0"},
        {"one past the bound", https_->url("/redirect/6"), 5, false, 0, "", "redirects"},
        {"following switched off", https_->url("/redirect/1"), 0, false, 302, "/redirect/1"},
        // Refused before any connection: an ftp server there would make no difference.
        {"to a local file", toFile, 5, false, 0, "", "Unsupported protocol"},
        {"to ftp", toFtp, 5, false, 0, "", "Unsupported protocol"},
        {"https to http", httpsToHttp, 5, true, 200, "/ok"},
    };
    auto client = trustingClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestOptions options;
        options.maxRedirects = c.maxRedirects;
        const HttpResponse r = fetch(*client, c.url, options);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (c.status != 0) { EXPECT_EQ(r.status, c.status); }
        if (!c.finalUrlSuffix.empty()) {
            ASSERT_GE(r.finalUrl.size(), c.finalUrlSuffix.size());
            // Only the end is compared, as the port is different for each server.
            EXPECT_EQ(r.finalUrl.substr(r.finalUrl.size() - c.finalUrlSuffix.size()), c.finalUrlSuffix);
        }
        if (!c.ok) { EXPECT_FALSE(r.error.empty()); }
        EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
        // A refused redirect must not hand out the body of the page it pointed to.
        if (!c.ok && c.status == 0) { EXPECT_NE(r.body, "hello"); }
    }
}

TEST_F(HttpClientTest, BodiesOverTheCapFail) {
    struct Case {
        const char* name;
        std::size_t bytes;
        bool chunked;
        std::size_t cap;
        bool ok;
    };
    // The cap is inclusive: 1000 bytes pass a cap of 1000 and 1001 do not. Chunked rows have no
    // announced length, so the excess shows only while the body is arriving. A cap of 0 means no
    // bytes at all, not "no limit".
    const Case cases[] = {
        {"empty body", 0, false, 1000, true},
        {"exactly the cap", 1000, false, 1000, true},
        {"one byte over", 1001, false, 1000, false},
        {"chunked, exactly the cap", 40000, true, 40000, true},
        {"chunked, one byte over", 40001, true, 40000, false},
        {"chunked, far over", 2u * 1024 * 1024, true, 64 * 1024, false},
        {"zero cap, empty body", 0, false, 0, true},
        {"zero cap, any byte", 1, false, 0, false},
    };
    auto client = trustingClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestOptions options;
        options.maxBytes = c.cap;
        std::string path = "/bytes?n=" + std::to_string(c.bytes);
        if (c.chunked) path += "&chunked=1";
        const HttpResponse r = fetch(*client, https_->url(path), options);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (c.ok) {
            EXPECT_EQ(r.body.size(), c.bytes);
        } else {
            EXPECT_TRUE(r.body.empty()) << "a partial body was handed out";
            EXPECT_NE(r.error.find("exceeds"), std::string::npos) << r.error;
        }
    }
}

TEST_F(HttpClientTest, UserAgentAndHeadersAreSent) {
    auto client = trustingClient();
    EXPECT_FALSE(client->userAgent().empty());
    client->setUserAgent("BailoteoTest/2");
    RequestOptions options;
    options.headers.push_back({"X-Test", "valor 1"});
    const HttpResponse r = fetch(*client, https_->url("/echo-headers"), options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "ua=BailoteoTest/2\nx=valor 1");

    // A line break would end the header and start another one, so the value is refused and the
    // previous one stays in force.
    client->setUserAgent("evil\r\nX-Injected: 1");
    EXPECT_EQ(client->userAgent(), "BailoteoTest/2");
}

TEST_F(HttpClientTest, MalformedRequestsFailWithoutTouchingTheNetwork) {
    struct Case {
        const char* name;
        std::string url;
        std::vector<HttpHeader> headers;
    };
    // Only http, https and file addresses are used with success in these tests; other schemes and
    // a missing one are refused. Line breaks are tried in both the address and a header value,
    // since either could add a line to the request. A colon in a name would move the border
    // between name and value.
    const Case cases[] = {
        {"empty address", "", {}},
        {"ftp", "ftp://127.0.0.1/x", {}},
        {"no scheme", "127.0.0.1/ok", {}},
        {"javascript", "javascript:alert(1)", {}},
        {"line break in address", https_->url("/ok\r\nX-Injected: 1"), {}},
        {"line break in header value", https_->url("/ok"), {{"X-Test", "a\r\nX-Injected: 1"}}},
        {"colon in header name", https_->url("/ok"), {{"X-Test: 1", "v"}}},
        {"empty header name", https_->url("/ok"), {{"", "v"}}},
    };
    auto client = trustingClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        RequestOptions options;
        options.headers = c.headers;
        // Uses start() and not fetch(), because the count has to be seen before the queue runs:
        // even a refusal known at once must be delivered later, like any other answer.
        auto outcome = start(*client, c.url, options);
        EXPECT_EQ(outcome->calls, 0) << "callback ran inside get()";
        ASSERT_TRUE(pumpUntil(*queue_, [&] { return outcome->calls > 0; }));
        EXPECT_FALSE(outcome->response->ok);
        EXPECT_FALSE(outcome->response->error.empty());
        EXPECT_TRUE(logs.contains("refused"));
    }
}

TEST_F(HttpClientTest, FileAddressesReadFromDisk) {
    const auto dir = test::makeTempDir("bailo-file");
    // These streams are temporaries, closed at the end of each statement, so the contents are on
    // disk before a request reads them.
    std::ofstream(dir / "page.html") << "<p>hola</p>";
    std::ofstream(dir / "con blanco.html") << "blank";
    std::ofstream(dir / "big.bin") << std::string(5000, 'z');
    std::filesystem::create_directory(dir / "sub");
    // The folder path begins with a slash, so the address has three in a row and an empty host.
    const std::string base = "file://" + dir.string();

    struct Case {
        const char* name;
        std::string url;
        std::size_t cap;
        bool ok;
        std::string body;
    };
    // An empty host and localhost both mean this machine; any other host is refused, although the
    // path exists here. "%2." is not a complete escape. "%00" would decode to a NUL, and a C
    // string path would then end at page.html, a file that does exist.
    const Case cases[] = {
        {"plain file", base + "/page.html", kDefaultMaxBodyBytes, true, "<p>hola</p>"},
        {"localhost host", "file://localhost" + dir.string() + "/page.html", kDefaultMaxBodyBytes, true,
         "<p>hola</p>"},
        {"query dropped", base + "/page.html?enviar_eventos=true&x=1", kDefaultMaxBodyBytes, true,
         "<p>hola</p>"},
        {"escaped blank", base + "/con%20blanco.html", kDefaultMaxBodyBytes, true, "blank"},
        {"at the cap", base + "/big.bin", 5000, true, std::string(5000, 'z')},
        {"over the cap", base + "/big.bin", 4999, false, ""},
        {"missing file", base + "/nope.html", kDefaultMaxBodyBytes, false, ""},
        {"directory", base + "/sub", kDefaultMaxBodyBytes, false, ""},
        {"other host", "file://example.org" + dir.string() + "/page.html", kDefaultMaxBodyBytes, false, ""},
        {"broken escape", base + "/page%2.html", kDefaultMaxBodyBytes, false, ""},
        {"escaped NUL", base + "/page.html%00.txt", kDefaultMaxBodyBytes, false, ""},
    };
    auto client = trustingClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestOptions options;
        options.maxBytes = c.cap;
        const HttpResponse r = fetch(*client, c.url, options);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        // Also checked for failures, where the expected body is empty: a file over the cap must
        // not return its first 4999 bytes.
        EXPECT_EQ(r.body, c.body);
        // A file read without trouble reports 200, so callers can treat it like a web answer.
        EXPECT_EQ(r.status, c.ok ? 200 : 0);
        if (!c.ok) { EXPECT_FALSE(r.error.empty()); }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(HttpClientTest, CancelTokenEndsAStalledRequestPromptly) {
    auto client = trustingClient();
    auto outcome = std::make_shared<Outcome>();
    // Calls get() directly because start() does not pass on the token it returns.
    const CancelToken token = client->get(https_->url("/stall"), {}, [outcome](HttpResponse r) {
        outcome->response = std::move(r);
        ++outcome->calls;
    });
    // Waits until the server holds the request, so that the cancel hits one in flight and not one
    // still waiting to be sent.
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return https_->stallsEntered() >= 1; }));
    const auto begin = std::chrono::steady_clock::now();
    token.cancel();
    ASSERT_TRUE(pumpUntil(
        *queue_, [&] { return outcome->calls > 0; }, patient(2s)));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, patient(1s));
    EXPECT_TRUE(outcome->response->cancelled);
    EXPECT_FALSE(outcome->response->ok);
    // Runs the queue once more to catch a second answer, such as one for the aborted transfer.
    queue_->runPending();
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(HttpClientTest, SharedTokenAndCancelAllCoverOnlyEarlierRequests) {
    auto client = trustingClient();
    RequestOptions grouped;
    // Options are copied into each request, but copies of a token share their state, so one
    // cancel() reaches both `a` and `b`.
    grouped.cancel = CancelToken();
    auto a = start(*client, https_->url("/stall"), grouped);
    auto b = start(*client, https_->url("/stall"), grouped);
    auto loner = start(*client, https_->url("/stall"));
    // All three must be stalled at the server; otherwise the test could pass by cancelling
    // requests that had not gone out.
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return https_->stallsEntered() >= 3; }));

    grouped.cancel->cancel();
    ASSERT_TRUE(pumpUntil(
        *queue_, [&] { return a->calls > 0 && b->calls > 0; }, patient(2s)));
    EXPECT_TRUE(a->response->cancelled);
    EXPECT_TRUE(b->response->cancelled);
    // Requests without the shared token have to stay untouched by it.
    EXPECT_EQ(loner->calls, 0);

    client->cancelAll();
    // Started right after cancelAll() with no pause, so a "cancel everything" flag that stayed set
    // would hit this request too.
    auto later = start(*client, https_->url("/ok"));
    ASSERT_TRUE(pumpUntil(
        *queue_, [&] { return loner->calls > 0 && later->calls > 0; }, patient(2s)));
    EXPECT_TRUE(loner->response->cancelled);
    EXPECT_TRUE(later->response->ok) << "cancelAll() reached a request started after it";
}

// The worker may finish just before the caller cancels; the caller asked not to act on
// the answer, so the callback must say cancelled.
TEST_F(HttpClientTest, CancelAfterCompletionButBeforeDeliveryWins) {
    auto client = trustingClient();
    auto outcome = std::make_shared<Outcome>();
    const CancelToken token = client->get(https_->url("/ok"), {}, [outcome](HttpResponse r) {
        outcome->response = std::move(r);
        ++outcome->calls;
    });
    const auto deadline = std::chrono::steady_clock::now() + patient(10s);
    while (queue_->empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // The successful answer is already in the queue, so the token has to be looked at again at the
    // moment of delivery.
    token.cancel();
    queue_->runPending();
    ASSERT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->response->cancelled);
    // The downloaded body must be gone too, not merely marked as cancelled.
    EXPECT_TRUE(outcome->response->body.empty());
}

TEST_F(HttpClientTest, ShutdownDuringStalledRequestsIsPromptAndSilent) {
    auto client = trustingClient();
    auto first = start(*client, https_->url("/stall"));
    auto second = start(*client, plain_->url("/stall"));
    ASSERT_TRUE(
        pumpUntil(*queue_, [&] { return https_->stallsEntered() >= 1 && plain_->stallsEntered() >= 1; }));
    const auto begin = std::chrono::steady_clock::now();
    // The destructor has to break off both transfers; waiting for them would take as long as the
    // stall.
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, patient(500ms));
    // Run after the client is gone, so anything it queued while closing would show up as a call.
    queue_->runPending();
    EXPECT_EQ(first->calls, 0);
    EXPECT_EQ(second->calls, 0);
}

TEST_F(HttpClientTest, NoCallbackAfterShutdownEvenWhenAlreadyQueued) {
    auto client = trustingClient();
    auto outcome = start(*client, https_->url("/ok"));
    const auto deadline = std::chrono::steady_clock::now() + patient(10s);
    while (queue_->empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(queue_->empty());
    // The answer is queued but not delivered, so shutdown() has to silence callbacks that have
    // already left the worker.
    client->shutdown();
    // A request made after shutdown() is accepted without a crash but gets no callback, not even a
    // failure.
    auto afterwards = start(*client, https_->url("/ok"));
    queue_->runPending();
    EXPECT_EQ(outcome->calls, 0);
    // Destroying a client that was already shut down must also work; the queue then runs again to
    // catch anything posted late.
    client.reset();
    queue_->runPending();
    EXPECT_EQ(afterwards->calls, 0);
}

TEST_F(HttpClientTest, ResultsForAVanishedQueueAreDropped) {
    auto client = trustingClient();
    auto outcome = start(*client, https_->url("/ok"));
    // Capturing starts before the queue goes, so the worker's message cannot be missed.
    LogCapture logs;
    // TearDown() does not touch the queue, so the fixture can do without it from here on.
    queue_.reset();
    // The result has nowhere to go; the worker must neither crash nor keep it.
    const auto deadline = std::chrono::steady_clock::now() + patient(10s);
    while (!logs.contains("main queue is gone") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(logs.contains("main queue is gone"));
    client.reset();
    EXPECT_EQ(outcome->calls, 0);
}

TEST_F(HttpClientTest, CallbacksMayStartRequestsAndThrowSafely) {
    auto client = trustingClient();
    LogCapture logs;
    auto chained = std::make_shared<Outcome>();
    client->get(https_->url("/ok"), {}, [&, chained](HttpResponse) {
        // A request made from inside a callback must not deadlock, so delivery may not hold a lock
        // that get() needs.
        client->get(https_->url("/echo-headers"), {}, [chained](HttpResponse r) {
            chained->response = std::move(r);
            ++chained->calls;
        });
        // Thrown after the inner request has started. The exception has to be caught and logged
        // during delivery; if it escaped, it would leave through the queue run and end the test
        // before the inner answer came.
        throw std::runtime_error("callback bug");
    });
    ASSERT_TRUE(pumpUntil(*queue_, [&] { return chained->calls > 0; }));
    EXPECT_TRUE(chained->response->ok);
    EXPECT_TRUE(logs.contains("callback bug"));
}

// Odd numbers go to the plain server and even ones to HTTPS, 20 each. Every request follows two
// redirects, which makes 120 exchanges in all.
TEST_F(HttpClientTest, ManyConcurrentRequestsAllComplete) {
    auto client = trustingClient();
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 40; ++i)
        outcomes.push_back(start(*client, (i % 2 ? plain_ : https_)->url("/redirect/2")));
    ASSERT_TRUE(pumpUntil(*queue_, [&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->calls > 0; });
    }));
    for (const auto& o : outcomes) {
        // Exactly one call each, so under load no answer is lost or delivered twice.
        EXPECT_EQ(o->calls, 1);
        EXPECT_TRUE(o->response->ok) << o->response->error;
        EXPECT_EQ(o->response->body, "landed");
    }
}

} // namespace
} // namespace bailo::net
