// Building blocks for the screens: one look for the whole app (deep violet backgrounds,
// rounded pink buttons, white bold type), placed by anchors on a 1080x1920 design canvas
// (1920x1080 in landscape) that fits any screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/widgets.h"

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
[[nodiscard]] inline Place at(float ax, float ay, float x, float y, float w, float h) {
    return {{ax, ay}, {x, y}, {w, h}};
}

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
