// The app-level test fixture: the headless app with its real content and no screen, a data
// folder of its own for each test, and the ad server at a closed loopback port, so that no
// test reaches past this machine and every one sees the same quick failure of the ad
// configuration.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/app_host.h"
#include "content/content.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"

namespace bailo::testing_app {

inline constexpr const char* kClosedAdServer = "https://127.0.0.1:9/";

// A fresh, empty folder named after the process and `tag`.
inline std::string tempDir(const std::string& tag) {
    auto d = std::filesystem::temp_directory_path() / ("bailo-app-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
}

struct AppFixture : ::testing::Test {
    std::string dir;
    std::unique_ptr<AppHost> host;
    // Options left empty get the test's folder, a fixed date and the closed ad server.
    void boot(AppOptions o = {}) {
        if (o.dataDir.empty()) o.dataDir = dir;
        if (o.now.empty()) o.now = "2026-06-01T12:00:00";
        if (o.adServer.empty()) o.adServer = kClosedAdServer;
        host = std::make_unique<AppHost>(o, content::install);
        ASSERT_TRUE(host->ok()) << host->error();
    }
    void SetUp() override { dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override {
        host.reset();
        std::filesystem::remove_all(dir);
    }
    Engine& engine() { return host->engine(); }
    // A bound in frames, not time: a slow build runs the same frames, only slower.
    bool runUntilScene(const std::string& name, int frames = 3000) {
        return engine().runUntil(
            [&] { return engine().scenes().activeSceneName() == name && !engine().scenes().loadPending(); },
            frames);
    }
    // Boots and waits for the splash, so that every long-lived object exists.
    void bootToSplash(AppOptions o = {}) {
        boot(o);
        ASSERT_TRUE(host->start(content::kFirstScene));
        ASSERT_TRUE(runUntilScene("1_Splash"));
    }
};

} // namespace bailo::testing_app
