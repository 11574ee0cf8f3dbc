#include "ui/modal.h"

#include "platform/input/key_layers.h"
#include "platform/ui/rect_transform.h"

namespace bailo {

bool ModalDim::panelShown() const {
    const GameObject* p = panel.get();
    return p && p->activeInHierarchy();
}

void ModalDim::awake() {
    Ref<ModalDim> self(this);
    keyLayers().add(*this, key_rank::kModal, [self] {
        const ModalDim* d = self.get();
        return d && d->isActiveAndEnabled() && d->panelShown();
    });
}

void ModalDim::follow() {
    const bool shown = panelShown();
    if (auto* image = gameObject().getComponent<UiImage>(); image && image->enabled() != shown)
        image->setEnabled(shown);
}

void ModalDim::update() {
    // Before the panel's own updates may hide it: the key goes to the layer noted at the
    // frame's start, which was this one if the panel was up then.
    follow();
    if (!panelShown()) return;
    KeyLayers& keys = keyLayers();
    Button* pressed = nullptr;
    if (keys.backFor(key_rank::kModal))
        pressed = backButton.get();
    else if (keys.keyFor(Key::Enter, key_rank::kModal))
        pressed = enterButton.get();
    if (pressed && pressed->isActiveAndEnabled() && pressed->isInteractable()) pressed->press();
}

// Again after every update of the frame, so that a panel opened or closed by a tap or a
// routine this frame is drawn, and hit next frame, with its dim or without it.
void ModalDim::lateUpdate() { follow(); }

ModalDim* makeModal(GameObject& panel, Button* back, Button* enter, Color dim) {
    GameObject* parent = panel.parent();
    if (!parent) return nullptr;
    GameObject* go = parent->createChild(panel.name() + "Dim");
    auto* rt = go->addComponent<RectTransform>();
    rt->stretch();
    auto* image = go->addComponent<UiImage>();
    image->color = dim;
    image->setEnabled(panel.activeInHierarchy());
    go->setSiblingIndex(panel.siblingIndex());
    auto* d = go->addComponent<ModalDim>();
    d->panel = &panel;
    d->backButton = back;
    d->enterButton = enter;
    return d;
}

} // namespace bailo
