/*
 * Computes a UI rectangle's size and position from its anchors, pivot and offsets relative to the
 * parent rectangle. Sizes are worked out on demand up the parent chain, which ends at a canvas
 * root with its own fixed size. Positions are written into the transform by sync, so the world and
 * screen queries call it before they use the matrices.
 */
#include "platform/ui/rect_transform.h"

#include <algorithm>

namespace bailo {

RectTransform* RectTransform::parentRect() const {
    GameObject* p = gameObject().parent();
    return p ? p->getComponent<RectTransform>() : nullptr;
}

UiRect RectTransform::rect() const {
    if (isCanvasRoot) return {-pivot.x * rootSize.x, -pivot.y * rootSize.y, rootSize.x, rootSize.y};
    Vec2 parentSize{0, 0};
    if (RectTransform* p = parentRect()) {
        UiRect pr = p->rect();
        parentSize = {pr.width, pr.height};
    }
    // Anchor span times parent size, plus sizeDelta: anchors 0.25 to 0.75 in a parent 800 wide
    // with sizeDelta 20 give 420. Equal anchors leave sizeDelta alone.
    float w = (anchorMax.x - anchorMin.x) * parentSize.x + sizeDelta.x;
    float h = (anchorMax.y - anchorMin.y) * parentSize.y + sizeDelta.y;
    return {-pivot.x * w, -pivot.y * h, w, h};
}

void RectTransform::setSize(Vec2 size) {
    Vec2 parentSize{0, 0};
    if (RectTransform* p = parentRect()) parentSize = p->size();
    // The inverse of rect(): for width 300 with that span and parent, sizeDelta becomes 300 - 400
    // = -100.
    sizeDelta = {size.x - (anchorMax.x - anchorMin.x) * parentSize.x,
                 size.y - (anchorMax.y - anchorMin.y) * parentSize.y};
}

void RectTransform::stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5f, 0.5f};
    anchoredPosition = {};
    sizeDelta = {};
}

void RectTransform::anchorAt(Vec2 anchorAndPivot, Vec2 position, Vec2 size) {
    anchorMin = anchorMax = pivot = anchorAndPivot;
    anchoredPosition = position;
    sizeDelta = size;
}

void RectTransform::sync() const {
    if (isCanvasRoot) return;
    // Ancestors go first, since the world matrix is built from their positions as well.
    if (RectTransform* p = parentRect()) p->sync();
    syncSelf();
}

void RectTransform::syncSelf() const {
    if (isCanvasRoot) return;
    RectTransform* p = parentRect();
    if (!p) return;
    UiRect pr = p->rect();
    // The anchor reference point: the anchors' box, interpolated by our pivot.
    float ax = pr.x + pr.width * (anchorMin.x + (anchorMax.x - anchorMin.x) * pivot.x);
    float ay = pr.y + pr.height * (anchorMin.y + (anchorMax.y - anchorMin.y) * pivot.y);
    // The local position is derived from the layout, so const queries may refresh it; z is left as
    // it was.
    Vec3& lp = const_cast<Transform&>(transform()).localPosition;
    lp.x = ax + anchoredPosition.x;
    lp.y = ay + anchoredPosition.y;
}

std::array<Vec3, 4> RectTransform::worldCorners() const {
    sync();
    UiRect r = rect();
    Mat4 m = transform().localToWorld();
    return {m.transformPoint({r.x, r.y, 0}), m.transformPoint({r.x, r.yMax(), 0}),
            m.transformPoint({r.xMax(), r.yMax(), 0}), m.transformPoint({r.xMax(), r.y, 0})};
}

UiRect RectTransform::screenRect() const {
    auto c = worldCorners();
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    // Taking the extremes of all corners gives the enclosing upright box, even when the rectangle
    // is rotated or mirrored.
    for (const Vec3& v : c) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Vec2 RectTransform::screenCenter() const {
    auto c = worldCorners();
    // Corners 0 and 2 are opposite, so their midpoint is the centre under rotation too.
    return {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f};
}

Vec2 RectTransform::screenToLocal(Vec2 screen) const {
    sync();
    Vec3 p = transform().worldToLocal().transformPoint({screen.x, screen.y, 0});
    return {p.x, p.y};
}

bool RectTransform::containsScreenPoint(Vec2 screen) const {
    // Testing in local space follows a rotated rectangle's real shape, which screenRect's box
    // would exceed.
    Vec2 l = screenToLocal(screen);
    UiRect r = rect();
    return r.contains(l);
}

} // namespace bailo
