// bailoteo-adserver as the app meets it: a separate process over HTTPS on 127.0.0.1, asked
// with the app's own HttpClient and JSON reader.
#include "faults.h"

#include "platform/core/log.h"
#include "platform/net/http_client.h"
#include "platform/net/json_reader.h"
#include "platform/net/support/test_pki.h"
#include "platform/net/support/test_server.h"

#include <gtest/gtest.h>

#include "test_patience.h"
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

// Starts the real server binary for nearly every test and talks to it only through its command
// line, its HTTPS port and the files it writes. A ServerProcess spawns the server, learns its port
// from a ready file and reaps it, while the fixture supplies the certificates, the client and a
// fetch that turns the asynchronous request into a plain call. A test launches a server first,
// because its URLs are built from the port found during launch. The last two tests need no process
// and check the fault rules directly.
extern char** environ;

namespace bailo::adserver {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using net::HttpClient;
using net::HttpResponse;
using net::JsonValue;
using net::RequestOptions;

const fs::path kSample = fs::path(BAILO_ADSERVER_SOURCE_DIR) / "sample";
constexpr const char* kConfigRequest = "/get_app_cliente?id=7&version=1&user=admin";
// The brackets of categorias[] stay unescaped because a test compares this text character for
// character with the server's log.
constexpr const char* kCampaignRequest = "/get_campanas_cliente?pais=ES&idioma=es&categorias[]=baile&"
                                         "categorias[]=musica&plataforma=Android&user=admin&id=7&version=1";

// A file that cannot be opened gives an empty string, so a log or error file that does not exist
// reads as having no lines rather than failing.
[[nodiscard]] std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One server process; killed and reaped with the object.
class ServerProcess {
public:
    ServerProcess(const fs::path& dir, std::vector<std::string> args) : dir_(dir) {
        // The counter keeps the names apart when several servers share one folder, as the two of
        // the pages test do. The first process gets ready-0, ready-0.log and ready-0.err.
        readyFile_ = dir / ("ready-" + std::to_string(counter_++));
        logFile_ = readyFile_.string() + ".log";
        std::vector<std::string> all = {BAILO_ADSERVER_PATH,
                                        "--port",
                                        "0",
                                        "--bind",
                                        "127.0.0.1",
                                        "--ready-file",
                                        readyFile_.string(),
                                        "--log",
                                        logFile_.string()};
        // The vector has to be complete before argv is built: argv holds pointers into these
        // strings, and a later insertion could move them.
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string errFile = readyFile_.string() + ".err";
        // Standard output is dropped and standard error goes to a file, so that errors() can show
        // why a server failed to start.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns an error number rather than setting errno. A failed spawn leaves
        // pid_ at -1, which exited() treats as already over, so waitReady() gives up at once and
        // stop() signals nobody.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ServerProcess() { stop(); }

    // The port, or -1 when the server did not come up (or exited).
    [[nodiscard]] int waitReady(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + bailo::test::patient(limit);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(readyFile_)) {
                port_ = std::stoi(readAll(readyFile_));
                return port_;
            }
            // A server that rejects its arguments ends without writing the ready file; noticing
            // that here saves waiting out the whole limit.
            if (exited()) return -1;
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // Sends SIGTERM; returns the exit status, or -1 when it did not end within the limit.
    int stop(std::chrono::milliseconds limit = 5s) {
        // Calling this twice is harmless: once the process has been reaped pid_ is -1 and the
        // stored status comes back. The destructor relies on it after a test has stopped the
        // server itself.
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + bailo::test::patient(limit);
        while (!exited()) {
            if (std::chrono::steady_clock::now() > deadline) {
                // SIGKILL cannot be caught, so the blocking waitpid that follows is sure to
                // return. Clearing pid_ afterwards keeps the destructor from signalling a number
                // the system may have given to another process.
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return status_;
    }

    // Waits for the process to end by itself.
    int wait(std::chrono::milliseconds limit = 5s) {
        // Unlike stop(), no signal is sent while the limit lasts, so the status is the server's
        // own choice. Only a process still running at the deadline is stopped by force.
        const auto deadline = std::chrono::steady_clock::now() + bailo::test::patient(limit);
        while (!exited() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return exited() ? status_ : stop();
    }

    [[nodiscard]] std::string url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    [[nodiscard]] std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(readAll(logFile_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    [[nodiscard]] std::string errors() const { return readAll(readyFile_.string() + ".err"); }

private:
    // The one place that collects the exit status. A child can be reaped only once, so the status
    // is stored and pid_ cleared, and later calls answer true without asking the system again.
    bool exited() {
        if (pid_ <= 0) return true;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            // Death by signal is reported the way shells do it, 128 plus the signal number: an
            // uncaught SIGTERM (15) gives 143, which cannot be mistaken for a clean exit with 0.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            pid_ = -1;
            return true;
        }
        return false;
    }

    static inline int counter_ = 0;
    fs::path dir_;
    fs::path readyFile_;
    fs::path logFile_;
    pid_t pid_ = -1;
    int port_ = -1;
    int status_ = -1;
};

// One set of certificates serves the whole suite, while the queue and the client are new for each
// test. Servers are locals of the test bodies, so they are gone before TearDown runs.
class AdServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = std::make_unique<test::TestPki>(); }
    static void TearDownTestSuite() { pki_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(pki_->ok()) << pki_->error;
        client_ = std::make_unique<HttpClient>(MainQueueHandle(queue_));
        // The server's certificate comes from the suite's own PKI, so the client has to be told of
        // the CA before its first request.
        client_->setExtraCaFile(pki_->caCert.string());
    }

    void TearDown() override { client_.reset(); }

    [[nodiscard]] std::vector<std::string> tlsArgs() const {
        return {"--cert", pki_->serverCert.string(), "--key", pki_->serverKey.string()};
    }

    [[nodiscard]] std::vector<std::string> sampleArgs() const {
        auto args = tlsArgs();
        for (const char* a :
             {"--config", "config.json", "--campaigns", "campaigns.json", "--pages", "pages"}) {
            const std::string s = a;
            // Options pass unchanged and the rest become paths in the sample folder; rfind with
            // position 0 is a prefix test. "--config" stays as it is, "config.json" becomes
            // sample/config.json.
            args.push_back(s.rfind("--", 0) == 0 ? s : (kSample / s).string());
        }
        return args;
    }

    std::unique_ptr<ServerProcess> launch(std::vector<std::string> args) {
        auto server = std::make_unique<ServerProcess>(pki_->dir, std::move(args));
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The test goes on
        // after a failed launch, with the server's own error text in the report.
        EXPECT_GT(server->waitReady(), 0) << server->errors();
        return server;
    }

    // The answer arrives through the main queue, so the queue has to be pumped here until the
    // callback has run. If none comes in time the test is marked failed and a default response is
    // returned.
    HttpResponse fetch(const std::string& url, RequestOptions options = {}) {
        std::optional<HttpResponse> response;
        client_->get(url, std::move(options), [&](HttpResponse r) { response = std::move(r); });
        EXPECT_TRUE(test::pumpUntil(
            *queue_, [&] { return response.has_value(); }, 15s))
            << url;
        return response.value_or(HttpResponse{});
    }

    static std::unique_ptr<test::TestPki> pki_;
    std::shared_ptr<MainQueue> queue_ = std::make_shared<MainQueue>();
    std::unique_ptr<HttpClient> client_;
};

std::unique_ptr<test::TestPki> AdServerTest::pki_;

TEST_F(AdServerTest, ServesTheWrappedConfigurationTheAppReads) {
    auto server = launch(sampleArgs());
    const HttpResponse r = fetch(server->url(kConfigRequest));
    ASSERT_TRUE(r.ok) << r.error;
    // Keeps the size() - 2 below from wrapping round on a short body.
    ASSERT_GE(r.body.size(), 4u);
    // The app drops one character at each end before parsing.
    const JsonValue doc = JsonValue::parse(std::string_view(r.body).substr(1, r.body.size() - 2));
    ASSERT_TRUE(doc.isObject()) << doc.error();
    EXPECT_EQ(doc.getInt("tiempo_entre_inter", -1), 45);

    int interstitials = 0, banners = 0, rewarded = 0;
    std::set<std::string> networks;
    for (const JsonValue& u : doc["ubicaciones"].items()) {
        std::string kind = u.getString("nombre_ubicacion", "");
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which a plain char may hold for non-ASCII letters.
        std::transform(kind.begin(), kind.end(), kind.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        interstitials += kind == "interstitial";
        banners += kind == "banner";
        rewarded += kind == "incentivado";
        // An entry that is not a string would go in as "" and break the exact comparison of the
        // set below.
        for (const JsonValue& n : u["orden_redes"].items()) networks.insert(n.asString(""));
        EXPECT_NE(u.getString("resolucion_ubicacion", "").find('x'), std::string::npos);
    }
    EXPECT_GE(interstitials, 3);
    EXPECT_GE(banners, 1);
    EXPECT_GE(rewarded, 1);
    EXPECT_EQ(networks, (std::set<std::string>{"Admob", "Unity", "Zevezoz"}));

    // The request line is logged exactly as sent, query and all.
    const auto lines = server->logLines();
    // One line in all, so starting up writes nothing to this log.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("GET ") + kConfigRequest);
}

TEST_F(AdServerTest, CampaignResourcesPointBackAtTheServer) {
    auto server = launch(sampleArgs());
    const HttpResponse r = fetch(server->url(kCampaignRequest));
    ASSERT_TRUE(r.ok) << r.error;
    // Parsed whole: unlike the configuration, this answer has no wrapping characters to drop.
    const JsonValue doc = JsonValue::parse(r.body);
    ASSERT_TRUE(doc.isArray()) << doc.error();
    ASSERT_EQ(doc.size(), 2u);
    for (const JsonValue& campaign : doc.items()) {
        EXPECT_NE(campaign.getString("_id", ""), "");
        EXPECT_GT(campaign.getInt("id_app", -1), 0);
        ASSERT_GT(campaign["recursos"].size(), 0u);
        for (const JsonValue& resource : campaign["recursos"].items()) {
            const std::string url = resource.getString("url", "");
            // The port differs from launch to launch, so a URL that begins with it must have been
            // completed by the server when it answered.
            EXPECT_EQ(url.rfind(server->url("/"), 0), 0u) << url;
            // Every resource the sample names must be there to be shown.
            const HttpResponse page = fetch(url);
            EXPECT_TRUE(page.ok) << url << ": " << page.error;
        }
    }
    // The first line, because fetching the resources has added others since.
    EXPECT_EQ(server->logLines().front(), std::string("GET ") + kCampaignRequest);
}

TEST_F(AdServerTest, PagesFromTheFolderOrBuiltIn) {
    struct Case {
        const char* path;
        bool withPages;
        int status;
        const char* fragment;
    };
    const Case cases[] = {
        {"/publi/htmls/defaultInterAndroid.html?enviar_eventos=true&app_origen=7", true, 200, "<html"},
        {"/publi/htmls/consentimiento/admob.html", true, 200, "Admob"},
        {"/publi/htmls/privacidad.html", true, 200, "Privacy"},
        {"/publi/htmls/defaultBannerAndroid.html?enviar_eventos=true", false, 200, "Halvane banner"},
        {"/publi/htmls/defaultIncentivadoAndroid.html", false, 200, "Halvane rewarded"},
        {"/publi/htmls/nope.html", true, 404, ""},
        {"/publi/../../config.json", true, 404, ""},
        {"/publi/%2e%2e/%2e%2e/config.json", true, 404, ""},
        {"/get_app_cliente?id=7", false, 404, ""},
    };
    auto withPages = launch(sampleArgs());
    auto bare = launch(tlsArgs());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse r = fetch((c.withPages ? withPages : bare)->url(c.path));
        EXPECT_EQ(r.status, c.status) << r.error;
        // An empty fragment is found in any body, so the 404 rows check the status alone.
        EXPECT_NE(r.body.find(c.fragment), std::string::npos);
    }
}

// Each fault as the client sees it, switched on at run time through the control endpoint.
TEST_F(AdServerTest, FaultModesAsTheClientSeesThem) {
    auto server = launch(sampleArgs());
    struct Case {
        const char* mode;
        bool ok;
        int status;
        bool parses; // The body minus its wrapping is a JSON object.
    };
    // Status 0 means that no HTTP answer arrived. Garbage and truncate do arrive as complete 200
    // answers, and only parsing the body shows the damage.
    const Case cases[] = {
        {"ok", true, 200, true},    {"refuse", false, 0, false},   {"stall", false, 0, false},
        {"500", false, 500, false}, {"garbage", true, 200, false}, {"truncate", true, 200, false},
    };
    // The stall case ends at this time-out; the server's own bound (60 s) is far beyond
    // every stretched bound here, so an answer that waited for it cannot pass.
    RequestOptions quick;
    // In a plain build the factor is 3, so this is 1.2 s and the check below allows 9 s; under a
    // sanitizer they are 4 s and 30 s.
    quick.timeout = bailo::test::patient(400ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const HttpResponse set =
            fetch(server->url(std::string("/_control?mode=") + c.mode + "&path=/get_app_cliente"));
        ASSERT_TRUE(set.ok) << set.error;
        // Taken after the control request, so that only the faulty request is timed.
        const auto begin = std::chrono::steady_clock::now();
        const HttpResponse r = fetch(server->url(kConfigRequest), quick);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, bailo::test::patient(3s));
        EXPECT_EQ(r.ok, c.ok) << r.error;
        EXPECT_EQ(r.status, c.status);
        bool parses = false;
        // Refused and stalled requests leave too little body to unwrap, and substr would throw on
        // an empty one.
        if (r.body.size() >= 4) {
            LogCapture quiet;
            parses = JsonValue::parse(std::string_view(r.body).substr(1, r.body.size() - 2)).isObject();
        }
        EXPECT_EQ(parses, c.parses);
        // The fault is for that path only.
        EXPECT_TRUE(fetch(server->url("/publi/htmls/privacidad.html"), quick).ok);
    }
}

TEST_F(AdServerTest, StartupFaultsWithCountsThenRecovery) {
    auto args = sampleArgs();
    args.insert(args.end(),
                {"--fault", "500:/get_app_cliente:2", "--fault", "refuse:/get_campanas_cliente:1"});
    // The first rule covers two requests and the second one, so the third configuration request
    // and the second campaign request must succeed.
    auto server = launch(args);
    EXPECT_EQ(fetch(server->url(kConfigRequest)).status, 500);
    EXPECT_EQ(fetch(server->url(kConfigRequest)).status, 500);
    EXPECT_TRUE(fetch(server->url(kConfigRequest)).ok);
    EXPECT_EQ(fetch(server->url(kCampaignRequest)).status, 0);
    EXPECT_TRUE(fetch(server->url(kCampaignRequest)).ok);
    // Refused and failed requests are logged like the others.
    EXPECT_EQ(server->logLines().size(), 5u);
}

TEST_F(AdServerTest, StallIsBoundedAndDoesNotHoldUpShutdown) {
    auto args = sampleArgs();
    args.insert(args.end(), {"--fault", "stall", "--max-stall", "1"});
    auto server = launch(args);
    // The client's time-out is twice the bound below, so only the server's 1 s limit can
    // end the request inside it.
    RequestOptions patient;
    patient.timeout = bailo::test::patient(8s);
    const auto begin = std::chrono::steady_clock::now();
    const HttpResponse r = fetch(server->url(kConfigRequest), patient);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(r.ok);
    // Shows that the request was really held and not refused at once, with 100 ms of slack under
    // the 1 s stall.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, bailo::test::patient(4s)) << "the stall bound did not end the request";

    // A second stall, cut short by SIGTERM.
    std::optional<HttpResponse> pending;
    client_->get(server->url(kConfigRequest), patient, [&](HttpResponse resp) { pending = std::move(resp); });
    // The signal has to come while the request is still stalled, so this pause stays well short of
    // the 1 s bound.
    std::this_thread::sleep_for(200ms);
    const auto stopAt = std::chrono::steady_clock::now();
    // Status 0 means the server handled SIGTERM and ended by itself; dying from the signal would
    // give 143, and hanging -1.
    EXPECT_EQ(server->stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, bailo::test::patient(3s));
    // The callback writes to a local of this test, so it must have run before the test returns.
    ASSERT_TRUE(test::pumpUntil(*queue_, [&] { return pending.has_value(); }));
    EXPECT_FALSE(pending->ok);
}

TEST_F(AdServerTest, BadStartsExitWithStatusTwo) {
    const fs::path broken = pki_->dir / "broken.json";
    // The temporary stream closes at the end of the statement, so the cut-off JSON is on disk
    // before a server reads it.
    std::ofstream(broken) << "{\"ubicaciones\": [";
    const std::vector<std::vector<std::string>> cases = {
        {"--config", broken.string()},
        {"--fault", "explode"},
        {"--fault", "500:/x:0"},
        {"--cert", pki_->serverCert.string()},
        {"--cert", pki_->serverKey.string(), "--key", pki_->serverKey.string()},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        // Built directly, since launch() would count a server that never becomes ready as a
        // failure.
        ServerProcess server(pki_->dir, args);
        // A server that wrongly accepted its arguments would keep running until stop() ended it,
        // and its status would not be 2.
        EXPECT_EQ(server.wait(), 2) << server.errors();
        EXPECT_FALSE(server.errors().empty());
    }
}

TEST(FaultRuleText, ParsesModePathAndCount) {
    struct Case {
        const char* text;
        bool ok;
        FaultMode mode;
        const char* path;
        int remaining;
    };
    // An empty path stands for every path and -1 for no limit. A lone "/" becomes the empty path,
    // a missing leading slash is added, and "truncate::2" leaves the path out but keeps the count.
    // Mode names are case-sensitive, and a count must be a whole number above zero.
    const Case cases[] = {
        {"stall", true, FaultMode::Stall, "", -1},
        {"500:/get_app_cliente", true, FaultMode::Error500, "/get_app_cliente", -1},
        {"refuse:get_campanas_cliente:3", true, FaultMode::Refuse, "/get_campanas_cliente", 3},
        {"garbage:/", true, FaultMode::Garbage, "", -1},
        {"truncate::2", true, FaultMode::Truncate, "", 2},
        {"ok", true, FaultMode::Ok, "", -1},
        {"", false, FaultMode::Ok, "", -1},
        {"STALL", false, FaultMode::Ok, "", -1},
        {"500:/x:0", false, FaultMode::Ok, "", -1},
        {"500:/x:-1", false, FaultMode::Ok, "", -1},
        {"500:/x:2x", false, FaultMode::Ok, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto rule = parseFaultRule(c.text, error);
        ASSERT_EQ(rule.has_value(), c.ok) << error;
        // For rejected texts only the error message matters; their other columns are fillers, and
        // there is no rule to look into.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(rule->mode, c.mode);
        EXPECT_EQ(rule->path, c.path);
        EXPECT_EQ(rule->remaining, c.remaining);
    }
}

TEST(FaultTable, SpecificPathsWinAndCountsRunOut) {
    FaultTable table;
    table.set({FaultMode::Stall, "", -1});
    table.set({FaultMode::Error500, "/get_app_cliente", 1});
    table.set({FaultMode::Ok, "/publi/htmls/privacidad.html", -1});
    // A rule also matches with a prefix before its path, as /api here, but not inside a longer
    // name, as the /xget_app_cliente_not case shows. This call spends the rule's single use, so
    // the next one falls back to the general stall.
    EXPECT_EQ(table.take("/api/get_app_cliente"), FaultMode::Error500);
    EXPECT_EQ(table.take("/get_app_cliente"), FaultMode::Stall) << "the counted rule should be used up";
    // An Ok rule for one path shields it from the general fault.
    EXPECT_EQ(table.take("/publi/htmls/privacidad.html"), FaultMode::Ok);
    EXPECT_EQ(table.take("/anything"), FaultMode::Stall);
    EXPECT_EQ(table.take("/xget_app_cliente_not"), FaultMode::Stall);
    // Setting a rule for the same path replaces the old one, which is how a general fault is
    // switched off.
    table.set({FaultMode::Ok, "", -1});
    EXPECT_EQ(table.take("/anything"), FaultMode::Ok);
    EXPECT_EQ(table.describe(), "no faults");
}

} // namespace
} // namespace bailo::adserver
