// Fixtures of the dance-stage tests: a bare engine with an in-memory preference store for
// component tests, and the headless app with its real content for whole scenes.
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

namespace bailo::stage_test {

inline std::string tempDir(const std::string& tag) {
    auto d =
        std::filesystem::temp_directory_path() / ("bailo-stage-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
}

// The app with its content and no screen, started at the start-up scene.
struct AppFixture : ::testing::Test {
    std::string dir;
    std::unique_ptr<AppHost> host;
    void boot(AppOptions o = {}) {
        if (o.dataDir.empty()) o.dataDir = dir;
        if (o.now.empty()) o.now = "2026-06-01T12:00:00";
        host = std::make_unique<AppHost>(o, content::install);
        ASSERT_TRUE(host->ok()) << host->error();
    }
    void SetUp() override { dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override {
        host.reset();
        std::filesystem::remove_all(dir);
    }
    Engine& engine() { return host->engine(); }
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

} // namespace bailo::stage_test
