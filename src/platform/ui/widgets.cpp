/*
 * Turns component state into coloured, textured quads and pointer or key events into changes of
 * that state. The canvas sets a root scale, each graphic builds rectangles in its own local units,
 * and its world matrix carries them to screen pixels, y up. Layout groups write the anchors,
 * positions and sizes of child rectangles, so they have to run before graphics are populated.
 * Selectables don't draw: they write a tint that effectiveColor later multiplies in. Focus is not
 * stored in the input field but asked of the UI system, which also supplies fonts, cached text
 * layouts and atlas textures.
 */
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/ui/text/text_layout.h"
#include "platform/ui/text/utf8.h"
#include "platform/ui/ui_system.h"

namespace bailo {

namespace {

// Emits a quad for a local-space rectangle of `rt`, with texture coordinates (u0,v0)-(u1,v1)
// where v grows upwards as in OpenGL. Corners go out as world (screen, y up) points in
// the UiQuad order: top-left, top-right, bottom-right, bottom-left.
void emitLocal(std::vector<UiQuad>& out, const Mat4& m, UiRect r, Color c, std::shared_ptr<const Texture> tex,
               float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    // Callers rely on this to drop parts that shrink to nothing, such as the strips of a fully
    // rounded panel.
    if (r.width <= 0 || r.height <= 0) return;
    UiQuad q;
    q.texture = std::move(tex);
    Vec3 tl = m.transformPoint({r.x, r.yMax(), 0}), tr = m.transformPoint({r.xMax(), r.yMax(), 0});
    Vec3 br = m.transformPoint({r.xMax(), r.y, 0}), bl = m.transformPoint({r.x, r.y, 0});
    q.corners = {Vec2{tl.x, tl.y}, Vec2{tr.x, tr.y}, Vec2{br.x, br.y}, Vec2{bl.x, bl.y}};
    q.uvs = {Vec2{u0, v1}, Vec2{u1, v1}, Vec2{u1, v0}, Vec2{u0, v0}};
    q.color = c.vec4();
    out.push_back(std::move(q));
}

// A white disc, antialiased, for rounded corners.
std::shared_ptr<Texture> discTexture() {
    struct Holder {
        std::shared_ptr<Texture> tex;
    };
    // Built on first use and kept in the engine's state, so later calls share one texture.
    auto& h = engine().state<Holder>();
    if (!h.tex) {
        const int n = 64;
        Image img(n, n, PixelFormat::RGBA32);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float dx = (static_cast<float>(x) + 0.5f) - n / 2.0f,
                      dy = (static_cast<float>(y) + 0.5f) - n / 2.0f;
                float d = std::sqrt(dx * dx + dy * dy);
                // Coverage falls from 1 to 0 over the last texel before the rim. Texel (63, 32)
                // lies 31.504 from the centre, so its alpha is 0.496, stored as 126; the corner
                // texels lie beyond 32 and get 0.
                float a = std::clamp(n / 2.0f - d, 0.0f, 1.0f);
                img.setPixel(x, y, {255, 255, 255, static_cast<std::uint8_t>(a * 255)});
            }
        h.tex = Texture::fromImage(img);
    }
    return h.tex;
}

} // namespace

// ---- Canvas ----

void Canvas::awake() {
    RectTransform* rt = gameObject().getComponent<RectTransform>();
    if (!rt) rt = gameObject().addComponent<RectTransform>();
    rt->isCanvasRoot = true;
    (void)ui(); // hooks the UI system into the frame
    // Sizes the root at once, so that it has a usable rectangle before the first per-frame call.
    fitScreen(ui().screenWidth(), ui().screenHeight());
}

