// The renderer's life: its context, the screen it draws to, garbage and errors. Resources,
// drawing and read-back live in gl_resources.cpp, gl_draw.cpp and gl_readback.cpp.
#include "platform/render/gl/gl_renderer.h"

#include "platform/core/log.h"
#include "platform/render/gl/gl_renderer_util.h"
#include "platform/render/gl_setup.h"

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

namespace bailo::gl {

namespace {

const char* errorName(GLenum e) noexcept {
    switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
    }
}

} // namespace

// Takes ownership of the context and returns null when there is none or when init fails. A
// half-built renderer is then destroyed here, which is why the destructor tests names for zero
// before deleting them.
std::unique_ptr<GlRenderer> GlRenderer::create(std::unique_ptr<GlContext> context, ScreenKind screen,
                                               SizeI size) {
    if (!context) return nullptr;
    std::unique_ptr<GlRenderer> r(new GlRenderer(std::move(context), screen));
    if (!r->init(size)) return nullptr;
    return r;
}

GlRenderer::GlRenderer(std::unique_ptr<GlContext> context, ScreenKind screen)
    : context_(std::move(context)), screenKind_(screen) {}

bool GlRenderer::init(SizeI size) {
    if (!makeCurrent()) return false;
    // epoxy packs the version as ten times major plus minor, so 3.3 is 33, and the message below
    // splits 32 into 3 and 2.
    const int version = epoxy_gl_version();
    if (!epoxy_is_desktop_gl() || version < 33) {
        log::error("GL: need desktop OpenGL 3.3, the context offers ", version / 10, ".", version % 10);
        return false;
    }
    const auto str = [](GLenum name) {
        // glGetString may return null, which a std::string must not be built from.
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "?");
    };
    info_.vendor = str(GL_VENDOR);
    info_.renderer = str(GL_RENDERER);
    info_.version = str(GL_VERSION);
    // Has to be read before allocateScreen and textureEntry run, since both check sizes against
    // it.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info_.maxTextureSize);
    log::info("GL: ", info_.renderer, " (", info_.vendor, "), ", info_.version);

    // One white texel, bound in place of a texture that is missing, cannot be uploaded or is the
    // very target being drawn into.
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    const std::uint8_t texel[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // GL's default minifying filter expects mipmaps; with just level 0 the texture would be
    // incomplete and would not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenVertexArrays(1, &uiVao_);
    glGenBuffers(1, &uiVbo_);
    glGenBuffers(1, &uiIbo_);
    glBindVertexArray(uiVao_);
    // Attribute pointers capture the array buffer bound at the time of the call, and the element
    // buffer binding is stored in the vertex array, so both buffers are bound before the layout is
    // described.
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), byteOffset(offsetof(UiVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), byteOffset(offsetof(UiVertex, u)));
    glEnableVertexAttribArray(2);
    // Colour bytes are normalised, so the shader receives 0 to 255 as 0.0 to 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                          byteOffset(offsetof(UiVertex, r)));
    glBindVertexArray(0);

    // Off screen the renderer needs a framebuffer of its own, and failing to make it fails init.
    // In a window the framebuffer belongs to the context, so just its size is noted.
    if (screenKind_ == ScreenKind::Offscreen) {
        if (!allocateScreen(size)) return false;
    } else {
        screenSize_ = size;
    }
    // Comes after the UI buffers and the screen framebuffer, because the warming draw uses both.
    warmCommonSampling();
    checkErrors("init");
    return true;
}

// The UI program and the sampling state nearly every picture and glyph page has (RGBA8,
// linear, clamped, no mipmaps), built now rather than inside the first frame, which has
// fonts, glyphs and the first uploads to do as well: one small picture prepared as any other
// (its GPU copy goes with the next frame's garbage).
void GlRenderer::warmCommonSampling() { (void)prepare(Texture::fromImage(Image(2, 2, PixelFormat::RGBA32))); }

GlRenderer::~GlRenderer() {
    // Without the context current the deletes would hit another context (or none): the
    // objects then go away with the context itself.
    if (!makeCurrent()) return;
    for (auto& [id, e] : meshes_) {
        glDeleteVertexArrays(1, &e.vao);
        glDeleteBuffers(1, &e.vbo);
        glDeleteBuffers(1, &e.ibo);
    }
    for (auto& [id, e] : targets_) {
        glDeleteFramebuffers(1, &e.fbo);
        if (e.depth) glDeleteRenderbuffers(1, &e.depth);
    }
    for (auto& [id, e] : textures_) glDeleteTextures(1, &e.id);
    for (Program& p : programs_)
        if (p.id) glDeleteProgram(p.id);
    if (white_) glDeleteTextures(1, &white_);
    if (uiVao_) glDeleteVertexArrays(1, &uiVao_);
    if (uiVbo_) glDeleteBuffers(1, &uiVbo_);
    if (uiIbo_) glDeleteBuffers(1, &uiIbo_);
    if (screenFbo_) glDeleteFramebuffers(1, &screenFbo_);
    if (screenColor_) glDeleteRenderbuffers(1, &screenColor_);
    if (screenDepth_) glDeleteRenderbuffers(1, &screenDepth_);
    for (PackRead& r : reads_) releaseRead(r);
    for (GLuint b : freePackBuffers_) glDeleteBuffers(1, &b);
    glFinish();
}

