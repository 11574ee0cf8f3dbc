#include "platform/render/gl/gl_renderer.h"

#include "platform/core/log.h"
#include "platform/render/gl/gl_shaders.h"
#include "platform/render/gl_setup.h"

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// Inverse transpose of the upper 3x3, column-major, up to a positive scale (the shader
// normalises). Uses the cofactor matrix, which equals det * inverse transpose, so only the
// sign of det matters and near-singular scales cannot blow up.
void normalMatrix(const Mat4& m, float out[9]) noexcept {
    const auto a = [&](int r, int c) { return m.at(r, c); };
    const float c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    const float c01 = -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0));
    const float c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    const float c10 = -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1));
    const float c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    const float c12 = -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0));
    const float c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    const float c21 = -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0));
    const float c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    const float det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    const float s = det < 0 ? -1.0f : 1.0f;
    const float c[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) out[col * 3 + row] = c[row][col] * s;
}

std::uint8_t toByte(float v) noexcept {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// An alpha mask is its texture, so it has no untextured form.
ProgramId programFor(ShaderKind kind, bool textured) noexcept {
    switch (kind) {
    case ShaderKind::Lit: return textured ? ProgramId::MeshLit : ProgramId::MeshLitUntextured;
    case ShaderKind::AlphaMask: return ProgramId::MeshAlphaMask;
    case ShaderKind::Unlit:
    case ShaderKind::UnlitTransparent:
    case ShaderKind::UI: break;
    }
    return textured ? ProgramId::MeshUnlit : ProgramId::MeshUnlitUntextured;
}

bool textured(ProgramId id) noexcept {
    return id != ProgramId::MeshUnlitUntextured && id != ProgramId::MeshLitUntextured;
}

// Flips rows in place: GL's bottom-up rows to the Image's top-down, or back.
void flipRows(std::uint8_t* data, int stride, int height, std::vector<std::uint8_t>& tmp) {
    tmp.resize(static_cast<std::size_t>(stride));
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* b = data + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(stride);
        std::memcpy(tmp.data(), a, tmp.size());
        std::memcpy(a, b, tmp.size());
        std::memcpy(b, tmp.data(), tmp.size());
    }
}

// The next mip level of `src` (w x h texels of `channels` bytes): each texel the average of
// the 2x2 below it. Levels are sized as GL sizes them (half, rounded down): an odd side's
// last row or column is left out, and a side of one is used twice.
void halve(const std::vector<std::uint8_t>& src, int w, int h, int channels, std::vector<std::uint8_t>& out) {
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    out.resize(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh) *
               static_cast<std::size_t>(channels));
    const auto at = [&](int x, int y, int c) {
        return static_cast<unsigned>(
            src[(static_cast<std::size_t>(std::min(y, h - 1)) * static_cast<std::size_t>(w) +
                 static_cast<std::size_t>(std::min(x, w - 1))) *
                    static_cast<std::size_t>(channels) +
                static_cast<std::size_t>(c)]);
    };
    std::size_t i = 0;
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned sum = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                     at(2 * x + 1, 2 * y + 1, c);
                out[i++] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
}

// Pixel rectangle with a top-left origin to GL's bottom-left one.
GLint glY(const RectI& r, int targetHeight) noexcept { return targetHeight - r.y - r.height; }

const void* byteOffset(std::size_t bytes) noexcept { return reinterpret_cast<const void*>(bytes); }

} // namespace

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
    const int version = epoxy_gl_version();
    if (!epoxy_is_desktop_gl() || version < 33) {
        log::error("GL: need desktop OpenGL 3.3, the context offers ", version / 10, ".", version % 10);
        return false;
    }
    const auto str = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "?");
    };
    info_.vendor = str(GL_VENDOR);
    info_.renderer = str(GL_RENDERER);
    info_.version = str(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info_.maxTextureSize);
    log::info("GL: ", info_.renderer, " (", info_.vendor, "), ", info_.version);

    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    const std::uint8_t texel[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenVertexArrays(1, &uiVao_);
    glGenBuffers(1, &uiVbo_);
    glGenBuffers(1, &uiIbo_);
    glBindVertexArray(uiVao_);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), byteOffset(offsetof(UiVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), byteOffset(offsetof(UiVertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                          byteOffset(offsetof(UiVertex, r)));
    glBindVertexArray(0);

    if (screenKind_ == ScreenKind::Offscreen) {
        if (!allocateScreen(size)) return false;
    } else {
        screenSize_ = size;
    }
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
    if (context_ && context_->makeCurrent()) return true;
    warnOnce("current", "GL: cannot make the context current; nothing is drawn");
    return false;
}

bool GlRenderer::allocateScreen(SizeI size) {
    if (size.width <= 0 || size.height <= 0 || size.width > info_.maxTextureSize ||
        size.height > info_.maxTextureSize) {
        log::error("GL: bad screen size ", size.width, "x", size.height);
        return false;
    }
    if (!screenFbo_) {
        glGenFramebuffers(1, &screenFbo_);
        glGenRenderbuffers(1, &screenColor_);
        glGenRenderbuffers(1, &screenDepth_);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, screenColor_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, screenDepth_);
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
    if (screenKind_ == ScreenKind::DefaultFramebuffer) {
        if (size.width > 0 && size.height > 0) screenSize_ = size;
        return;
    }
    if (!makeCurrent()) return;
    const SizeI before = screenSize_;
    if (!allocateScreen(size) && before.width > 0) allocateScreen(before);
    checkErrors("setScreenSize");
}

RenderStats GlRenderer::stats() const noexcept {
    RenderStats s = stats_;
    s.meshes = static_cast<int>(meshes_.size());
    s.textures = static_cast<int>(textures_.size());
    s.materials = static_cast<int>(materials_.size());
    s.renderTargets = static_cast<int>(targets_.size());
    return s;
}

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
    if (warned_.size() > 1000) warned_.clear(); // keeps memory bounded if keys keep changing
    if (warned_.insert(key).second) log::warn(text);
}

