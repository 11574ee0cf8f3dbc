/*
 * Builds each control as a new child of a given parent and sets its portrait place at once, from
 * one anchor point, a position and a size. The landscape place is a second, separate step: it goes
 * to the ShapeLayout that canvas() adds, looked up from the control itself, and is silently
 * dropped when none is found. A Layout table feeds both steps by name, the first through its
 * operators and the second through place(). The richer builders stack on the plain ones: a button
 * is a panel with a label inside, and a toggle is a panel holding a second panel.
 */
#include "content/ui_kit.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "ui/back_key.h"
#include "ui/screen_layout.h"

namespace bailo::kit {

GameObject* canvas(Scene& scene, const std::string& name, int sortingOrder, Color background) {
    GameObject* go = scene.create(name);
    auto* c = go->addComponent<Canvas>();
    c->referenceResolution = kPortraitDesign;
    c->sortingOrder = sortingOrder;
    // Fits the design area to the screen and switches arrangements with the screen's shape.
    go->addComponent<ShapeLayout>();
    // An alpha of 0 means no background object at all, which is how overlayCanvas leaves the
    // screens beneath visible.
    if (background.a > 0) {
        auto* bg = stretched(go, "Background");
        auto* img = bg->gameObject().addComponent<UiImage>();
        img->color = background;
        img->raycastTarget = false;
    }
    return go;
}

GameObject* overlayCanvas(Scene& scene, const std::string& name, int sortingOrder) {
    return canvas(scene, name, sortingOrder, Color::clear());
}

RectTransform* rect(GameObject* parent, const std::string& name, const Place& p) {
    auto* go = parent->createChild(name);
    auto* rt = go->addComponent<RectTransform>();
    rt->anchorAt(p.anchor, p.pos, p.size);
    return rt;
}

RectTransform* stretched(GameObject* parent, const std::string& name) {
    auto* go = parent->createChild(name);
    auto* rt = go->addComponent<RectTransform>();
    rt->stretch();
    return rt;
}

UiImage* panel(GameObject* parent, const std::string& name, const Place& place, Color color, float radius) {
    auto* rt = rect(parent, name, place);
    auto* img = rt->gameObject().addComponent<UiImage>();
    img->color = color;
    img->cornerRadius = radius;
    return img;
}

Label* label(GameObject* parent, const std::string& name, const std::string& text, const Place& place,
             int size, bool bold, Color color, TextAnchor align) {
    auto* rt = rect(parent, name, place);
    auto* l = rt->gameObject().addComponent<Label>();
    l->text = text;
    l->fontSize = size;
    l->font = bold ? "bold" : "regular";
    l->color = color;
    l->alignment = align;
    l->bestFit = true;
    // Text that does not fit may shrink to half its size and no further: 56 ranges from 28 to 56.
    l->minSize = size / 2;
    l->maxSize = size;
    return l;
}

Button* button(GameObject* parent, const std::string& name, const std::string& text, const Place& place,
               std::function<void()> onClick, Color color, int fontSize) {
    // Half the shorter side rounds the ends fully: 400x120 gets radius 60, and 140x140 gets 70, a
    // circle.
    auto* img = panel(parent, name, place, color, std::min(place.size.y, place.size.x) / 2);
    auto* b = img->gameObject().addComponent<Button>();
    b->targetGraphic = img;
    // An empty text makes no "Text" child. Otherwise the label is centred and leaves 20 units free
    // at the left and right and 8 above and below, so a 400x120 button has a 360x104 text area.
    if (!text.empty()) {
        auto* l = label(&img->gameObject(), "Text", text,
                        {{0.5f, 0.5f}, {0, 0}, {place.size.x - 40, place.size.y - 16}}, fontSize, true);
        (void)l;
    }
    if (onClick) b->onClick.add(std::move(onClick));
    return b;
}

Toggle* toggle(GameObject* parent, const std::string& name, const std::string& text, const Place& place,
               bool on, int fontSize) {
    auto* img = panel(parent, name, place, kPanel, 30);
    auto* t = img->gameObject().addComponent<Toggle>();
    t->targetGraphic = img;
    auto* check = panel(&img->gameObject(), "Checkmark",
                        {{0.5f, 0.5f}, {0, 0}, {place.size.x - 16, place.size.y - 16}}, kAccent, 24);
    // The checkmark covers nearly the whole panel, so it must not catch the touches meant for the
    // toggle's own graphic.
    check->raycastTarget = false;
    t->graphic = check;
    if (!text.empty())
        label(&img->gameObject(), "Text", text,
              {{0.5f, 0.5f}, {0, 0}, {place.size.x - 30, place.size.y - 20}}, fontSize, true);
    // The starting state is not a user's change, so no listener hears of it; the checkmark is
    // therefore switched by hand to match.
    t->setIsOnWithoutNotify(on);
    check->gameObject().setActive(on);
    return t;
}

void landscape(GameObject* obj, const Place& place) {
    if (!obj) return;
    if (ShapeLayout* layout = ShapeLayout::of(obj))
        layout->landscape(obj->getComponent<RectTransform>(), pointPlace(place));
}

// Returns the first row of that name, so a later duplicate is never reached. The pointer leads
// into the table and is good only while the Layout lives.
const Slot* Layout::find(std::string_view name) const {
    for (const Slot& s : slots_)
        if (s.name == name) return &s;
    return nullptr;
}

const Place& Layout::operator[](std::string_view name) const {
    // Static because the caller gets a reference to it.
    static constexpr Place kNowhere{};
    if (const Slot* s = find(name)) return s->portrait;
    log::error("layout: no place for " + std::string(name));
    return kNowhere;
}

Place Layout::operator()(std::string_view name, Vec2 by) const {
    // Works on a copy, so the shared row stays unmoved: a row at x -200 moved by {100, 0} gives
    // -100.
    Place p = (*this)[name];
    p.pos += by;
    return p;
}

// For a repeated control, pass the same row name and a `by` suited to landscape, since the offset
// here is added to the landscape position only.
void Layout::place(GameObject* obj, std::string_view name, Vec2 by) const {
    if (!obj) return;
    const Slot* s = find(name.empty() ? std::string_view(obj->name()) : name);
    if (!s) {
        log::error("layout: no place for " + (name.empty() ? obj->name() : std::string(name)));
        return;
    }
    // A row without a landscape place is normal and not logged: the control keeps its portrait
    // place.
    if (!s->landscape) return;
    RectPlace l = *s->landscape;
    l.position += by;
    if (ShapeLayout* layout = ShapeLayout::of(obj)) layout->landscape(obj->getComponent<RectTransform>(), l);
}

void Layout::place(Component* c, std::string_view name, Vec2 by) const {
    if (c) place(&c->gameObject(), name, by);
}

void landscape(Component* c, const Place& place) {
    if (c) landscape(&c->gameObject(), place);
}

void onShape(GameObject* inCanvas, std::function<void(bool landscape)> fn) {
    if (ShapeLayout* layout = ShapeLayout::of(inCanvas))
        layout->onShape([fn = std::move(fn)](ScreenShape s) { fn(s == ScreenShape::Landscape); });
}

void fitChildren(GameObject* band, float margin, float most) {
    RectTransform* b = band ? band->getComponent<RectTransform>() : nullptr;
    if (!b) return;
    // A 1000x400 band with margin 0.9 leaves 900x360. A 600x600 child then gets min(1, 1.5, 0.6) =
    // 0.6, while a 300x100 child stops at `most`.
    const Vec2 room = b->size() * margin;
    for (int i = 0; i < band->childCount(); ++i) {
        GameObject* child = band->child(i);
        RectTransform* rt = child ? child->getComponent<RectTransform>() : nullptr;
        if (!rt) continue;
        const Vec2 size = rt->size();
        // Guards the divisions below; written as negated comparisons, it skips a NaN size as well.
        if (!(size.x > 0) || !(size.y > 0)) continue;
        const float s = std::min({most, room.x / size.x, room.y / size.y});
        child->transform().localScale = {s, s, s};
    }
}

Button* backButton(GameObject* parent, std::function<void()> onClick) {
    Button* b =
        button(parent, "BackButton", "<", at(0, 1, 40, -60, 140, 140), std::move(onClick), kPanel, 80);
    pressOnBackKey(b->gameObject()); // the back key does what the screen's back button does
    return b;
}

} // namespace bailo::kit
