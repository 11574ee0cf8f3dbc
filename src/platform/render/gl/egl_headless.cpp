// Headless OpenGL: an EGL context with no surface at all (Mesa's surfaceless platform),
// drawing into an FBO that plays the screen.
#include "platform/render/gl/gl_renderer.h"

#include "platform/core/log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

namespace bailo {

namespace {

const char* eglErrorName(EGLint e) noexcept {
    switch (e) {
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    default: return "EGL error";
    }
}

// Matches whole names in a space-separated list. A bare strstr would also accept a longer name
// that merely contains this one, so both neighbours must be a space or an end of the list. A null
// list, which eglQueryString returns on failure, counts as having no extensions.
bool hasExtension(const char* list, const char* name) noexcept {
    if (!list) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// The surfaceless display is one per process and shared by every renderer. It is
// initialised once and never terminated: eglTerminate would pull the driver out from
// under a renderer still alive, unloading the driver costs a reload for the next one, and
// Mesa leaves allocations behind when it unloads.
EGLDisplay sharedDisplay() {
    static std::mutex mutex;
    static EGLDisplay display = EGL_NO_DISPLAY; // process-wide like the driver behind it
    // Held through initialisation, so two threads creating their first renderers cannot both set
    // up the display.
    std::lock_guard lock(mutex);
    if (display != EGL_NO_DISPLAY) return display;

    // Asking without a display returns the client extensions, which say what kinds of display can
    // be opened at all.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay d = EGL_NO_DISPLAY;
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        // Extension functions are not guaranteed to be exported by the library, so the address is
        // looked up at run time. If the lookup gives null, d stays EGL_NO_DISPLAY and the check
        // below reports it.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
        log::warn("EGL: no surfaceless platform; trying the default display");
        d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    if (d == EGL_NO_DISPLAY) {
        log::error("EGL: no display (", eglErrorName(eglGetError()), ")");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
        log::error("EGL: cannot initialise the display (", eglErrorName(eglGetError()), ")");
        return EGL_NO_DISPLAY;
    }
    log::info("EGL ", major, ".", minor, " (", eglQueryString(d, EGL_VENDOR), ")");
    // Stored only after eglInitialize succeeds, so a failed attempt is not remembered and the next
    // call tries again.
    display = d;
    return display;
}

// Owns one OpenGL context and borrows the shared display. Instances come only from create(), which
// returns either a context that is already current on the calling thread or null.
class EglContext final : public gl::GlContext {
public:
    [[nodiscard]] static std::unique_ptr<EglContext> create() {
        // The object exists before any EGL call, so each early return below lets the destructor
        // release whatever has been made so far. The private constructor rules out make_unique.
        std::unique_ptr<EglContext> c(new EglContext());
        c->display_ = sharedDisplay();
        if (c->display_ == EGL_NO_DISPLAY) return nullptr;
        // EGL starts each thread with OpenGL ES as its API, and eglCreateContext makes a context
        // for the API bound at that moment, so this must come first.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            log::error("EGL: desktop OpenGL is not available (", eglErrorName(eglGetError()), ")");
            return nullptr;
        }
        EGLConfig config = EGL_NO_CONFIG_KHR;
        // With this extension a context needs no config and EGL_NO_CONFIG_KHR is passed on as it
        // is. Otherwise the first config that can render desktop OpenGL is used.
        if (!hasExtension(eglQueryString(c->display_, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
            const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            // The call can succeed and still match nothing, hence the separate test of count.
            if (!eglChooseConfig(c->display_, want, &config, 1, &count) || count < 1) {
                log::error("EGL: no OpenGL config (", eglErrorName(eglGetError()), ")");
                return nullptr;
            }
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        c->context_ = eglCreateContext(c->display_, config, EGL_NO_CONTEXT, attributes);
        if (c->context_ == EGL_NO_CONTEXT) {
            log::error("EGL: cannot create an OpenGL 3.3 core context (", eglErrorName(eglGetError()), ")");
            return nullptr;
        }
        if (!c->makeCurrent()) return nullptr;
        return c;
    }

    ~EglContext() override {
        if (context_ != EGL_NO_CONTEXT) {
            // A context that is still current is only marked for deletion by eglDestroyContext, so
            // it is released from this thread first. The display stays initialised for other
            // renderers.
            if (eglGetCurrentContext() == context_)
                eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
    }

    [[nodiscard]] bool makeCurrent() noexcept override {
        // Skips the switch when this thread already has the context, which makes repeated calls
        // cheap.
        if (eglGetCurrentContext() == context_) return true;
        // Both surfaces are absent, so there is no default framebuffer to draw into; rendering has
        // to go to a framebuffer object.
        if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return true;
        log::error("EGL: cannot make the context current (", eglErrorName(eglGetError()), ")");
        return false;
    }

private:
    EglContext() = default;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

} // namespace

// Returns null when no context can be made, so callers must check. On success the context moves
// into the renderer, and width and height give the size of its offscreen screen.
std::unique_ptr<Renderer> createHeadlessRenderer(int width, int height) {
    auto context = EglContext::create();
    if (!context) {
        log::error("Headless renderer unavailable");
        return nullptr;
    }
    return gl::GlRenderer::create(std::move(context), gl::ScreenKind::Offscreen, {width, height});
}

} // namespace bailo
