// Building blocks for the screens: one look for the whole app (deep violet backgrounds,
// rounded pink buttons, white bold type), placed by anchors on a 1080x1920 design canvas
// (1920x1080 in landscape) that fits any screen.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/widgets.h"
#include "ui/screen_layout.h"

namespace bailo::kit {

inline constexpr Color kBackground = Color::rgb(43, 27, 74);
inline constexpr Color kPanel = Color::rgb(66, 44, 110);
inline constexpr Color kAccent = Color::rgb(255, 79, 139);
inline constexpr Color kAccent2 = Color::rgb(255, 196, 61);
inline constexpr Color kText = Color::white();
inline constexpr Color kMuted = Color::rgb(200, 190, 230);

// Where a rectangle goes: anchors and pivot at one point, position from it, size.
struct Place {
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pos{};
    Vec2 size{100, 100};
};
[[nodiscard]] constexpr Place at(float ax, float ay, float x, float y, float w, float h) {
    return {{ax, ay}, {x, y}, {w, h}};
}

// The landscape place of a rectangle placed at one point: anchored at an edge or the middle,
// the pivot is the anchor, as the builders place things; anchored at a quarter (the middle
// of one half), the rectangle is centred there.
[[nodiscard]] constexpr RectPlace pointPlace(const Place& p) {
    constexpr auto pivotOf = [](float a) { return a == 0 || a == 1 ? a : 0.5f; };
    return RectPlace{p.anchor, p.anchor, {pivotOf(p.anchor.x), pivotOf(p.anchor.y)}, p.pos, p.size};
}
// A rectangle that spans the part of its parent between two anchors, with no margin.
[[nodiscard]] constexpr RectPlace area(float x0, float y0, float x1, float y1) {
    return RectPlace{{x0, y0}, {x1, y1}, {0.5f, 0.5f}, {}, {}};
}

// One row of a screen's layout table: a control's place in portrait and, when it moves
// between the arrangements, in landscape.
struct Slot {
    std::string_view name;
    Place portrait;
    std::optional<RectPlace> landscape;

    constexpr Slot(std::string_view n, Place p) : name(n), portrait(p) {}
    constexpr Slot(std::string_view n, Place p, Place l) : name(n), portrait(p), landscape(pointPlace(l)) {}
    constexpr Slot(std::string_view n, Place p, RectPlace l) : name(n), portrait(p), landscape(l) {}
};

// A screen's layout table: where each of its controls goes in portrait and in landscape,
// kept apart from the builder that makes the controls and wires what they do, so a layout
// is changed in one place. Builders read the portrait place by name when they make a
// control and hand the control back to `place` for its landscape one.
class Layout {
public:
    Layout(std::initializer_list<Slot> slots) : slots_(slots) {}

    // The portrait place of `name`. A name missing from the table is a fault of the
    // builder: it is logged and the control goes to the middle of its parent.
    [[nodiscard]] const Place& operator[](std::string_view name) const;
    // The portrait place of a row of repeated controls, moved by `by` (one of a row of swatches).
    [[nodiscard]] Place operator()(std::string_view name, Vec2 by) const;
    // Gives `obj` the landscape place of `name` (its own name when empty), moved by `by`,
    // if the table has one.
    void place(GameObject* obj, std::string_view name = {}, Vec2 by = {}) const;
    void place(Component* c, std::string_view name = {}, Vec2 by = {}) const;

private:
    [[nodiscard]] const Slot* find(std::string_view name) const;
    std::vector<Slot> slots_;
};

// A screen canvas with a full-screen background (null colour alpha 0 = none).
GameObject* canvas(Scene& scene, const std::string& name = "Canvas", int sortingOrder = 0,
                   Color background = kBackground);
RectTransform* rect(GameObject* parent, const std::string& name, const Place& place);
RectTransform* stretched(GameObject* parent, const std::string& name);
UiImage* panel(GameObject* parent, const std::string& name, const Place& place, Color color = kPanel,
               float radius = 36);
Label* label(GameObject* parent, const std::string& name, const std::string& text, const Place& place,
             int size = 56, bool bold = false, Color color = kText,
             TextAnchor align = TextAnchor::MiddleCenter);
// A rounded button with a centred label child named "Text".
Button* button(GameObject* parent, const std::string& name, const std::string& text, const Place& place,
               std::function<void()> onClick = {}, Color color = kAccent, int fontSize = 58);
// A toggle with a checkmark child "Checkmark" shown while on.
Toggle* toggle(GameObject* parent, const std::string& name, const std::string& text, const Place& place,
               bool on = false, int fontSize = 50);
// The back arrow in the top-left corner of a screen.
Button* backButton(GameObject* parent, std::function<void()> onClick);

// The place of `obj` in the landscape arrangement of its canvas (it keeps its current place
// in portrait). Every canvas made here switches arrangements with the screen's shape.
void landscape(GameObject* obj, const Place& place);
void landscape(Component* c, const Place& place);
// Calls `fn` when the screen starts and whenever the screen of `inCanvas`'s canvas changes size.
void onShape(GameObject* inCanvas, std::function<void(bool landscape)> fn);

// Gives each direct child of `band` the largest uniform scale, at most `most`, at which it
// takes no more than `margin` of the band's width and height.
void fitChildren(GameObject* band, float margin = 0.9f, float most = 1.0f);

// A prefab template's own canvas, drawn over the screens.
GameObject* overlayCanvas(Scene& scene, const std::string& name, int sortingOrder);

} // namespace bailo::kit
