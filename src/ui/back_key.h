// The back key as a person expects it: on every screen it does what the screen's own back
// (or close) button does, and only the topmost layer hears it (see platform/input/key_layers.h).
//
//   BackKeyButton  on a button's object: while the button is on screen and usable, the back
//                  key presses it, when nothing of a higher rank is open
//
// Main thread only.
#pragma once

#include "platform/core/game_object.h"
#include "platform/input/key_layers.h"

namespace bailo {

class BackKeyButton : public Component {
    BAILO_COMPONENT(BackKeyButton)
public:
    int rank = key_rank::kScreen; // kPanel for the close button of a panel over a screen

    void awake() override;
    void update() override;

    // The button would take a tap now: shown, enabled and not locked.
    [[nodiscard]] bool usable() const;
};

// Puts a BackKeyButton of `rank` on the button's object (the builders' one-liner).
BackKeyButton* pressOnBackKey(GameObject& button, int rank = key_rank::kScreen);

} // namespace bailo
