// Panels that wait for an answer, as a dialog does: while one is shown, the screen under it
// is dimmed and takes no tap, and the back key and Enter speak to the panel alone.
//
//   ModalDim   on a full-screen picture drawn just under the panel (its sibling, one place
//              before it): follows whether the panel is shown, every frame, and while it is
//              takes every touch meant for what lies beneath. It registers the panel's key
//              layer at the dialogs' rank, so a screen's own back button or a panel under
//              it never hears the key; the back key presses `backButton`, Enter presses
//              `enterButton` (the panel's OK).
//
// Main thread only.
#pragma once

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace bailo {

class ModalDim : public Component {
    BAILO_COMPONENT(ModalDim)
public:
    Ref<GameObject> panel;
    Ref<Button> backButton;  // pressed by the back key; may be empty
    Ref<Button> enterButton; // pressed by Enter; may be empty

    void awake() override;
    void update() override;
    void lateUpdate() override;

    // The panel is on screen (the dim shows with it).
    [[nodiscard]] bool panelShown() const;

private:
    void follow();
};

// Makes `panel` modal: a dim of `dim` colour over its parent's whole area (the canvas, for a
// panel made on one), drawn under the panel and over everything made before it there. The
// panel's own answers: the back key presses `back`, Enter presses `enter` (either may be
// null). Returns the dim's component.
ModalDim* makeModal(GameObject& panel, Button* back, Button* enter, Color dim = Color{0, 0, 0, 0.55f});

} // namespace bailo