void Canvas::fitScreen(int screenWidth, int screenHeight) {
    RectTransform* rt = gameObject().getComponent<RectTransform>();
    if (!rt) return;
    // At least one pixel each way keeps the logarithms finite and the root size above zero.
    float w = static_cast<float>(std::max(1, screenWidth)), h = static_cast<float>(std::max(1, screenHeight));
    float sw = referenceResolution.x > 0 ? w / referenceResolution.x : 1;
    float sh = referenceResolution.y > 0 ? h / referenceResolution.y : 1;
    float t = clamp01(matchWidthOrHeight);
    // Blending logarithms gives a weighted geometric mean. A 540x1170 screen against 1080x1920 has
    // ratios 0.5 and 0.609; at match 0.5 the scale is about 0.552 and the root about 978x2120
    // units.
    scale_ = std::pow(2.0f, std::log2(sw) * (1 - t) + std::log2(sh) * t);
    // Written as a negation so that NaN also falls back to 1; the root size below divides by this.
    if (!(scale_ > 0)) scale_ = 1;
    rt->isCanvasRoot = true;
    rt->pivot = {0.5f, 0.5f};
    rt->rootSize = {w / scale_, h / scale_};
    // The pivot is the centre, so placing it mid-screen puts the root's bottom-left corner at
    // pixel (0, 0) and makes world coordinates equal screen pixels.
    transform().localPosition = {w / 2, h / 2, 0};
    transform().localScale = {scale_, scale_, 1};
    transform().localRotation = Quat::identity();
}

// ---- Graphic ----

Color Graphic::effectiveColor() const {
    Color c = color * tint;
    // Starts at the graphic's own object, and nested groups multiply: 0.5 inside 0.5 leaves a
    // quarter of the alpha.
    for (const GameObject* g = &gameObject(); g; g = g->parent())
        if (auto* cg = g->getComponent<CanvasGroup>()) c.a *= cg->alpha;
    return c;
}

std::shared_ptr<Sprite> Sprite::create(std::shared_ptr<Texture> texture, UiRect rect, Vec2 pivot,
                                       float pixelsPerUnit, std::string name) {
    auto s = std::make_shared<Sprite>();
    s->texture = std::move(texture);
    s->rect = rect;
    s->pivot = pivot;
    s->pixelsPerUnit = pixelsPerUnit;
    s->name = std::move(name);
    return s;
}

std::shared_ptr<Sprite> Sprite::whole(std::shared_ptr<Texture> texture, std::string name) {
    // The size has to be read before the pointer is moved into create below. No texture gives an
    // empty rectangle.
    UiRect r{0, 0, texture ? static_cast<float>(texture->width()) : 0.f,
             texture ? static_cast<float>(texture->height()) : 0.f};
    return create(std::move(texture), r, {0.5f, 0.5f}, 100, std::move(name));
}

UiRect fitAspect(UiRect r, Vec2 pivot, float aspect) noexcept {
    // The negated test also turns away NaN, and it guards the divisions below.
    if (!(r.width > 0 && r.height > 0 && aspect > 0)) return r;
    if (r.width / r.height > aspect) {
        // The rectangle is too wide, so width is cut and the slack shared out by the pivot:
        // 200x100 at aspect 1 with pivot 0.5 becomes 100 wide, moved right by 50.
        const float w = r.height * aspect;
        r.x += (r.width - w) * pivot.x;
        r.width = w;
    } else {
        const float h = r.width / aspect;
        r.y += (r.height - h) * pivot.y;
        r.height = h;
    }
    return r;
}

