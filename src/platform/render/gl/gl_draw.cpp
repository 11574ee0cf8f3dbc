// Draw submission: GL state kept in step with what is bound, and the passes of a frame.
#include "platform/render/gl/gl_renderer.h"

#include "platform/core/log.h"
#include "platform/render/gl/gl_renderer_util.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace bailo::gl {

namespace {

// Inverse transpose of the upper 3x3, column-major, up to a positive scale (the shader
// normalises). Uses the cofactor matrix, which equals det * inverse transpose, so only the
// sign of det matters and near-singular scales cannot blow up.
void normalMatrix(const Mat4& m, float out[9]) noexcept {
    const auto a = [&](int r, int c) { return m.at(r, c); };
    // Scaling x by 2 gives cofactors 1, 2, 2 on the diagonal, which is the inverse transpose (0.5,
    // 1, 1) times the determinant 2: the direction is right without a division.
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
    // A mirror such as diag(-1, 1, 1) has cofactors (1, -1, -1) and determinant -1, so without the
    // sign every normal would point inwards; times -1 it gives (-1, 1, 1).
    const float s = det < 0 ? -1.0f : 1.0f;
    const float c[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    // `c` is indexed row first while `out` is column-major, the layout that glUniformMatrix3fv
    // takes with its transpose flag off.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) out[col * 3 + row] = c[row][col] * s;
}

// Rounds to the nearest byte after clamping: 0.5 becomes 127.5 + 0.5 = 128, and 1.7 becomes 255
// instead of wrapping round.
std::uint8_t toByte(float v) noexcept {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Works by exclusion, so a program not named here counts as textured and renderCamera binds a
// texture for it. An untextured program added later has to join the list.
bool textured(ProgramId id) noexcept {
    return id != ProgramId::MeshUnlitUntextured && id != ProgramId::MeshLitUntextured &&
           id != ProgramId::MeshLitFlatUntextured && id != ProgramId::MeshUnlitUntexturedPlain &&
           id != ProgramId::MeshLitUntexturedPlain;
}

// The program that draws a mesh with white vertex colours as `id` would, if any.
std::optional<ProgramId> plainFormOf(ProgramId id) noexcept {
    // Programs that are not listed, the flat ones among them, have no plain form and keep their
    // own id.
    switch (id) {
    case ProgramId::MeshUnlit: return ProgramId::MeshUnlitPlain;
    case ProgramId::MeshUnlitUntextured: return ProgramId::MeshUnlitUntexturedPlain;
    case ProgramId::MeshLit: return ProgramId::MeshLitPlain;
    case ProgramId::MeshLitUntextured: return ProgramId::MeshLitUntexturedPlain;
    default: return std::nullopt;
    }
}

// The program that draws the flat triangles of an item lit per pixel by `id`, if any.
std::optional<ProgramId> flatFormOf(ProgramId id) noexcept {
    // Expects the material's own program, not its plain form: renderCamera passes `mat->program`,
    // since a plain id would find no match here.
    if (id == ProgramId::MeshLit) return ProgramId::MeshLitFlat;
    if (id == ProgramId::MeshLitUntextured) return ProgramId::MeshLitFlatUntextured;
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------
// State

void GlRenderer::setBlend(BlendMode mode) {
    // The cache holds the mode as an int, and GL is called only when it differs. Blend state
    // changed elsewhere without updating `state_.blend` would make this skip a change that is
    // needed.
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
        // The zero and one factors for alpha leave the destination's alpha as it was, so additive
        // light adds colour but no coverage.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        break;
    }
}

// Culling and winding are cached apart, so a mirrored item that follows an unmirrored one with the
// same cull mode changes only glFrontFace. The winding is kept up to date even while culling is
// off.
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
        // Less-or-equal lets a surface drawn again at the same depth pass the test, where GL's
        // default of less would reject it.
        glDepthFunc(GL_LEQUAL);
    }
    if (state_.depthWrite != static_cast<int>(write)) {
        state_.depthWrite = write;
        glDepthMask(write ? GL_TRUE : GL_FALSE);
    }
}

// No rectangle means no clipping. Only the on/off switch is cached; the rectangle itself is sent
// on each call, because it can change while the test stays on.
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
    // glScissor raises an error on a negative width or height, so those become 0, which clips
    // everything away. glY needs the surface height because GL counts y from the bottom edge.
    glScissor(rect->x, glY(*rect, s.size.height), std::max(rect->width, 0), std::max(rect->height, 0));
}

