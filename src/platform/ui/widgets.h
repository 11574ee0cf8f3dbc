// The UI toolkit's components: the canvas, graphics (pictures, raw images, labels),
// selectables (buttons, toggles, input boxes), layout groups, scroll views, masks and
// groups. They draw through the UI system (ui_system.h) and take pointer input from it.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/game_object.h"
#include "platform/render/draw_list.h"
#include "platform/render/texture.h"
#include "platform/ui/rect_transform.h"

namespace bailo {

// ---- pointer events ----

enum class PointerPhase { Down, Move, Up };

struct PointerEventData {
    int pointerId = 0;
    Vec2 position{}; // screen pixels, y up
    Vec2 delta{};    // since the previous event of this pointer
    Vec2 pressPosition{};
    int clickCount = 1;
};

// Components that take pointer input implement the hooks they need.
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual void onPointerDown(const PointerEventData&) {}
    virtual void onPointerUp(const PointerEventData&) {}
    virtual void onPointerClick(const PointerEventData&) {}
    [[nodiscard]] virtual bool wantsDrag() const { return false; }
    virtual void onBeginDrag(const PointerEventData&) {}
    virtual void onDrag(const PointerEventData&) {}
    virtual void onEndDrag(const PointerEventData&) {}
    [[nodiscard]] virtual bool wantsScroll() const { return false; }
    virtual void onScroll(Vec2 /*delta*/) {}
};

// ---- canvas ----

// Root of a UI tree drawn over the screen. Its rectangle is the whole screen divided by the
// scale factor, so layouts designed for a reference resolution keep their proportions.
class Canvas : public Component {
    BAILO_COMPONENT(Canvas)
public:
    Vec2 referenceResolution{1080, 1920}; // design size in canvas units
    float matchWidthOrHeight = 0.5f;      // 0 scales by width, 1 by height, between: a log blend
    int sortingOrder = 0;                 // higher draws later (on top)
    bool pixelPerfect = false;

    void awake() override;
    // Updates scale and root rectangle for the current screen; the UI system calls it each frame.
    void fitScreen(int screenWidth, int screenHeight);
    [[nodiscard]] float scaleFactor() const noexcept { return scale_; }

private:
    float scale_ = 1;
};

// Fades, locks and hides a subtree.
class CanvasGroup : public Component {
    BAILO_COMPONENT(CanvasGroup)
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};

// Clips descendants' graphics to this rectangle (axis-aligned on screen).
class RectMask2D : public Component {
    BAILO_COMPONENT(RectMask2D)
};

// ---- graphics ----

class Graphic : public Component {
public:
    Color color = Color::white();
    bool raycastTarget = true;
    // Multiplied into the colour when drawn: selectables tint their target graphic with it.
    Color tint = Color::white();

    [[nodiscard]] RectTransform* rectTransform() const { return gameObject().getComponent<RectTransform>(); }
    // Appends this graphic's quads in screen pixels (y up); the UI system converts them.
    virtual void populate(std::vector<UiQuad>& out, Color effective) = 0;
    // The colour as drawn, with tint and the alpha of every canvas group above.
    [[nodiscard]] Color effectiveColor() const;
};

// A picture made from part of a texture: the "sprite" of game UI toolkits.
struct Sprite {
    std::shared_ptr<Texture> texture;
    UiRect rect; // texels, origin bottom-left of the texture
    Vec2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100;
    std::string name;

    [[nodiscard]] static std::shared_ptr<Sprite> create(std::shared_ptr<Texture> texture, UiRect rect,
                                                        Vec2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100,
                                                        std::string name = {});
    // The whole texture.
    [[nodiscard]] static std::shared_ptr<Sprite> whole(std::shared_ptr<Texture> texture,
                                                       std::string name = {});
};

// The part of `r` a picture of width/height `aspect` fills when its aspect is kept: the
// picture is as large as fits and sits at the rectangle's pivot. `r` unchanged when either
// has no area.
[[nodiscard]] UiRect fitAspect(UiRect r, Vec2 pivot, float aspect) noexcept;

class UiImage : public Graphic {
    BAILO_COMPONENT(UiImage)
public:
    std::shared_ptr<Sprite> sprite; // plain colour when empty
    bool preserveAspect = false;
    float cornerRadius = 0; // pixels; rounded corners for plain panels and buttons
    void populate(std::vector<UiQuad>& out, Color effective) override;
};

