// A headless engine for the ad layer's tests: fixed 1/30 s frames, a fixed calendar that
// moves with game time, device facts of our choosing, input for the back key, and the
// app's scene names with empty scenes. The long-lived ad objects come from the app's own
// prefab (content::spawnPubliController) or from the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "ads/ad_settings.h"
#include "ads/publi_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/sdk/ads_sim.h"
#include "platform/ui/ui_system.h"
#include "test_patience.h"

namespace bailo::testing_ads {

inline constexpr double kStep = 1.0 / 30.0;

struct AdsFixture : ::testing::Test {
    std::unique_ptr<Engine> engine;
    FixedWallClock* calendar = nullptr;
    std::filesystem::path dataDir;
    std::function<void(Scene&)> firstScene; // what "0_Inicio" holds

    void SetUp() override { makeEngine(); }
    void TearDown() override {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }

    void makeEngine(const std::string& country = "ES", const std::string& language = "es") {
        engine.reset();
        engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(kStep));
        LocalDateTime t;
        ASSERT_TRUE(parseDateTime("2026-06-01T12:00:00", t));
        auto wc = std::make_unique<FixedWallClock>(t);
        calendar = wc.get();
        engine->setWallClock(std::move(wc));
        engine->addSystem(std::make_shared<InputSystem>());
        if (dataDir.empty()) {
            dataDir = std::filesystem::temp_directory_path() /
                      ("bailo-ads-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        }
        std::filesystem::create_directories(dataDir);
        auto d = std::make_shared<DeviceInfo>();
        d->localeCountry = country;
        d->localeLanguage = language;
        d->systemLanguage = language == "es" ? "Spanish" : "English";
        d->deviceId = "0123456789abcdef";
        d->dataDir = dataDir.string();
        engine->setState(d);
        ui().setScreenSize(540, 1170);
        // No request leaves the process: an address that is not https fails at once, in the
        // frame it is made. A test that wants a server sets one.
        adSettings().adServer = "http://no-server.invalid/";
        adSettings().webServer = "http://no-server.invalid";
    }

    // Builds "0_Inicio" from firstScene (or the app's ad prefab) and starts it.
    void boot(const std::function<void(Scene&)>& builder);
    void bootApp(); // the app's prefab

    [[nodiscard]] PubliController* controller() const { return PubliController::publiController(); }

    void runSeconds(double s) { engine->runFrames(static_cast<int>(std::lround(s / kStep))); }
    void runFrames(int n) { engine->runFrames(n); }
    // Frames until cond holds, for at most maxGameSeconds of game time. With `network`, what
    // is awaited comes from the HTTP worker: a millisecond of real time between frames, and
    // the bound is 20 s of real time instead (a slow machine or a sanitizer build makes the
    // same transfer take more frames).
    bool runUntil(const std::function<bool()>& cond, double maxGameSeconds, bool network = false) {
        if (network) {
            auto until = std::chrono::steady_clock::now() + bailo::test::patient(std::chrono::seconds(20));
            while (!cond()) {
                if (std::chrono::steady_clock::now() > until) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                engine->frame();
            }
            return true;
        }
        int frames = static_cast<int>(maxGameSeconds / kStep);
        for (int i = 0; i < frames; ++i) {
            if (cond()) return true;
            engine->frame();
        }
        return cond();
    }
    // Runs only the main-thread queue (no frames, no game time) until cond holds or the
    // real-time limit passes: network answers arrive, routines stay where they are.
    bool pumpUntil(const std::function<bool()>& cond,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + bailo::test::patient(limit);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > until) return false;
            engine->mainQueue().runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void pressBack() {
        inject().key(Key::Escape);
        engine->runFrames(2);
    }
    [[nodiscard]] double now() const { return engine->time().time; }
};

} // namespace bailo::testing_ads
