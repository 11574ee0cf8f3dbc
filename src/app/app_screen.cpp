// The app's screen: headless OpenGL or a desktop window, wired to rendering, input, audio
// and the desktop's services.
#include <time.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "app/app_screen.h"
#include "platform/audio/audio_system.h"
#include "platform/device/device.h"
#include "platform/device/services.h"
#include "platform/input/input.h"
#include "platform/input/sdl_input.h"
#include "platform/media/png_sequence_writer.h"
#include "platform/render/scene_renderer.h"
#include "platform/render/sdl_window.h"
#include "platform/sdk/social_sdk.h"
#include "platform/ui/ui_system.h"

namespace bailo {

namespace {

// To the deadline itself. A sleeper wakes a scheduling delay late, 30-100 us here and never
// the same twice, so that paced frames would last a little over or under the period by turns.
// It sleeps (an absolute sleep on the steady clock's own clock) to 200 us short of the
// deadline and spins the rest, about 1 % of a core at 60 frames a second. The spin does not
// yield: with the rasteriser's threads runnable a yield can give the core away for
// milliseconds.
void sleepUntil(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::steady_clock;
    const steady_clock::time_point wake = deadline - std::chrono::microseconds(200);
    if (steady_clock::now() < wake) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
        timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
    }
    while (steady_clock::now() < deadline) {}
}

} // namespace

void WindowFrameSystem::beginFrame() {
    if (!window) return;
    SdlInputTranslator* t = translator;
    window->pollEvents([t](const SDL_Event& e) { t->handle(e, inject()); });
    if (window->closeRequested()) engine().requestQuit();
}

void WindowFrameSystem::endFrame() {
    if (!window) {
        if (host) host->frameDone();
        return;
    }
    window->present();
    // Without vsync nothing paces the loop: hold it to 60 frames a second rather than spin a
    // core. The pace keeps to a fixed cadence (each deadline one period after the last, not
    // after the last wake-up), so that waking late does not lengthen every frame; a frame
    // more than a period late starts a new cadence instead of a burst of short frames.
    using std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667);
    const steady_clock::time_point now = steady_clock::now();
    lastSleepMs_ = 0;
    if (nextPresent_.time_since_epoch().count() == 0 || now > nextPresent_ + period) {
        nextPresent_ = now;
    } else if (now < nextPresent_) {
        sleepUntil(nextPresent_);
        lastSleepMs_ = std::chrono::duration<double, std::milli>(steady_clock::now() - now).count();
    }
    nextPresent_ += period;
}

bool AppHost::openScreen() {
    DeviceInfo& d = device();
    loadFontsAhead(); // while the GL driver starts
    if (!options_.window) {
        screen_->headless = createHeadlessRenderer(d.screenWidth, d.screenHeight);
        renderer_ = screen_->headless.get();
        if (!renderer_) {
            log::error("No OpenGL: the app runs headless without pictures");
            return false;
        }
        if (!options_.framesDir.empty())
            screen_->frames = std::make_unique<PngSequenceWriter>(options_.framesDir);
    } else {
        WindowOptions wo;
        wo.title = "Bailoteo";
        wo.width = d.screenWidth;
        wo.height = d.screenHeight;
        screen_->window = createSdlWindow(wo);
        if (!screen_->window) {
            log::error("Cannot open a window");
            return false;
        }
        renderer_ = &screen_->window->renderer();
        screen_->frameSystem->window = screen_->window.get();
        screen_->frameSystem->translator = &screen_->translator;
        SizeI px = screen_->window->drawableSize();
        d.setScreen(px.width, px.height, options_.safeTop);
        ui().setScreenSize(px.width, px.height);
        screen_->translator.setMetrics(SdlInputTranslator::metricsOf(screen_->window->sdlWindow()));
        Screen* sc = screen_.get();
        int safeTop = options_.safeTop;
        screen_->window->setResizeListener([sc, safeTop](SizeI drawable) {
            device().setScreen(drawable.width, drawable.height, safeTop);
            ui().setScreenSize(drawable.width, drawable.height);
            sc->translator.setMetrics(SdlInputTranslator::metricsOf(sc->window->sdlWindow()));
        });
        // Minimising or hiding the window is the desktop's "app went to the background".
        screen_->window->setVisibilityListener(
            [](bool visible) { sdk::socialSdk().notifyAppVisibility(visible); });
        audio().openSpeakers();
        platformServices().keepAwakeBackend = [](bool on) { keepDesktopDisplayAwake(on); };
        // The desktop opens addresses with its own handler; market: links go to the store's web page.
        platformServices().openBackend = [](const std::string& address) {
            std::string a = address;
            const std::string market = "market://details?id=";
            if (a.rfind(market, 0) == 0)
                a = "https://play.google.com/store/apps/details?id=" + a.substr(market.size());
            return spawnDetached({"xdg-open", a});
        };
    }
    renderSystem().setRenderer(renderer_);
    return true;
}

void AppHost::frameDone() {
    if (!screen_ || !screen_->frames || !renderer_) return;
    SizeI s = renderer_->screenSize();
    Image img = renderSystem().readScreen({0, 0, s.width, s.height}, PixelFormat::RGB24);
    if (!img.empty()) screen_->frames->push(std::move(img));
}

int AppHost::runWindow() {
    if (!screen_ || !screen_->window) return 1;
    while (!engine_->quitRequested()) engine_->frame();
    return 0;
}

} // namespace bailo
