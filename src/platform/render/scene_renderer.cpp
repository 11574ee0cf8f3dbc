/*
 * Turns the live scenes into draw lists, one frame at a time, and answers the camera and resource
 * queries around them. RenderSystem::render() walks the active and persistent scenes once, gathers
 * cameras, renderers and the light, then builds a pass per camera by letting the renderers append
 * their draw items. Overlays and capture sources run next, while the gathered lists still hold,
 * and only then is anything handed to the Renderer. The frame's own list may stay undrawn until a
 * screen read asks for it. Camera supplies the matrices and coordinate conversions, and Resources
 * builds shared objects on first request and caches them by path.
 */
#include "platform/render/scene_renderer.h"

#include <algorithm>
#include <chrono>

#include "platform/core/log.h"

namespace bailo {

namespace {

struct RenderHolder {
    std::shared_ptr<RenderSystem> system;
};

// Calls f on active, undestroyed objects, the active scene before the persistent one. Callers that
// keep the first match, such as Camera::main() and the light choice in render(), therefore prefer
// the active scene.
template <typename F>
void visitLive(F&& f) {
    Engine& e = engine();
    auto each = [&](const Scene& s) {
        s.visit([&](const GameObject& g) {
            if (!g.activeInHierarchy() || g.isDestroyed()) return false;
            f(const_cast<GameObject&>(g));
            return true;
        });
    };
    if (Scene* a = e.scenes().activeScene()) each(*a);
    each(e.scenes().persistentScene());
}

// The last material covers the remaining sub-meshes: with 2 materials, sub-mesh 3 gives min(3, 1)
// = 1. An entry may itself be null, so callers test the result even when the list isn't empty.
std::shared_ptr<const Material> pickMaterial(const std::vector<std::shared_ptr<Material>>& mats,
                                             std::size_t sub) {
    if (mats.empty()) return nullptr;
    return mats[std::min(sub, mats.size() - 1)];
}

} // namespace

RenderSystem& renderSystem() {
    auto& h = engine().state<RenderHolder>();
    // The system is created and added to the engine on the first call only; later calls must not
    // add it again, or the frame would run it twice.
    if (!h.system) {
        h.system = std::make_shared<RenderSystem>();
        engine().addSystem(h.system);
    }
    return *h.system;
}

// ---- Camera ----

Camera* Camera::main() {
    Camera* found = nullptr;
    visitLive([&](GameObject& g) {
        // The visit goes on after a match, so this test is what keeps the first camera from being
        // replaced by a later one.
        if (found || !g.compareTag("MainCamera")) return;
        if (auto* c = g.getComponent<Camera>(); c && c->enabled()) found = c;
    });
    return found;
}

SizeI Camera::pixelSize() const {
    SizeI t =
        targetTexture ? SizeI{targetTexture->width(), targetTexture->height()} : renderSystem().screenSize();
    // Fractions are cut off, and each side is at least 1 so that the divisions by this size stay
    // defined. A 540 x 1170 target with a viewport height of 0.5 gives 540 x 585.
    return {std::max(1, static_cast<int>(static_cast<float>(t.width) * viewport.width)),
            std::max(1, static_cast<int>(static_cast<float>(t.height) * viewport.height))};
}

float Camera::aspect() const {
    SizeI s = pixelSize();
    return static_cast<float>(s.width) / static_cast<float>(std::max(1, s.height));
}

Mat4 Camera::viewMatrix() const {
    Vec3 p = transform().position();
    return Mat4::lookAt(p, p + transform().forward(), transform().up());
}

Mat4 Camera::projectionMatrix() const { return projectionMatrix(aspect()); }

Mat4 Camera::projectionMatrix(float a) const {
    if (orthographic)
        return Mat4::ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize,
                           nearClipPlane, farClipPlane);
    return Mat4::perspective(radians(fieldOfView), a, nearClipPlane, farClipPlane);
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    Mat4 view = viewMatrix();
    Vec3 v = view.transformPoint(world);
    Vec3 ndc = projectPoint(projectionMatrix() * view, world);
    SizeI s = pixelSize();
    // Maps -1..1 to 0..size, so a point on the view axis lands at half the width and height. View
    // space looks down -Z, hence the negated z: a point 10 units in front has v.z = -10 and depth
    // 10.
    return {(ndc.x * 0.5f + 0.5f) * static_cast<float>(s.width),
            (ndc.y * 0.5f + 0.5f) * static_cast<float>(s.height), -v.z};
}

Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
    SizeI s = pixelSize();
    return viewportToWorldPoint(
        {screen.x / static_cast<float>(s.width), screen.y / static_cast<float>(s.height), screen.z});
}