void GlRenderer::checkErrors(const char* where) {
    for (int i = 0; i < 16; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) return;
        ++stats_.glErrors;
        log::error("GL: ", errorName(e), " (0x", std::hex, e, std::dec, ") in ", where);
    }
}

// ---------------------------------------------------------------------------------------
// Resources

Program* GlRenderer::program(ProgramId id) {
    Program& p = programs_[static_cast<std::size_t>(id)];
    if (!p.id && !p.failed) {
        buildProgram(id, p);
        state_.program = 0; // building leaves no program bound
    }
    return p.failed ? nullptr : &p;
}

GlRenderer::MeshEntry* GlRenderer::mesh(const std::shared_ptr<const Mesh>& m) {
    auto [it, created] = meshes_.try_emplace(m->id());
    MeshEntry& e = it->second;
    if (created) {
        e.owner = m;
        glGenVertexArrays(1, &e.vao);
        glGenBuffers(1, &e.vbo);
        glGenBuffers(1, &e.ibo);
        glBindVertexArray(e.vao);
        state_.vao = e.vao;
        glBindBuffer(GL_ARRAY_BUFFER, e.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.ibo); // recorded in the VAO
        constexpr auto stride = static_cast<GLsizei>(sizeof(Vertex));
        glEnableVertexAttribArray(kAttrPosition);
        glVertexAttribPointer(kAttrPosition, 3, GL_FLOAT, GL_FALSE, stride,
                              byteOffset(offsetof(Vertex, position)));
        glEnableVertexAttribArray(kAttrNormal);
        glVertexAttribPointer(kAttrNormal, 3, GL_FLOAT, GL_FALSE, stride,
                              byteOffset(offsetof(Vertex, normal)));
        glEnableVertexAttribArray(kAttrUv);
        glVertexAttribPointer(kAttrUv, 2, GL_FLOAT, GL_FALSE, stride, byteOffset(offsetof(Vertex, uv)));
        glEnableVertexAttribArray(kAttrColor);
        glVertexAttribPointer(kAttrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              byteOffset(offsetof(Vertex, color)));
        glEnableVertexAttribArray(kAttrBone);
        glVertexAttribIPointer(kAttrBone, 1, GL_UNSIGNED_BYTE, stride, byteOffset(offsetof(Vertex, bone)));
    }
    if (e.version != m->version()) {
        if (state_.vao != e.vao) {
            glBindVertexArray(e.vao);
            state_.vao = e.vao;
        }
        glBindBuffer(GL_ARRAY_BUFFER, e.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m->vertices().size() * sizeof(Vertex)),
                     m->vertices().data(), GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(m->indices().size() * sizeof(std::uint32_t)),
                     m->indices().data(), GL_STATIC_DRAW);
        e.version = m->version();
        ++stats_.meshUploads;
    }
    return &e;
}

const GlRenderer::MaterialEntry* GlRenderer::material(const std::shared_ptr<const Material>& m) {
    auto [it, created] = materials_.try_emplace(m->id());
    MaterialEntry& e = it->second;
    if (created) e.owner = m;
    if (e.version != m->version()) {
        e.mainTexOwner = m->texture(prop::kMainTex);
        e.program = programFor(m->kind(), e.mainTexOwner != nullptr);
        e.mainTexST = m->color(prop::kMainTexST, {1, 1, 0, 0});
        e.color = m->color(prop::kColor, {1, 1, 1, 1});
        e.emission = m->color(prop::kEmission, {0, 0, 0, 0}).xyz();
        e.toonSteps = std::max(0.0f, m->floatValue(prop::kToonSteps, 0));
        e.version = m->version();
        ++stats_.materialUpdates;
    }
    return &e;
}

