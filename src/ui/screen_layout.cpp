/*
 * Fits a canvas to the screen, puts its registered rectangles in the places of the current shape
 * and moves top-hung ones below a cut-out. Refreshing is the full pass; the per-frame check
 * repeats it only when the screen size or the cut-out differs from the values remembered at the
 * last pass. Each rectangle's current lowering is remembered as well, so that a later pass
 * corrects it instead of adding to it. Registering a landscape place or a listener works before
 * and after the first pass, because the applied flag decides whether the current shape must be
 * handed over at once.
 */
#include "ui/screen_layout.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/ui/ui_system.h"

namespace bailo {

RectPlace RectPlace::of(const RectTransform& rt) noexcept {
    return {rt.anchorMin, rt.anchorMax, rt.pivot, rt.anchoredPosition, rt.sizeDelta};
}

void RectPlace::applyTo(RectTransform& rt) const noexcept {
    rt.anchorMin = anchorMin;
    rt.anchorMax = anchorMax;
    rt.pivot = pivot;
    rt.anchoredPosition = position;
    rt.sizeDelta = size;
}

void ShapeLayout::awake() { fitCanvas(ui().screenWidth(), ui().screenHeight()); }

void ShapeLayout::start() { refresh(); }

void ShapeLayout::onEnable() { lateUpdate(); }

// The canvas is fitted every frame, but places are reapplied and listeners called only after a
// change. Until the first refresh the applied flag is false, so the first call always does the
// full pass.
void ShapeLayout::lateUpdate() {
    const int w = ui().screenWidth(), h = ui().screenHeight();
    fitCanvas(w, h);
    if (!applied_ || w != width_ || h != height_ || topInsetPixels() != inset_) refresh();
}

// The safe area is measured from the bottom edge: with a screen 2400 pixels high and a safe area
// at y 0 with height 2300, the cut-out is 100 pixels. The max keeps a safe area reaching past the
// top from giving a negative inset.
float ShapeLayout::topInsetPixels() {
    const DeviceInfo& d = device();
    return std::max(0.0f, static_cast<float>(d.screenHeight) - (d.safeArea.y + d.safeArea.height));
}

// The order matters. The canvas is fitted first because the inset in units depends on its scale
// factor, and the places are applied before the lowering because applying them overwrites any
// earlier one.
void ShapeLayout::refresh() {
    const int w = ui().screenWidth(), h = ui().screenHeight();
    fitCanvas(w, h);
    shape_ = shapeOf(w, h);
    width_ = w;
    height_ = h;
    apply();
    lowerUnderCutOut();
    applied_ = true;
    // Listeners may register or move rectangles: they see the places already applied.
    changed.invoke(shape_);
}

void ShapeLayout::fitCanvas(int width, int height) {
    Canvas* canvas = gameObject().getComponent<Canvas>();
    if (!canvas) return;
    const Vec2 design = shapeOf(width, height) == ScreenShape::Landscape ? kLandscapeDesign : kPortraitDesign;
    canvas->referenceResolution = design;
    // Scale by the axis that is shorter relative to the design, so the whole design fits.
    const float screenAspect =
        static_cast<float>(std::max(1, width)) / static_cast<float>(std::max(1, height));
    // 0 follows the width and 1 the height. In portrait the design aspect is 0.5625: a 1080 x 2400
    // screen (0.45) follows the width, while 1536 x 2048 (0.75) follows the height.
    canvas->matchWidthOrHeight = screenAspect > design.x / design.y ? 1.0f : 0.0f;
    canvas->fitScreen(width, height);
}

void ShapeLayout::apply() {
    // A rectangle destroyed since it was registered drops out here.
    std::erase_if(entries_, [](const Entry& e) { return !e.rt; });
    for (Entry& e : entries_) {
        (shape_ == ScreenShape::Landscape ? e.landscape : e.portrait).applyTo(*e.rt);
        // Its place was just set from scratch: nothing of an earlier lowering is left in it.
        for (Lowered& l : lowered_)
            if (l.rt.get() == e.rt.get()) l.by = 0;
    }
}

namespace {

bool fillsParent(const RectTransform& rt) {
    return rt.anchorMin == Vec2{0, 0} && rt.anchorMax == Vec2{1, 1} && rt.sizeDelta == Vec2{0, 0} &&
           rt.anchoredPosition == Vec2{0, 0};
}

// Rectangles hanging from the top edge of a layer that covers the whole screen, the canvas
// itself included; inactive layers too, so that a panel opened later is already in place.
void collectTopHung(GameObject& layer, std::vector<RectTransform*>& out) {
    // Only full-screen layers are searched further. A top-hung rectangle is collected without its
    // children, which move along with it and would otherwise be lowered twice.
    for (int i = 0; i < layer.childCount(); ++i) {
        GameObject* child = layer.child(i);
        RectTransform* rt = child ? child->getComponent<RectTransform>() : nullptr;
        if (!rt || child->isDestroyed()) continue;
        if (fillsParent(*rt))
            collectTopHung(*child, out);
        else if (rt->anchorMin.y == 1 && rt->anchorMax.y == 1)
            out.push_back(rt);
    }
}

} // namespace

float ShapeLayout::topInsetUnits() const {
    const Canvas* canvas = gameObject().getComponent<Canvas>();
    // A missing canvas or one without a usable scale counts as scale 1, which also keeps the
    // division away from zero.
    const float scale = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1;
    return topInsetPixels() / scale;
}

void ShapeLayout::lowerUnderCutOut() {
    inset_ = topInsetPixels();
    const float by = topInsetUnits();
    std::vector<RectTransform*> hung;
    collectTopHung(gameObject(), hung);
    std::erase_if(lowered_, [](const Lowered& l) { return !l.rt; });
    for (RectTransform* rt : hung) {
        auto it = std::find_if(lowered_.begin(), lowered_.end(),
                               [rt](const Lowered& l) { return l.rt.get() == rt; });
        if (it == lowered_.end()) it = lowered_.insert(lowered_.end(), Lowered{rt, 0});
        // Only the difference from the earlier lowering is applied. Going from 0 to 50 units moves
        // the rectangle down by 50; if the inset then shrinks to 30, it moves back up by 20; an
        // unchanged inset moves nothing.
        rt->anchoredPosition.y += it->by - by;
        it->by = by;
    }
}

void ShapeLayout::landscape(RectTransform* rt, const RectPlace& place) {
    if (!rt) {
        log::warn("ShapeLayout: a landscape place for a missing rectangle is ignored");
        return;
    }
    // Registering the same rectangle again replaces only its landscape place. The portrait place
    // stays as first read, since by now the rectangle may be standing in its landscape place.
    for (Entry& e : entries_)
        if (e.rt.get() == rt) {
            e.landscape = place;
            if (applied_ && shape_ == ScreenShape::Landscape) place.applyTo(*rt);
            return;
        }
    entries_.push_back({rt, RectPlace::of(*rt), place});
    if (applied_ && shape_ == ScreenShape::Landscape) place.applyTo(*rt);
}

void ShapeLayout::onShape(std::function<void(ScreenShape)> fn) {
    if (!fn) return;
    // A listener that comes after the first layout hears the current shape at once; an earlier one
    // gets its first call from the refresh.
    if (applied_) fn(shape_);
    changed.add(std::move(fn));
}

ShapeLayout* ShapeLayout::of(GameObject* go) {
    // The search starts at the object itself and stops at the nearest canvas. If that canvas has
    // no layout the result is null, even when a canvas further out has one.
    for (GameObject* g = go; g; g = g->parent())
        if (g->getComponent<Canvas>()) return g->getComponent<ShapeLayout>();
    return nullptr;
}

} // namespace bailo
