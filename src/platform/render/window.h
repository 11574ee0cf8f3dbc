// A window with a GL renderer drawing into it. Backend-neutral: the desktop build makes
// one with createSdlWindow (sdl_window.h), another platform brings its own.
#pragma once

#include "platform/render/math.h"
#include "platform/render/renderer.h"

#include <functional>
#include <string>

namespace bailo {

struct WindowOptions {
    std::string title = "Bailoteo";
    int width = 540; // points (logical size; the drawable may have more pixels)
    int height = 960;
    bool resizable = true;
    bool vsync = true;
    bool hidden = false; // for tests and captures
};

class Window {
public:
    Window() = default;
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Its screen is this window's drawable, kept in step with resizes.
    [[nodiscard]] virtual Renderer& renderer() noexcept = 0;
    [[nodiscard]] virtual SizeI size() const noexcept = 0;         // points
    [[nodiscard]] virtual SizeI drawableSize() const noexcept = 0; // pixels, same as renderer().screenSize()
    // Shows the frame drawn since the last present (waits for vsync when enabled).
    virtual void present() = 0;
    // Handles the window's own events (resize, close) without handing any out.
    virtual void pumpEvents() = 0;
    [[nodiscard]] virtual bool closeRequested() const noexcept = 0;
    // Called with the new drawable size after the renderer's screen has been resized.
    virtual void setResizeListener(std::function<void(SizeI drawable)> listener) = 0;
    // Called when the window is minimised or hidden (false) and shown again (true): the
    // desktop's "app went to the background" and back.
    virtual void setVisibilityListener(std::function<void(bool visible)> listener) = 0;
};

} // namespace bailo