GlRenderer::TextureEntry* GlRenderer::textureEntry(const std::shared_ptr<const Texture>& t) {
    auto [it, created] = textures_.try_emplace(t->id());
    TextureEntry& e = it->second;
    if (created) {
        e.owner = t;
        glGenTextures(1, &e.id);
    }
    if (e.version == t->version()) return &e;

    const int w = t->width(), h = t->height();
    if (w > info_.maxTextureSize || h > info_.maxTextureSize) {
        warnOnce("texsize" + std::to_string(t->id()),
                 log::cat("GL: texture ", w, "x", h, " is larger than the GPU's ", info_.maxTextureSize,
                          "; drawn white"));
        return nullptr;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, e.id);
    state_.texture = e.id;
    GLenum internal = GL_RGBA8, format = GL_RGBA;
    if (t->format() == TextureFormat::R8)
        internal = GL_R8, format = GL_RED;
    else if (t->format() == TextureFormat::RGB8)
        internal = GL_RGB8, format = GL_RGB;
    const bool sameStorage = e.width == w && e.height == h && e.format == t->format() && e.version != 0;

    if (t->renderTargetId()) {
        // Storage only; the render target draws into it. Cleared so it never shows garbage.
        if (!sameStorage) {
            const std::vector<std::uint8_t> zeros(
                static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        }
    } else if (t->texelsReleased() && sameStorage && e.mipmaps == t->options().mipmaps) {
        // Only its sampling changed: the texels are on the GPU already, and only there.
    } else {
        const int stride = w * bytesPerTexel(t->format());
        if (t->texels().size() != static_cast<std::size_t>(stride) * static_cast<std::size_t>(h)) {
            log::error("GL: texture ", t->id(), " has ", t->texels().size(), " bytes for ", w, "x", h,
                       t->texelsReleased() ? " (they went to another renderer)" : "");
            return nullptr;
        }
        // Images are stored top row first; GL's row 0 is v = 0, the bottom.
        std::vector<std::uint8_t> pixels = t->texelsForUpload();
        std::vector<std::uint8_t> row;
        flipRows(pixels.data(), stride, h, row);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const bool sameLevels = sameStorage && e.mipmaps == t->options().mipmaps;
        const auto upload = [&](GLint level, int lw, int lh, const std::uint8_t* data) {
            if (sameLevels)
                glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, lw, lh, format, GL_UNSIGNED_BYTE, data);
            else
                glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(internal), lw, lh, 0, format,
                             GL_UNSIGNED_BYTE, data);
        };
        upload(0, w, h, pixels.data());
        if (t->options().mipmaps) {
            // The chain is averaged here rather than by glGenerateMipmap: on llvmpipe that
            // call compiles blit shaders on first use and waits for every queued frame at
            // each level, 150-250 ms inside some frame; 2x2 averages of a picture cost a few.
            std::vector<std::uint8_t> level = std::move(pixels), next;
            int lw = w, lh = h;
            for (GLint n = 1; lw > 1 || lh > 1; ++n) {
                halve(level, lw, lh, bytesPerTexel(t->format()), next);
                lw = std::max(1, lw / 2);
                lh = std::max(1, lh / 2);
                level.swap(next);
                upload(n, lw, lh, level.data());
            }
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t->options().mipmaps ? 1000 : 0);
    }
    if (t->format() == TextureFormat::R8) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    const TextureOptions& o = t->options();
    const bool linear = o.filter == TextureFilter::Linear;
    const GLint minFilter = o.mipmaps ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                      : (linear ? GL_LINEAR : GL_NEAREST);
    const GLint wrap = o.wrap == TextureWrap::Repeat   ? GL_REPEAT
                       : o.wrap == TextureWrap::Mirror ? GL_MIRRORED_REPEAT
                                                       : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (o.mipmaps && t->renderTargetId()) glGenerateMipmap(GL_TEXTURE_2D);

    e.width = w;
    e.height = h;
    e.format = t->format();
    e.mipmaps = o.mipmaps;
    e.version = t->version();
    ++stats_.textureUploads;
    return &e;
}

GLuint GlRenderer::texture(const std::shared_ptr<const Texture>& t, const Surface& drawingInto) {
    if (!t) return white_;
    const TextureEntry* e = textureEntry(t);
    if (!e) return white_;
    if (drawingInto.colorTexture && e->id == drawingInto.colorTexture) {
        warnOnce("feedback" + std::to_string(t->id()),
                 "GL: a pass samples the render target it draws into; drawn white instead");
        return white_;
    }
    return e->id;
}

bool GlRenderer::prepare(const std::shared_ptr<const Texture>& t) {
    if (!t || t->renderTargetId() || !makeCurrent()) return false;
    const TextureEntry* e = textureEntry(t);
    if (e) warmUiSampling(e->id);
    state_ = {}; // the next frame sets again whatever this touched
    checkErrors("prepare");
    return e != nullptr;
}

