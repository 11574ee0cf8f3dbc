/*
 * Turns a scroll position, or the panel of a snapping list, into a page number and back. Page
 * count and current page are worked out anew at each call from the live sizes and position, so no
 * stored number can go stale. Dot taps and keys both end in GoToPage, and lateUpdate redraws the
 * dots from whatever position results. When both a snap list and a scroll view are set, the snap
 * list decides.
 */
#include "ui/list_paging.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/input/input.h"

namespace bailo {

namespace {
// Less than this much content past the view is no page of its own.
constexpr float kSlack = 2;
} // namespace

// Gives 0 without a view; the callers' page <= 1 test then settles for a single page before any
// division.
float ListPaging::pageExtent() const {
    const ScrollRect* s = scroll.get();
    const auto* view = s ? s->gameObject().getComponent<RectTransform>() : nullptr;
    if (!view) return 0;
    return s->vertical ? view->size().y : view->size().x;
}

float ListPaging::overflow() const {
    const ScrollRect* s = scroll.get();
    const auto* view = s ? s->gameObject().getComponent<RectTransform>() : nullptr;
    const RectTransform* c = s ? s->content.get() : nullptr;
    if (!view || !c) return 0;
    return s->vertical ? std::max(0.0f, c->size().y - view->size().y)
                       : std::max(0.0f, c->size().x - view->size().x);
}

int ListPaging::pageCount() const {
    if (const PagedSnapList* p = snap.get()) return std::max(1, p->panelCount());
    const float page = pageExtent(), over = overflow();
    if (page <= 1 || over <= kSlack) return 1;
    // A view of 100 with an overflow of 250 gives 1 + ceil(248 / 100) = 4 pages, at 0, 100, 200
    // and 250.
    return 1 + static_cast<int>(std::ceil((over - kSlack) / page));
}

int ListPaging::currentPage() const {
    if (const PagedSnapList* p = snap.get()) return p->targetPanel();
    const ScrollRect* s = scroll.get();
    const RectTransform* c = s ? s->content.get() : nullptr;
    const float page = pageExtent(), over = overflow();
    // A null s leaves c null too, so this test also guards the use of s below.
    if (!c || page <= 1 || over <= kSlack) return 0;
    // Scrolled to the end is the last page, however short it is.
    const float at = s->vertical ? c->anchoredPosition.y : -c->anchoredPosition.x;
    // With a view of 100 and an overflow of 210 the fourth and last page sits at 210, where
    // rounding alone would answer page 2.
    if (at >= over - kSlack) return pageCount() - 1;
    return std::clamp(static_cast<int>(std::lround(at / page)), 0, pageCount() - 1);
}

void ListPaging::GoToPage(int page) {
    page = std::clamp(page, 0, pageCount() - 1);
    if (PagedSnapList* p = snap.get()) {
        p->goToPanel(page);
        return;
    }
    ScrollRect* s = scroll.get();
    RectTransform* c = s ? s->content.get() : nullptr;
    if (!c) return;
    s->stopMovement();
    // The last page may be a short step, so its offset stops at the overflow. Content moves up
    // with a positive y but left with a negative x, the signs currentPage reads back.
    const float at = std::min(overflow(), pageExtent() * static_cast<float>(page));
    if (s->vertical)
        c->anchoredPosition.y = at;
    else
        c->anchoredPosition.x = -at;
    s->clampContent();
    s->onValueChanged.invoke(s->normalizedPosition());
}

void ListPaging::start() {
    // A second start must not add the tap handlers again.
    if (wired_) return;
    wired_ = true;
    GameObject* row = dots.get();
    if (!row) return;
    Ref<ListPaging> self(this);
    // The child's index is its page number, so a child without a Button still uses one up.
    for (int i = 0; i < row->childCount(); ++i)
        if (auto* b = row->child(i)->getComponent<Button>())
            b->onClick.add([self, i] {
                if (ListPaging* l = self.get()) l->GoToPage(i);
            });
}

void ListPaging::update() {
    // Only a list in view, on the topmost layer, takes the keys.
    const Component* list = snap ? static_cast<const Component*>(snap.get()) : scroll.get();
    if (!list || !list->isActiveAndEnabled()) return;
    const KeyLayers& keys = keyLayers();
    if (keys.keyFor(Key::Down, rank) || keys.keyFor(Key::Right, rank) || keys.keyFor(Key::PageDown, rank))
        NextPage();
    else if (keys.keyFor(Key::Up, rank) || keys.keyFor(Key::Left, rank) || keys.keyFor(Key::PageUp, rank))
        PreviousPage();
    else if (keys.keyFor(Key::Home, rank))
        GoToPage(0);
    else if (keys.keyFor(Key::End, rank))
        GoToPage(pageCount() - 1);
}

void ListPaging::lateUpdate() {
    GameObject* row = dots.get();
    if (!row) return;
    const int n = pageCount(), current = currentPage();
    for (int i = 0; i < row->childCount(); ++i) {
        GameObject* dot = row->child(i);
        // One page needs no dots at all.
        const bool shown = n > 1 && i < n;
        if (dot->activeSelf() != shown) dot->setActive(shown);
        if (!shown) continue;
        // The dot's picture is its first child when the button's own image is its wider hit area.
        GameObject* picture = dot->childCount() > 0 ? dot->child(0) : dot;
        if (auto* img = picture->getComponent<UiImage>(); img && dotOn && dotOff)
            img->sprite = i == current ? dotOn : dotOff;
    }
}

} // namespace bailo
