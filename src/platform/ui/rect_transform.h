// UI rectangles. A RectTransform places its object inside the parent's rectangle by anchors
// (fractions of the parent's rectangle), a pivot (a fraction of its own), an anchored
// position (pivot offset from the anchor point) and a size delta (size beyond the anchors'
// span), the usual scheme of game UI toolkits. Positions are in the canvas's world space,
// which is screen pixels with the origin at the bottom-left and y up. Main thread only.
#pragma once

#include <array>

#include "platform/core/game_object.h"
#include "platform/core/math.h"

namespace bailo {

using UiRect = RectF;

class RectTransform : public Component {
    BAILO_COMPONENT(RectTransform)
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{};
    Vec2 sizeDelta{100, 100};

    // Own rectangle in local space (relative to the pivot).
    [[nodiscard]] UiRect rect() const;
    [[nodiscard]] Vec2 size() const {
        UiRect r = rect();
        return {r.width, r.height};
    }
    // Sets the size along the anchors' span without moving the anchors.
    void setSize(Vec2 size);
    // Fills the parent: anchors 0..1, no size delta, centred.
    void stretch();
    // Anchors and pivot at the same point, e.g. (0.5, 1) for top-centre.
    void anchorAt(Vec2 anchorAndPivot, Vec2 position, Vec2 size);

    // World corners in the order bottom-left, top-left, top-right, bottom-right.
    [[nodiscard]] std::array<Vec3, 4> worldCorners() const;
    // The axis-aligned screen rectangle around the world corners.
    [[nodiscard]] UiRect screenRect() const;
    [[nodiscard]] Vec2 screenCenter() const;
    // A screen point in this rectangle's local space (relative to the pivot).
    [[nodiscard]] Vec2 screenToLocal(Vec2 screen) const;
    [[nodiscard]] bool containsScreenPoint(Vec2 screen) const;

    [[nodiscard]] RectTransform* parentRect() const;
    // Writes the pivot's place into the Transform's local position (z kept), for this one and its ancestors.
    void sync() const;
    // The same for this one alone, when its parent is known to be in place (top-down passes).
    void syncSelf() const;

    // Set by the canvas for its own rectangle: the whole screen in canvas units.
    bool isCanvasRoot = false;
    Vec2 rootSize{};
};

} // namespace bailo
