/*
 * Opens an SDL window with an OpenGL 3.3 core context, creates the GL renderer on it and turns
 * SDL's events into window state and listener calls. createSdlWindow hands out a window once open
 * has succeeded in full; on failure the destructor takes down whatever had been made. Each polled
 * event updates the window's own state before it reaches the caller's handler. Sizes are kept both
 * in points and in pixels, and the renderer works in pixels.
 */
#include "platform/render/sdl_window.h"

#include "platform/core/log.h"
#include "platform/render/gl/gl_renderer.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace bailo {

namespace {

// Borrows the window's context; the window destroys it after the renderer is gone.
class SdlGlContext final : public gl::GlContext {
public:
    SdlGlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    // A context that is already current returns early, which saves a driver call when this is
    // asked often.
    [[nodiscard]] bool makeCurrent() noexcept override {
        if (SDL_GL_GetCurrentContext() == context_) return true;
        if (SDL_GL_MakeCurrent(window_, context_) == 0) return true;
        log::error("SDL: cannot make the GL context current: ", SDL_GetError());
        return false;
    }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

// Owns the video subsystem, window, context and renderer, made in that order and released in
// reverse. Each step is tested on its own, so a half-opened window can be destroyed too.
class SdlWindowImpl final : public SdlWindow {
public:
    ~SdlWindowImpl() override {
        renderer_.reset(); // its GL objects go while the context still exists
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool open(const WindowOptions& o) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            log::error("SDL: no video: ", SDL_GetError());
            return false;
        }
        // Set right after the init succeeds, so the destructor's SDL_QuitSubSystem balances
        // exactly one successful init; SDL counts these calls.
        videoInit_ = true;
        // Attributes have to be set before SDL_CreateWindow, because the window's pixel format is
        // chosen from them.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        // A real alpha channel, so that the renderer can make it opaque: without one the
        // driver leaves the fourth byte of each pixel to chance and a capture keeps it.
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

        // With high DPI allowed, a window of 800x600 points may have a drawable of 1600x1200
        // pixels, so the two sizes are not interchangeable.
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
        if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
        flags |= o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                                   o.height, flags);
        if (!window_) {
            log::error("SDL: cannot create a ", o.width, "x", o.height, " window: ", SDL_GetError());
            return false;
        }
        // SDL also makes the new context current on this thread, which the swap interval calls and
        // the renderer's creation below rely on.
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            log::error("SDL: cannot create an OpenGL 3.3 core context: ", SDL_GetError());
            return false;
        }
        // A refused vsync is a warning, not a failure: the window still works, without the
        // display's pacing.
        if (o.vsync && SDL_GL_SetSwapInterval(1) != 0)
            log::warn("SDL: no vsync (", SDL_GetError(), "); frames are not paced by the display");
        if (!o.vsync) SDL_GL_SetSwapInterval(0);

        // The drawable size must be known before the renderer is created with it.
        refreshSizes();
        renderer_ = gl::GlRenderer::create(std::make_unique<SdlGlContext>(window_, context_),
                                           gl::ScreenKind::DefaultFramebuffer, drawable_);
        if (!renderer_) return false;
        log::info("Window ", size_.width, "x", size_.height, " points, ", drawable_.width, "x",
                  drawable_.height, " pixels");
        return true;
    }

    // Valid once open has succeeded, since renderer_ is null until then.
    [[nodiscard]] Renderer& renderer() noexcept override { return *renderer_; }
    [[nodiscard]] SizeI size() const noexcept override { return size_; }
    [[nodiscard]] SizeI drawableSize() const noexcept override { return drawable_; }
    [[nodiscard]] bool closeRequested() const noexcept override { return closeRequested_; }
    [[nodiscard]] SDL_Window* sdlWindow() const noexcept override { return window_; }
    [[nodiscard]] std::uint64_t desktopWindowId() const noexcept override {
        SDL_SysWMinfo info;
        // SDL compares this version with its own to know the layout of the struct, so it must be
        // filled in before the query.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11) return static_cast<std::uint64_t>(info.info.x11.window);
#endif
        // 0 stands for no id: the query failed or the window is not on X11.
        return 0;
    }
    void setResizeListener(std::function<void(SizeI)> listener) override {
        resizeListener_ = std::move(listener);
    }

    void setVisibilityListener(std::function<void(bool)> listener) override {
        visibilityListener_ = std::move(listener);
    }

    void present() override { SDL_GL_SwapWindow(window_); }

    void pumpEvents() override { pollEvents({}); }

    // Drains the whole queue on each call. The handler also receives the events already acted on
    // here, and may be empty, as pumpEvents passes it.
    void pollEvents(const std::function<void(const SDL_Event&)>& handler) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) closeRequested_ = true;
            if (e.type == SDL_WINDOWEVENT && e.window.windowID == SDL_GetWindowID(window_)) {
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
                // SDL sends SIZE_CHANGED for resizes by the user and by the program alike, so one
                // case covers both.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) onResize();
            }
            if (e.type == SDL_WINDOWEVENT && visibilityListener_) {
                const auto ev = e.window.event;
                if (ev == SDL_WINDOWEVENT_MINIMIZED || ev == SDL_WINDOWEVENT_HIDDEN)
                    visibilityListener_(false);
                else if (ev == SDL_WINDOWEVENT_RESTORED || ev == SDL_WINDOWEVENT_SHOWN)
                    visibilityListener_(true);
            }
            if (handler) handler(e);
        }
    }

private:
    void refreshSizes() {
        SDL_GetWindowSize(window_, &size_.width, &size_.height);
        SDL_GL_GetDrawableSize(window_, &drawable_.width, &drawable_.height);
    }

    // Compares pixels, not points: size_ is refreshed either way, but an unchanged drawable tells
    // nobody. The renderer gets the new size before the listener runs, so the listener may already
    // draw at it.
    void onResize() {
        const SizeI before = drawable_;
        refreshSizes();
        if (drawable_ == before) return;
        renderer_->setScreenSize(drawable_);
        if (resizeListener_) resizeListener_(drawable_);
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool videoInit_ = false;
    bool closeRequested_ = false;
    SizeI size_, drawable_;
    std::unique_ptr<gl::GlRenderer> renderer_;
    std::function<void(SizeI)> resizeListener_;
    std::function<void(bool)> visibilityListener_;
};

} // namespace

// A plain switch for the whole process, not a count: one call with false undoes any number of
// calls with true.
void keepDesktopDisplayAwake(bool on) {
    if (on)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

// Returns null when any step of open fails; the unique_ptr then destroys the partly opened window.
std::unique_ptr<SdlWindow> createSdlWindow(const WindowOptions& options) {
    auto w = std::make_unique<SdlWindowImpl>();
    if (!w->open(options)) return nullptr;
    return w;
}

} // namespace bailo