// llvmpipe compiles a fragment shader variant for each new sampling state (format, size class,
// filters, mipmaps) on the first draw that uses it: tens of milliseconds inside the frame that
// first shows such a texture. A draw through the UI path that covers no pixel builds it now.
void GlRenderer::warmUiSampling(GLuint tex) {
    Program* p = program(ProgramId::Ui);
    if (!p) return;
    glBindFramebuffer(GL_FRAMEBUFFER, screenKind_ == ScreenKind::Offscreen ? screenFbo_ : 0);
    useProgram(*p);
    glUniform1i(p->mask, 0);
    setDepth(false, false);
    setCull(CullMode::None, false);
    setBlend(BlendMode::Alpha);
    setScissor({}, std::nullopt);
    bindTexture(tex);
    glBindVertexArray(uiVao_);
    state_.vao = uiVao_;
    const UiVertex point[3]{}; // one triangle of zero area
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(point), point, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

GlRenderer::TargetEntry* GlRenderer::target(const std::shared_ptr<RenderTarget>& rt) {
    auto [it, created] = targets_.try_emplace(rt->id());
    TargetEntry& e = it->second;
    if (created) {
        e.owner = rt;
        glGenFramebuffers(1, &e.fbo);
    }
    const TextureEntry* color = textureEntry(rt->color());
    if (!color) return nullptr;
    if (e.attachedTexture == color->id && e.attachedVersion == color->version) return &e;

    glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color->id, 0);
    if (rt->hasDepth()) {
        if (!e.depth) glGenRenderbuffers(1, &e.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, e.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, color->width, color->height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, e.depth);
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        warnOnce("fbo" + std::to_string(rt->id()),
                 log::cat("GL: render target ", rt->width(), "x", rt->height(), " incomplete (0x", std::hex,
                          status, ")"));
        e.attachedTexture = 0;
        return nullptr;
    }
    e.attachedTexture = color->id;
    e.attachedVersion = color->version;
    return &e;
}

// ---------------------------------------------------------------------------------------
// State

void GlRenderer::setBlend(BlendMode mode) {
    const int m = static_cast<int>(mode);
    if (state_.blend == m) return;
    state_.blend = m;
    switch (mode) {
    case BlendMode::Opaque: glDisable(GL_BLEND); break;
    case BlendMode::Alpha:
        glEnable(GL_BLEND);
        // Destination alpha accumulates coverage so a target drawn this way composites again later.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Additive:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        break;
    }
}

void GlRenderer::setCull(CullMode mode, bool mirrored) {
    const int m = static_cast<int>(mode);
    if (state_.cull != m) {
        state_.cull = m;
        if (mode == CullMode::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(mode == CullMode::Back ? GL_BACK : GL_FRONT);
        }
    }
    // A mirroring model matrix turns counter-clockwise faces clockwise on screen.
    if (state_.frontCw != static_cast<int>(mirrored)) {
        state_.frontCw = mirrored;
        glFrontFace(mirrored ? GL_CW : GL_CCW);
    }
}

void GlRenderer::setDepth(bool test, bool write) {
    if (state_.depthTest != static_cast<int>(test)) {
        state_.depthTest = test;
        if (test)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
    if (state_.depthWrite != static_cast<int>(write)) {
        state_.depthWrite = write;
        glDepthMask(write ? GL_TRUE : GL_FALSE);
    }
}

void GlRenderer::setScissor(const Surface& s, const std::optional<RectI>& rect) {
    if (!rect) {
        if (state_.scissor != 0) {
            state_.scissor = 0;
            glDisable(GL_SCISSOR_TEST);
        }
        return;
    }
    if (state_.scissor != 1) {
        state_.scissor = 1;
        glEnable(GL_SCISSOR_TEST);
    }
    glScissor(rect->x, glY(*rect, s.size.height), std::max(rect->width, 0), std::max(rect->height, 0));
}

void GlRenderer::bindTexture(GLuint id) {
    if (state_.texture == id) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, id);
    state_.texture = id;
}

void GlRenderer::useProgram(const Program& p) {
    if (state_.program == p.id) return;
    glUseProgram(p.id);
    state_.program = p.id;
}

// ---------------------------------------------------------------------------------------
// Frame

