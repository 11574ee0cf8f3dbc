// Camera framing: the dancers are scaled to fill a share of the view height and a framing
// camera, drawing into a render target that UI images show, is pointed at them.
// ScaleWithCamera frames one to three dancers side by side and re-centres every 10 to 14
// seconds; ScaleWithCameraBoyGirl frames one dancer whose candidate bodies stand at one spot.
// Both size the render target by the quality tier ("CalidadMaxima") and act once at start.
// Main thread only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/anim/sequence_player.h"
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

// Everything drawn of a body (costume, skin, face, hair, the accessory it wears), in world space.
[[nodiscard]] Aabb drawnBounds(GameObject& body);

// Where the dancers reach over a whole dance: their bounds stepped through the sequence, so
// that a camera move can be fitted to what the dancers do while it lasts.
struct Reach {
    double step = 0.1;    // seconds between samples
    std::vector<Aabb> at; // at[i]: every dancer's bounds together, i × step into the dance
    // Everything reached from `fromSeconds` to `toSeconds` (clamped to the dance); empty
    // when nothing was measured.
    [[nodiscard]] Aabb over(double fromSeconds, double toSeconds) const;
    // The samples from `fromSeconds` to `toSeconds`, as indexes into `at` (first, last).
    [[nodiscard]] std::pair<std::size_t, std::size_t> span(double fromSeconds, double toSeconds) const;
};
// Steps `player` through its sequence by seeks (which fire no events) and puts it back at
// the time it had. Seeks cue audio tracks: measure before the sequence has any. A few
// milliseconds for a whole dance.
[[nodiscard]] Reach measureReach(SequencePlayer& player, const std::vector<GameObject*>& bodies,
                                 double step = 0.1);

// How far back from `target` a perspective camera turned by `rotation` (looking along its
// own +Z, vertical field of view `fovDegrees`, `aspect` = width / height) must stand for
// every corner of `box` to fall inside the frame less `margin` (a share of the half-frame
// kept free on each side). World units, along the camera's view.
[[nodiscard]] float fitDistance(const Aabb& box, Vec3 target, Quat rotation, float fovDegrees, float aspect,
                                float margin);
// The same for every pose reached from `fromSeconds` to `toSeconds`, each on its own: a
// dancer spinning with open arms needs room for the arms where they are, not for the
// whole circle they sweep.
[[nodiscard]] float fitDistance(const Reach& reach, double fromSeconds, double toSeconds, Vec3 target,
                                Quat rotation, float fovDegrees, float aspect, float margin);
// How far a camera at `position` turned by `rotation` may rise along its own up without
// losing the top of any pose from `fromSeconds` to `toSeconds`, and at most so far that the
// lowest one sits on the frame's bottom (less `margin`): room left over in a tall frame goes
// above the heads, not to the floor. Negative when it must come down.
[[nodiscard]] float riseToFloor(const Reach& reach, double fromSeconds, double toSeconds, Vec3 position,
                                Quat rotation, float fovDegrees, float margin);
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
