/*
 * Keeps a row of equally wide panels inside a content rectangle and moves that rectangle sideways
 * to show one of them. Panel i is in view when the content's x is -width * i, and every conversion
 * between position and index relies on this. Drags, wheel steps and direct requests all end in
 * goToPanel(), which sets up a glide that update() advances each frame. Changes of target go
 * through onPanelChanged, while resting_ follows only once the movement is over.
 */
#include "platform/ui/paged_list.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"

namespace bailo {

// Destroyed children can still be attached for a while, so they are skipped here and in
// layoutPanels(); both must agree or indexes and positions drift apart.
int PagedSnapList::panelCount() const {
    RectTransform* c = content.get();
    if (!c) return 0;
    int n = 0;
    for (int i = 0; i < c->gameObject().childCount(); ++i)
        if (!c->gameObject().child(i)->isDestroyed()) ++n;
    return n;
}

// Never below 1, because callers divide by it, even before the list has a size.
float PagedSnapList::panelWidth() const {
    auto* rt = gameObject().getComponent<RectTransform>();
    float w = rt ? rt->size().x : 0;
    return w > 1 ? w : 1;
}

void PagedSnapList::layoutPanels() {
    RectTransform* c = content.get();
    auto* self = gameObject().getComponent<RectTransform>();
    if (!c || !self) return;
    Vec2 size = self->size();
    int n = panelCount();
    c->anchorMin = c->anchorMax = c->pivot = {0, 0.5f};
    c->sizeDelta = {size.x * static_cast<float>(std::max(1, n)), size.y};
    int i = 0;
    for (int k = 0; k < c->gameObject().childCount(); ++k) {
        GameObject* g = c->gameObject().child(k);
        if (g->isDestroyed()) continue;
        if (auto* rt = g->getComponent<RectTransform>()) {
            rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0.5f};
            rt->sizeDelta = size;
            rt->anchoredPosition = {size.x * static_cast<float>(i), 0};
        }
        ++i;
    }
}

void PagedSnapList::start() {
    // Silent: listeners set themselves up at start and may call raisePanelChanged().
    layoutPanels();
    int n = panelCount();
    // With no panels the upper bound becomes 0, which keeps the clamp range valid and the target
    // at 0.
    target_ = resting_ = std::clamp(startingPanel, 0, std::max(0, n - 1));
    if (RectTransform* c = content.get()) c->anchoredPosition.x = -panelWidth() * static_cast<float>(target_);
}

void PagedSnapList::setTarget(int panel) {
    int n = panelCount();
    panel = std::clamp(panel, 0, std::max(0, n - 1));
    if (panel == target_) return;
    target_ = panel;
    onPanelChanged.invoke(target_);
}

void PagedSnapList::setPanelImmediately(int panel) {
    layoutPanels();
    int n = panelCount();
    panel = std::clamp(panel, 0, std::max(0, n - 1));
    bool changed = panel != target_;
    target_ = resting_ = panel;
    moving_ = false;
    if (RectTransform* c = content.get()) c->anchoredPosition.x = -panelWidth() * static_cast<float>(panel);
    if (changed) onPanelChanged.invoke(target_);
}

// Glides even when the target is unchanged, which is how a short drag returns to its panel. The
// destination is read from target_ after the notification, so a listener that picks another panel
// is respected.
void PagedSnapList::goToPanel(int panel) {
    layoutPanels();
    setTarget(panel);
    RectTransform* c = content.get();
    if (!c) return;
    from_ = c->anchoredPosition.x;
    to_ = -panelWidth() * static_cast<float>(target_);
    t_ = 0;
    moving_ = true;
}

void PagedSnapList::update() {
    if (!moving_ || dragging_) return;
    RectTransform* c = content.get();
    if (!c) return;
    t_ += static_cast<float>(engine().time().unscaledDeltaTime) / std::max(0.01f, glideSeconds);
    float k = std::min(1.0f, t_);
    // Cubic ease-out: halfway through the time, 1 - 0.5^3 = 0.875 of the distance is covered.
    float eased = 1 - (1 - k) * (1 - k) * (1 - k);
    c->anchoredPosition.x = from_ + (to_ - from_) * eased;
    if (k >= 1) {
        moving_ = false;
        resting_ = target_;
    }
}

void PagedSnapList::onBeginDrag(const PointerEventData&) {
    layoutPanels();
    dragging_ = true;
    moving_ = false;
    if (RectTransform* c = content.get()) dragStartX_ = c->anchoredPosition.x;
}

void PagedSnapList::onDrag(const PointerEventData& e) {
    RectTransform* c = content.get();
    if (!c) return;
    Vec3 s = transform().lossyScale();
    // Pointer movement is in screen pixels and the content in local units, so at scale 2 a 10
    // pixel move shifts it by 5.
    float scale = std::fabs(s.x) > 1e-4f ? std::fabs(s.x) : 1;
    c->anchoredPosition.x += e.delta.x / scale;
    float minX = -panelWidth() * static_cast<float>(std::max(0, panelCount() - 1));
    // Allows a fifth of a panel beyond either end: three panels of width 400 give a range of -880
    // to 80.
    c->anchoredPosition.x =
        std::clamp(c->anchoredPosition.x, minX - panelWidth() * 0.2f, panelWidth() * 0.2f);
    lastDelta_ = e.delta;
    // The target follows the panel nearest to the middle while the finger moves.
    setTarget(static_cast<int>(std::lround(-c->anchoredPosition.x / panelWidth())));
}

void PagedSnapList::onEndDrag(const PointerEventData& e) {
    dragging_ = false;
    RectTransform* c = content.get();
    if (!c) return;
    double dt = std::max(1e-3, engine().time().unscaledDeltaTime);
    float speed = static_cast<float>((e.delta.x != 0 ? e.delta.x : lastDelta_.x) / dt);
    float moved = c->anchoredPosition.x - dragStartX_;
    // Taken from where the drag began, since onDrag() may already have moved target_.
    int from = static_cast<int>(std::lround(-dragStartX_ / panelWidth()));
    int next = static_cast<int>(std::lround(-c->anchoredPosition.x / panelWidth()));
    // A fast flick turns the page even if short: 12 px in a 1/60 s frame is 720 px/s, above the
    // default 600. Failing that, a slow drag past a quarter of the width is enough. Leftward
    // motion means the next panel.
    if (next == from && std::fabs(speed) >= swipeSpeed) next = from + (speed < 0 ? 1 : -1);
    if (next == from && std::fabs(moved) > panelWidth() * 0.25f) next = from + (moved < 0 ? 1 : -1);
    goToPanel(next);
}

void PagedSnapList::onScroll(Vec2 delta) {
    // A sideways wheel (or a touchpad's sideways swipe) counts the same as an upright one.
    const float d = std::fabs(delta.x) > std::fabs(delta.y) ? -delta.x : delta.y;
    // Reversing direction drops what was gathered the other way, so the new direction starts from
    // zero.
    if ((wheel_ > 0 && d < 0) || (wheel_ < 0 && d > 0)) wheel_ = 0;
    wheel_ += d;
    if (std::fabs(wheel_) < 1) return;
    const int step = wheel_ > 0 ? -1 : 1;
    // The excess is discarded: three deltas of 0.4 make one step, and one large delta also moves a
    // single panel.
    wheel_ = 0;
    goToPanel(target_ + step);
}

} // namespace bailo