bool GlRenderer::makeCurrent() {
    if (std::this_thread::get_id() != thread_) {
        // GL contexts belong to one thread; a call from elsewhere is a bug upstream.
        if (!wrongThreadLogged_.exchange(true))
            log::error("GL: renderer used off its render thread; ignored");
        return false;
    }
    // Runs at the start of each entry point because another context may have been made current on
    // this thread in the meantime.
    if (context_ && context_->makeCurrent()) return true;
    warnOnce("current", "GL: cannot make the context current; nothing is drawn");
    return false;
}

// Creates or resizes the off-screen colour and depth buffers. screenSize_ changes only after the
// framebuffer proves complete, so on failure it still names the former size. The framebuffer stays
// bound on return.
bool GlRenderer::allocateScreen(SizeI size) {
    // Refused before any GL call, so a bad size leaves the existing buffers as they were.
    if (size.width <= 0 || size.height <= 0 || size.width > info_.maxTextureSize ||
        size.height > info_.maxTextureSize) {
        log::error("GL: bad screen size ", size.width, "x", size.height);
        return false;
    }
    // Names are made once; a resize gives the same renderbuffers new storage, which discards their
    // contents.
    if (!screenFbo_) {
        glGenFramebuffers(1, &screenFbo_);
        glGenRenderbuffers(1, &screenColor_);
        glGenRenderbuffers(1, &screenDepth_);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, screenColor_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, screenDepth_);
    // Depth and stencil share one buffer, attached below at the combined attachment point.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.width, size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screenColor_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, screenDepth_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log::error("GL: off-screen screen incomplete (0x", std::hex, status, ")");
        return false;
    }
    screenSize_ = size;
    return true;
}

void GlRenderer::setScreenSize(SizeI size) {
    if (size == screenSize_) return;
    // A window's framebuffer is resized outside this class, so there is nothing to allocate. An
    // empty size is ignored and the last usable one stays.
    if (screenKind_ == ScreenKind::DefaultFramebuffer) {
        if (size.width > 0 && size.height > 0) screenSize_ = size;
        return;
    }
    if (!makeCurrent()) return;
    const SizeI before = screenSize_;
    // A failure can come after the buffers already have their new storage, so they are allocated
    // again at the former size. If there was no former size, nothing is restored.
    if (!allocateScreen(size) && before.width > 0) allocateScreen(before);
    checkErrors("setScreenSize");
}

RenderStats GlRenderer::stats() const noexcept {
    // The counters come from stats_, while the resource counts are taken from the caches at the
    // time of the call. Those still include entries whose owners have gone but which
    // collectGarbage has not yet swept.
    RenderStats s = stats_;
    s.meshes = static_cast<int>(meshes_.size());
    s.textures = static_cast<int>(textures_.size());
    s.materials = static_cast<int>(materials_.size());
    s.renderTargets = static_cast<int>(targets_.size());
    return s;
}

// The caches hold owners without keeping them alive, so an object dropped by its users is noticed
// here. Its GL names are freed in the predicate just before the entry goes, because the entry is
// the one place that knows them.
void GlRenderer::collectGarbage() {
    if (!makeCurrent()) return;
    // Materials first: their entries hold textures, which then expire in the same sweep.
    std::erase_if(materials_, [](const auto& kv) { return kv.second.owner.expired(); });
    std::erase_if(meshes_, [](const auto& kv) {
        const MeshEntry& e = kv.second;
        if (!e.owner.expired()) return false;
        glDeleteVertexArrays(1, &e.vao);
        glDeleteBuffers(1, &e.vbo);
        glDeleteBuffers(1, &e.ibo);
        return true;
    });
    std::erase_if(targets_, [](const auto& kv) {
        const TargetEntry& e = kv.second;
        if (!e.owner.expired()) return false;
        glDeleteFramebuffers(1, &e.fbo);
        // A target without depth has no renderbuffer, and the name stays zero.
        if (e.depth) glDeleteRenderbuffers(1, &e.depth);
        return true;
    });
    std::erase_if(textures_, [](const auto& kv) {
        const TextureEntry& e = kv.second;
        if (!e.owner.expired()) return false;
        glDeleteTextures(1, &e.id);
        return true;
    });
    // A deleted name can come back from glGen*: forget what was bound.
    state_.vao = 0;
    state_.texture = 0;
}

void GlRenderer::warnOnce(const std::string& key, const std::string& text) {
    // After a clear, a warning that was already given can appear once more.
    if (warned_.size() > 1000) warned_.clear(); // keeps memory bounded if keys keep changing
    // The key, not the text, decides whether a message is new. Keys that carry an object's id warn
    // once per object, the others once for the whole renderer.
    if (warned_.insert(key).second) log::warn(text);
}

void GlRenderer::checkErrors(const char* where) {
    // glGetError hands out one recorded error per call, so it is called until none is left. The
    // limit stops a context that keeps reporting errors from holding the caller here for good.
    for (int i = 0; i < 16; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) return;
        ++stats_.glErrors;
        log::error("GL: ", errorName(e), " (0x", std::hex, e, std::dec, ") in ", where);
    }
}

} // namespace bailo::gl

namespace bailo {

// Read by Mesa when the first screen opens, whether headless or in a window.
int chooseSoftwareRasteriserThreads() {
    const char* set = std::getenv("LP_NUM_THREADS");
    // A value already set in the environment wins, and 0 tells the caller that nothing was chosen.
    // An empty value counts as unset.
    if (set && *set) return 0;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the processors this process may run on, which can be fewer than the machine has. If
    // that cannot be found out, one is assumed.
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    // One core gives 2 threads, 4 give 8, and 12 would give 24 but are held to 16.
    const int threads = std::clamp(2 * cores, 2, 16); // a big machine gains nothing from more
    ::setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    return threads;
}

} // namespace bailo
