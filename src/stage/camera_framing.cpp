/*
 * Scales dancers to a share of the view height, places the camera that films them into a render
 * target, and works out how far a perspective camera must stand or rise to hold a whole dance. The
 * two components share the measures in framing, which read parallel lists by index and accept
 * missing entries. Their start methods follow one order: create the target, record the original
 * scales, reset and measure a body, scale it, then place the camera. Apart from them, measureReach
 * samples a sequence into a Reach, which the fitting functions then query by time span.
 */
#include "stage/camera_framing.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"

namespace bailo {

namespace {

// The re-centring waits draw from one seeded stream per engine, so runs repeat.
struct FramingRandom {
    std::mt19937 rng{20261};
};

// An index out of range and an empty reference both give nullptr, so the parallel lists may differ
// in length.
template <typename T>
T* at(const std::vector<Ref<T>>& list, int i) {
    return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(i)].get() : nullptr;
}

float boundsHeight(const Renderer3D* r) { return r ? r->bounds().size().y : 0.f; }
float boundsCentreY(const Renderer3D* r) {
    if (!r) return 0.f;
    Aabb b = r->bounds();
    return b.valid() ? b.center().y : 0.f;
}

void showTarget(const std::shared_ptr<RenderTarget>& target, Camera* camera,
                const std::vector<Ref<RawImage>>& images) {
    // The target is set before the camera is enabled, so that its first drawing already goes
    // there.
    if (camera) {
        camera->targetTexture = target;
        camera->setEnabled(true);
    }
    for (const auto& img : images)
        if (RawImage* r = img.get()) r->texture = target ? target->color() : nullptr;
}

} // namespace

// The tiers render at 1, 1.5, 2 or 1.25 times their nominal height, and the width takes the same
// factor to keep the ratio. With a = 0.73170733, tier 540 gives 592 x 810 and tier 480 gives 439 x
// 600.
RenderTargetSize scaleWithCameraTarget(int quality, float a) noexcept {
    switch (quality) {
    case 360: return {static_cast<int>(a * 360.f), 360, 2};
    case 540: return {static_cast<int>(a * 540.f * 1.5f), 810, 4};
    case 720: return {static_cast<int>(a * 720.f * 2.f), 1440, 4};
    default: return {static_cast<int>(a * 480.f * 1.25f), 600, 2};
    }
}

RenderTargetSize scaleWithCameraBoyGirlTarget(int quality, float a) noexcept {
    // Truncating before doubling keeps the width even: tier 480 at 0.73170733 gives 2 * 351 = 702
    // by 960. Here an unknown tier is used as it stands.
    return {2 * static_cast<int>(a * static_cast<float>(quality)), 2 * quality, 24};
}

std::shared_ptr<RenderTarget> createTarget(const RenderTargetSize& wanted) {
    // A bad tier or ratio must not ask the GPU for a zero or giant surface.
    const int w = std::clamp(wanted.width, 1, 4096), h = std::clamp(wanted.height, 1, 4096);
    if (w != wanted.width || h != wanted.height)
        log::warn("Render target ", wanted.width, "x", wanted.height, " clamped to ", w, "x", h);
    return RenderTarget::create(w, h, wanted.depthBits > 0);
}