void UiImage::populate(std::vector<UiQuad>& out, Color c) {
    RectTransform* rt = rectTransform();
    if (!rt) return;
    UiRect r = rt->rect();
    Mat4 m = transform().localToWorld();
    if (sprite && sprite->texture && sprite->texture->width() > 0) {
        const Texture& t = *sprite->texture;
        float tw = static_cast<float>(t.width()), th = static_cast<float>(t.height());
        UiRect s = sprite->rect;
        if (preserveAspect && s.width > 0 && s.height > 0) r = fitAspect(r, rt->pivot, s.width / s.height);
        // Sprite rectangles count texels from the bottom-left, as v does, so dividing by the
        // texture size is enough and no flip is needed.
        emitLocal(out, m, r, c, sprite->texture, s.x / tw, s.y / th, s.xMax() / tw, s.yMax() / th);
        return;
    }
    // Half the shorter side is the limit; beyond it opposite corners would overlap. A 100x40 panel
    // asking for 30 gets 20.
    float rad = std::min({cornerRadius, r.width / 2, r.height / 2});
    if (rad < 1) {
        emitLocal(out, m, r, c, nullptr);
        return;
    }
    auto disc = discTexture();
    // A cross of two rectangles and four quarter discs.
    emitLocal(out, m, {r.x + rad, r.y, r.width - 2 * rad, r.height}, c, nullptr);
    // The side strips stop short of the centre block and the corners. As no two pieces overlap, a
    // translucent colour is blended only once everywhere.
    emitLocal(out, m, {r.x, r.y + rad, rad, r.height - 2 * rad}, c, nullptr);
    emitLocal(out, m, {r.xMax() - rad, r.y + rad, rad, r.height - 2 * rad}, c, nullptr);
    // Each corner takes the matching quarter of the disc, with v upwards: the bottom-left corner
    // uses u and v from 0 to 0.5.
    emitLocal(out, m, {r.x, r.y, rad, rad}, c, disc, 0, 0, 0.5f, 0.5f);
    emitLocal(out, m, {r.xMax() - rad, r.y, rad, rad}, c, disc, 0.5f, 0, 1, 0.5f);
    emitLocal(out, m, {r.x, r.yMax() - rad, rad, rad}, c, disc, 0, 0.5f, 0.5f, 1);
    emitLocal(out, m, {r.xMax() - rad, r.yMax() - rad, rad, rad}, c, disc, 0.5f, 0.5f, 1, 1);
}

void RawImage::populate(std::vector<UiQuad>& out, Color c) {
    RectTransform* rt = rectTransform();
    if (!rt || !texture) return;
    emitLocal(out, transform().localToWorld(), rt->rect(), c, texture, uvRect.x, uvRect.y, uvRect.xMax(),
              uvRect.yMax());
}

namespace {
text::LayoutOptions labelOptions(const Label& l, float w, float h, float s) {
    text::LayoutOptions o;
    // Text is laid out in screen pixels, so every length in canvas units is multiplied by the
    // scale first.
    o.boxWidth = w * s;
    o.boxHeight = h * s;
    int a = static_cast<int>(l.alignment);
    // Depends on TextAnchor listing its values row by row, three to a row: MiddleRight is 5,
    // giving column 2 and row 1. Reordering that enum would break this.
    o.hAlign = static_cast<text::HAlign>(a % 3);
    o.vAlign = static_cast<text::VAlign>(a / 3);
    o.wrap = l.wrap;
    o.lineSpacing = l.lineSpacing;
    o.bestFit = l.bestFit;
    o.minPixelSize = std::max(1, static_cast<int>(std::lround(static_cast<float>(l.minSize) * s)));
    o.maxPixelSize = l.maxSize > 0 ? static_cast<int>(std::lround(static_cast<float>(l.maxSize) * s)) : 0;
    return o;
}
float worldScale(const Transform& t) {
    Vec3 s = t.lossyScale();
    // Only the vertical scale counts. Its sign is dropped for mirrored objects, and a scale near
    // zero becomes 1 because callers divide by the result.
    float v = std::fabs(s.y);
    return v > 1e-4f ? v : 1.0f;
}
} // namespace