// Texture unit 0 is the only one used here. The cache compares GL names, which GL may hand out
// again after a delete, so code that deletes textures must also reset `state_.texture`.
void GlRenderer::bindTexture(GLuint id) {
    if (state_.texture == id) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, id);
    state_.texture = id;
}

// Must run before the glUniform calls for `p`, since those write to whichever program is current.
void GlRenderer::useProgram(const Program& p) {
    if (state_.program == p.id) return;
    glUseProgram(p.id);
    state_.program = p.id;
}

// ---------------------------------------------------------------------------------------
// Frame

void GlRenderer::render(const FrameDrawList& frame) {
    if (!makeCurrent()) return;
    // These three counters describe one frame and restart here, while `frames` keeps counting up.
    stats_.passes = stats_.drawCalls = stats_.triangles = 0;
    ++stats_.frames;
    collectGarbage();
    state_ = {}; // someone else (a window toolkit) may have touched GL since the last frame
    for (const RenderPass& pass : frame.passes) {
        // The new serial tells renderCamera that the uniforms shared by a whole pass, such as the
        // camera and light, are stale in every program.
        ++passSerial_;
        ++stats_.passes;
        if (const auto* camera = std::get_if<CameraPass>(&pass))
            renderCamera(*camera, frame);
        else if (const auto* ui = std::get_if<UiPass>(&pass))
            renderUi(*ui);
        else
            copy(std::get<CopyPass>(pass));
    }
    // A scissor left on would confine the alpha clear below to its rectangle. The empty surface is
    // fine, because its height is read only when there is a rectangle.
    setScissor({}, std::nullopt);
    if (screenKind_ == ScreenKind::DefaultFramebuffer) makeScreenOpaque();
    // Off screen nothing swaps buffers, so without this llvmpipe keeps adding frame after
    // frame to one scene (hundreds of megabytes over a few menu screens) and starts drawing
    // only when something reads pixels back. Flushed, each frame is rasterised on its
    // threads while this one goes on with the next frame's work.
    if (screenKind_ == ScreenKind::Offscreen) glFlush();
    checkErrors("render");
}

// The window's picture is what a desktop capture or a compositor reads, alpha included,
// and camera clears with a see-through colour and the UI's blending leave anything from 0
// to 1 there: the desktop would show through the app. On a screen only the colour counts,
// so once the frame is drawn its alpha is set to 1 everywhere. Render targets keep theirs
// (a target drawn with alpha composites again later).
void GlRenderer::makeScreenOpaque() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // With only alpha writable, the clear leaves the drawn colours alone. The mask has to be
    // opened again afterwards, as the state setters do not track it and the next frame would
    // otherwise write alpha only.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// A null `rt` means the screen: the renderer's own framebuffer when off screen, framebuffer 0 in a
// window. False means there is nothing to draw into, either because the target has no entry or
// because its size is empty, and callers must then skip the pass.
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
    // A null source reads the screen. Each bindTarget call binds its framebuffer for both reading
    // and drawing, so the two roles can only be split after both calls, as the next lines do.
    if (!bindTarget(pass.source, from) || !bindTarget(pass.target, to)) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.fbo);
    // Framebuffer 0 has a back buffer and no colour attachments, and a framebuffer object is the
    // other way round, so the name to read from depends on which one it is.
    glReadBuffer(from.fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.fbo);
    setScissor(to, std::nullopt); // the scissor would clip the copy
    // Source and destination may differ in size; the linear filter then scales the picture to fill
    // the whole target.
    glBlitFramebuffer(0, 0, from.size.width, from.size.height, 0, 0, to.size.width, to.size.height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Puts reading and drawing back on one framebuffer, as bindTarget leaves them.
    glBindFramebuffer(GL_FRAMEBUFFER, to.fbo);
    finishTarget(pass.target);
}