void GlRenderer::render(const FrameDrawList& frame) {
    if (!makeCurrent()) return;
    stats_.passes = stats_.drawCalls = stats_.triangles = 0;
    ++stats_.frames;
    collectGarbage();
    state_ = {}; // someone else (a window toolkit) may have touched GL since the last frame
    for (const RenderPass& pass : frame.passes) {
        ++passSerial_;
        ++stats_.passes;
        if (const auto* camera = std::get_if<CameraPass>(&pass))
            renderCamera(*camera, frame);
        else if (const auto* ui = std::get_if<UiPass>(&pass))
            renderUi(*ui);
        else
            copy(std::get<CopyPass>(pass));
    }
    setScissor({}, std::nullopt);
    // Off screen nothing swaps buffers, so without this llvmpipe keeps adding frame after
    // frame to one scene (hundreds of megabytes over a few menu screens) and starts drawing
    // only when something reads pixels back. Flushed, each frame is rasterised on its
    // threads while this one goes on with the next frame's work.
    if (screenKind_ == ScreenKind::Offscreen) glFlush();
    checkErrors("render");
}

bool GlRenderer::bindTarget(const std::shared_ptr<RenderTarget>& rt, Surface& out) {
    if (!rt) {
        out.fbo = screenKind_ == ScreenKind::Offscreen ? screenFbo_ : 0;
        out.size = screenSize_;
        out.colorTexture = 0;
    } else {
        const TargetEntry* e = target(rt);
        if (!e) return false;
        out.fbo = e->fbo;
        out.size = {rt->width(), rt->height()};
        out.colorTexture = e->attachedTexture;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    return out.size.width > 0 && out.size.height > 0;
}

void GlRenderer::copy(const CopyPass& pass) {
    if (!pass.target) {
        warnOnce("copyToScreen", "GL: a copy pass with no target is skipped");
        return;
    }
    Surface from, to;
    if (!bindTarget(pass.source, from) || !bindTarget(pass.target, to)) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.fbo);
    glReadBuffer(from.fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.fbo);
    setScissor(to, std::nullopt); // the scissor would clip the copy
    glBlitFramebuffer(0, 0, from.size.width, from.size.height, 0, 0, to.size.width, to.size.height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, to.fbo);
    finishTarget(pass.target);
}

void GlRenderer::finishTarget(const std::shared_ptr<RenderTarget>& rt) {
    if (!rt || !rt->color()->options().mipmaps) return;
    const auto it = textures_.find(rt->color()->id());
    if (it == textures_.end()) return;
    bindTexture(it->second.id);
    glGenerateMipmap(GL_TEXTURE_2D);
}

void GlRenderer::clearTarget(const Surface& s, const std::optional<RectI>& viewport, ClearFlags flags,
                             Vec4 color, float depth) {
    GLbitfield bits = 0;
    if (has(flags, ClearFlags::Color)) bits |= GL_COLOR_BUFFER_BIT;
    if (has(flags, ClearFlags::Depth)) bits |= GL_DEPTH_BUFFER_BIT;
    if (!bits) return;
    // Clears ignore the viewport; the scissor keeps a sub-viewport clear inside its rectangle.
    setScissor(s, viewport);
    if (bits & GL_DEPTH_BUFFER_BIT) setDepth(state_.depthTest == 1, true); // the depth mask gates clears too
    glClearColor(color.x, color.y, color.z, color.w);
    glClearDepth(depth);
    glClear(bits);
    setScissor(s, std::nullopt);
}

