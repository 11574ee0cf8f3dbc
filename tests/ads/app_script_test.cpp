// The whole app, run by a UI script with the ad server down (a port on 127.0.0.1 that
// nothing listens on, a CA of our own): the splash opens once the app-open sequence gives
// up, and the ad requests went to the address given on the command line.
#include "ads/support/ad_server_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/net/support/test_pki.h"

// POSIX leaves it to the program to declare environ. It goes to posix_spawn unchanged, so the app
// runs with the environment of the test process.
extern char** environ;

using namespace bailo;
namespace fs = std::filesystem;

TEST(AppScriptTest, TheSplashOpensAfterTheAppOpenSequenceGivesUpWithTheServerDown) {
    test::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error;
    // The same base address goes into the expected log line and onto the command line, so the
    // script passes only if the app really used the address it was given.
    const int port = testing_ads::closedPort();
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    fs::path script = pki.dir / "server_down.script";
    // The stream is a temporary, closed at the end of this statement, so the whole script is on
    // disk before the app starts.
    std::ofstream(script) << "# The ad server is down: the start-up scene still hands over to the splash.\n"
                             "wait-scene 1_Splash 20\n"
                             "expect-scene 1_Splash\n"
                             "expect-log \"Se intentó varias veces Carga de app ad: no se pudo\"\n"
                             "expect-log \"aaa InNuestraController-70: "
                          << base
                          << "/get_campanas_cliente?pais=\"\n"
                             "expect-pref-int CargaInicial 0\n"
                             "expect-active AdCard false\n"
                             "wait 31\n"
                             "call PubliController.ClickMoreApps 1\n"
                             "expect-active WebViewInter true\n"
                             "key escape\n"
                             "expect-active WebViewInter false\n";
    fs::path data = pki.dir / "data";
    fs::path out = pki.dir / "out.txt";
    std::vector<std::string> args = {
        BAILOTEO_PATH, "script",    script.string(),     "--data-dir", data.string(), "--ad-server",
        base,          "--ca-file", pki.caCert.string(), "--country",  "US",          "-q"};
    // The pointers lead into the strings of args, which must not be changed or resized from here
    // until the spawn; the closing null ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is kept in a file for the failure message further down, while standard output
    // is thrown away.
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // An exit code means something only after a normal exit, so a process ended by a signal stops
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
}