void Label::populate(std::vector<UiQuad>& out, Color c) {
    RectTransform* rt = rectTransform();
    if (!rt || text.empty()) return;
    UiSystem& sys = ui();
    UiRect r = rt->rect();
    float s = worldScale(transform());
    // A slash marks the string as a font file path; otherwise it is looked up as a font name.
    text::Font& f = font.find('/') != std::string::npos ? sys.fonts().load(font) : sys.fonts().font(font);
    // Glyphs are chosen at their size on screen, and the quads are divided by the scale again
    // below. Size 40 at scale 0.552 gives 22 pixels.
    int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(fontSize) * s)));
    auto layout = sys.layoutCache().get(text, f, px, labelOptions(*this, r.width, r.height, s));
    Mat4 m = transform().localToWorld();
    for (const text::GlyphQuad& g : layout->quads) {
        auto tex = sys.atlasTexture(g.page);
        if (!tex) continue;
        // The layout measures y down from the top of the box while local space goes up, so the
        // glyph's bottom edge is its top plus its height, taken from yMax.
        UiRect local{r.x + g.rect.x / s, r.yMax() - (g.rect.y + g.rect.h) / s, g.rect.w / s, g.rect.h / s};
        float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
        float u0 = static_cast<float>(g.texels.x) / tw, u1 = static_cast<float>(g.texels.x + g.texels.w) / tw;
        // Atlas rows count from the top, so v is flipped: a 32-texel glyph at row 0 of a 512-texel
        // page spans v 0.9375 to 1.
        float v1 = 1.0f - static_cast<float>(g.texels.y) / th,
              v0 = 1.0f - static_cast<float>(g.texels.y + g.texels.h) / th;
        emitLocal(out, m, local, c, tex, u0, v0, u1, v1);
    }
}

Vec2 Label::preferredSize(float width) {
    UiSystem& sys = ui();
    text::Font& f = font.find('/') != std::string::npos ? sys.fonts().load(font) : sys.fonts().font(font);
    text::LayoutOptions o;
    o.boxWidth = width;
    // A width of 0 means unbounded, so wrapping is turned off. Measuring at fontSize with no
    // screen scale keeps the result in canvas units.
    o.wrap = wrap && width > 0;
    o.lineSpacing = lineSpacing;
    auto sz = text::measureText(text, f, fontSize, o);
    return {sz.width, sz.height};
}

// ---- Selectable ----

void Selectable::awake() {
    if (!targetGraphic) targetGraphic = gameObject().getComponent<Graphic>();
}

void Selectable::setInteractable(bool on) {
    interactable_ = on;
    // Otherwise a control locked in mid-press would show its pressed colour when unlocked again.
    if (!on) pressed_ = false;
}

bool Selectable::isInteractable() const {
    if (!interactable_) return false;
    for (const GameObject* g = &gameObject(); g; g = g->parent())
        if (auto* cg = g->getComponent<CanvasGroup>(); cg && !cg->interactable) return false;
    return true;
}

void Selectable::lateUpdate() {
    // Rewritten on each call, so a tint set elsewhere on this graphic does not last; change the
    // colours here or the graphic's own color instead. Locked wins over pressed.
    if (Graphic* g = targetGraphic.get())
        g->tint = !isInteractable() ? disabledColor : pressed_ ? pressedColor : normalColor;
}

void Button::onPointerClick(const PointerEventData&) {
    // Only a button that is shown and enabled reports a locked tap; one that is not falls through
    // to press, which ignores it.
    if (isActiveAndEnabled() && !isInteractable()) {
        onLockedClick.invoke();
        return;
    }
    press();
}

void Button::press() {
    if (!isActiveAndEnabled() || !isInteractable()) return;
    onClick.invoke();
}

void Toggle::awake() {
    Selectable::awake();
    if (Graphic* g = graphic.get()) g->gameObject().setActive(isOn_);
}

void Toggle::apply(bool on, bool notify) {
    // Setting the present state does nothing, which avoids repeated events and ends the calls that
    // come back through the group.
    if (on == isOn_) return;
    isOn_ = on;
    if (Graphic* g = graphic.get()) g->gameObject().setActive(on);
    // The group switches the others off before this toggle's listeners run, so they find one
    // choice on. The others are told through setIsOn and so raise their own events, even when this
    // change is silent.
    if (on)
        if (ToggleGroup* grp = group.get()) grp->notifyOn(this);
    if (notify) onValueChanged.invoke(on);
}