namespace framing {

void changeScale(const Lists& l, int i, float value) {
    // Depth scale is left alone; only x and y change.
    if (GameObject* g = at(l.toScale, i)) {
        Vec3& s = g->transform().localScale;
        s = {value, value, s.z};
    }
}

float objectCubeHeight(const Lists& l, int i) {
    GameObject* g = at(l.toScale, i);
    const float sy = g ? g->transform().localScale.y : 1.f;
    return sy * boundsHeight(at(l.bodyRenderers, i)) + sy * boundsHeight(at(l.faceRenderers, i));
}

float bodyCenterHeight(const Lists& l, int i) { return boundsCentreY(at(l.bodyRenderers, i)); }
float faceCenterHeight(const Lists& l, int i) { return boundsCentreY(at(l.faceRenderers, i)); }

// Half the summed heights plus the distance between the two centres. At scale 1, a body 1.5 high
// centred at 0.8 and a face 0.3 high centred at 1.6 give 0.9 + 0.8 = 1.7.
float realObjectCubeHeight(const Lists& l, int i) {
    return objectCubeHeight(l, i) * 0.5f + std::fabs(bodyCenterHeight(l, i) - faceCenterHeight(l, i));
}

Aabb drawnBounds(GameObject& body) {
    Aabb b;
    body.visit([&](const GameObject& g) {
        // Inactive objects and disabled renderers add nothing, so a hidden costume does not
        // enlarge the box. If nothing is drawn the box stays invalid, which callers must test.
        if (g.isDestroyed() || !g.activeInHierarchy()) return false;
        for (auto* r : g.getComponents<MeshRenderer>())
            if (r->enabled()) b.extend(r->bounds());
        for (auto* r : g.getComponents<SkinnedMeshRenderer>())
            if (r->enabled()) b.extend(r->bounds());
        return true;
    });
    return b;
}

std::pair<std::size_t, std::size_t> Reach::span(double fromSeconds, double toSeconds) const {
    // First greater than last marks an empty range, so loops that run up to and including the last
    // index do nothing.
    if (at.empty() || step <= 0) return {1, 0};
    const auto last = static_cast<long>(at.size()) - 1;
    // Rounding outwards takes in the samples on both sides: with step 0.1, 0.25 s to 0.52 s gives
    // indexes 2 to 6.
    const long i0 = std::clamp(static_cast<long>(std::floor(fromSeconds / step)), 0L, last);
    const long i1 = std::clamp(static_cast<long>(std::ceil(toSeconds / step)), 0L, last);
    return {static_cast<std::size_t>(i0), static_cast<std::size_t>(i1)};
}

Aabb Reach::over(double fromSeconds, double toSeconds) const {
    Aabb out;
    const auto [i0, i1] = span(fromSeconds, toSeconds);
    for (std::size_t i = i0; i <= i1 && i < at.size(); ++i) out.extend(at[i]);
    return out;
}

Reach measureReach(SequencePlayer& player, const std::vector<GameObject*>& bodies, double step) {
    Reach r;
    // A zero or negative step would never reach the end of the loop below.
    r.step = step > 0 ? step : 0.1;
    const double was = player.time(), end = player.duration();
    // The tolerance keeps the last sample despite rounding: three steps of 0.1 add up to slightly
    // more than 0.3, yet a 0.3 s dance still gets its fourth sample.
    for (double t = 0; t <= end + 1e-9; t += r.step) {
        player.setTime(t);
        Aabb b;
        for (GameObject* body : bodies)
            if (body) b.extend(drawnBounds(*body));
        // An invalid box is stored too, so that index i keeps meaning i × step.
        r.at.push_back(b);
    }
    player.setTime(was);
    return r;
}

float fitDistance(const Aabb& box, Vec3 target, Quat rotation, float fovDegrees, float aspect, float margin) {
    if (!box.valid()) return 1;
    // The margin must stay below 1, or the divisions by tx and ty lose their meaning.
    const float ty = std::tan(radians(fovDegrees) * 0.5f) * (1 - margin);
    const float tx = ty * std::max(aspect, 1e-3f);
    const Quat inv = rotation.inverse();
    // Each corner seen from target − forward × d: depth z + d, across x and y. The nearest
    // distance that holds it is solved per corner; the farthest of them holds the box.
    float d = 0;
    for (int i = 0; i < 8; ++i) {
        const Vec3 c{i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                     i & 4 ? box.max.z : box.min.z};
        const Vec3 v = rotate(inv, c - target);
        // A corner fits when |x| <= tx * (z + d), hence d >= |x| / tx - z, and likewise for y.
        // With tx = 1, a corner at x = 2 needs d = 3 at z = -1, but only 1 at z = 1.
        d = std::max({d, std::fabs(v.x) / tx - v.z, std::fabs(v.y) / ty - v.z});
    }
    return d;
}

float fitDistance(const Reach& reach, double fromSeconds, double toSeconds, Vec3 target, Quat rotation,
                  float fovDegrees, float aspect, float margin) {
    float d = 0;
    const auto [i0, i1] = reach.span(fromSeconds, toSeconds);
    for (std::size_t i = i0; i <= i1 && i < reach.at.size(); ++i)
        if (reach.at[i].valid())
            d = std::max(d, fitDistance(reach.at[i], target, rotation, fovDegrees, aspect, margin));
    return d > 0 ? d : 1;
}

// Raising the camera by r lowers a corner in view to y - r. It stays above the bottom edge while r
// <= y + k * z, and below the top edge while r >= y - k * z. With k = 1 and z = 4, feet at -1 and
// a head at 1 give lowest 3 and highest -3, so the camera rises 3 and the feet touch the edge.
float riseToFloor(const Reach& reach, double fromSeconds, double toSeconds, Vec3 position, Quat rotation,
                  float fovDegrees, float margin) {
    const float k = std::tan(radians(fovDegrees) * 0.5f) * (1 - margin);
    const Quat inv = rotation.inverse();
    float lowest = 1e9f, highest = -1e9f; // the rise each corner allows, bottom and top
    const auto [i0, i1] = reach.span(fromSeconds, toSeconds);
    for (std::size_t i = i0; i <= i1 && i < reach.at.size(); ++i) {
        const Aabb& b = reach.at[i];
        if (!b.valid()) continue;
        for (int c = 0; c < 8; ++c) {
            const Vec3 v = rotate(
                inv, Vec3{c & 1 ? b.max.x : b.min.x, c & 2 ? b.max.y : b.min.y, c & 4 ? b.max.z : b.min.z} -
                         position);
            // A corner level with or behind the camera has no place in the frame.
            if (v.z <= 0) continue;
            lowest = std::min(lowest, v.y + k * v.z);
            highest = std::max(highest, v.y - k * v.z);
        }
    }
    if (lowest > 1e8f) return 0;
    // If the pose is too tall for both limits, the top one wins: heads stay in view and feet may
    // be cut.
    return std::max(lowest, highest);
}

} // namespace framing