Vec3 Camera::viewportToWorldPoint(Vec3 vp) const {
    // A point at view depth z on the ray through the viewport point.
    float nx = vp.x * 2 - 1, ny = vp.y * 2 - 1;
    Vec3 viewPoint;
    if (orthographic) {
        viewPoint = {nx * orthographicSize * aspect(), ny * orthographicSize, -vp.z};
    } else {
        // Half the view's height at depth 1. At 60 degrees it is about 0.577, so the top edge at
        // depth 10 lies 5.77 units above the axis; the orthographic branch has no such growth with
        // depth.
        float t = std::tan(radians(fieldOfView) * 0.5f);
        viewPoint = {nx * t * aspect() * vp.z, ny * t * vp.z, -vp.z};
    }
    return viewMatrix().inverse().transformPoint(viewPoint);
}

// ---- renderers ----

Aabb MeshRenderer::bounds() const {
    if (!mesh) return {};
    return worldBounds(*mesh, transform().localToWorld());
}

void MeshRenderer::collect(FrameDrawList&, std::vector<DrawItem>& items) const {
    if (!mesh || mesh->empty()) return;
    Mat4 model = transform().localToWorld();
    // A mesh with indices but no sub-mesh list still yields one item, with index 0.
    std::size_t subs = std::max<std::size_t>(1, mesh->subMeshes().size());
    for (std::size_t i = 0; i < subs; ++i) {
        auto mat = pickMaterial(materials, i);
        if (!mat) continue;
        items.push_back(DrawItem{mesh, mat, model, static_cast<std::uint32_t>(i), {}});
    }
}

// The draw applies the model matrix to the bone matrices, so each one is brought back into this
// renderer's space first: model * toLocal * boneWorld * bind leaves boneWorld * bind. A lost bone
// gets the identity, and its vertices follow the renderer itself.
std::vector<Mat4> SkinnedMeshRenderer::pose() const {
    Mat4 toLocal = transform().localToWorld().inverse();
    std::vector<Mat4> out(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Mat4 bind = i < bindPoses.size() ? bindPoses[i] : Mat4::identity();
        if (GameObject* b = bones[i].get())
            out[i] = toLocal * b->transform().localToWorld() * bind;
        else
            out[i] = Mat4::identity();
    }
    return out;
}

Aabb SkinnedMeshRenderer::bounds() const {
    if (!mesh) return {};
    auto p = pose();
    return skinnedWorldBounds(*mesh, transform().localToWorld(), p);
}

void SkinnedMeshRenderer::collect(FrameDrawList& frame, std::vector<DrawItem>& items) const {
    if (!mesh || mesh->empty()) return;
    Mat4 model = transform().localToWorld();
    auto p = pose();
    // The matrices are stored once in the frame list and the sub-meshes share the range. The range
    // refers to that list, so the items must be drawn from the same one.
    BoneRange range = frame.addBones(p);
    std::size_t subs = std::max<std::size_t>(1, mesh->subMeshes().size());
    for (std::size_t i = 0; i < subs; ++i) {
        auto mat = pickMaterial(materials, i);
        if (!mat) continue;
        items.push_back(DrawItem{mesh, mat, model, static_cast<std::uint32_t>(i), range});
    }
}

// ---- Resources ----

Resources& resources() { return engine().state<Resources>(); }

namespace {
// Checks the cache, then the factories. Only a successful result is cached: after an exception or
// a null result the next request runs the factory again. Once a path is cached, registering
// another factory for it has no effect on lookups.
template <typename T, typename Map, typename Factories, typename Logged>
std::shared_ptr<T> lookup(const std::string& path, Map& cache, Factories& factories, Logged& logged,
                          const char* kind) {
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    auto f = factories.find(path);
    if (f == factories.end()) {
        if (!logged[path]) {
            logged[path] = true;
            log::error("No ", kind, " at resource path \"", path, "\"");
        }
        return nullptr;
    }
    std::shared_ptr<T> made;
    try {
        made = f->second();
    } catch (const std::exception& e) { log::error("Making ", kind, " \"", path, "\" failed: ", e.what()); }
    if (made) cache[path] = made;
    return made;
}
} // namespace