void Toggle::setIsOn(bool on) { apply(on, true); }

void Toggle::setIsOnWithoutNotify(bool on) { apply(on, false); }

void Toggle::onPointerClick(const PointerEventData&) { press(); }

void Toggle::press() {
    if (!isActiveAndEnabled() || !isInteractable()) return;
    // A tap can't clear the group's current choice unless the group allows it. Code calling
    // setIsOn(false) is not held to this.
    if (isOn_ && group && !group->allowSwitchOff) return;
    setIsOn(!isOn_);
}

void ToggleGroup::notifyOn(Toggle* on) {
    Scene* s = gameObject().scene();
    if (!s) return;
    std::vector<Toggle*> members;
    s->visit([&](const GameObject& g) {
        for (auto* t : g.getComponents<Toggle>())
            if (t->group.get() == this && t != on) members.push_back(t);
        return true;
    });
    // Changed only after the visit has ended, since listeners run here and may alter the scene
    // being walked.
    for (Toggle* t : members) t->setIsOn(false);
}

// ---- InputField ----

std::string InputField::clamp(const std::string& t) const {
    // Invalid bytes are dealt with before the limit is applied, so the cut counts units of cleaned
    // text. A character outside the basic plane, such as most emoji, uses two units.
    std::string clean = text::sanitizeUtf8(t);
    if (characterLimit > 0)
        return std::string(text::truncateUtf16(clean, static_cast<std::size_t>(characterLimit)));
    return clean;
}

void InputField::setTextWithoutNotify(const std::string& t) { text_ = clamp(t); }

void InputField::setText(const std::string& t) {
    std::string v = clamp(t);
    // Typing past the limit lands here: with a limit of 3, "abc" plus "d" is clamped back to "abc"
    // and no event is raised.
    if (v == text_) return;
    text_ = v;
    onValueChanged.invoke(text_);
}

bool InputField::focused() const noexcept { return ui().focused() == this; }

void InputField::onPointerClick(const PointerEventData&) {
    if (isInteractable()) ui().focus(this);
}

void InputField::typeText(const std::string& utf8) {
    if (!isInteractable()) return;
    setText(text_ + utf8);
}

void InputField::backspace() {
    if (text_.empty()) return;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to remove one whole code point. For
    // "aé", bytes 61 C3 A9, it moves from A9 to C3 and keeps "a".
    std::size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    setText(text_.substr(0, i));
}

void InputField::submit() {
    // Listeners get the final text before focus is given up.
    onEndEdit.invoke(text_);
    ui().focus(nullptr);
}

void InputField::lateUpdate() {
    Selectable::lateUpdate();
    if (Label* l = textComponent.get()) {
        // The caret shows for the first half of each second, on unscaled time so that slowing or
        // pausing the game doesn't affect it. It is added to the label only, never to text_.
        bool caret = focused() && std::fmod(engine().time().unscaledTime, 1.0) < 0.5;
        l->text = text_ + (caret ? "|" : "");
    }
    if (Graphic* p = placeholder.get()) p->gameObject().setActive(text_.empty() && !focused());
}

// ---- layout ----

int GridLayoutGroup::columnCount() const {
    if (columns > 0) return columns;
    RectTransform* rt = gameObject().getComponent<RectTransform>();
    float w = rt ? rt->size().x - padding.left - padding.right : cellSize.x;
    float step = cellSize.x + spacing.x;
    // n cells have only n - 1 gaps, so one gap is added to the width before dividing: width 320
    // with cells of 100 and spacing 10 gives 330 / 110 = 3 columns, where 320 / 110 would give 2.
    return std::max(1, static_cast<int>(std::floor((w + spacing.x) / (step > 0 ? step : 1))));
}

