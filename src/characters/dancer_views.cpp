/*
 * Fits the camera, the tap areas and the visible bodies to the screen's shape and the stored
 * choices. The camera is reframed only when the screen size changes, while the tap areas are
 * recomputed on every late update from the projected bounds of the body on show, so they follow
 * the camera and the pose. Preferences decide which bodies appear at start, and the switches are
 * asked to reread them after a change.
 */
#include "characters/dancer_views.h"

#include <algorithm>
#include <cmath>

#include "base/keys.h"
#include "characters/appearance.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/ui_system.h"

namespace bailo {

void StageFraming::frame() {
    const int w = ui().screenWidth(), h = ui().screenHeight();
    // Between size changes the camera and centre are left alone. The stored size starts at -1, so
    // the first call always gets past this test.
    if (w == lastW_ && h == lastH_) return;
    lastW_ = w;
    lastH_ = h;
    Camera* cam = gameObject().getComponent<Camera>();
    if (!cam) return;
    Transform& t = transform();
    if (w <= h) {
        t.localPosition = {0, 1.6f, 9.1f};
        t.lookAt({0, 0.77f, 0});
        if (GameObject* c = centre.get()) c->transform().localPosition = portraitCentre;
        return;
    }
    // With tanHalf 0.5 and aspect 2, d is max(2.6, 2.4) = 2.6, so the view is 2.6 m high and 5.2 m
    // wide. Then x is 1.3, a quarter of that width, and y is 0.988, leaving the floor about 0.31 m
    // above the bottom edge. Below an aspect of about 1.85 the width term wins and the camera
    // moves further back.
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const float tanHalf = std::tan(cam->fieldOfView * 0.5f * 3.14159265f / 180.0f);
    // 2.6 m of height in view, and at least 2.4 m across the left half for three dancers.
    const float d = std::max(2.6f / (2 * tanHalf), 2.4f / (aspect * tanHalf));
    const float x = 0.5f * aspect * tanHalf * d; // the origin at a quarter of the width
    const float y = 0.76f * tanHalf * d;         // the floor at an eighth of the height
    t.localPosition = {x, y, d};
    t.lookAt({x, y, 0});
    if (GameObject* c = centre.get()) c->transform().localPosition = landscapeCentre;
}

void CoverBody::start() { portrait_ = RectPlace::of(*gameObject().getComponent<RectTransform>()); }

std::optional<CoverBody::Box> CoverBody::picture() const {
    Camera* cam = Camera::main();
    if (!cam) return std::nullopt;
    // Inverted limits: if no shown body has valid bounds they stay crossed, and the test after the
    // loops returns nothing.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (auto& b : bodies) {
        GameObject* body = b.get();
        if (!body || !body->activeInHierarchy()) continue;
        for (Renderer3D* r : body->getComponentsInChildren<Renderer3D>()) {
            const Aabb a = r->bounds();
            if (!a.valid()) continue;
            // The bits of i pick one corner of the box: 5 takes max x, min y and max z. All eight
            // are projected because perspective can make any of them the outermost.
            for (int i = 0; i < 8; ++i) {
                const Vec3 p = cam->worldToScreenPoint(
                    {i & 1 ? a.max.x : a.min.x, i & 2 ? a.max.y : a.min.y, i & 4 ? a.max.z : a.min.z});
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        }
    }
    if (x1 <= x0) return std::nullopt;
    return Box{x0, y0, x1, y1};
}

void CoverBody::lateUpdate() {
    RectTransform* rt = gameObject().getComponent<RectTransform>();
    if (!rt) return;
    const Canvas* canvas = nullptr;
    for (GameObject* g = &gameObject(); g && !canvas; g = g->parent()) canvas = g->getComponent<Canvas>();
    // Screen pixels divided by s give canvas units; without a canvas or a positive scale, pixels
    // are used as they are.
    const float s = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1;
    const float screenTop = static_cast<float>(ui().screenHeight()) / s;
    const std::optional<Box> pic = picture();
    if (ui().screenWidth() <= ui().screenHeight()) {
        // Starts from the scene's own place each time, so the growth never accumulates and shrinks
        // back when the picture does.
        RectPlace p = portrait_;
        // Grown upwards only, from a place that stands on the bottom edge; under a cut-out
        // the row under the top bar has moved down with it.
        const bool standing = p.anchorMin.y == 0 && p.anchorMax.y == 0 && p.pivot.y == 0;
        if (pic && standing) {
            const ShapeLayout* layout = ShapeLayout::of(&gameObject());
            const float inset = layout ? layout->topInsetUnits() : 0;
            // For a 2400 pixel screen with s = 2 and no inset, the limit is 1200 - 560 = 640
            // units. A head at 1500 pixels is 750 units up, so the top is held at 640.
            const float top = std::min(pic->y1 / s, screenTop - kPortraitTopBar - inset);
            p.size.y = std::max(p.size.y, top - p.position.y);
        }
        p.applyTo(*rt);
        return;
    }
    // With no body in view the button keeps its last place.
    if (!pic) return;
    // Below the top bar (back and gallery buttons), whatever the dancer's height.
    const float top = std::min(pic->y1 / s, screenTop - kTopBar);
    // Zero anchors and pivot make the position the lower left corner, measured from the parent's.
    // The height stops at 0 when the picture begins above the limit.
    RectPlace{{0, 0},
              {0, 0},
              {0, 0},
              {pic->x0 / s, pic->y0 / s},
              {(pic->x1 - pic->x0) / s, std::max(0.0f, top - pic->y0 / s)}}
        .applyTo(*rt);
}

void BodyGroups::start() {
    const std::vector<int> group = appearance::positionsOfGroup(prefs().getInt(keys::kNumCharacters, 1));
    for (int p = 1; p <= 6; ++p) {
        // Outside the group both conditions are false, so the boy and the girl of that position
        // are hidden.
        const bool inGroup = std::find(group.begin(), group.end(), p) != group.end();
        const bool boy = appearance::slotIsBoy(appearance::slotOf(p));
        if (GameObject* g = chico[static_cast<std::size_t>(p - 1)].get()) g->setActive(inGroup && boy);
        if (GameObject* g = chica[static_cast<std::size_t>(p - 1)].get()) g->setActive(inGroup && !boy);
    }
}

void MirrorOne::lateUpdate() {
    if (UiImage* i = img.get()) i->sprite = prefs().getInt(keys::kNumCharacters, 1) == 1 ? on : off;
}

void SwitchSync::refresh() {
    // Only the switches of the group on screen: the others' bodies stay hidden.
    for (auto& s : switches)
        if (ToogleBoyGirl* t = s.get(); t && t->gameObject().activeInHierarchy()) t->ShowStored();
    for (auto& i : icons)
        if (ToogleVesturario* v = i.get()) v->refresh();
}

} // namespace bailo