std::shared_ptr<Material> Resources::material(const std::string& path) {
    return lookup<Material>(path, materials_, materialFactories_, missingLogged_, "material");
}
std::shared_ptr<Texture> Resources::texture(const std::string& path) {
    return lookup<Texture>(path, textures_, textureFactories_, missingLogged_, "texture");
}
std::shared_ptr<const Mesh> Resources::mesh(const std::string& path) {
    return lookup<const Mesh>(path, meshes_, meshFactories_, missingLogged_, "mesh");
}

// ---- RenderSystem ----

SizeI RenderSystem::screenSize() const {
    if (renderer_) return renderer_->screenSize();
    return noRendererScreen_;
}

namespace {

ClearFlags clearOf(const Camera& cam) {
    return cam.clearFlags == CameraClear::SolidColor  ? ClearFlags::ColorDepth
           : cam.clearFlags == CameraClear::DepthOnly ? ClearFlags::Depth
                                                      : ClearFlags::None;
}

} // namespace

// The order matters: gather, camera passes, overlays, capture sources, then drawing. Sources may
// still insert passes into frame_, so it can't be drawn before they have run.
void RenderSystem::render() {
    const auto start = std::chrono::steady_clock::now();
    frame_.clear();
    std::vector<Camera*> cams;
    renderers_.clear();
    light_ = DirectionalLight{};
    bool haveLight = false;
    Color ambient = engine().state<RenderSettings>().ambientLight;
    light_.ambient = {ambient.r, ambient.g, ambient.b};
    visitLive([&](GameObject& g) {
        for (auto& c : g.components()) {
            if (c->isDestroyed() || !c->enabled()) continue;
            if (auto* cam = dynamic_cast<Camera*>(c.get()))
                cams.push_back(cam);
            else if (auto* r = dynamic_cast<Renderer3D*>(c.get()))
                renderers_.push_back(r);
            else if (auto* l = dynamic_cast<Light*>(c.get()); l && !haveLight) {
                haveLight = true;
                light_.direction = l->transform().forward();
                light_.color = Vec3{l->color.r, l->color.g, l->color.b} * l->intensity;
            }
        }
    });
    // Off-screen cameras first (their pictures may appear on screen), then by depth.
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) {
        // Cameras of equal depth keep the order in which they were visited, because the sort is
        // stable.
        bool ta = a->targetTexture != nullptr, tb = b->targetTexture != nullptr;
        if (ta != tb) return ta;
        return a->depth < b->depth;
    });
    for (Camera* cam : cams) {
        CameraPass pass;
        pass.view = cam->viewMatrix();
        pass.projection = cam->projectionMatrix();
        pass.target = cam->targetTexture;
        pass.light = light_;
        pass.clear = clearOf(*cam);
        pass.clearColor = cam->backgroundColor.vec4();
        SizeI t = cam->targetTexture ? SizeI{cam->targetTexture->width(), cam->targetTexture->height()}
                                     : screenSize();
        if (!(cam->viewport == RectF{0, 0, 1, 1})) {
            int x = static_cast<int>(cam->viewport.x * static_cast<float>(t.width));
            int w = static_cast<int>(cam->viewport.width * static_cast<float>(t.width));
            int h = static_cast<int>(cam->viewport.height * static_cast<float>(t.height));
            int yUp = static_cast<int>(cam->viewport.y * static_cast<float>(t.height));
            // The camera's viewport has y up while the pass rectangle counts from the top. With a
            // target 1000 high, y = 0 and height = 0.25 give h = 250 and a top edge at 1000 - 0 -
            // 250 = 750.
            pass.viewport = RectI{x, t.height - yUp - h, w, h};
        }
        for (const Renderer3D* r : renderers_) {
            int layer = r->gameObject().layer();
            // A mask of 5 has bits 0 and 2 set, so layer 2 is drawn and layer 1 is left out.
            if (layer >= 0 && layer < 31 && !(cam->cullingMask & (1 << layer))) continue;
            r->collect(frame_, pass.items);
        }
        frame_.passes.emplace_back(std::move(pass));
    }
    // Must be taken before the overlays append their passes, since addAfterCameras() inserts here.
    camerasEnd_ = frame_.passes.size();
    for (auto& overlay : overlays) overlay(frame_);
    captured_.clear();
    // A source may remove itself (or another) while it runs: go over a snapshot.
    const auto sources = captures_;
    for (const auto& [id, source] : sources) source(captured_);
    // These are raw pointers to components that may be gone by the next frame, so they are dropped
    // as soon as the sources are done.
    renderers_.clear();
    frameDrawn_ = false;
    if (renderer_) {
        if (drawEveryFrame) drawFrameNow();
        if (!captured_.passes.empty()) renderer_->render(captured_);
    }
    prepareSome();
    lastRenderMs_ =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rendered.invoke();
}

