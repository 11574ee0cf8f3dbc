#include "ui/layout_constraints.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/device/device.h"

namespace bailo {

namespace layout {

void setLocalPosition(RectTransform& rt, Vec3 local) {
    // The rectangle sync rewrites localPosition from anchoredPosition every layout, so the
    // anchored position must say the same thing: local = anchor reference + anchoredPosition.
    if (RectTransform* p = rt.parentRect()) {
        UiRect pr = p->rect();
        float ax = pr.x + pr.width * (rt.anchorMin.x + (rt.anchorMax.x - rt.anchorMin.x) * rt.pivot.x);
        float ay = pr.y + pr.height * (rt.anchorMin.y + (rt.anchorMax.y - rt.anchorMin.y) * rt.pivot.y);
        rt.anchoredPosition = {local.x - ax, local.y - ay};
    }
    rt.transform().localPosition = local;
}

void setWorldPosition(RectTransform& rt, Vec3 world) {
    // The parents' Transforms only hold their places after a sync.
    if (RectTransform* p = rt.parentRect()) p->sync();
    Transform* parent = rt.transform().parent();
    Vec3 local = parent ? parent->worldToLocal().transformPoint(world) : world;
    setLocalPosition(rt, local);
}

void setUniformScale(GameObject& go, float s) { go.transform().localScale = {s, s, s}; }

} // namespace layout

namespace {

RectTransform* rectOf(const Ref<GameObject>& go) { return go ? go->getComponent<RectTransform>() : nullptr; }

// A proportional factor that can be applied: 1 when the old size gives no ratio.
float safeFactor(float now, float old, const GameObject& panel, const char* who) {
    if (!(old > 0)) {
        log::warn(who, ": panel '", panel.name(),
                  "' had no size before the layout; its content is only fitted, not rescaled");
        return 1;
    }
    float f = now / old;
    return std::isfinite(f) && f >= 0 ? f : 1;
}

} // namespace

// ---- MultiPanelConstraint ----

void MultiPanelConstraint::start() { Inflate(); }

void MultiPanelConstraint::Inflate() {
    if (inflating_) {
        log::warn("MultiPanelConstraint '", gameObject().name(),
                  "': its nested constraints lead back to it; not laid out again");
        return;
    }
    RectTransform* base = baseRect.get();
    if (!base) {
        log::warn("MultiPanelConstraint '", gameObject().name(), "' has no base rectangle");
        return;
    }
    inflating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inflating_};

    float H = base->size().y;
    const DeviceInfo& d = device();
    const bool portrait = !d.landscape();
    const bool topCutOut =
        std::abs(d.safeArea.y + d.safeArea.height - static_cast<float>(d.screenHeight)) > 0.5f;
    if (portrait && topCutOut && referencia && vertical) {
        if (auto* own = gameObject().getComponent<RectTransform>()) {
            own->anchorMin = referencia->anchorMin;
            own->anchorMax = referencia->anchorMax;
            own->anchoredPosition = referencia->anchoredPosition;
            own->sizeDelta = referencia->sizeDelta;
            own->syncSelf();
        }
        H = referencia->size().y;
    }
    // Read after the copy: when the base is our own rectangle it has just changed.
    const float W = base->size().x;
    heightRect = H;
    widthRect = W;

    if (panelsSize.size() < panels.size())
        log::warn("MultiPanelConstraint '", gameObject().name(), "': ", panels.size(), " panels but ",
                  panelsSize.size(), " sizes; the panels without a size are left as they are");
    const std::size_t n = std::min(panels.size(), panelsSize.size());
    if (vertical) {
        y = H * 0.5f;
        for (std::size_t i = 0; i < n; ++i) {
            const float h = H * panelsSize[i] / 100;
            RectTransform* prt = rectOf(panels[i]);
            if (prt) {
                const float old = prt->size().y;
                prt->setSize({W, h});
                layout::setLocalPosition(*prt, {0, y - h * 0.5f, 0});
                if (i < rescalablePanel.size() && rescalablePanel[i])
                    fitChildren(prt->gameObject(),
                                safeFactor(h, old, prt->gameObject(), "MultiPanelConstraint"));
            }
            y -= h;
        }
    } else {
        x = W * -0.5f;
        for (std::size_t i = 0; i < n; ++i) {
            const float w = W * panelsSize[i] / 100;
            RectTransform* prt = rectOf(panels[i]);
            if (prt) {
                // The content follows the panel along the stacking axis: in a row that is
                // the width (a width over the old height would scale by an unrelated ratio).
                const float old = prt->size().x;
                prt->setSize({w, H});
                layout::setLocalPosition(*prt, {w * 0.5f + x, 0, 0});
                if (i < rescalablePanel.size() && rescalablePanel[i])
                    fitChildren(prt->gameObject(),
                                safeFactor(w, old, prt->gameObject(), "MultiPanelConstraint"));
            }
            x += w;
        }
    }

