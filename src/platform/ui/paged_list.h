// A horizontal list that snaps to one panel at a time: the panels are the children of its
// content, each as wide as the list. A drag follows the finger; on release the list picks
// the panel to move to (by the drag's distance and speed) and glides there.
//
// Two panels matter: the target (where it is moving to: it changes as soon as a swipe or a
// request picks a panel) and the resting panel (where it last came to rest). The
// panel-changed notification is raised whenever the target changes. Main thread only.
#pragma once

#include "platform/ui/widgets.h"

namespace bailo {

class PagedSnapList : public Component, public PointerHandler {
    BAILO_COMPONENT(PagedSnapList)
public:
    Ref<RectTransform> content; // its children are the panels, laid out by the list
    int startingPanel = 0;
    float glideSeconds = 0.3f; // time to glide to a panel
    float swipeSpeed = 600;    // px/s on release that moves one panel on
    Event<int> onPanelChanged; // the new target panel

    [[nodiscard]] int panelCount() const;
    [[nodiscard]] int targetPanel() const noexcept { return target_; }
    [[nodiscard]] int restingPanel() const noexcept { return resting_; }
    [[nodiscard]] bool moving() const noexcept { return moving_ || dragging_; }
    // Out-of-range panels are clamped.
    void goToPanel(int panel);
    void setPanelImmediately(int panel);
    void raisePanelChanged() { onPanelChanged.invoke(target_); }

    void start() override;
    void update() override;
    bool wantsDrag() const override { return true; }
    void onBeginDrag(const PointerEventData&) override;
    void onDrag(const PointerEventData& e) override;
    void onEndDrag(const PointerEventData& e) override;
    // A wheel notch away from the user goes back one panel, towards the user on to the next.
    bool wantsScroll() const override { return true; }
    void onScroll(Vec2 delta) override;

private:
    void layoutPanels();
    [[nodiscard]] float panelWidth() const;
    void setTarget(int panel);
    int target_ = 0;
    int resting_ = 0;
    bool moving_ = false;
    bool dragging_ = false;
    float from_ = 0, to_ = 0, t_ = 0;
    float dragStartX_ = 0;
    Vec2 lastDelta_{};
    float wheel_ = 0; // notches gathered towards the next step (touchpads send fractions)
};

} // namespace bailo
