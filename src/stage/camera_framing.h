// Camera framing: the dancers are scaled to fill a share of the view height and a framing
// camera, drawing into a render target that UI images show, is pointed at them.
// ScaleWithCamera frames one to three dancers side by side and re-centres every 10 to 14
// seconds; ScaleWithCameraBoyGirl frames one dancer whose candidate bodies stand at one spot.
// Both size the render target by the quality tier ("CalidadMaxima") and act once at start.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/render/scene_renderer.h"
#include "platform/ui/widgets.h"

namespace bailo {

// A render target as asked for: the depth bits are a request that the renderer meets its
// own way (any non-zero request gets a depth buffer here).
struct RenderTargetSize {
    int width = 0;
    int height = 0;
    int depthBits = 0;
    friend constexpr bool operator==(const RenderTargetSize&, const RenderTargetSize&) = default;
};

// Quality tier 360, 540 or 720 by name; every other value (480 included) as 480.
[[nodiscard]] RenderTargetSize scaleWithCameraTarget(int quality, float aspectRatio) noexcept;
[[nodiscard]] RenderTargetSize scaleWithCameraBoyGirlTarget(int quality, float aspectRatio) noexcept;
[[nodiscard]] std::shared_ptr<RenderTarget> createTarget(const RenderTargetSize& wanted);

namespace framing {
// The measures both components share, over their parallel lists.
struct Lists {
    const std::vector<Ref<Renderer3D>>& bodyRenderers;
    const std::vector<Ref<Renderer3D>>& faceRenderers;
    const std::vector<Ref<GameObject>>& toScale;
};
void changeScale(const Lists& l, int i, float value);
[[nodiscard]] float objectCubeHeight(const Lists& l, int i);
[[nodiscard]] float bodyCenterHeight(const Lists& l, int i);
[[nodiscard]] float faceCenterHeight(const Lists& l, int i);
[[nodiscard]] float realObjectCubeHeight(const Lists& l, int i);
} // namespace framing

class ScaleWithCamera : public Component {
    BAILO_COMPONENT(ScaleWithCamera)
public:
    Ref<Camera> camera;                         // the framing camera; it draws into `render`
    std::vector<Ref<Renderer3D>> bodyRenderers; // one per dancer; their count is the layout
    std::vector<Ref<Renderer3D>> faceRenderers;
    std::vector<Ref<GameObject>> toScale; // dancer roots
    float scaleInCamera = 1;              // share of the view height a dancer fills
    std::vector<float> scaleValues;       // vertical local scale of each root, before framing
    std::shared_ptr<RenderTarget> render;
    std::vector<Ref<RawImage>> rawImages; // each shows `render`
    float aspectRatio = 0.73170733f;      // width / height of the render target (30/41)

    void start() override;

    void ChangeScale(int i, float value);
    [[nodiscard]] float GetObjectCubeHeight(int i) const;
    [[nodiscard]] float BodyCenterHeight(int i) const;
    [[nodiscard]] float FaceCenterHeight(int i) const;
    [[nodiscard]] float RealObjectCubeHeight(int i) const;
    [[nodiscard]] float GetHeightZero(int i) const { return RealObjectCubeHeight(i); }
    [[nodiscard]] float ReScale(int pjRef, int pjChange) const;

    // The camera's local position by the layout rule (n = 1, 2 or 3); no rescaling.
    void placeCamera();

private:
    [[nodiscard]] framing::Lists lists() const { return {bodyRenderers, faceRenderers, toScale}; }
    void recordScales();
    Routine recentre();
};

class ScaleWithCameraBoyGirl : public Component {
    BAILO_COMPONENT(ScaleWithCameraBoyGirl)
public:
    Ref<Camera> camera;
    std::vector<Ref<Renderer3D>> bodyRenderers;
    std::vector<Ref<Renderer3D>> faceRenderers;
    std::vector<Ref<GameObject>> toScale; // candidate bodies standing at one spot
    float scaleInCamera = 1;
    std::vector<Ref<RawImage>> rawImages;
    float aspectRatio = 0.73170733f;
    std::vector<float> scaleValues;
    int referenceID = 0; // first root with the largest vertical scale
    float referenceScale = 0;
    std::shared_ptr<RenderTarget> render;
    bool showDebugs = false;

    void start() override;

    void ChangeScale(int i, float value);
    [[nodiscard]] float GetObjectCubeHeight(int i) const;
    [[nodiscard]] float BodyCenterHeight(int i) const;
    [[nodiscard]] float FaceCenterHeight(int i) const;
    [[nodiscard]] float RealObjectCubeHeight(int i) const;
    [[nodiscard]] float GetHeightZero(int i) const { return RealObjectCubeHeight(i); }
    [[nodiscard]] float ReScale(int pjRef, int pjChange) const;

private:
    [[nodiscard]] framing::Lists lists() const { return {bodyRenderers, faceRenderers, toScale}; }
};

} // namespace bailo