    if (auto* scroll = gameObject().getComponent<RescaleScroll>()) scroll->Ready();
    if (LinkedScales* l = linked.get()) l->ForceMinScale();
    for (auto& inner : nested)
        if (MultiPanelConstraint* c = inner.get()) c->Inflate();
}

void MultiPanelConstraint::fitChildren(GameObject& panel, float f) {
    RectTransform* prt = panel.getComponent<RectTransform>();
    if (!prt) return;
    const Vec2 ps = prt->size();
    const float maxW = ps.x * marginsV;
    const float maxH = ps.y * marginsH;
    for (int i = 0; i < panel.childCount(); ++i) {
        GameObject* child = panel.child(i);
        layout::setUniformScale(*child, f);
        if (RectTransform* crt = child->getComponent<RectTransform>()) {
            const Vec2 cs = crt->size();
            Vec3& s = child->transform().localScale;
            if ((cs.x > 0 && !(maxW > 0)) || (cs.y > 0 && !(maxH > 0))) {
                // No room at all on an axis where the child has size: 1 % steps would only
                // stop when the float underflows, some ten thousand rounds later.
                log::warn("MultiPanelConstraint '", gameObject().name(), "': panel '", panel.name(),
                          "' has no room for '", child->name(), "'; it is scaled to 0");
                s = {0, 0, 0};
            } else {
                while (cs.x * s.x > maxW || cs.y * s.y > maxH) s = s * 0.99f;
            }
        }
        if (LinkedScales* l = linked.get()) l->RefreshChanges(child);
    }
}

// ---- DuoPanelConstraintItem, TriPanelConstraintItem ----

namespace {

struct Shares {
    float left, centre, right;
};

// The centre takes `margins` times the item's width; the rest is split by the ratio. A
// centre wider than the area gets the whole area, so the side columns never go negative.
Shares sharesFor(float margins, float itemWidth, float W, float ratioLeftRight) {
    float c = std::clamp(margins * itemWidth / W * 100, 0.0f, 100.0f);
    if (!std::isfinite(c)) c = 0;
    return {(100 - c) * ratioLeftRight, c, (100 - c) * (1 - ratioLeftRight)};
}

} // namespace

void DuoPanelConstraintItem::start() {
    if (RectTransform* b = baseRect.get()) {
        heightRect = b->size().y;
        widthRect = b->size().x;
    }
    RecalculateSizes();
}

void DuoPanelConstraintItem::RecalculateSizes() {
    const float H = heightRect, W = widthRect;
    if (!(W > 0)) {
        log::warn("DuoPanelConstraintItem '", gameObject().name(),
                  "': the area has no width; nothing laid out");
        return;
    }
    RectTransform* irt = rectOf(item);
    if (!irt)
        log::warn("DuoPanelConstraintItem '", gameObject().name(),
                  "' has no centre item; the columns are not adapted");
    // Each adaptation pass takes 0.05 off the centre item's scale, and the item stops
    // shrinking at this floor. That bounds the passes even when both side contents are too
    // wide to fit together, where the ratio would otherwise swing back and forth forever.
    constexpr float kStep = 0.05f;
    constexpr float kMinItemScale = 0.05f;
    constexpr float kRatioSnap = 1e-4f;
    bool warnedFloor = false;
    for (;;) {
        x = W * -0.5f;
        widthRectItem = irt ? irt->size().x * irt->transform().localScale.x : 0;
        const Shares sh = sharesFor(margins, widthRectItem, W, ratioLeftRight);
        const float share[3] = {sh.left, sh.centre, sh.right};
        const bool canShrink = irt && irt->transform().localScale.x - kStep >= kMinItemScale - 1e-4f;
        bool restart = false;
        for (std::size_t i = 0; i < 3 && i < panels.size(); ++i) {
            const float w = W * share[i] / 100;
            RectTransform* prt = rectOf(panels[i]);
            if (prt) prt->setSize({w, H});
            RectTransform* side = i == 0 ? rectOf(itemLeft) : i == 2 ? rectOf(itemRight) : nullptr;
            const bool tooNarrow = side && w <= side->size().x * margins;
            // Twenty float steps of 0.05 land a hair off 0 or 1; the bounds count from there.
            const bool canMove =
                (i == 0 && ratioLeftRight < 1 - kRatioSnap) || (i == 2 && ratioLeftRight > kRatioSnap);
            if (tooNarrow && canMove) {
                if (canShrink) {
                    ratioLeftRight = i == 0 ? ratioLeftRight + kStep : ratioLeftRight - kStep;
                    if (ratioLeftRight > 1 - kRatioSnap) ratioLeftRight = 1;
                    if (ratioLeftRight < kRatioSnap) ratioLeftRight = 0;
                    layout::setUniformScale(irt->gameObject(), irt->transform().localScale.x - kStep);
                    restart = true;
                    break;
                }
                if (!warnedFloor) {
                    warnedFloor = true;
                    log::warn("DuoPanelConstraintItem '", gameObject().name(),
                              "': the side contents do not fit and the centre item cannot shrink further");
                }
            }
            if (prt) layout::setLocalPosition(*prt, {x + w * 0.5f, 0, 0});
            x += w;
        }
        if (!restart) return;
    }
}

