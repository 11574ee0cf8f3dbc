/*
 * Turns the command-line options into an engine that is ready to start. The constructor probes the
 * device, lays the options over the result, publishes it as engine state, adds the window and
 * measuring systems and finally runs the installer. A malformed option does not throw: it leaves a
 * message in error_, construction goes on, and only the installer is skipped. Callers therefore
 * check ok() before start().
 */
#include "app/app_host.h"

#include "ads/ad_settings.h"
#include "app/app_screen.h"
#include "app/frame_stats.h"
#include "app/frame_times.h"
#include "platform/sdk/ads_sim.h"
#include "platform/sdk/event_sink.h"
#include "stage/singing.h"

#include <charconv>
#include <filesystem>
#include <sstream>

#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"

namespace bailo {

// Both numbers must fill their side of the "x" completely: "540x1170" gives 540 and 1170, while
// "540x1170px" fails because the second parse stops at "p". On failure width and height keep their
// values, which the constructor relies on.
bool parseScreen(const std::string& text, int& width, int& height) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    auto r1 = std::from_chars(text.data(), text.data() + x, w);
    auto r2 = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
    if (r1.ec != std::errc() || r1.ptr != text.data() + x || r2.ec != std::errc() ||
        r2.ptr != text.data() + text.size())
        return false;
    // Both limits are inclusive: 16 and 8192 are accepted.
    if (w < 16 || h < 16 || w > 8192 || h > 8192) return false;
    width = w;
    height = h;
    return true;
}

// Items are applied as they are read, so a failure keeps the earlier ones: "cores=4,ram=x" sets
// processorCount to 4 and then returns false.
bool applyDeviceFacts(const std::string& text, DeviceInfo& d, std::string& error) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        auto eq = item.find('=');
        if (eq == std::string::npos) {
            error = "'" + item + "' is not key=value";
            return false;
        }
        std::string key = item.substr(0, eq), val = item.substr(eq + 1);
        int v = 0;
        auto r = std::from_chars(val.data(), val.data() + val.size(), v);
        // Rejects an empty value, trailing characters, overflow and negatives; zero passes.
        if (r.ec != std::errc() || r.ptr != val.data() + val.size() || v < 0) {
            error = "'" + val + "' is not a number for " + key;
            return false;
        }
        if (key == "gpu")
            d.graphicsMemoryMB = v;
        else if (key == "cores")
            d.processorCount = v;
        else if (key == "mhz")
            d.processorFrequencyMHz = v;
        else if (key == "ram")
            d.systemMemoryMB = v;
        else {
            error = "unknown device fact '" + key + "' (gpu, cores, mhz, ram)";
            return false;
        }
    }
    return true;
}