float GridLayoutGroup::contentHeight(int childCount) const {
    int cols = columnCount();
    // Division rounded up: 7 children in 3 columns need 3 rows. No children leave just the
    // padding.
    int rows = (childCount + cols - 1) / cols;
    return padding.top + padding.bottom + static_cast<float>(rows) * cellSize.y +
           static_cast<float>(std::max(0, rows - 1)) * spacing.y;
}

void GridLayoutGroup::layout() {
    std::vector<RectTransform*> kids;
    for (int i = 0; i < gameObject().childCount(); ++i) {
        GameObject* c = gameObject().child(i);
        if (c->activeSelf() && !c->isDestroyed())
            if (auto* rt = c->getComponent<RectTransform>()) kids.push_back(rt);
    }
    if (fitContentHeight)
        if (auto* self = gameObject().getComponent<RectTransform>()) {
            Vec2 sz = self->size();
            // Only the height changes, so the column count, which depends on width, is the same
            // before and after.
            self->setSize({sz.x, contentHeight(static_cast<int>(kids.size()))});
        }
    int cols = columnCount();
    for (std::size_t i = 0; i < kids.size(); ++i) {
        int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
        RectTransform* k = kids[i];
        // Pinned to the parent's top-left, where y goes up, so rows need negative offsets. Child 4
        // of a 3-column grid with cells of 100, spacing 10 and no padding sits at (110, -110).
        k->anchorMin = k->anchorMax = {0, 1};
        k->pivot = {0, 1};
        k->sizeDelta = cellSize;
        k->anchoredPosition = {padding.left + static_cast<float>(col) * (cellSize.x + spacing.x),
                               -(padding.top + static_cast<float>(row) * (cellSize.y + spacing.y))};
    }
}

void LinearLayoutGroup::layout() {
    RectTransform* self = gameObject().getComponent<RectTransform>();
    if (!self) return;
    std::vector<RectTransform*> kids;
    for (int i = 0; i < gameObject().childCount(); ++i) {
        GameObject* c = gameObject().child(i);
        if (c->activeSelf() && !c->isDestroyed())
            if (auto* rt = c->getComponent<RectTransform>()) kids.push_back(rt);
    }
    // Also keeps the share below from dividing by zero.
    if (kids.empty()) return;
    Vec2 size = self->size();
    float length = vertical ? size.y - padding.top - padding.bottom : size.x - padding.left - padding.right;
    // The gaps are taken out first: a length of 320 for three children with spacing 10 leaves 100
    // each.
    float each = (length - spacing * static_cast<float>(kids.size() - 1)) / static_cast<float>(kids.size());
    float pos = vertical ? padding.top : padding.left;
    for (RectTransform* k : kids) {
        Vec2 ks = k->sizeDelta;
        // Without force expand a child keeps its own length. If gaps outgrow the space, the share
        // stops at zero.
        if (childForceExpand) (vertical ? ks.y : ks.x) = std::max(0.0f, each);
        k->anchorMin = k->anchorMax = {0, 1};
        k->pivot = {0, 1};
        k->sizeDelta = ks;
        k->anchoredPosition = vertical ? Vec2{padding.left, -pos} : Vec2{pos, -padding.top};
        pos += (vertical ? ks.y : ks.x) + spacing;
    }
}

// ---- ScrollRect ----

void ScrollRect::onBeginDrag(const PointerEventData&) {
    dragging_ = true;
    // Catching the content ends any earlier fling, so it can't resume if the finger lifts without
    // moving.
    velocity_ = {};
}

void ScrollRect::onDrag(const PointerEventData& e) {
    RectTransform* c = content.get();
    if (!c) return;
    float s = worldScale(transform());
    // Pixels become canvas units, so the content keeps up with the finger at any screen scale; a
    // locked axis gets 0.
    Vec2 d{horizontal ? e.delta.x / s : 0, vertical ? e.delta.y / s : 0};
    c->anchoredPosition += d;
    // The floor of one millisecond avoids dividing by zero. A move of 20 units in 16 ms gives 1250
    // units a second, and the last drag's value is the fling speed.
    double dt = std::max(1e-3, engine().time().unscaledDeltaTime);
    velocity_ = d / static_cast<float>(dt);
    clampContent();
    onValueChanged.invoke(normalizedPosition());
}

