/*
 * Ties a button to the back key: the component registers a key layer with a test of whether its
 * button is usable, and presses the button when the key goes to its rank.
 */
#include "ui/back_key.h"

#include "platform/core/log.h"
#include "platform/ui/widgets.h"

namespace bailo {

bool BackKeyButton::usable() const {
    const auto* b = gameObject().getComponent<Button>();
    return b && isActiveAndEnabled() && b->isActiveAndEnabled() && b->isInteractable();
}

void BackKeyButton::awake() {
    Ref<BackKeyButton> self(this);
    // The test holds a Ref, not a raw pointer, so it answers false once the component is gone.
    keyLayers().add(*this, rank, [self] {
        const BackKeyButton* k = self.get();
        return k && k->usable();
    });
}

void BackKeyButton::update() {
    if (!keyLayers().backFor(rank) || !usable()) return;
    if (auto* b = gameObject().getComponent<Button>()) {
        log::info("BackKeyButton: the back key presses '", gameObject().name(), "'");
        b->press();
    }
}

BackKeyButton* pressOnBackKey(GameObject& button, int rank) {
    auto* k = button.getComponent<BackKeyButton>();
    // A second call on the same button reuses its component and changes the rank.
    if (!k) k = button.addComponent<BackKeyButton>();
    k->rank = rank;
    // The layer was registered in awake() with the default rank: register it again.
    Ref<BackKeyButton> self(k);
    keyLayers().add(*k, rank, [self] {
        const BackKeyButton* b = self.get();
        return b && b->usable();
    });
    return k;
}

} // namespace bailo
