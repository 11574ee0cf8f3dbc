#include "ui/screen_layout.h"

#include "platform/core/log.h"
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

void ShapeLayout::lateUpdate() {
    const int w = ui().screenWidth(), h = ui().screenHeight();
    fitCanvas(w, h);
    if (!applied_ || shapeOf(w, h) != shape_) refresh();
}

void ShapeLayout::refresh() {
    const int w = ui().screenWidth(), h = ui().screenHeight();
    fitCanvas(w, h);
    shape_ = shapeOf(w, h);
    apply();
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
    canvas->matchWidthOrHeight = screenAspect > design.x / design.y ? 1.0f : 0.0f;
    canvas->fitScreen(width, height);
}

void ShapeLayout::apply() {
    // A rectangle destroyed since it was registered drops out here.
    std::erase_if(entries_, [](const Entry& e) { return !e.rt; });
    for (Entry& e : entries_) (shape_ == ScreenShape::Landscape ? e.landscape : e.portrait).applyTo(*e.rt);
}

void ShapeLayout::landscape(RectTransform* rt, const RectPlace& place) {
    if (!rt) {
        log::warn("ShapeLayout: a landscape place for a missing rectangle is ignored");
        return;
    }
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
    if (applied_) fn(shape_);
    changed.add(std::move(fn));
}

ShapeLayout* ShapeLayout::of(GameObject* go) {
    for (GameObject* g = go; g; g = g->parent())
        if (g->getComponent<Canvas>()) return g->getComponent<ShapeLayout>();
    return nullptr;
}

} // namespace bailo