void TriPanelConstraintItem::start() {
    if (RectTransform* b = baseRect.get()) {
        heightRect = b->size().y;
        widthRect = b->size().x;
    }
    const float H = heightRect, W = widthRect;
    if (!(W > 0)) {
        log::warn("TriPanelConstraintItem '", gameObject().name(),
                  "': the area has no width; nothing laid out");
        return;
    }
    RectTransform* irt = rectOf(item);
    widthRectItem = irt ? irt->size().x : 0;
    const Shares sh = sharesFor(margins, widthRectItem, W, ratioLeftRight);
    const float share[3] = {sh.left, sh.centre, sh.right};
    x = W * -0.5f;
    for (std::size_t i = 0; i < 3 && i < panels.size(); ++i) {
        const float w = W * share[i] / 100;
        if (RectTransform* prt = rectOf(panels[i])) {
            prt->setSize({w, H});
            layout::setLocalPosition(*prt, {x + w * 0.5f, 0, 0});
        }
        x += w;
    }
}

// ---- LinkedScales ----

void LinkedScales::awake() { hasChange.assign(items.size(), false); }

void LinkedScales::RefreshChanges(GameObject* obj) {
    // Items added after creation get their entry here, unmarked.
    if (hasChange.size() < items.size()) hasChange.resize(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (obj && items[i].get() == obj) hasChange[i] = true;
    const bool all =
        std::all_of(hasChange.begin(), hasChange.begin() + static_cast<std::ptrdiff_t>(items.size()),
                    [](bool b) { return b; });
    if (all) SetMinScale();
}

void LinkedScales::SetMinScale() {
    float m = 1000;
    for (auto& it : items)
        if (GameObject* g = it.get()) m = std::min(m, g->transform().localScale.x);
    for (auto& it : items)
        if (GameObject* g = it.get()) layout::setUniformScale(*g, m);
}

void LinkedScales::ForceMinScale() {
    if (hasChange.size() < items.size()) hasChange.resize(items.size(), false);
    // Applying the minimum is idempotent, so once for any number of unmarked entries.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!hasChange[i]) {
            SetMinScale();
            return;
        }
}

// ---- RescaleScroll ----

void RescaleScroll::Ready() { SetItemsPanel(); }

void RescaleScroll::SetItemsPanel() {
    RectTransform* prt = rectOf(panel);
    if (!prt) {
        log::warn("RescaleScroll '", gameObject().name(), "' has no panel");
        return;
    }
    const Vec2 ps = prt->size();
    for (auto& it : itemsToRescale) {
        RectTransform* irt = rectOf(it);
        if (!irt) continue;
        const Vec2 is = irt->size();
        // An axis on which the item has no size sets no limit; with none at all the item is left alone.
        float s = INFINITY;
        if (is.x > 0) s = std::min(s, ps.x / is.x);
        if (is.y > 0) s = std::min(s, ps.y / is.y);
        if (!std::isfinite(s)) {
            log::warn("RescaleScroll '", gameObject().name(), "': item '", it->name(),
                      "' has no size; not rescaled");
            continue;
        }
        layout::setUniformScale(irt->gameObject(), std::max(0.0f, s));
    }
}

// ---- RawImageAspectFit ----

void RawImageAspectFit::update() {
    if (!rt) rt = gameObject().getComponent<RectTransform>();
    if (!img) img = gameObject().getComponent<RawImage>();
    RectTransform* r = rt.get();
    RawImage* image = img.get();
    if (!r || !image) return;
    const std::shared_ptr<Texture>& tex = image->texture;
    const bool sameTexture = tex == lastTexture.lock() &&
                             (!tex || (tex->width() == lastTextureW && tex->height() == lastTextureH));
    if (r->rect() == lastBounds && sameTexture) return;
    refit(*r, *image);
}

void RawImageAspectFit::refit(RectTransform& r, RawImage& image) {
    const std::shared_ptr<Texture>& tex = image.texture;
    if (!tex) return; // nothing to follow until a picture arrives
    lastBounds = r.rect();
    lastTexture = tex;
    lastTextureW = tex->width();
    lastTextureH = tex->height();
    const float w = lastBounds.width, h = lastBounds.height;
    if (!(w > 0) || !(h > 0) || tex->width() <= 0 || tex->height() <= 0) return; // no aspect to compare
    const float ra = w / h;
    const float ta = static_cast<float>(tex->width()) / static_cast<float>(tex->height());
    // Ratios that agree to 0.01 % count as equal: a resize rarely lands on the exact float,
    // and chasing the last bit would resize the area again every frame.
    if (std::abs(ra - ta) <= 1e-4f * ta) {
        image.uvRect = {0, 0, 1, 1};
    } else if (ra < ta) {
        r.setSize({w, h * ra / ta});
    } else {
        r.setSize({w * ta / ra, h});
    }
}

} // namespace bailo
