/*
 * Both components poll: after each frame's updates they work out visibility and layout afresh from
 * the objects' current state, so no other code has to tell them of a change.
 */
#include "faces/gallery_hints.h"

#include <algorithm>

#include "platform/ui/rect_transform.h"

namespace bailo {

void EmptyGalleryHint::lateUpdate() {
    GameObject* e = entries.get();
    GameObject* h = hint.get();
    if (!e || !h) return;
    bool any = false;
    // A destroyed entry can still be counted among the children, so only one not marked destroyed
    // makes the gallery non-empty.
    for (int i = 0; i < e->childCount() && !any; ++i) any = !e->child(i)->isDestroyed();
    if (h->activeSelf() == any) h->setActive(!any);
}

void NoticeInHelpsPlace::lateUpdate() {
    if (GameObject* n = notice.get())
        if (GameObject* h = help.get(); h && h->activeSelf() == n->activeSelf())
            h->setActive(!n->activeSelf());
    GameObject* f = nextFace.get();
    GameObject* d = done.get();
    auto* fr = f ? f->getComponent<RectTransform>() : nullptr;
    auto* dr = d ? d->getComponent<RectTransform>() : nullptr;
    if (!fr || !dr) return;
    // The row is 1040 units wide in portrait and 900 in landscape: two controls share it.
    const float w = dr->parentRect() ? dr->parentRect()->size().x : 1040;
    // In a 1040 row each control is 500 wide, centred 260 either side of the middle, which leaves
    // 20 between them; alone, DONE is 700 wide and centred.
    const bool both = f->activeSelf();
    dr->sizeDelta = {both ? w * 0.5f - 20 : std::min(700.0f, w - 40), 140};
    dr->anchoredPosition = {both ? -w * 0.25f : 0, 0};
    fr->sizeDelta = {w * 0.5f - 20, 140};
    fr->anchoredPosition = {w * 0.25f, 0};
    // Their words keep within them.
    for (RectTransform* button : {dr, fr})
        if (GameObject* t = button->gameObject().find("Text"))
            if (auto* tr = t->getComponent<RectTransform>()) tr->sizeDelta = button->sizeDelta - Vec2{40, 16};
}

} // namespace bailo
