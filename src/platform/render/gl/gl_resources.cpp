// GPU copies of meshes, materials, textures and render targets, made on first use and
// kept while their source lives.
#include "platform/render/gl/gl_renderer.h"

#include "platform/core/log.h"
#include "platform/render/face_warp.h"
#include "platform/render/gl/gl_renderer_util.h"
#include "platform/render/gl/gl_shaders.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace bailo::gl {

namespace {

// An alpha mask is its texture, so it has no untextured form; nor has a face, which without
// a photo shows its colour through its mask (a white texel).
ProgramId programFor(ShaderKind kind, bool textured) noexcept {
    switch (kind) {
    case ShaderKind::Lit: return textured ? ProgramId::MeshLit : ProgramId::MeshLitUntextured;
    case ShaderKind::AlphaMask: return ProgramId::MeshAlphaMask;
    case ShaderKind::Face: return ProgramId::MeshFace;
    case ShaderKind::Unlit:
    case ShaderKind::UnlitTransparent:
    case ShaderKind::UI: break;
    }
    return textured ? ProgramId::MeshUnlit : ProgramId::MeshUnlitUntextured;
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

// The indices of `m` with each sub-mesh's flat triangles first (in their order, then the
// others in theirs), and how many indices of each sub-mesh are flat. On a flat triangle
// lighting found at the corners is the lighting of every pixel, which is far cheaper to draw.
// Only opaque lit draws take this order; every other draw keeps the mesh's own.
std::vector<std::uint32_t> flatFirst(const Mesh& m, std::vector<std::uint32_t>& flatIndices) {
    std::vector<std::uint32_t> out = m.indices();
    const std::vector<Vertex>& v = m.vertices();
    const auto flat = [&](const std::uint32_t* t) {
        if (t[0] >= v.size() || t[1] >= v.size() || t[2] >= v.size()) return false;
        const Vertex &a = v[t[0]], &b = v[t[1]], &c = v[t[2]];
        return a.normal == b.normal && a.normal == c.normal && a.bone == b.bone && a.bone == c.bone;
    };
    flatIndices.assign(m.subMeshes().size(), 0);
    std::vector<std::uint32_t> rest;
    for (std::size_t i = 0; i < m.subMeshes().size(); ++i) {
        const SubMesh& sub = m.subMeshes()[i];
        if (sub.firstIndex >= out.size()) continue;
        const std::size_t end =
            std::min<std::size_t>(out.size(), std::size_t{sub.firstIndex} + sub.indexCount);
        const std::size_t whole = sub.firstIndex + (end - sub.firstIndex) / 3 * 3;
        std::uint32_t* at = out.data() + sub.firstIndex;
        rest.clear();
        for (std::size_t t = sub.firstIndex; t < whole; t += 3) {
            const std::uint32_t* tri = m.indices().data() + t;
            if (flat(tri)) {
                at = std::copy(tri, tri + 3, at);
                flatIndices[i] += 3;
            } else {
                rest.insert(rest.end(), tri, tri + 3);
            }
        }
        std::copy(rest.begin(), rest.end(), at);
    }
    return out;
}

} // namespace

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
        std::vector<std::uint32_t> indices = m->indices();
        const std::vector<std::uint32_t> flatOrder = flatFirst(*m, e.flatIndices);
        e.flatFirstAt = static_cast<std::uint32_t>(indices.size());
        indices.insert(indices.end(), flatOrder.begin(), flatOrder.end());
        e.plainColour = std::all_of(m->vertices().begin(), m->vertices().end(), [](const Vertex& x) {
            return x.color == Color32{255, 255, 255, 255};
        });
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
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
        e.faceGain = m->color(prop::kFaceGain, {1, 1, 1, 1}).xyz();
        constexpr std::array<std::string_view, 6> kFace{prop::kFaceMouth, prop::kFaceJaw,   prop::kFaceEyeL,
                                                        prop::kFaceEyeR,  prop::kFaceBrows, prop::kFaceSing};
        for (std::size_t i = 0; i < kFace.size(); ++i) e.face[i] = m->color(kFace[i], {0, 0, 0, 0});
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
    // Linear within the nearest level, not between two: on a software rasteriser blending two
    // levels costs half as much again per pixel (the stage's lettering: 0.9 against 0.6 ms a
    // frame at 540x1170), and a picture shown near its own size then stays as sharp as it is.
    const GLint minFilter = o.mipmaps ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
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

namespace {

// The mesh programs, in the order a stage first needs them.
constexpr ProgramId kWarmOrder[] = {
    ProgramId::MeshUnlitUntexturedPlain,
    ProgramId::MeshUnlitUntextured,
    ProgramId::MeshLitFlatUntextured,
    ProgramId::MeshLitFlat,
    ProgramId::MeshLit,
    ProgramId::MeshLitUntextured,
    ProgramId::MeshLitPlain,
    ProgramId::MeshLitUntexturedPlain,
    ProgramId::MeshUnlit,
    ProgramId::MeshUnlitPlain,
    ProgramId::MeshAlphaMask,
};

} // namespace

// A 3D draw of one program that covers no pixel, in the state most of its draws have (opaque,
// depth-tested, back faces culled, a linear clamped RGBA texture), into the screen: it builds
// the program and the rasteriser's code for that state now instead of in the frame that
// first shows a stage. Each program costs a few to tens of milliseconds; one a frame.
bool GlRenderer::warmSome() {
    if (!makeCurrent()) return false;
    while (programsWarmed_ < std::size(kWarmOrder)) {
        const ProgramId id = kWarmOrder[programsWarmed_++];
        Program* p = program(id);
        if (!p) continue;
        if (!warmTriangle_)
            warmTriangle_ =
                std::make_shared<Mesh>(std::vector<Vertex>(3), std::vector<std::uint32_t>{0, 1, 2});
        MeshEntry* me = mesh(warmTriangle_);
        glBindFramebuffer(GL_FRAMEBUFFER, screenKind_ == ScreenKind::Offscreen ? screenFbo_ : 0);
        useProgram(*p);
        glUniform1i(p->boneCount, 0);
        setDepth(true, true);
        setCull(CullMode::Back, false);
        setBlend(BlendMode::Opaque);
        setScissor({}, std::nullopt);
        bindTexture(white_);
        glBindVertexArray(me->vao);
        glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr);
        state_ = {}; // the next frame sets again whatever this touched
        checkErrors("warmSome");
        return true;
    }
    return false;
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

} // namespace bailo::gl