// The velocity is left alone on purpose of the glide: update takes it up once dragging_ is false.
void ScrollRect::onEndDrag(const PointerEventData&) { dragging_ = false; }

void ScrollRect::onScroll(Vec2 delta) {
    RectTransform* c = content.get();
    if (!c) return;
    // One wheel axis drives either direction, with vertical first when both are enabled. A
    // positive step moves the content back towards its top or left end.
    if (vertical)
        c->anchoredPosition.y -= delta.y * scrollSensitivity;
    else if (horizontal)
        c->anchoredPosition.x += delta.y * scrollSensitivity;
    clampContent();
    onValueChanged.invoke(normalizedPosition());
}

void ScrollRect::update() {
    if (dragging_ || (velocity_.x == 0 && velocity_.y == 0)) return;
    RectTransform* c = content.get();
    if (!c) return;
    float dt = static_cast<float>(engine().time().unscaledDeltaTime);
    c->anchoredPosition += velocity_ * dt;
    // Raising to the power dt makes the slowdown independent of frame rate: at 0.135, two
    // half-second steps of about 0.367 leave the same speed as one whole second.
    velocity_ *= std::pow(decelerationRate, dt);
    // Exponential decay never reaches zero by itself, so anything under 5 units a second counts as
    // stopped.
    if (velocity_.length() < 5) velocity_ = {};
    Vec2 before = c->anchoredPosition;
    clampContent();
    // Being pushed back by the clamp means an edge was reached, and the fling ends on both axes.
    if (!(before == c->anchoredPosition)) velocity_ = {};
    onValueChanged.invoke(normalizedPosition());
}

void ScrollRect::clampContent() {
    RectTransform* c = content.get();
    RectTransform* view = gameObject().getComponent<RectTransform>();
    if (!c || !view) return;
    Vec2 vs = view->size(), cs = c->size();
    // Content's top-left sits at the view's top-left at position 0; it may move up (y+) by the
    // overflow and left (x−) by the overflow.
    float maxY = std::max(0.0f, cs.y - vs.y), maxX = std::max(0.0f, cs.x - vs.x);
    // Content 1000 high in a view of 400 may move from 0 to 600; content that fits is held at 0.
    c->anchoredPosition.y = std::clamp(c->anchoredPosition.y, 0.0f, maxY);
    c->anchoredPosition.x = std::clamp(c->anchoredPosition.x, -maxX, 0.0f);
}

Vec2 ScrollRect::normalizedPosition() const {
    RectTransform* c = content.get();
    RectTransform* view = gameObject().getComponent<RectTransform>();
    if (!c || !view) return {};
    Vec2 vs = view->size(), cs = c->size();
    float maxY = cs.y - vs.y, maxX = cs.x - vs.x;
    // Leftward travel is negative, hence the sign change. An axis with no overflow reports 0
    // rather than dividing by it.
    return {maxX > 0 ? -c->anchoredPosition.x / maxX : 0, maxY > 0 ? c->anchoredPosition.y / maxY : 0};
}

void ScrollRect::setNormalizedPosition(Vec2 p) {
    RectTransform* c = content.get();
    RectTransform* view = gameObject().getComponent<RectTransform>();
    if (!c || !view) return;
    Vec2 vs = view->size(), cs = c->size();
    // The inverse of normalizedPosition, with input limited to 0..1: 0.5 of a 600-unit overflow
    // puts y at 300.
    c->anchoredPosition = {-std::max(0.0f, cs.x - vs.x) * clamp01(p.x),
                           std::max(0.0f, cs.y - vs.y) * clamp01(p.y)};
    onValueChanged.invoke(normalizedPosition());
}

} // namespace bailo