// ---- ScaleWithCamera ----

void ScaleWithCamera::ChangeScale(int i, float value) { framing::changeScale(lists(), i, value); }
float ScaleWithCamera::GetObjectCubeHeight(int i) const { return framing::objectCubeHeight(lists(), i); }
float ScaleWithCamera::BodyCenterHeight(int i) const { return framing::bodyCenterHeight(lists(), i); }
float ScaleWithCamera::FaceCenterHeight(int i) const { return framing::faceCenterHeight(lists(), i); }
float ScaleWithCamera::RealObjectCubeHeight(int i) const { return framing::realObjectCubeHeight(lists(), i); }

// Recorded scales 1 and 0.8 give ReScale(0, 1) = 1.25. An index outside the list counts as 1, and
// a zero divisor gives 1.
float ScaleWithCamera::ReScale(int pjRef, int pjChange) const {
    auto v = [&](int i) {
        return i >= 0 && i < static_cast<int>(scaleValues.size()) ? scaleValues[static_cast<std::size_t>(i)]
                                                                  : 1.f;
    };
    return v(pjChange) != 0 ? v(pjRef) / v(pjChange) : 1.f;
}

void ScaleWithCamera::recordScales() {
    scaleValues.clear();
    // A missing root still gets an entry, so that indexes match toScale.
    for (const auto& r : toScale) scaleValues.push_back(r ? r->transform().localScale.y : 1.f);
}

void ScaleWithCamera::placeCamera() {
    const int n = static_cast<int>(bodyRenderers.size());
    Camera* cam = camera.get();
    GameObject* d0 = at(toScale, 0);
    // The layout needs dancer 0 as its anchor; another missing dancer falls back to the x of
    // dancer 0.
    if (!cam || !d0 || n < 1 || n > 3) return;
    const Vec3 p0 = d0->transform().localPosition;
    auto xOf = [&](int i) {
        GameObject* g = at(toScale, i);
        return g ? g->transform().localPosition.x : p0.x;
    };
    float x = p0.x;
    if (n == 2) x = (xOf(0) + xOf(1)) * 0.5f;
    // Dancer 0 stands between the other two.
    if (n == 3) x = (xOf(1) + xOf(2)) * 0.5f;
    cam->transform().localPosition = {x, p0.y + GetHeightZero(0), p0.z + 10};
}

void ScaleWithCamera::start() {
    render = createTarget(scaleWithCameraTarget(prefs().getInt(keys::kCalidadMaxima, 480), aspectRatio));
    showTarget(render, camera.get(), rawImages);
    recordScales();
    const int n = static_cast<int>(bodyRenderers.size());
    Camera* main = Camera::main();
    if (n >= 1 && n <= 3 && !main) log::error("ScaleWithCamera: no main camera to frame against");
    if (n >= 1 && n <= 3 && main) {
        const float o = main->orthographicSize, k = scaleInCamera;
        for (int j = 0; j < n; ++j) {
            GameObject* g = at(toScale, j);
            if (!g) continue;
            // The height is measured at vertical scale 1, so the result below is an absolute
            // scale. recordScales must have run before this, as the original value is lost here.
            ChangeScale(j, 1);
            const float h = RealObjectCubeHeight(j);
            const float ratio = j == 0 ? 1.f : ReScale(0, j);
            if (h <= 1e-5f || ratio <= 0) {
                log::error("ScaleWithCamera: dancer ", j, " has no height to frame");
                continue;
            }
            // With o = 5, h = 2 and k = 0.8 the scale is 10 / 2 * 0.8 = 4. A ratio of 1.25 makes
            // it 3.2, which keeps the dancer at 0.8 of the first one.
            const float s = 2 * o / h * k / ratio;
            g->transform().localScale = {s, s, s};
        }
        placeCamera();
    }
    startRoutine(recentre());
}