void GlRenderer::renderCamera(const CameraPass& pass, const FrameDrawList& frame) {
    Surface s;
    if (!bindTarget(pass.target, s)) {
        warnOnce("target", "GL: a camera pass has no usable target; skipped");
        return;
    }
    const RectI vp = pass.viewport.value_or(RectI{0, 0, s.size.width, s.size.height});
    if (vp.empty()) return;
    glViewport(vp.x, glY(vp, s.size.height), vp.width, vp.height);
    clearTarget(s, pass.viewport, pass.clear, pass.clearColor, 1.0f);

    const Mat4 viewProj = pass.projection * pass.view;
    Vec3 toLight = -normalize(pass.light.direction);
    if (toLight == Vec3{}) toLight = {0, 1, 0};

    order_.clear();
    for (std::size_t i = 0; i < pass.items.size(); ++i) {
        const DrawItem& it = pass.items[i];
        if (!it.mesh || !it.material) {
            warnOnce("null-item", "GL: a draw item without mesh or material; skipped");
            continue;
        }
        if (it.subMesh >= it.mesh->subMeshes().size()) {
            warnOnce(log::cat("submesh", it.mesh->id(), ":", it.subMesh),
                     log::cat("GL: mesh '", it.mesh->name, "' has no sub-mesh ", it.subMesh, "; skipped"));
            continue;
        }
        SortKey k{static_cast<std::uint32_t>(i), it.material->renderQueue(),
                  static_cast<std::uint32_t>(material(it.material)->program), it.material->id(), 0.0f};
        if (k.queue >= kQueueTransparent)
            k.viewDepth = transformPoint(pass.view, transformPoint(it.model, it.mesh->bounds().center())).z;
        order_.push_back(k);
    }
    std::stable_sort(order_.begin(), order_.end(), [](const SortKey& a, const SortKey& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.queue >= kQueueTransparent) return a.viewDepth < b.viewDepth;
        if (a.program != b.program) return a.program < b.program;
        return a.material < b.material;
    });

    float skin[kMaxBones * 16];
    float skinNormal[kMaxBones * 9];
    float modelNormal[9];
    for (const SortKey& k : order_) {
        const DrawItem& it = pass.items[k.item];
        const SubMesh& sub = it.mesh->subMeshes()[it.subMesh];
        if (sub.indexCount == 0) continue;
        const MaterialEntry* mat = material(it.material);
        Program* p = program(mat->program);
        if (!p) continue;
        MeshEntry* me = mesh(it.mesh);

        useProgram(*p);
        if (p->passSerial != passSerial_) {
            p->passSerial = passSerial_;
            glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, viewProj.m);
            glUniform3f(p->lightDir, toLight.x, toLight.y, toLight.z);
            glUniform3f(p->lightColor, pass.light.color.x, pass.light.color.y, pass.light.color.z);
            glUniform3f(p->ambient, pass.light.ambient.x, pass.light.ambient.y, pass.light.ambient.z);
        }
        glUniform4f(p->color, mat->color.x, mat->color.y, mat->color.z, mat->color.w);
        glUniform4f(p->mainTexST, mat->mainTexST.x, mat->mainTexST.y, mat->mainTexST.z, mat->mainTexST.w);
        glUniform1f(p->toonSteps, mat->toonSteps);
        glUniform3f(p->emission, mat->emission.x, mat->emission.y, mat->emission.z);

        glUniformMatrix4fv(p->model, 1, GL_FALSE, it.model.m);
        normalMatrix(it.model, modelNormal);
        glUniformMatrix3fv(p->modelNormal, 1, GL_FALSE, modelNormal);
        std::uint32_t bones = it.bones.count;
        if (bones && (it.bones.first > frame.bones.size() || bones > frame.bones.size() - it.bones.first)) {
            warnOnce("bones", "GL: a draw item's bone range is outside the frame's bones; drawn unskinned");
            bones = 0;
        }
        if (bones > static_cast<std::uint32_t>(kMaxBones)) {
            warnOnce("bonecount",
                     log::cat("GL: ", bones, " bones in one draw; only ", kMaxBones, " are used"));
            bones = kMaxBones;
        }
        for (std::uint32_t b = 0; b < bones; ++b) {
            const Mat4 m = it.model * frame.bones[it.bones.first + b];
            std::memcpy(skin + b * 16, m.m, sizeof(m.m));
            normalMatrix(m, skinNormal + b * 9);
        }
        if (bones) {
            glUniformMatrix4fv(p->skin, static_cast<GLsizei>(bones), GL_FALSE, skin);
            glUniformMatrix3fv(p->skinNormal, static_cast<GLsizei>(bones), GL_FALSE, skinNormal);
        }
        glUniform1i(p->boneCount, static_cast<GLint>(bones));

        if (textured(mat->program)) bindTexture(texture(mat->mainTexOwner, s));
        setBlend(it.material->blend());
        setDepth(it.material->depthTest(), it.material->depthWrite());
        setCull(it.material->cull(), determinant3(it.model) < 0);
        if (state_.vao != me->vao) {
            glBindVertexArray(me->vao);
            state_.vao = me->vao;
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sub.indexCount), GL_UNSIGNED_INT,
                       byteOffset(sub.firstIndex * sizeof(std::uint32_t)));
        ++stats_.drawCalls;
        stats_.triangles += static_cast<int>(sub.indexCount / 3);
    }
    finishTarget(pass.target);
}

