// A headless app with the real content and no screen, for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/app_host.h"
#include "content/content.h"
#include "platform/prefs/prefs.h"

namespace bailo::testing_spine {

// The process id and the tag keep parallel runs apart. A folder left under the same name is
// emptied first.
inline std::string tempDir(const std::string& tag) {
    auto d =
        std::filesystem::temp_directory_path() / ("bailo-spine-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
}

// SetUp only prepares a folder; each test calls boot() itself, so it can pass its own options
// first.
struct AppFixture : ::testing::Test {
    std::string dir;
    std::unique_ptr<AppHost> host;
    void boot(AppOptions o = {}) {
        // Only options left empty are filled in, so a test's own values win. The fixed date keeps
        // results independent of the day they run.
        if (o.dataDir.empty()) o.dataDir = dir;
        if (o.now.empty()) o.now = "2026-06-01T12:00:00";
        if (o.adServer.empty()) o.adServer = "https://127.0.0.1:9/"; // a closed port: tests stay on loopback
        host = std::make_unique<AppHost>(o, content::install);
        ASSERT_TRUE(host->ok()) << host->error();
    }
    void SetUp() override { dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override {
        // The app goes before its data folder, so nothing is still using the files when they are
        // removed.
        host.reset();
        std::filesystem::remove_all(dir);
    }
    Engine& engine() { return host->engine(); }
    // The name alone is not enough: a further load may still be pending. Returns false if the
    // frames run out first.
    bool runUntilScene(const std::string& name, int frames = 2000) {
        return engine().runUntil(
            [&] { return engine().scenes().activeSceneName() == name && !engine().scenes().loadPending(); },
            frames);
    }
};

} // namespace bailo::testing_spine
