// Screen shapes and the arrangement of a canvas for each of them.
//
// Every screen is designed twice on a design canvas: portrait on 1080 x 1920 units and
// landscape on 1920 x 1080. The canvas scales so that the whole design area fits the screen
// (the design is never cut; the spare length of a longer or wider screen is added along
// one axis), and picks the arrangement from its own screen's aspect: a resized window is
// laid out again in the next frame.
//
// ShapeLayout sits on a canvas's object. It keeps, for the rectangles that move between
// the arrangements, their portrait place (read when the rectangle is registered) and their
// landscape place, and applies the one of the current shape; listeners hear every change
// of size (constraints that fit panels again, grids that change their columns).
// Under a top cut-out, whatever hangs from the top edge of a full-screen layer (title bars,
// back buttons) moves down below it; backgrounds still fill the whole screen.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/ui/widgets.h"

namespace bailo {

enum class ScreenShape { Portrait, Landscape };

// Landscape when wider than tall; a square or taller screen is portrait.
[[nodiscard]] constexpr ScreenShape shapeOf(int width, int height) noexcept {
    return width > height ? ScreenShape::Landscape : ScreenShape::Portrait;
}

// The design area of each shape, in canvas units.
inline constexpr Vec2 kPortraitDesign{1080, 1920};
inline constexpr Vec2 kLandscapeDesign{1920, 1080};

// Where a rectangle goes in one arrangement: the usual anchors, pivot, position and size.
struct RectPlace {
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 position{};     // anchored position
    Vec2 size{100, 100}; // size beyond the anchors' span (the size itself for point anchors)

    [[nodiscard]] static RectPlace of(const RectTransform& rt) noexcept;
    void applyTo(RectTransform& rt) const noexcept;
};

class ShapeLayout : public Component {
    BAILO_COMPONENT(ShapeLayout)
public:
    // Raised when the screen changes size (and so perhaps shape), and once when the screen
    // starts; the places of the shape are already applied.
    Event<ScreenShape> changed;

    void awake() override;
    // A panel shown after the screen changed is laid out before its first frame is drawn.
    void onEnable() override;
    void start() override;
    void lateUpdate() override;

    // `rt` keeps its current place in portrait and takes `landscape` in landscape.
    void landscape(RectTransform* rt, const RectPlace& landscape);
    // Called with the shape whenever the screen changes size, and when the screen starts.
    void onShape(std::function<void(ScreenShape)> fn);

    [[nodiscard]] ScreenShape shape() const noexcept { return shape_; }
    // The height of the top cut-out in this canvas's units (0 without one).
    [[nodiscard]] float topInsetUnits() const;
    // Lays the canvas out for the screen now (tests, and a screen built mid-frame).
    void refresh();

    // The layout of the canvas that holds `go`, or null.
    [[nodiscard]] static ShapeLayout* of(GameObject* go);

private:
    struct Entry {
        Ref<RectTransform> rt;
        RectPlace portrait, landscape;
    };
    struct Lowered {
        Ref<RectTransform> rt;
        float by = 0; // canvas units the rectangle was moved down
    };
    void fitCanvas(int width, int height);
    void apply();
    void lowerUnderCutOut();
    [[nodiscard]] static float topInsetPixels();

    std::vector<Entry> entries_;
    std::vector<Lowered> lowered_;
    float inset_ = 0;            // pixels of cut-out at the last layout
    int width_ = 0, height_ = 0; // screen pixels at the last layout
    ScreenShape shape_ = ScreenShape::Portrait;
    bool applied_ = false;
};

} // namespace bailo
