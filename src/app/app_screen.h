// The screen of an AppHost (private to the app folder).
#pragma once

#include <chrono>
#include <memory>

#include "app/app_host.h"
#include "platform/input/sdl_input.h"
#include "platform/media/png_sequence_writer.h"
#include "platform/render/sdl_window.h"

namespace bailo {

// Pumps the window's events at the start of each frame and shows the frame at its end, so
// that any driver of the frame loop (play, scripts) runs the window alike.
class WindowFrameSystem : public EngineSystem {
public:
    SdlWindow* window = nullptr;
    SdlInputTranslator* translator = nullptr;
    AppHost* host = nullptr; // owns the engine, and so outlives this system
    void beginFrame() override;
    void endFrame() override;
    // How long the last frame slept to hold the pace (0 headless).
    [[nodiscard]] double lastPacingSleepMs() const noexcept { return lastSleepMs_; }

private:
    std::chrono::steady_clock::time_point nextPresent_{};
    double lastSleepMs_ = 0;
};

struct AppHost::Screen {
    std::shared_ptr<WindowFrameSystem> frameSystem;
    std::unique_ptr<Renderer> headless;
    std::unique_ptr<SdlWindow> window;
    SdlInputTranslator translator;
    std::unique_ptr<PngSequenceWriter> frames;
    Image scratch;
};

} // namespace bailo