class RawImage : public Graphic {
    BAILO_COMPONENT(RawImage)
public:
    std::shared_ptr<Texture> texture; // also the colour of a render target
    UiRect uvRect{0, 0, 1, 1};
    void populate(std::vector<UiQuad>& out, Color effective) override;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Label : public Graphic {
    BAILO_COMPONENT(Label)
public:
    std::string text;
    std::string font = "regular"; // "regular" or "bold", or a font file path
    int fontSize = 40;            // canvas units
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool wrap = true;
    bool bestFit = false;
    int minSize = 10;
    int maxSize = 0; // 0: fontSize
    float lineSpacing = 1;
    Label() { raycastTarget = false; }
    void populate(std::vector<UiQuad>& out, Color effective) override;
    // Size of the laid-out text in canvas units (for input carets and content fitting).
    [[nodiscard]] Vec2 preferredSize(float width = 0);
};

// ---- selectables ----

class Selectable : public Component, public PointerHandler {
public:
    Ref<Graphic> targetGraphic;
    Color normalColor = Color::white();
    Color pressedColor = Color::rgb(200, 200, 200);
    Color disabledColor = Color::rgb(200, 200, 200, 128);

    [[nodiscard]] bool interactable() const noexcept { return interactable_; }
    void setInteractable(bool on);
    // Interactable here and not locked by a canvas group above.
    [[nodiscard]] bool isInteractable() const;
    void awake() override;
    void lateUpdate() override; // keeps the target's tint in step with the state
    void onPointerDown(const PointerEventData&) override { pressed_ = true; }
    void onPointerUp(const PointerEventData&) override { pressed_ = false; }

protected:
    bool pressed_ = false;

private:
    bool interactable_ = true;
};

class Button : public Selectable {
    BAILO_COMPONENT(Button)
public:
    Event<> onClick;
    // A tap on the button while it is shown but locked: where a screen says why it is locked.
    Event<> onLockedClick;
    void onPointerClick(const PointerEventData&) override;
    // What a tap does, for code and scripts.
    void press();
};

class ToggleGroup;

class Toggle : public Selectable {
    BAILO_COMPONENT(Toggle)
public:
    Ref<Graphic> graphic; // shown while on
    Ref<ToggleGroup> group;
    Event<bool> onValueChanged;

    [[nodiscard]] bool isOn() const noexcept { return isOn_; }
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on);
    void onPointerClick(const PointerEventData&) override;
    void press();
    void awake() override;

private:
    void apply(bool on, bool notify);
    bool isOn_ = false;
};

class ToggleGroup : public Component {
    BAILO_COMPONENT(ToggleGroup)
public:
    bool allowSwitchOff = false;
    // Turns the other toggles of the group off when one turns on.
    void notifyOn(Toggle* on);
};

class InputField : public Selectable {
    BAILO_COMPONENT(InputField)
public:
    Ref<Label> textComponent;
    Ref<Graphic> placeholder; // shown while the text is empty
    int characterLimit = 0;   // in 16-bit units; 0: no limit
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;

    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    void setText(const std::string& t);
    void setTextWithoutNotify(const std::string& t);
    [[nodiscard]] bool focused() const noexcept;
    void onPointerClick(const PointerEventData&) override;
    // Typing: UTF-8 text, and the editing keys.
    void typeText(const std::string& utf8);
    void backspace();
    void submit();
    void lateUpdate() override;

private:
    std::string clamp(const std::string& t) const;
    std::string text_;
};

// ---- layout ----

struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutGroup : public Component {
public:
    Padding padding;
    // Positions the active children; the UI system calls it before drawing.
    virtual void layout() = 0;
};

class GridLayoutGroup : public LayoutGroup {
    BAILO_COMPONENT(GridLayoutGroup)
public:
    Vec2 cellSize{100, 100};
    Vec2 spacing{0, 0};
    int columns = 0;               // 0: as many as fit the width
    bool fitContentHeight = false; // grow this rectangle's height to hold every row
    void layout() override;
    [[nodiscard]] float contentHeight(int childCount) const;
    [[nodiscard]] int columnCount() const;
};

class LinearLayoutGroup : public LayoutGroup {
    BAILO_COMPONENT(LinearLayoutGroup)
public:
    bool vertical = false;
    float spacing = 0;
    bool childForceExpand = false; // children share the whole length
    void layout() override;
};

// A viewport that drags its content. Content is anchored at the top-left of the viewport.
class ScrollRect : public Component, public PointerHandler {
    BAILO_COMPONENT(ScrollRect)
public:
    Ref<RectTransform> content;
    bool horizontal = false;
    bool vertical = true;
    float decelerationRate = 0.135f; // velocity kept per second after release
    float scrollSensitivity = 40;    // canvas units per wheel step

    bool wantsDrag() const override { return true; }
    void onBeginDrag(const PointerEventData&) override;
    void onDrag(const PointerEventData& e) override;
    void onEndDrag(const PointerEventData&) override;
    bool wantsScroll() const override { return true; }
    void onScroll(Vec2 delta) override;
    void update() override;
    // 0 at the top (or left), 1 at the bottom (or right).
    [[nodiscard]] Vec2 normalizedPosition() const;
    void setNormalizedPosition(Vec2 p);
    void clampContent();
    // Ends a fling, so that a jump to a page stays where it was put.
    void stopMovement() noexcept { velocity_ = {}; }
    Event<Vec2> onValueChanged;

private:
    Vec2 velocity_{};
    bool dragging_ = false;
};

} // namespace bailo