Routine ScaleWithCamera::recentre() {
    std::uniform_int_distribution<int> seconds(10, 14);
    // Runs without end and moves the camera to where the dancers stand now, without rescaling
    // them. Both bounds of the wait, 10 and 14, can be drawn.
    for (;;) {
        co_await WaitSeconds{static_cast<double>(seconds(engine().state<FramingRandom>().rng))};
        recordScales();
        placeCamera();
    }
}

// ---- ScaleWithCameraBoyGirl ----

void ScaleWithCameraBoyGirl::ChangeScale(int i, float value) { framing::changeScale(lists(), i, value); }
float ScaleWithCameraBoyGirl::GetObjectCubeHeight(int i) const {
    return framing::objectCubeHeight(lists(), i);
}

float ScaleWithCameraBoyGirl::BodyCenterHeight(int i) const {
    const float v = framing::bodyCenterHeight(lists(), i);
    if (showDebugs) log::info("camDebug BodyCenterHeight ", i, " ", v);
    return v;
}

float ScaleWithCameraBoyGirl::FaceCenterHeight(int i) const {
    const float v = framing::faceCenterHeight(lists(), i);
    if (showDebugs) log::info("camDebug FaceCenterHeight ", i, " ", v);
    return v;
}

float ScaleWithCameraBoyGirl::RealObjectCubeHeight(int i) const {
    // Goes through this class's own methods rather than framing::realObjectCubeHeight, so that
    // showDebugs logs the centres used.
    return GetObjectCubeHeight(i) * 0.5f + std::fabs(BodyCenterHeight(i) - FaceCenterHeight(i));
}

float ScaleWithCameraBoyGirl::ReScale(int pjRef, int pjChange) const {
    auto v = [&](int i) {
        return i >= 0 && i < static_cast<int>(scaleValues.size()) ? scaleValues[static_cast<std::size_t>(i)]
                                                                  : 1.f;
    };
    return v(pjChange) != 0 ? v(pjRef) / v(pjChange) : 1.f;
}

void ScaleWithCameraBoyGirl::start() {
    render =
        createTarget(scaleWithCameraBoyGirlTarget(prefs().getInt(keys::kCalidadMaxima, 480), aspectRatio));
    showTarget(render, camera.get(), rawImages);
    scaleValues.clear();
    for (int i = 0; i < static_cast<int>(toScale.size()); ++i) {
        GameObject* g = at(toScale, i);
        const float v = g ? g->transform().localScale.y : 0.f;
        scaleValues.push_back(v);
        // The strict comparison keeps the first of equals: scales 0.9, 1.1, 1.1 choose index 1. A
        // missing root is recorded as 0 and cannot win.
        if (v > referenceScale) {
            referenceID = i;
            referenceScale = v;
        }
    }
    Camera* cam = camera.get();
    GameObject* ref = at(toScale, referenceID);
    if (!cam || !ref) {
        log::error("ScaleWithCameraBoyGirl: nothing to frame (camera or reference body missing)");
        return;
    }
    const float o = cam->orthographicSize, k = scaleInCamera;
    for (int i = 0; i < static_cast<int>(toScale.size()); ++i) {
        GameObject* g = at(toScale, i);
        if (!g) continue;
        ChangeScale(i, 1);
        const float h = RealObjectCubeHeight(i);
        const float ratio = ReScale(referenceID, i);
        if (h > 1e-5f && ratio > 0) {
            const float s = 2 * o / h * k / ratio;
            g->transform().localScale = {s, s, s};
        } else {
            log::error("ScaleWithCameraBoyGirl: body ", i, " has no height to frame");
        }
        // Candidates share the reference's spot, even one that could not be measured, so a single
        // camera position serves them.
        g->transform().localPosition = ref->transform().localPosition;
    }
    const Vec3 pr = ref->transform().localPosition;
    Renderer3D* face = at(faceRenderers, referenceID);
    const float faceScale = face ? face->gameObject().transform().localScale.y : 1.f;
    const float y = pr.y + RealObjectCubeHeight(referenceID);
    // A missing face counts as scale 1, and a zero scale leaves the height undivided.
    cam->transform().localPosition = {pr.x, faceScale != 0 ? y / faceScale : y, pr.z + 30};
}

} // namespace bailo
