// SDL2 backend of Window. Only the desktop app and input backends include this: it hands
// out raw SDL events. SDL's own headers stay out of it.
#pragma once

#include "platform/render/window.h"

#include <cstdint>
#include <functional>
#include <memory>

union SDL_Event;
struct SDL_Window;

namespace bailo {

class SdlWindow : public Window {
public:
    // Every event of the queue goes to `handler` after the window has handled its own
    // (the renderer's screen already has the new size when a resize event arrives).
    virtual void pollEvents(const std::function<void(const SDL_Event&)>& handler) = 0;
    [[nodiscard]] virtual SDL_Window* sdlWindow() const noexcept = 0;
    // The desktop's own id of the window (an X11 window id), for tools that capture it as
    // the desktop shows it; 0 where the video driver has none.
    [[nodiscard]] virtual std::uint64_t desktopWindowId() const noexcept = 0;
};

// Opens a window with an OpenGL 3.3 core context. Returns null (logged) on failure, e.g.
// without a display.
[[nodiscard]] std::unique_ptr<SdlWindow> createSdlWindow(const WindowOptions& options);

// Keeps the desktop's display from blanking (on) or lets it blank again; the screen saver
// is the whole desktop session's, not one window's.
void keepDesktopDisplayAwake(bool on);

} // namespace bailo
