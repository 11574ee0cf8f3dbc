/*
 * Turns input into calls on UI handlers and turns the active canvases into quads for the renderer.
 * Input arrives through beginFrame, which passes pointer events to handle; a pointer's state stays
 * in pointers_ from its Down to its Up. Drawing and hit testing share one depth-first walk, so the
 * object drawn last is also the one a pointer hits. Layout and pointer positions have y up from
 * the bottom of the screen, while passes have y down from the top, so quads and clips are flipped
 * on the way out. Fonts can be opened early on a worker and are taken over by the first call that
 * needs them.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "platform/core/job_worker.h"
#include "platform/core/log.h"
#include "platform/ui/text/font.h"
#include "platform/ui/text/text_layout.h"

namespace bailo {

namespace {

struct UiHolder {
    std::shared_ptr<UiSystem> system;
};

constexpr float kDragThreshold = 10;    // pixels before a press becomes a drag
constexpr double kMultiClickTime = 0.3; // seconds between taps of a double tap

// Climbs from g to the root and returns the first live, enabled component that implements T and
// that accept agrees to. The nearest object wins: a button inside a scroll list gets the press,
// while a search for wantsDrag passes over the button if it declines and reaches the list. A null
// g gives null.
template <typename T>
T* handlerUp(GameObject* g, bool (*accept)(T*)) {
    for (; g; g = g->parent())
        for (auto& c : g->components())
            if (!c->isDestroyed() && c->isActiveAndEnabled())
                if (auto* h = dynamic_cast<T*>(c.get()); h && accept(h)) return h;
    return nullptr;
}

// One CanvasGroup with blocksRaycasts off, on the object or on an ancestor, is enough to take the
// object out of hit testing; a group further down cannot turn it back on.
bool blocked(const GameObject& g) {
    for (const GameObject* p = &g; p; p = p->parent())
        if (auto* cg = p->getComponent<CanvasGroup>(); cg && !cg->blocksRaycasts) return true;
    return false;
}

// Flips a y-up rectangle into y-down pass pixels. With screenH 1080, a rectangle from y 100 to 150
// becomes y 930, height 50. Edges round outwards, so x from 10.2 to 20.5 becomes 10 to 21 and a
// partly covered pixel stays inside the clip.
RectI toPassRect(UiRect r, int screenH) {
    int x0 = static_cast<int>(std::floor(r.x)), x1 = static_cast<int>(std::ceil(r.xMax()));
    int y0 = static_cast<int>(std::floor(static_cast<float>(screenH) - r.yMax()));
    int y1 = static_cast<int>(std::ceil(static_cast<float>(screenH) - r.y));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// True when no pixel of the quad lies inside its clip rectangle.
bool outsideItsClip(const UiQuad& q) {
    if (!q.clip) return false;
    // The test uses the bounding box of the corners, so a rotated quad near a corner of the clip
    // may be kept although it shows nothing; a visible one is not dropped.
    float x0 = q.corners[0].x, x1 = x0, y0 = q.corners[0].y, y1 = y0;
    for (const Vec2& p : q.corners) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const RectI& c = *q.clip;
    // Touching edges count as outside: a quad whose right edge is at 100 covers no pixel of a clip
    // that starts at x 100.
    return c.empty() || x1 <= static_cast<float>(c.x) || x0 >= static_cast<float>(c.x + c.width) ||
           y1 <= static_cast<float>(c.y) || y0 >= static_cast<float>(c.y + c.height);
}

// Rectangles that do not overlap give a size clamped to 0 rather than a negative one, so nested
// masks can go on intersecting the result.
UiRect intersect(UiRect a, UiRect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Depth-first over a canvas's visible objects, tracking the clip of masks above.
template <typename F>
void walk(GameObject& g, std::optional<UiRect> clip, F& f) {
    // Returning here skips the whole subtree, so children of an inactive or destroyed object are
    // neither drawn nor hit.
    if (!g.activeInHierarchy() || g.isDestroyed()) return;
    if (g.getComponent<RectMask2D>())
        if (auto* rt = g.getComponent<RectTransform>()) {
            UiRect r = rt->screenRect();
            // clip is this call's own copy, so a mask narrows its own object and its descendants
            // but not its siblings. Nested masks can only shrink the area.
            clip = clip ? intersect(*clip, r) : r;
        }
    // Parent before children, children in index order: this is the paint order, and hitTest relies
    // on it.
    f(g, clip);
    for (int i = 0; i < g.childCount(); ++i) walk(*g.child(i), clip, f);
}

} // namespace

// Creates the system on first use and registers it with the engine. The holder in the engine's
// state keeps a shared reference, so later calls return the same object.
UiSystem& ui() {
    auto& h = engine().state<UiHolder>();
    if (!h.system) {
        h.system = std::make_shared<UiSystem>();
        engine().addSystem(h.system);
    }
    return *h.system;
}

UiSystem::UiSystem() = default;
UiSystem::~UiSystem() = default;

namespace {
// The fonts are opened on a worker of their own while the first scene is built; the first
// label to need them waits for the load if it is not done yet.
struct FontsAhead {
    using Library = std::unique_ptr<text::FontLibrary>;
    std::future<Library> library;
    // Declared last, so destroyed first: a load under way finishes before its future goes.
    JobWorker<std::function<void()>> worker{[](std::function<void()>& load) { load(); },
                                            {.name = "bailo-fonts", .onStop = OnStop::Drain}};
};
} // namespace

void loadFontsAhead() {
    auto& ahead = engine().state<FontsAhead>();
    // A valid future means a load is queued or finished but not yet collected, so a second call
    // does not start another.
    if (ahead.library.valid()) return;
    // std::function needs a copyable callable and a promise can only be moved, hence the shared
    // pointer.
    auto promise = std::make_shared<std::promise<FontsAhead::Library>>();
    ahead.library = promise->get_future();
    const bool queued = ahead.worker.push([promise] {
        try {
            promise->set_value(std::make_unique<text::FontLibrary>());
        } catch (...) { promise->set_exception(std::current_exception()); }
    });
    if (!queued) {
        // Dropping the future makes fonts() skip the wait and open the library itself; a future
        // left here would have no load behind it.
        ahead.library = {};
        log::warn("UI: fonts are loaded when first needed (no worker to load them ahead)");
    }
}

// Blocks until the load started by loadFontsAhead is done, if there is one. get() rethrows an
// exception from the worker and leaves the future invalid, so the result is collected once; after
// a failure the library is opened here, on the calling thread.
text::FontLibrary& UiSystem::fonts() {
    if (!fonts_) {
        if (auto* ahead = engine().findState<FontsAhead>(); ahead && ahead->library.valid()) {
            try {
                fonts_ = ahead->library.get(); // a library is only ever used by one thread at a time
            } catch (const std::exception& e) { log::warn("UI: loading the fonts ahead failed: ", e.what()); }
        }
        if (!fonts_) fonts_ = std::make_unique<text::FontLibrary>();
    }
    return *fonts_;
}

text::TextLayoutCache& UiSystem::layoutCache() {
    // Entries are keyed by font address, so the cache must not outlive the library in fonts_.
    if (!layouts_) layouts_ = std::make_unique<text::TextLayoutCache>(512);
    return *layouts_;
}

// Returns the GPU copy of an atlas page, or null for an index out of range. The page version is
// compared on each call, so the image is set again only after texels have changed. Glyphs must be
// laid out before this call for their texels to be included.
std::shared_ptr<Texture> UiSystem::atlasTexture(int page) {
    text::GlyphAtlas& atlas = fonts().atlas();
    if (page < 0 || page >= atlas.pageCount()) return nullptr;
    if (atlas_.size() < static_cast<std::size_t>(atlas.pageCount()))
        atlas_.resize(static_cast<std::size_t>(atlas.pageCount()));
    AtlasTex& a = atlas_[static_cast<std::size_t>(page)];
    std::uint64_t v = atlas.pageVersion(page);
    if (!a.texture) {
        a.texture = Texture::gpuOnly(atlas.page(page)); // the atlas keeps its own copy
        a.version = v;
    } else if (a.version != v) {
        a.texture->setImage(atlas.page(page));
        a.version = v;
    }
    return a.texture;
}

std::vector<Canvas*> UiSystem::canvases() const {
    std::vector<Canvas*> out;
    Engine& e = engine();
    auto collect = [&](const Scene& s) {
        s.visit([&](const GameObject& g) {
            if (!g.activeInHierarchy() || g.isDestroyed()) return false;
            if (auto* c = g.getComponent<Canvas>(); c && c->isActiveAndEnabled()) {
                out.push_back(c);
                return false; // nested canvases draw as part of their parent
            }
            return true;
        });
    };
    if (Scene* a = e.scenes().activeScene()) collect(*a);
    // Persistent canvases are collected second and the sort is stable, so at equal sortingOrder
    // they come after those of the active scene and are drawn on top.
    collect(e.scenes().persistentScene());
    std::stable_sort(out.begin(), out.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

void UiSystem::layoutAll() {
    for (Canvas* c : canvases()) {
        // The canvas is fitted to the screen first because everything below takes its place from
        // it. A parent's layout groups then run before its children are visited, so each child
        // syncs from a position already set.
        c->fitScreen(screenW_, screenH_);
        c->gameObject().visit([](const GameObject& g) {
            if (!g.activeInHierarchy()) return false;
            for (auto* lg : g.getComponents<LayoutGroup>())
                if (lg->isActiveAndEnabled()) lg->layout();
            if (auto* rt = g.getComponent<RectTransform>()) rt->syncSelf();
            return true;
        });
    }
}

void UiSystem::appendPasses(FrameDrawList& frame) {
    layoutAll();
    UiPass pass;
    pass.clear = ClearFlags::None;
    // All canvases share one pass; their sorted order alone decides what covers what.
    for (Canvas* c : canvases()) appendQuads(c->gameObject(), pass.quads);
    if (!pass.quads.empty()) frame.passes.emplace_back(std::move(pass));
}

// Draws one subtree at its screen position without running layout, so positions must be up to
// date. The walk starts at root, so masks above root do not clip it.
void UiSystem::appendGraphics(const GameObject& root, std::shared_ptr<RenderTarget> target,
                              FrameDrawList& frame) {
    UiPass pass;
    pass.clear = ClearFlags::None;
    pass.target = std::move(target);
    pass.canvasSize = Vec2{static_cast<float>(screenW_), static_cast<float>(screenH_)};
    appendQuads(const_cast<GameObject&>(root), pass.quads);
    if (!pass.quads.empty()) frame.passes.emplace_back(std::move(pass));
}

void UiSystem::appendGraphics(const GameObject& root, std::shared_ptr<RenderTarget> target,
                              FrameDrawList& frame, const Placement& place) {
    // Written as a negated comparison so that a NaN scale is refused as well as zero and negative
    // ones. A positive scale also keeps a as the top-left and b as the bottom-right corner below.
    if (!target || !(place.scale > 0)) return;
    UiPass pass;
    pass.clear = ClearFlags::None;
    // The size has to be read before target is moved into the pass on the next line.
    pass.canvasSize = Vec2{static_cast<float>(target->width()), static_cast<float>(target->height())};
    pass.target = std::move(target);
    appendQuads(const_cast<GameObject&>(root), pass.quads);
    // Works in y-down pixels, after appendQuads has flipped the corners. With from (100, 50), to
    // (0, 0) and scale 2, the point (110, 60) lands on (20, 20).
    const auto map = [&place](Vec2 p) { return place.to + (p - place.from) * place.scale; };
    for (UiQuad& q : pass.quads) {
        for (Vec2& p : q.corners) p = map(p);
        if (q.clip) {
            const Vec2 a = map({static_cast<float>(q.clip->x), static_cast<float>(q.clip->y)});
            const Vec2 b = map({static_cast<float>(q.clip->x + q.clip->width),
                                static_cast<float>(q.clip->y + q.clip->height)});
            const int x0 = static_cast<int>(std::floor(a.x)), y0 = static_cast<int>(std::floor(a.y));
            // Clips are scaled along with the corners and rounded outwards again, so scaling does
            // not shave a pixel off a masked edge.
            q.clip =
                RectI{x0, y0, static_cast<int>(std::ceil(b.x)) - x0, static_cast<int>(std::ceil(b.y)) - y0};
        }
    }
    if (!pass.quads.empty()) frame.passes.emplace_back(std::move(pass));
}

void UiSystem::appendQuads(GameObject& root, std::vector<UiQuad>& quads) {
    {
        auto visit = [&](GameObject& g, const std::optional<UiRect>& clip) {
            for (auto* gr : g.getComponents<Graphic>()) {
                if (!gr->isActiveAndEnabled()) continue;
                Color col = gr->effectiveColor();
                if (col.a <= 0.001f) continue;
                // populate appends to a list that already holds other graphics' quads. Only those
                // from first onwards are new; flipping earlier ones again would turn them back.
                std::size_t first = quads.size();
                gr->populate(quads, col);
                for (std::size_t i = first; i < quads.size(); ++i) {
                    UiQuad& q = quads[i];
                    for (Vec2& p : q.corners) p.y = static_cast<float>(screenH_) - p.y;
                    if (clip) q.clip = toPassRect(*clip, screenH_);
                }
                // What a mask hides entirely is not sent: the pages of a paged list beside the
                // one in view would otherwise cost the GPU a draw each, every frame.
                if (clip)
                    quads.erase(std::remove_if(quads.begin() + static_cast<std::ptrdiff_t>(first),
                                               quads.end(), outsideItsClip),
                                quads.end());
            }
        };
        walk(root, std::nullopt, visit);
    }
}

// Draws the given layers into a pass whose origin is the top-left of rect, over opaque black. rect
// is in y-down pixels: on a 1080 high screen with rect.y 100, a corner at y 700 becomes 380 and
// then 280. Clips are shifted the same way. Null layers are skipped.
UiPass UiSystem::layerPass(const std::vector<GameObject*>& layers, RectI rect,
                           std::shared_ptr<RenderTarget> target) {
    layoutAll();
    UiPass pass;
    pass.target = std::move(target);
    pass.clear = ClearFlags::Color;
    pass.clearColor = {0, 0, 0, 1};
    const Vec2 origin{static_cast<float>(rect.x), static_cast<float>(rect.y)};
    auto visit = [&](GameObject& g, const std::optional<UiRect>& clip) {
        for (auto* gr : g.getComponents<Graphic>()) {
            if (!gr->isActiveAndEnabled()) continue;
            Color col = gr->effectiveColor();
            if (col.a <= 0.001f) continue;
            std::size_t first = pass.quads.size();
            gr->populate(pass.quads, col);
            for (std::size_t i = first; i < pass.quads.size(); ++i) {
                UiQuad& q = pass.quads[i];
                for (Vec2& p : q.corners) p = Vec2{p.x, static_cast<float>(screenH_) - p.y} - origin;
                if (clip) {
                    RectI c = toPassRect(*clip, screenH_);
                    q.clip = RectI{c.x - rect.x, c.y - rect.y, c.width, c.height};
                }
            }
        }
    };
    for (GameObject* layer : layers)
        if (layer) walk(*layer, std::nullopt, visit);
    return pass;
}

GameObject* UiSystem::hitTest(Vec2 screen) const {
    // Layout runs first so the test sees this moment's positions, even if objects moved since the
    // last frame was drawn.
    const_cast<UiSystem*>(this)->layoutAll();
    GameObject* top = nullptr;
    for (Canvas* c : canvases()) {
        auto visit = [&](GameObject& g, const std::optional<UiRect>& clip) {
            // Outside the mask the object cannot be hit. The walk still goes on to its children,
            // but their clip is the same or smaller, so they are refused too.
            if (clip && !clip->contains(screen)) return;
            for (auto* gr : g.getComponents<Graphic>()) {
                if (!gr->isActiveAndEnabled() || !gr->raycastTarget) continue;
                RectTransform* rt = gr->rectTransform();
                if (!rt || blocked(g)) continue;
                // No early exit: each later match replaces the earlier one, which leaves the
                // topmost object. Blocked graphics are passed over, so what lies beneath them can
                // be hit.
                if (rt->containsScreenPoint(screen)) top = &g;
            }
        };
        walk(c->gameObject(), std::nullopt, visit);
    }
    return top;
}

std::string UiSystem::hitName(Vec2 screen) const {
    GameObject* g = hitTest(screen);
    return g ? g->name() : std::string();
}

void UiSystem::focus(InputField* field) {
    // The old field reports the end of its edit before focused_ changes. Focusing the field that
    // already has focus reports nothing.
    if (InputField* old = focused_.get(); old && old != field) old->onEndEdit.invoke(old->text());
    focused_ = field;
}

// A delay of 0 is delivered by the next beginFrame. With a delay of 2, two calls count it down and
// the third delivers it.
void UiSystem::injectPointer(PointerInput p, int frameDelay) { injected_.emplace_back(frameDelay, p); }
void UiSystem::injectText(const std::string& utf8) { injectedText_ += utf8; }
void UiSystem::injectScroll(Vec2 screenPos, float dy) { injectedScroll_.emplace_back(screenPos, dy); }

// The result points into pointers_, so it is invalid once an entry is added or removed.
UiSystem::PointerState* UiSystem::state(int id) {
    for (auto& p : pointers_)
        if (p.id == id) return &p;
    return nullptr;
}

void UiSystem::beginFrame() {
    std::vector<PointerInput> events;
    Vec2 wheel{};
    std::string typed;
    int backspaces = 0;
    bool submit = false;
    if (source) source(events, wheel, typed, backspaces, submit);
    // One injected batch per frame: events due now, in order; later ones wait.
    std::vector<std::pair<int, PointerInput>> later;
    for (auto& [delay, ev] : injected_) {
        if (delay <= 0)
            events.push_back(ev);
        else
            later.emplace_back(delay - 1, ev);
    }
    // Put back before any handler runs, so an event injected by a handler waits for the next frame
    // instead of being lost.
    injected_ = std::move(later);
    typed += injectedText_;
    injectedText_.clear();
    for (const PointerInput& p : events) handle(p);
    auto scrolls = std::move(injectedScroll_);
    injectedScroll_.clear();
    for (auto& [pos, dy] : scrolls) scrollAt(pos, {0, dy});
    if (wheel.x != 0 || wheel.y != 0) {
        Vec2 at = wheelPosition ? wheelPosition()
                  : pointers_.empty()
                      ? Vec2{static_cast<float>(screenW_) / 2, static_cast<float>(screenH_) / 2}
                      : pointers_.front().last;
        scrollAt(at, wheel);
    }
    // Text goes in after the pointer events, so a press that moves the focus decides who gets this
    // frame's typing. Without a focused field the text is dropped. Typed characters are applied
    // first, then backspaces, then submit.
    if (InputField* f = focused_.get()) {
        if (!f->isActiveAndEnabled()) {
            focused_.reset();
        } else {
            if (!typed.empty()) f->typeText(typed);
            for (int i = 0; i < backspaces; ++i) f->backspace();
            if (submit) f->submit();
        }
    }
}

void UiSystem::scrollAt(Vec2 pos, Vec2 delta) {
    scrollPos_ = pos;
    GameObject* hit = hitTest(pos);
    if (auto* h = handlerUp<PointerHandler>(hit, [](PointerHandler* x) { return x->wantsScroll(); }))
        h->onScroll(delta);
}

void UiSystem::handle(const PointerInput& p) {
    double now = engine().time().unscaledTime;
    if (p.phase == PointerPhase::Down) {
        // A second Down with the same id replaces the old press; the earlier handler gets no
        // onPointerUp for it.
        std::erase_if(pointers_, [&](const PointerState& s) { return s.id == p.id; });
        PointerState s;
        s.id = p.id;
        s.last = s.press = p.position;
        s.downTime = now;
        GameObject* hit = hitTest(p.position);
        s.pressed = hit;
        PointerEventData e{p.id, p.position, {}, p.position, 1};
        if (auto* h = handlerUp<PointerHandler>(hit, [](PointerHandler*) { return true; })) {
            h->onPointerDown(e);
            s.handler = dynamic_cast<Component*>(h);
        }
        // This also covers a press on empty space, where hit is null. Only a press on the focused
        // field's own object keeps the focus.
        if (focused_ && hit != &focused_->gameObject()) focus(nullptr);
        pointers_.push_back(std::move(s));
        return;
    }
    PointerState* s = state(p.id);
    if (!s) return;
    PointerEventData e{p.id, p.position, p.position - s->last, s->press, 1};
    s->last = p.position;
    if (p.phase == PointerPhase::Move) {
        // Distance is measured from the press, not from the last event, so slow movement adds up:
        // from (100, 100) to (106, 108) is exactly 10 and starts a drag. The dragger is searched
        // from the pressed object, wherever the pointer is now, and may differ from the handler
        // that got the press. If nobody wants the drag, the press can still end as a click.
        if (!s->dragging && (p.position - s->press).length() >= kDragThreshold) {
            if (auto* d = handlerUp<PointerHandler>(s->pressed.get(),
                                                    [](PointerHandler* x) { return x->wantsDrag(); })) {
                s->dragging = true;
                s->dragger = dynamic_cast<Component*>(d);
                PointerEventData begin = e;
                // The first delta is the whole way from the press, so the content catches up with
                // the pointer instead of trailing by the threshold.
                begin.delta = p.position - s->press;
                d->onBeginDrag(begin);
                d->onDrag(begin);
            }
            return;
        }
        if (s->dragging)
            if (auto* d = dynamic_cast<PointerHandler*>(s->dragger.get())) d->onDrag(e);
        return;
    }
    // Up
    PointerState done = *s;
    // done is a copy because this erase invalidates s. The state is gone before the callbacks run,
    // so the id is already free for them.
    std::erase_if(pointers_, [&](const PointerState& x) { return x.id == p.id; });
    if (done.dragging)
        if (auto* d = dynamic_cast<PointerHandler*>(done.dragger.get())) d->onEndDrag(e);
    auto* h = dynamic_cast<PointerHandler*>(done.handler.get());
    if (h) h->onPointerUp(e);
    // A drag cancels the click, so scrolling a list by one of its buttons does not press the
    // button.
    if (done.dragging || !h) return;
    // A click when released over the pressed handler's object (or something inside it).
    GameObject* over = hitTest(p.position);
    GameObject& target = done.handler->gameObject();
    bool inside = false;
    for (GameObject* g = over; g; g = g->parent())
        if (g == &target) inside = true;
    if (!inside) return;
    // Each click is compared with the one before, release to release. Clicks at 1.0, 1.25 and 1.5
    // seconds close together count 1, 2, 3; one at 2.0 starts again at 1.
    clickCount_ = (now - lastClickTime_ <= kMultiClickTime && (p.position - lastClickPos_).length() < 30)
                      ? clickCount_ + 1
                      : 1;
    lastClickTime_ = now;
    lastClickPos_ = p.position;
    e.clickCount = clickCount_;
    h->onPointerClick(e);
}

// Searches the active scene, then the persistent one if nothing was found. A name with a slash is
// looked up as a path; otherwise the first match in visiting order wins. Null when there is no
// match.
GameObject* findObject(const std::string& nameOrPath, bool includeInactive) {
    Engine& e = engine();
    GameObject* found = nullptr;
    auto search = [&](const Scene& s) {
        if (nameOrPath.find('/') != std::string::npos) {
            GameObject* g = s.find(nameOrPath);
            if (g && (includeInactive || g->activeInHierarchy())) found = g;
            return;
        }
        s.visit([&](const GameObject& g) {
            if (found || g.isDestroyed()) return false;
            // Returning false leaves out the subtree as well, whose objects are inactive in the
            // hierarchy too.
            if (!includeInactive && !g.activeInHierarchy()) return false;
            if (g.name() == nameOrPath) {
                found = const_cast<GameObject*>(&g);
                return false;
            }
            return true;
        });
    };
    if (Scene* a = e.scenes().activeScene()) search(*a);
    if (!found) search(e.scenes().persistentScene());
    return found;
}

} // namespace bailo