AppHost::AppHost(const AppOptions& options, Installer install) : options_(options) {
    // Only a window without fixedStep runs on real time. Both branches are converted to the base
    // pointer because the conditional operator needs one common type.
    engine_ = std::make_unique<Engine>(options.window && !options.fixedStep
                                           ? std::unique_ptr<FrameClock>(std::make_unique<RealTimeClock>())
                                           : std::unique_ptr<FrameClock>(std::make_unique<FixedStepClock>()));
    if (!options.logFile.empty() && !log::setFile(options.logFile))
        log::error("Cannot open the log file ", options.logFile);

    // d is a local copy. Options must change it before the setState call below, which publishes a
    // copy of its own.
    DeviceInfo d = probeDevice();
    if (!options.dataDir.empty()) d.dataDir = options.dataDir;
    if (!options.galleryDir.empty()) d.galleryDir = options.galleryDir;
    if (!options.lang.empty()) {
        // "es_ES" gives "es"; without a separator, find_first_of returns npos and substr keeps the
        // whole text. The language name is looked up from the full code.
        d.localeLanguage = options.lang.substr(0, options.lang.find_first_of("_-"));
        d.systemLanguage = languageNameFromCode(options.lang);
    }
    if (!options.country.empty()) d.localeCountry = options.country;
    // Starts from the probed size, so setScreen still gets usable numbers when the option is
    // missing or malformed. The unsupported-size check becomes an error only for a size given by
    // option.
    int w = d.screenWidth, h = d.screenHeight;
    if (!options.screen.empty() && !parseScreen(options.screen, w, h))
        error_ = "--screen wants WxH (for example 540x1170), got '" + options.screen + "'";
    else if (std::string why = unsupportedScreenReason(w, h); !options.screen.empty() && !why.empty())
        error_ = "--screen: " + why;
    d.setScreen(w, h, options.safeTop);
    std::string devErr;
    if (!options.deviceFacts.empty() && !applyDeviceFacts(options.deviceFacts, d, devErr))
        error_ = "--device: " + devErr;
    if (!options.now.empty()) {
        LocalDateTime t;
        if (!parseDateTime(options.now, t))
            error_ = "--now wants YYYY-MM-DDTHH:MM:SS, got '" + options.now + "'";
        else
            engine_->setWallClock(std::make_unique<FixedWallClock>(t));
    }
    // The folder has to exist before the device id is loaded from it or created in it. With an
    // error_code the call does not throw on a file system error; a failure is logged and start-up
    // continues.
    std::error_code ec;
    std::filesystem::create_directories(d.dataDir, ec);
    if (ec) log::error("Cannot create the data folder ", d.dataDir, ": ", ec.message());
    d.deviceId = loadOrCreateDeviceId(d.dataDir);
    engine_->setState(std::make_shared<DeviceInfo>(d));
    engine_->setState(std::make_shared<Prefs>((std::filesystem::path(d.dataDir) / "prefs.dat").string()));
    engine_->setState(std::make_shared<AppOptions>(options_));
    // Set before any scene runs, so the first event already goes there too.
    if (!options.analyticsUrl.empty())
        engine_->state<sdk::AnalyticsEventSink>().setUploadUrl(options.analyticsUrl);
    AdSettings& ads = engine_->state<AdSettings>();
    if (!options.adServer.empty()) ads.useServer(options.adServer);
    ads.caFile = options.caFile;
    ads.simSetting = options.adsSim;
    ads.seed = options.seed;
    // The ads and the singing get the same seed, so one option governs both.
    engine_->state<SingingSettings>().seed = options.seed;
    if (!options.adsSim.empty()) {
        // This parse only checks the text early, so that a mistake shows up in error(). The parsed
        // result is dropped; AdSettings keeps the raw text.
        sdk::AdsSimConfig sim;
        std::string simError;
        if (!sdk::parseAdsSim(options.adsSim, sim, simError)) error_ = "--ads-sim: " + simError;
    }
    // First of all systems: the window's events must be in before input reads them.
    screen_ = std::make_unique<Screen>();
    screen_->frameSystem = std::make_shared<WindowFrameSystem>();
    // The system keeps a plain pointer back to this host, which is one reason the host must not be
    // copied or moved.
    screen_->frameSystem->host = this;
    engine_->addSystem(screen_->frameSystem);
    // Right after the window's system, so that a frame it measures ends after the swap.
    if (!options.frameTimes.empty())
        installFrameTimes(*engine_, options.frameTimes,
                          [fs = screen_->frameSystem.get()] { return fs->lastPacingSleepMs(); });
    if (!options.frameStats.empty()) installFrameStats(*engine_, options.frameStats);
    // Runs last, so the installer finds device, preferences, options and settings already in the
    // engine's state. An empty installer is allowed.
    if (ok() && install) install(*engine_);
}

AppHost::~AppHost() {
    // Unsaved preference writes are dropped on purpose: only an explicit save persists.
    if (engine_) renderSystem().setRenderer(nullptr);
    // The engine goes before screen_, because the frame-times callback installed in it holds a
    // plain pointer to the frame system that screen_ keeps alive.
    engine_.reset();
    screen_.reset();
    log::setFile("");
}

std::uint64_t AppHost::desktopWindowId() const noexcept {
    return screen_ && screen_->window ? screen_->window->desktopWindowId() : 0;
}

void AppHost::pumpWindowEvents() {
    if (screen_ && screen_->window) screen_->window->pumpEvents();
}

// Call only when ok() is true: after an option error the installer has not run, so none of its
// scenes are there to start.
bool AppHost::start(const std::string& firstScene) { return engine_->start(firstScene); }

} // namespace bailo
