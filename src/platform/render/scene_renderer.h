// The scene layer of rendering: cameras, lights, mesh and skinned renderers as components,
// the resource registry (one shared material per resource path), and the render system that
// turns the live scenes into a FrameDrawList each frame (step 8 of the frame loop).
//
// Cameras, like every object, look along their +Z (forward) with +Y up.
// Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/draw_list.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"

namespace bailo {

enum class CameraClear { SolidColor, DepthOnly, Nothing };

class Camera : public Component {
    BAILO_COMPONENT(Camera)
public:
    bool orthographic = false;
    float orthographicSize = 5; // half the view's height, world units
    float fieldOfView = 60;     // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    CameraClear clearFlags = CameraClear::SolidColor;
    Color backgroundColor = Color::rgb(49, 77, 121);
    float depth = 0;                             // lower draws first
    int cullingMask = -1;                        // layers drawn (bit n = layer n)
    RectF viewport{0, 0, 1, 1};                  // normalized, y up
    std::shared_ptr<RenderTarget> targetTexture; // the screen when empty

    // The first enabled camera tagged "MainCamera".
    [[nodiscard]] static Camera* main();

    [[nodiscard]] SizeI pixelSize() const; // size of the target's viewport in pixels
    [[nodiscard]] float aspect() const;
    [[nodiscard]] Mat4 viewMatrix() const;
    [[nodiscard]] Mat4 projectionMatrix() const;
    // The same view drawn at another aspect (width / height): into a target of another shape.
    [[nodiscard]] Mat4 projectionMatrix(float aspect) const;
    // Screen pixels (y up, origin bottom-left of the viewport) and depth in world units.
    [[nodiscard]] Vec3 worldToScreenPoint(Vec3 world) const;
    [[nodiscard]] Vec3 screenToWorldPoint(Vec3 screen) const;
    [[nodiscard]] Vec3 viewportToWorldPoint(Vec3 viewport) const;
};

class Light : public Component {
    BAILO_COMPONENT(Light)
public:
    Color color = Color::white();
    float intensity = 1;
};

// Scene-wide lighting settings.
struct RenderSettings {
    Color ambientLight = Color{0.35f, 0.35f, 0.4f, 1};
};

class Renderer3D : public Component {
public:
    std::vector<std::shared_ptr<Material>> materials; // one per sub-mesh (the last repeats)
    [[nodiscard]] std::shared_ptr<Material> sharedMaterial() const {
        return materials.empty() ? nullptr : materials.front();
    }
    void setSharedMaterial(std::shared_ptr<Material> m) {
        if (materials.empty())
            materials.push_back(std::move(m));
        else
            materials.front() = std::move(m);
    }
    [[nodiscard]] virtual Aabb bounds() const = 0;
    virtual void collect(FrameDrawList& frame, std::vector<DrawItem>& items) const = 0;
};

class MeshRenderer : public Renderer3D {
    BAILO_COMPONENT(MeshRenderer)
public:
    std::shared_ptr<const Mesh> mesh;
    [[nodiscard]] Aabb bounds() const override;
    void collect(FrameDrawList& frame, std::vector<DrawItem>& items) const override;
};

// A mesh whose vertices follow bones (rigid: one bone per vertex).
class SkinnedMeshRenderer : public Renderer3D {
    BAILO_COMPONENT(SkinnedMeshRenderer)
public:
    std::shared_ptr<const Mesh> mesh;
    std::vector<Ref<GameObject>> bones;         // vertex bone index → bone object
    std::vector<Mat4> bindPoses;                // inverse bind matrices, renderer space to bone space
    [[nodiscard]] Aabb bounds() const override; // follows the current pose
    void collect(FrameDrawList& frame, std::vector<DrawItem>& items) const override;
    [[nodiscard]] std::vector<Mat4> pose() const;
};

// Resources by path: materials, textures, meshes and sprites made by registered factories.
// Each path gives the same shared object for the whole run, so a change to a material
// shows wherever it is used.
class Resources {
public:
    template <typename T>
    using Factory = std::function<std::shared_ptr<T>()>;

    void registerMaterial(const std::string& path, Factory<Material> f) {
        materialFactories_[path] = std::move(f);
    }
    void registerTexture(const std::string& path, Factory<Texture> f) {
        textureFactories_[path] = std::move(f);
    }
    void registerMesh(const std::string& path, Factory<const Mesh> f) { meshFactories_[path] = std::move(f); }
    // Null (and logged once) for an unknown path.
    [[nodiscard]] std::shared_ptr<Material> material(const std::string& path);
    [[nodiscard]] std::shared_ptr<Texture> texture(const std::string& path);
    [[nodiscard]] std::shared_ptr<const Mesh> mesh(const std::string& path);
    [[nodiscard]] bool hasMaterial(const std::string& path) const {
        return materialFactories_.contains(path);
    }
    [[nodiscard]] bool hasTexture(const std::string& path) const { return textureFactories_.contains(path); }

private:
    std::map<std::string, Factory<Material>> materialFactories_;
    std::map<std::string, Factory<Texture>> textureFactories_;
    std::map<std::string, Factory<const Mesh>> meshFactories_;
    std::map<std::string, std::shared_ptr<Material>> materials_;
    std::map<std::string, std::shared_ptr<Texture>> textures_;
    std::map<std::string, std::shared_ptr<const Mesh>> meshes_;
    std::map<std::string, bool> missingLogged_;
};

[[nodiscard]] Resources& resources();

class RenderSystem : public EngineSystem {
public:
    // Without a renderer the system keeps every piece of state but draws nothing (logic tests).
    void setRenderer(Renderer* renderer) noexcept {
        renderer_ = renderer;
        warming_ = true;
        framesToWarm_ = kFramesBeforeWarming;
    }
    [[nodiscard]] Renderer* renderer() const noexcept { return renderer_; }
    [[nodiscard]] SizeI screenSize() const;
    // The screen size reported while there is no renderer (logic tests of other screen shapes).
    void setScreenSizeWithoutRenderer(SizeI size) noexcept { noRendererScreen_ = size; }