void GlRenderer::renderUi(const UiPass& pass) {
    Surface s;
    if (!bindTarget(pass.target, s)) {
        warnOnce("target", "GL: a UI pass has no usable target; skipped");
        return;
    }
    glViewport(0, 0, s.size.width, s.size.height);
    clearTarget(s, std::nullopt, pass.clear, pass.clearColor, 1.0f);
    if (pass.quads.empty()) {
        finishTarget(pass.target);
        return;
    }
    Vec2 canvas{static_cast<float>(s.size.width), static_cast<float>(s.size.height)};
    if (pass.canvasSize && pass.canvasSize->x > 0 && pass.canvasSize->y > 0) canvas = *pass.canvasSize;
    Program* p = program(ProgramId::Ui);
    if (!p) return;

    uiVertices_.clear();
    uiVertices_.reserve(pass.quads.size() * 4);
    for (const UiQuad& q : pass.quads) {
        const UiVertex base{
            0, 0, 0, 0, toByte(q.color.x), toByte(q.color.y), toByte(q.color.z), toByte(q.color.w)};
        for (std::size_t c = 0; c < 4; ++c) {
            UiVertex v = base;
            v.x = q.corners[c].x;
            v.y = q.corners[c].y;
            v.u = q.uvs[c].x;
            v.v = q.uvs[c].y;
            uiVertices_.push_back(v);
        }
    }
    if (state_.vao != uiVao_) {
        glBindVertexArray(uiVao_);
        state_.vao = uiVao_;
    }
    if (pass.quads.size() > uiQuadCapacity_) {
        uiQuadCapacity_ = std::max<std::size_t>(pass.quads.size(), uiQuadCapacity_ * 2);
        std::vector<std::uint32_t> indices;
        indices.reserve(uiQuadCapacity_ * 6);
        for (std::uint32_t q = 0; q < uiQuadCapacity_; ++q) {
            const std::uint32_t b = q * 4;
            indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    // Fresh storage every pass so the driver need not wait for the previous pass's draws.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uiVertices_.size() * sizeof(UiVertex)),
                 uiVertices_.data(), GL_STREAM_DRAW);

    useProgram(*p);
    const Mat4 proj = Mat4::ortho(0, canvas.x, canvas.y, 0, -1, 1);
    glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, proj.m);
    setDepth(false, false);
    setCull(CullMode::None, false);
    setBlend(BlendMode::Alpha);
    const float sx = static_cast<float>(s.size.width) / canvas.x;
    const float sy = static_cast<float>(s.size.height) / canvas.y;
    int mask = -1;

    for (std::size_t first = 0; first < pass.quads.size();) {
        const UiQuad& q = pass.quads[first];
        std::size_t end = first + 1;
        while (end < pass.quads.size() && pass.quads[end].texture == q.texture &&
               pass.quads[end].kind == q.kind && pass.quads[end].clip == q.clip)
            ++end;
        std::optional<RectI> clip;
        if (q.clip) {
            // Whole pixels that cover the clip rectangle once scaled from canvas units.
            const int x0 = static_cast<int>(std::floor(static_cast<float>(q.clip->x) * sx));
            const int y0 = static_cast<int>(std::floor(static_cast<float>(q.clip->y) * sy));
            const int x1 = static_cast<int>(std::ceil(static_cast<float>(q.clip->x + q.clip->width) * sx));
            const int y1 = static_cast<int>(std::ceil(static_cast<float>(q.clip->y + q.clip->height) * sy));
            clip = RectI{x0, y0, x1 - x0, y1 - y0};
        }
        if (!clip || !clip->empty()) {
            setScissor(s, clip);
            bindTexture(texture(q.texture, s));
            const int wantMask = q.kind == UiQuadKind::AlphaMask ? 1 : 0;
            if (mask != wantMask) {
                glUniform1i(p->mask, wantMask);
                mask = wantMask;
            }
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>((end - first) * 6), GL_UNSIGNED_INT,
                           byteOffset(first * 6 * sizeof(std::uint32_t)));
            ++stats_.drawCalls;
            stats_.triangles += static_cast<int>((end - first) * 2);
        }
        first = end;
    }
    setScissor(s, std::nullopt);
    finishTarget(pass.target);
}

// ---------------------------------------------------------------------------------------
// Read-back

Image GlRenderer::readPixels(const RenderTarget* target, RectI rect, PixelFormat format, RowOrder order) {
    Image out;
    if (!readPixelsInto(target, rect, format, order, out)) return {};
    return out;
}

bool GlRenderer::readSource(const RenderTarget* rt, RectI rect, ReadSource& out) {
    out.fbo = screenKind_ == ScreenKind::Offscreen ? screenFbo_ : 0;
    SizeI size = screenSize_;
    if (rt) {
        const auto it = targets_.find(rt->id());
        const auto tex = textures_.find(rt->color()->id());
        if (it == targets_.end() || tex == textures_.end() || !it->second.attachedTexture) {
            log::warn("GL: readPixels from a render target that was never drawn into");
            return false;
        }
        out.fbo = it->second.fbo;
        size = {tex->second.width, tex->second.height}; // what the GPU holds, even if resized since
    }
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, size.width),
              y1 = std::min(rect.y + rect.height, size.height);
    out.rect = RectI{x0, y0, x1 - x0, y1 - y0};
    out.height = size.height;
    if (out.rect.empty()) {
        log::warn("GL: readPixels rectangle ", rect.x, ",", rect.y, " ", rect.width, "x", rect.height,
                  " is outside the ", size.width, "x", size.height, " target");
        return false;
    }
    return true;
}

