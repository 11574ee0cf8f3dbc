// The UI system: lays out and draws every canvas, hit-tests the screen and routes pointer,
// wheel and text input to the components under it. One per engine (ui()), created by the
// first canvas. Input arrives as pointer events each frame, from the platform's input
// source or injected by tests and scripts, and is handled in the frame's first step.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace bailo {

namespace text {
class FontLibrary;
class TextLayoutCache;
} // namespace text

struct PointerInput {
    int id = 0;
    PointerPhase phase = PointerPhase::Down;
    Vec2 position{}; // screen pixels, y up
};

class UiSystem : public EngineSystem {
public:
    UiSystem();
    ~UiSystem() override;

    // Screen size in pixels; the renderer keeps it current.
    void setScreenSize(int width, int height) noexcept {
        screenW_ = width;
        screenH_ = height;
    }
    [[nodiscard]] int screenWidth() const noexcept { return screenW_; }
    [[nodiscard]] int screenHeight() const noexcept { return screenH_; }

    // Where this frame's pointer events, wheel steps and typed text come from (set by the app).
    std::function<void(std::vector<PointerInput>& pointers, Vec2& wheel, std::string& typed, int& backspaces,
                       bool& submit)>
        source;
    // Where the mouse points (set by the app): the wheel acts on what is under it, as on a
    // desktop, even with no button held. Without it the wheel goes to the last pointer.
    std::function<Vec2()> wheelPosition;
    // Where the wheel step being handled points (for handlers that zoom about it).
    [[nodiscard]] Vec2 scrollPosition() const noexcept { return scrollPos_; }
    // Tests and scripts: queued events are handled at the next frame's start, one batch a frame.
    void injectPointer(PointerInput p, int frameDelay = 0);
    void injectText(const std::string& utf8);
    void injectScroll(Vec2 screenPos, float dy);

    void beginFrame() override;
    // Lays out and appends one UI pass per canvas (screen target).
    void appendPasses(FrameDrawList& frame);
    // The visible graphics under `root` (a part of a canvas), as laid out for this frame's
    // screen, drawn again into `target`: scaled to it, which for a target of the screen's
    // shape is the screen's own picture of them at the target's size (a recording's cue words).
    // Call after appendPasses in the same frame, so the layout is this frame's.
    void appendGraphics(const GameObject& root, std::shared_ptr<RenderTarget> target, FrameDrawList& frame);
    // The same, placed by `place` instead: each screen point p (pixels, top-left origin) lands
    // at place.to + (p - place.from) * place.scale in `target` (its pixels, top-left origin).
    // A uniform scale keeps the graphics' proportions whatever the screen's shape.
    struct Placement {
        Vec2 from;
        float scale = 1;
        Vec2 to;
    };
    void appendGraphics(const GameObject& root, std::shared_ptr<RenderTarget> target, FrameDrawList& frame,
                        const Placement& place);
    void layoutAll();
    // One pass that draws only `layers` (each with everything under it, in drawing order)
    // into `target`, which stands for the screen rectangle `rect` (pixels, top-left origin,
    // as read-backs count): what that part of the screen shows of those layers, whatever
    // else the screen draws over them.
    [[nodiscard]] UiPass layerPass(const std::vector<GameObject*>& layers, RectI rect,
                                   std::shared_ptr<RenderTarget> target);

    // Topmost raycast target under a screen point (nullptr when none).
    [[nodiscard]] GameObject* hitTest(Vec2 screen) const;
    // The name of that object, or empty: what gesture capture rules look at.
    [[nodiscard]] std::string hitName(Vec2 screen) const;
    [[nodiscard]] bool pointerOverUi(Vec2 screen) const { return hitTest(screen) != nullptr; }

    void focus(InputField* field);
    [[nodiscard]] InputField* focused() const { return focused_.get(); }

    [[nodiscard]] text::FontLibrary& fonts();
    [[nodiscard]] text::TextLayoutCache& layoutCache();
    // The texture of a glyph atlas page, re-uploaded whenever the page changes.
    [[nodiscard]] std::shared_ptr<Texture> atlasTexture(int page);

    // Every live canvas, in drawing order.
    [[nodiscard]] std::vector<Canvas*> canvases() const;

private:
    // Appends the quads of the visible graphics under `root`, in screen pixels, y down.
    void appendQuads(GameObject& root, std::vector<UiQuad>& quads);

    struct PointerState {
        int id = 0;
        Vec2 last{};
        Vec2 press{};
        Ref<GameObject> pressed; // object under the press
        Ref<Component> handler;  // the PointerHandler that got the press
        Ref<Component> dragger;
        bool dragging = false;
        double downTime = 0;
    };
    void handle(const PointerInput& p);
    void scrollAt(Vec2 pos, Vec2 delta);
    PointerState* state(int id);

    int screenW_ = 540, screenH_ = 1170;
    std::vector<std::pair<int, PointerInput>> injected_; // (frames to wait, event)
    std::string injectedText_;
    std::vector<std::pair<Vec2, float>> injectedScroll_;
    Vec2 scrollPos_{};
    std::vector<PointerState> pointers_;
    Ref<InputField> focused_;
    std::unique_ptr<text::FontLibrary> fonts_;
    std::unique_ptr<text::TextLayoutCache> layouts_;
    struct AtlasTex {
        std::shared_ptr<Texture> texture;
        std::uint64_t version = 0;
    };
    std::vector<AtlasTex> atlas_;
    std::uint64_t atlasEpoch_ = 0;
    double lastClickTime_ = -10;
    Vec2 lastClickPos_{};
    int clickCount_ = 0;
};

// The running app's UI system (created and hooked into the frame on first use).
[[nodiscard]] UiSystem& ui();

// Loads the UI's fonts on a worker while the caller goes on (a GL driver takes tens of
// milliseconds to start, and the fonts would otherwise load inside the first frame); the
// first use of UiSystem::fonts() takes them over, waiting for them if need be.
void loadFontsAhead();

// Finds an object by name, or by a path of names from a scene root, in the active scene
// then the persistent one; only active objects unless includeInactive.
[[nodiscard]] GameObject* findObject(const std::string& nameOrPath, bool includeInactive = false);

} // namespace bailo