void RenderSystem::drawFrameNow() {
    if (frameDrawn_ || !renderer_) return;
    // The flag makes repeated reads of one frame draw it once; render() clears it after building
    // the next list.
    frameDrawn_ = true;
    renderer_->render(frame_);
}

void RenderSystem::addAfterCameras(RenderPass pass) {
    const std::size_t at = std::min(camerasEnd_, frame_.passes.size());
    frame_.passes.insert(frame_.passes.begin() + static_cast<std::ptrdiff_t>(at), std::move(pass));
    // Moving the mark past the new pass keeps several insertions in call order: with two cameras,
    // the first goes in at 2 and the next at 3, both ahead of the overlays.
    camerasEnd_ = at + 1;
}

int RenderSystem::addCapture(PassSource source) {
    captures_.emplace_back(++lastCaptureId_, std::move(source));
    return lastCaptureId_;
}

void RenderSystem::removeCapture(int id) noexcept {
    std::erase_if(captures_, [id](const auto& c) { return c.first == id; });
}

CameraPass RenderSystem::cameraPass(const Camera& cam, std::shared_ptr<RenderTarget> target,
                                    FrameDrawList& into) const {
    CameraPass pass;
    const SizeI t = target ? SizeI{target->width(), target->height()} : screenSize();
    pass.view = cam.viewMatrix();
    // Uses the target's aspect instead of the camera's own, so a 1280 x 720 target gets about 1.78
    // whatever the screen's shape.
    pass.projection = cam.projectionMatrix(static_cast<float>(std::max(1, t.width)) /
                                           static_cast<float>(std::max(1, t.height)));
    pass.target = std::move(target);
    pass.light = light_;
    pass.clear = clearOf(cam);
    pass.clearColor = cam.backgroundColor.vec4();
    for (const Renderer3D* r : renderers_) {
        const int layer = r->gameObject().layer();
        if (layer >= 0 && layer < 31 && !(cam.cullingMask & (1 << layer))) continue;
        r->collect(into, pass.items);
    }
    return pass;
}

void RenderSystem::prepareSoon(std::shared_ptr<const Texture> texture) {
    if (texture) toPrepare_.emplace_back(std::move(texture));
}

void RenderSystem::prepareSome() {
    if (!renderer_) {
        toPrepare_.clear(); // nothing to upload to; a renderer set later uploads on first draw
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Starting from 30, the countdown reaches -1 on the 31st call, which is the first to warm a
    // program. When warmSome() returns false, warming stops until setRenderer() starts it again.
    // Its time counts against the texture budget below.
    if (warming_ && --framesToWarm_ < 0) warming_ = renderer_->warmSome();
    while (!toPrepare_.empty()) {
        // The queue holds weak references; locking keeps the texture alive through its upload.
        std::shared_ptr<const Texture> t = toPrepare_.front().lock();
        toPrepare_.pop_front();
        if (!t) continue;
        renderer_->prepare(t);
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        // Tested after an upload, so one slow texture can't block the queue for good. With a 3 ms
        // budget and uploads of 2 ms each, two are done: 2 is under the limit, 4 ends the loop.
        if (spent.count() >= prepareBudgetMs) break;
    }
}

Image RenderSystem::readScreen(RectI rect, PixelFormat format, RowOrder order) {
    if (!renderer_) return {};
    // The frame may have been left undrawn when drawEveryFrame is false, so it is drawn before its
    // pixels are read.
    drawFrameNow();
    return renderer_->readPixels(nullptr, rect, format, order);
}

bool RenderSystem::readScreenInto(RectI rect, PixelFormat format, RowOrder order, Image& out) {
    if (!renderer_) return false;
    drawFrameNow();
    return renderer_->readPixelsInto(nullptr, rect, format, order, out);
}

} // namespace bailo
