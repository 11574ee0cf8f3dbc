// The app's screen: headless OpenGL or a desktop window, wired to rendering, input, audio
// and the desktop's services.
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
#include "platform/ui/ui_system.h"

namespace bailo {



bool AppHost::openScreen() {
    if (!screen_) screen_ = std::make_unique<Screen>();
    DeviceInfo& d = device();
    if (!options_.window) {
        screen_->headless = createHeadlessRenderer(d.screenWidth, d.screenHeight);
        renderer_ = screen_->headless.get();
        if (!renderer_) {
            log::error("No OpenGL: the app runs headless without pictures");
            return false;
        }
        if (!options_.framesDir.empty()) screen_->frames = std::make_unique<PngSequenceWriter>(options_.framesDir);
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
        audio().openSpeakers();
        // The desktop opens addresses with its own handler; market: links go to the store's web page.
        platformServices().openBackend = [](const std::string& address) {
            std::string a = address;
            const std::string market = "market://details?id=";
            if (a.rfind(market, 0) == 0) a = "https://play.google.com/store/apps/details?id=" + a.substr(market.size());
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
    SdlWindow& w = *screen_->window;
    Screen* sc = screen_.get();
    while (!w.closeRequested() && !engine_->quitRequested()) {
        w.pollEvents([sc](const SDL_Event& e) { sc->translator.handle(e, inject()); });
        engine_->frame();
        w.present();
    }
    return 0;
}

} // namespace bailo