    // Extra passes drawn over the cameras (the UI canvas registers one).
    std::vector<std::function<void(FrameDrawList&)>> overlays;

    // Passes into targets of their own that a reader needs every frame it adds any (a
    // recording's picture). They are drawn after the frame's own, in a list of their own,
    // whatever `drawEveryFrame` says. A source runs inside render(), where cameraPass() works.
    using PassSource = std::function<void(FrameDrawList&)>;
    [[nodiscard]] int addCapture(PassSource source);
    void removeCapture(int id) noexcept;
    // `camera`'s view of this frame's scene (its renderers, light and culling) drawn into
    // `target` at the target's aspect, its bones stored in `into`. Only from a capture source.
    [[nodiscard]] CameraPass cameraPass(const Camera& camera, std::shared_ptr<RenderTarget> target,
                                        FrameDrawList& into) const;
    [[nodiscard]] const FrameDrawList& lastCaptures() const noexcept { return captured_; }
    // From a capture source: whether this frame's own passes are rasterised in this frame,
    // before the captures. Then a source may reuse what they draw...
    [[nodiscard]] bool drawsFrameNow() const noexcept { return renderer_ && drawEveryFrame; }
    // ...by adding a pass to them right after their cameras and before their UI (a copy of
    // the cameras' picture on screen into its own target). Only from a capture source.
    void addAfterCameras(RenderPass pass);

    // When false, the frame's own passes (the screen and every camera's target) are built as
    // always but rasterised only if something reads the screen back before the next frame,
    // just before that read: a headless run that nobody watches draws only its captures.
    bool drawEveryFrame = true;
    // Whether this frame's own passes have been rasterised (so far).
    [[nodiscard]] bool frameDrawn() const noexcept { return frameDrawn_; }
    // Rasterises this frame's own passes now if they were left undrawn.
    void drawFrameNow();
    // Wall time of the last render(): lists built, drawing submitted (measuring aids).
    [[nodiscard]] double lastRenderMs() const noexcept { return lastRenderMs_; }
    // Raised after each frame has been drawn, before anything reads it back.
    Event<> rendered;

    void render() override;
    [[nodiscard]] const FrameDrawList& lastFrame() const noexcept { return frame_; }
    // The finished frame, read back (rows as asked; rect in pixels, top-left origin).
    [[nodiscard]] Image readScreen(RectI rect, PixelFormat format = PixelFormat::RGBA32,
                                   RowOrder order = RowOrder::TopDown);
    bool readScreenInto(RectI rect, PixelFormat format, RowOrder order, Image& out);

    // Uploads `texture` ahead of its first draw: a few each frame, right after the frame's own
    // draws (about `prepareBudgetMs` of them, at least one), so that screens built later only
    // draw. A texture nobody else holds any more by its turn is skipped.
    void prepareSoon(std::shared_ptr<const Texture> texture);
    [[nodiscard]] std::size_t texturesToPrepare() const noexcept { return toPrepare_.size(); }
    double prepareBudgetMs = 3.0;

private:
    void prepareSome();

    Renderer* renderer_ = nullptr;
    SizeI noRendererScreen_{540, 1170};
    FrameDrawList frame_;
    FrameDrawList captured_;
    bool frameDrawn_ = false;
    double lastRenderMs_ = 0;
    std::vector<std::pair<int, PassSource>> captures_;
    std::size_t camerasEnd_ = 0; // where this frame's own passes go from cameras to the UI
    int lastCaptureId_ = 0;
    // This frame's scene as render() gathered it, for cameraPass(). Valid inside render() only.
    std::vector<const Renderer3D*> renderers_;
    DirectionalLight light_;
    std::deque<std::weak_ptr<const Texture>> toPrepare_;
    // The renderer's programs are readied one a frame (Renderer::warmSome) once the first
    // frames, which have a start-up's work of their own, are past.
    static constexpr int kFramesBeforeWarming = 30;
    bool warming_ = true;
    int framesToWarm_ = kFramesBeforeWarming;
};

// The running app's render system (hooked into the frame on first use).
[[nodiscard]] RenderSystem& renderSystem();

} // namespace bailo
