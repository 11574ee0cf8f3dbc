// Every item of a list within reach of the keyboard and of its page dots, not only of a
// finger: a list longer than its view is cut into pages (a view's height, or one panel of a
// paged list), the arrow keys and Page Up / Page Down step through them, and a tap on page
// dot i goes to page i. The dots show the page in view.
//
//   ListPaging  beside a ScrollRect (scroll) or a PagedSnapList (snap); `dots` holds one
//               button per page, made by the scene; dots past the page count are hidden
//
// The keys reach the list only when its layer (`rank`) is the topmost one open, so a
// dialog or an ad over it keeps them. Main thread only.
#pragma once

#include <memory>

#include "platform/core/game_object.h"
#include "platform/input/key_layers.h"
#include "platform/ui/paged_list.h"
#include "platform/ui/widgets.h"

namespace bailo {

class ListPaging : public Component {
    BAILO_COMPONENT(ListPaging)
public:
    Ref<ScrollRect> scroll;
    Ref<PagedSnapList> snap;
    Ref<GameObject> dots;           // children: one dot each, a Button; its picture is its first
                                    // child's UiImage (or its own image when it has no child)
    std::shared_ptr<Sprite> dotOn;  // the page in view
    std::shared_ptr<Sprite> dotOff; // the others
    int rank = key_rank::kScreen;   // the layer the list is on

    [[nodiscard]] int pageCount() const;
    [[nodiscard]] int currentPage() const;
    // Out-of-range pages are clamped.
    void GoToPage(int page);
    void NextPage() { GoToPage(currentPage() + 1); }
    void PreviousPage() { GoToPage(currentPage() - 1); }

    void start() override;
    void update() override;
    void lateUpdate() override;

private:
    // A page of a scrolling list: the view's extent along the list, in its content's units.
    [[nodiscard]] float pageExtent() const;
    [[nodiscard]] float overflow() const;
    bool wired_ = false;
};

} // namespace bailo