bool GlRenderer::readPixelsInto(const RenderTarget* rt, RectI rect, PixelFormat format, RowOrder order,
                                Image& out) {
    if (!makeCurrent()) return false;
    ReadSource src;
    if (!readSource(rt, rect, src)) return false;
    const RectI& r = src.rect;
    if (out.width() != r.width || out.height() != r.height || out.format() != format)
        out = Image(r.width, r.height, format);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glReadBuffer(src.fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(r.x, glY(r, src.height), r.width, r.height, format == PixelFormat::RGB24 ? GL_RGB : GL_RGBA,
                 GL_UNSIGNED_BYTE, out.data());
    if (order == RowOrder::TopDown) flipRows(out.data(), out.stride(), out.height(), scratch_);
    const std::uint64_t errorsBefore = stats_.glErrors;
    checkErrors("readPixels");
    return stats_.glErrors == errorsBefore;
}

std::uint64_t GlRenderer::beginRead(const RenderTarget* rt, RectI rect, PixelFormat format, RowOrder order) {
    if (!makeCurrent()) return 0;
    PackRead read;
    read.ticket = ++lastReadTicket_;
    read.format = format;
    read.order = order;
    if (reads_.size() >= static_cast<std::size_t>(kReadsInFlight)) {
        // A caller that does not take its reads must not make buffers pile up.
        warnOnce("readRing", "GL: a read-back was never taken; the oldest is dropped");
        releaseRead(reads_.front());
        reads_.pop_front();
    }
    ReadSource src;
    if (!readSource(rt, rect, src)) return 0;
    read.rect = src.rect;
    const int channels = format == PixelFormat::RGB24 ? 3 : 4;
    const auto bytes = static_cast<GLsizeiptr>(src.rect.width) * src.rect.height * channels;
    if (!freePackBuffers_.empty()) {
        read.buffer = freePackBuffers_.back();
        freePackBuffers_.pop_back();
    } else {
        glGenBuffers(1, &read.buffer);
    }
    const std::uint64_t errorsBefore = stats_.glErrors;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, read.buffer);
    // Fresh storage each time: the driver need not wait for anyone still using the old one.
    glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glReadBuffer(src.fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(src.rect.x, glY(src.rect, src.height), src.rect.width, src.rect.height,
                 format == PixelFormat::RGB24 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    read.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Without a flush the copy would only start when someone waits for it.
    glFlush();
    checkErrors("beginRead");
    if (stats_.glErrors != errorsBefore || !read.fence) {
        releaseRead(read);
        return 0;
    }
    reads_.push_back(read);
    return lastReadTicket_;
}

bool GlRenderer::takeRead(std::uint64_t ticket, Image& out) {
    const auto it = std::find_if(reads_.begin(), reads_.end(),
                                 [ticket](const PackRead& r) { return r.ticket == ticket; });
    if (ticket == 0 || it == reads_.end()) return false;
    PackRead read = *it;
    reads_.erase(it);
    if (!makeCurrent()) {
        releaseRead(read);
        return false;
    }
    bool ok = true;
    // Waits only for this copy; a second of GPU work for one read-back means the GPU is lost.
    for (int i = 0; i < 10; ++i) {
        const GLenum w = glClientWaitSync(read.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 100'000'000);
        if (w == GL_ALREADY_SIGNALED || w == GL_CONDITION_SATISFIED) break;
        if (w == GL_WAIT_FAILED || i == 9) {
            warnOnce("readWait", "GL: a read-back never completed");
            ok = false;
            break;
        }
    }
    const RectI& r = read.rect;
    const int channels = read.format == PixelFormat::RGB24 ? 3 : 4;
    const std::size_t row = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(channels);
    if (ok) {
        if (out.width() != r.width || out.height() != r.height || out.format() != read.format)
            out = Image(r.width, r.height, read.format);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, read.buffer);
        const auto* mapped = static_cast<const std::uint8_t*>(glMapBufferRange(
            GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(row * static_cast<std::size_t>(r.height)),
            GL_MAP_READ_BIT));
        if (!mapped) {
            warnOnce("readMap", "GL: a read-back buffer could not be mapped");
            ok = false;
        } else {
            const auto stride = static_cast<std::size_t>(out.stride());
            for (int y = 0; y < r.height; ++y) {
                // The buffer holds GL's bottom-up rows.
                const int to = read.order == RowOrder::TopDown ? r.height - 1 - y : y;
                std::memcpy(out.data() + static_cast<std::size_t>(to) * stride,
                            mapped + static_cast<std::size_t>(y) * row, row);
            }
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    const std::uint64_t errorsBefore = stats_.glErrors;
    checkErrors("takeRead");
    releaseRead(read);
    return ok && stats_.glErrors == errorsBefore;
}

void GlRenderer::releaseRead(PackRead& read) {
    if (read.fence) glDeleteSync(read.fence);
    read.fence = nullptr;
    if (read.buffer) freePackBuffers_.push_back(read.buffer);
    read.buffer = 0;
}

} // namespace bailo::gl

namespace bailo {

// Read by Mesa when the first screen opens, whether headless or in a window.
int chooseSoftwareRasteriserThreads() {
    const char* set = std::getenv("LP_NUM_THREADS");
    if (set && *set) return 0;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const int threads = std::clamp(2 * cores, 2, 16); // a big machine gains nothing from more
    ::setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    return threads;
}

} // namespace bailo
