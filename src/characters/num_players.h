// The one-or-two dancers control of the number-of-dancers scene.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/widgets.h"

namespace bailo {

class LocalizarImagenMultiToogle : public Component {
    BAILO_COMPONENT(LocalizarImagenMultiToogle)
public:
    // The first picture marks two dancers; start gives the others only their off picture.
    std::vector<Ref<UiImage>> images;
    std::shared_ptr<Sprite> imIngOn, imEspOn, imIngOff, imEspOff;
    // One dancer shows group1, any other number group2.
    Ref<GameObject> group1, group2;
    // Made usable by SetNumPlayers, which start already calls.
    Ref<Selectable> button;
    Ref<UiImage> imageButton;
    std::shared_ptr<Sprite> spriteOn;

    void start() override;
    void SetNumPlayers(int i);
};

void registerNumPlayersBindings();

} // namespace bailo
