// The screen of an AppHost (private to the app folder).
#pragma once

#include <memory>

#include "app/app_host.h"
#include "platform/input/sdl_input.h"
#include "platform/media/png_sequence_writer.h"
#include "platform/render/sdl_window.h"

namespace bailo {

struct AppHost::Screen {
    std::unique_ptr<Renderer> headless;
    std::unique_ptr<SdlWindow> window;
    SdlInputTranslator translator;
    std::unique_ptr<PngSequenceWriter> frames;
    Image scratch;
};

} // namespace bailo