// Called at the end of a pass: the smaller mipmap levels are rebuilt from what was just drawn, or
// sampling the target at a distance would show an earlier picture. The screen (null) and targets
// without mipmaps need nothing.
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
    // If the last item drawn had depth writes off, the clear would leave old depths in place. The
    // first argument keeps the depth test as it is, an unset cache value counting as off.
    if (bits & GL_DEPTH_BUFFER_BIT) setDepth(state_.depthTest == 1, true); // the depth mask gates clears too
    glClearColor(color.x, color.y, color.z, color.w);
    glClearDepth(depth);
    glClear(bits);
    // Turned off again so that the draws that follow are not clipped to this rectangle.
    setScissor(s, std::nullopt);
}

// Works in two steps. The first loop checks the items and turns each into one or two sort keys;
// the second walks the sorted keys, sets uniforms and state, and draws. Bad items are skipped with
// a single warning, so one of them does not cost the rest of the pass.
void GlRenderer::renderCamera(const CameraPass& pass, const FrameDrawList& frame) {
    Surface s;
    if (!bindTarget(pass.target, s)) {
        warnOnce("target", "GL: a camera pass has no usable target; skipped");
        return;
    }
    const RectI vp = pass.viewport.value_or(RectI{0, 0, s.size.width, s.size.height});
    // An empty viewport returns before the clear, so such a pass leaves its target untouched.
    if (vp.empty()) return;
    glViewport(vp.x, glY(vp, s.size.height), vp.width, vp.height);
    clearTarget(s, pass.viewport, pass.clear, pass.clearColor, 1.0f);

    const Mat4 viewProj = pass.projection * pass.view;
    // The light's direction is the way it travels, and its negation points from a surface towards
    // the light. If that comes out as zero, the light is taken to shine from straight above.
    Vec3 toLight = -normalize(pass.light.direction);
    if (toLight == Vec3{}) toLight = {0, 1, 0};

    order_.clear();
    for (std::size_t i = 0; i < pass.items.size(); ++i) {
        const DrawItem& it = pass.items[i];
        if (!it.mesh || !it.material) {
            warnOnce("null-item", "GL: a draw item without mesh or material; skipped");
            continue;
        }
        // Has to come before the sub-mesh is indexed just below. The warning key holds mesh id and
        // sub-mesh number, so each bad pair is reported separately.
        if (it.subMesh >= it.mesh->subMeshes().size()) {
            warnOnce(log::cat("submesh", it.mesh->id(), ":", it.subMesh),
                     log::cat("GL: mesh '", it.mesh->name, "' has no sub-mesh ", it.subMesh, "; skipped"));
            continue;
        }
        const SubMesh& sub = it.mesh->subMeshes()[it.subMesh];
        if (sub.indexCount == 0) continue;
        const MaterialEntry* mat = material(it.material);
        const MeshEntry* me = mesh(it.mesh);
        ProgramId main = mat->program;
        // The plain program goes into the sort key only; `mat->program` stays the reference for
        // the flat form, the fallback and the texture choice further down.
        if (const auto plain = plainFormOf(main); plain && me->plainColour) main = *plain;
        SortKey k{static_cast<std::uint32_t>(i),
                  it.material->renderQueue(),
                  static_cast<std::uint32_t>(main),
                  it.material->id(),
                  0.0f,
                  sub.firstIndex,
                  sub.indexCount};
        // Only transparent queues are ordered by depth, so opaque items keep 0 and skip the two
        // transforms. The depth is that of the bounds' centre, one value for the whole item.
        if (k.queue >= kQueueTransparent)
            k.viewDepth = transformPoint(pass.view, transformPoint(it.model, it.mesh->bounds().center())).z;
        // Blended triangles are drawn in the mesh's own order, so all of them per pixel; an
        // opaque lit item is drawn from the copy of its indices with the flat ones first.
        const auto flatForm = flatFormOf(mat->program);
        // Capped at the sub-mesh's own index count, because `k.count -= flat` is unsigned and
        // would wrap round to a huge draw.
        const std::uint32_t flat =
            flatForm && it.material->blend() == BlendMode::Opaque && it.subMesh < me->flatIndices.size()
                ? std::min(me->flatIndices[it.subMesh], sub.indexCount)
                : 0;
        // One item becomes two draws from the reordered copy of its indices. With first index 30,
        // count 60, `flatFirstAt` 300 and 12 flat indices, the flat key covers 330 to 341 and the
        // other one 342 to 389. If all of them are flat, the second key has count 0 and is
        // dropped.
        if (flat > 0) {
            k.first += me->flatFirstAt;
            SortKey f = k;
            f.program = static_cast<std::uint32_t>(*flatForm);
            f.count = flat;
            order_.push_back(f);
            k.first += flat;
            k.count -= flat;
        }
        if (k.count > 0) order_.push_back(k);
    }
    // Lower queues go first. Opaque keys are then grouped by program and material to save state
    // changes. Transparent ones go by rising view z: -9 before -2, which is far to near for a
    // camera looking down negative z. Being stable, the sort keeps equal keys in the order they
    // were submitted.
    std::stable_sort(order_.begin(), order_.end(), [](const SortKey& a, const SortKey& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.queue >= kQueueTransparent) return a.viewDepth < b.viewDepth;
        if (a.program != b.program) return a.program < b.program;
        return a.material < b.material;
    });

    // Room for exactly `kMaxBones` matrices, so the bone count must be capped before the loop that
    // fills them.
    float skin[kMaxBones * 16];
    float skinNormal[kMaxBones * 9];
    float modelNormal[9];
    for (const SortKey& k : order_) {
        const DrawItem& it = pass.items[k.item];
        const MaterialEntry* mat = material(it.material);
        MeshEntry* me = mesh(it.mesh);
        // A program that failed to build leaves its draws to the material's own, which draws
        // the same picture at its own cost.
        Program* p = program(static_cast<ProgramId>(k.program));
        if (!p) p = program(mat->program);
        if (!p) continue;

        std::uint32_t bones = it.bones.count;
        // Subtracting avoids the overflow that `first + count` could have, and testing `first`
        // before it keeps the subtraction from going below zero. With 100 bones in the frame,
        // first 90 and count 20, 20 exceeds the 10 left and the item is drawn unskinned.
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
            // The model matrix is multiplied in here, so each skin matrix already includes the
            // item's placement, and its normal matrix is taken from that same product.
            const Mat4 m = it.model * frame.bones[it.bones.first + b];
            std::memcpy(skin + b * 16, m.m, sizeof(m.m));
            normalMatrix(m, skinNormal + b * 9);
        }
        normalMatrix(it.model, modelNormal);

        useProgram(*p);
        // Uniform values stay with their program, so camera and light are sent once per program
        // and pass, at its first draw. A value that varies between items must not move into this
        // block.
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
        // A location of -1 means the program has no such uniform. GL ignores writes to -1, so
        // these tests only save calls.
        if (p->faceGain >= 0) glUniform3f(p->faceGain, mat->faceGain.x, mat->faceGain.y, mat->faceGain.z);
        // The jaw's location stands for the whole group of six. The order in `at` must match the
        // order of `mat->face`.
        if (p->faceJaw >= 0) {
            const GLint at[6] = {p->faceMouth, p->faceJaw,   p->faceEyeL,
                                 p->faceEyeR,  p->faceBrows, p->faceSing};
            for (std::size_t f = 0; f < 6; ++f)
                glUniform4f(at[f], mat->face[f].x, mat->face[f].y, mat->face[f].z, mat->face[f].w);
        }
        glUniformMatrix4fv(p->model, 1, GL_FALSE, it.model.m);
        glUniformMatrix3fv(p->modelNormal, 1, GL_FALSE, modelNormal);
        if (bones) {
            glUniformMatrix4fv(p->skin, static_cast<GLsizei>(bones), GL_FALSE, skin);
            glUniformMatrix3fv(p->skinNormal, static_cast<GLsizei>(bones), GL_FALSE, skinNormal);
        }
        // Sent even when it is 0, or an unskinned item would inherit the count of the skinned one
        // drawn before it with this program.
        glUniform1i(p->boneCount, static_cast<GLint>(bones));

        if (textured(mat->program)) bindTexture(texture(mat->mainTexOwner, s));
        setBlend(it.material->blend());
        setDepth(it.material->depthTest(), it.material->depthWrite());
        // A negative determinant means the matrix mirrors: a scale of (-1, 1, 1) has determinant
        // -1.
        setCull(it.material->cull(), determinant3(it.model) < 0);
        if (state_.vao != me->vao) {
            glBindVertexArray(me->vao);
            state_.vao = me->vao;
        }
        // GL takes the start as a byte offset into the vertex array's index buffer: index 342 at 4
        // bytes each is byte 1368.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(k.count), GL_UNSIGNED_INT,
                       byteOffset(k.first * sizeof(std::uint32_t)));
        ++stats_.drawCalls;
        stats_.triangles += static_cast<int>(k.count / 3);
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
    // A pass without quads may exist just to clear its target, so the mipmaps still have to
    // follow.
    if (pass.quads.empty()) {
        finishTarget(pass.target);
        return;
    }
    Vec2 canvas{static_cast<float>(s.size.width), static_cast<float>(s.size.height)};
    // Quads are placed in canvas units, by default one per pixel. A missing, zero or negative
    // canvas size keeps that default, which also protects the divisions for `sx` and `sy`.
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
    // Must come before the index upload below: the element buffer binding belongs to the vertex
    // array, so with another one bound the upload would overwrite a mesh's indices.
    if (state_.vao != uiVao_) {
        glBindVertexArray(uiVao_);
        state_.vao = uiVao_;
    }
    // The indices depend only on a quad's position in the list, so they are kept across passes and
    // rebuilt only when more quads arrive than ever before. Doubling keeps rebuilds rare: 65 quads
    // at a capacity of 64 make room for 128. Quad 1 owns vertices 4 to 7 and gets 4, 5, 6, 4, 6,
    // 7.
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
    // Bottom is the canvas height and top is 0, so y grows downwards in canvas space.
    const Mat4 proj = Mat4::ortho(0, canvas.x, canvas.y, 0, -1, 1);
    glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, proj.m);
    // With no depth test, later quads cover earlier ones, so the list order decides what is on
    // top.
    setDepth(false, false);
    setCull(CullMode::None, false);
    setBlend(BlendMode::Alpha);
    const float sx = static_cast<float>(s.size.width) / canvas.x;
    const float sy = static_cast<float>(s.size.height) / canvas.y;
    // No batch wants -1, so the first one drawn always sets the uniform, whatever an earlier pass
    // left in the program.
    int mask = -1;

    for (std::size_t first = 0; first < pass.quads.size();) {
        const UiQuad& q = pass.quads[first];
        std::size_t end = first + 1;
        // Only neighbours are merged into one draw. Gathering equal quads from further along would
        // change which ones overlap which.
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
            // At a scale of 0.5, a clip with x 3 and width 5 runs from floor(1.5) = 1 to ceil(4.0)
            // = 4, so it is 3 pixels wide.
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
            // Six indices per quad: a batch starting at quad 2 begins at index 12, byte 48.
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

} // namespace bailo::gl
