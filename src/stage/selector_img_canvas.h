// Button handlers of the selector scenes: they write the user's choices and show or hide
// panels. Every write is followed by saving the preference store.
#pragma once

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace bailo {

class SelectorImgCanvas : public Component {
    BAILO_COMPONENT(SelectorImgCanvas)
public:
    void SetChico();
    void SetChicoChica();
    void SetChica();
    void SetNumPjs(int i);
    // A dance number that names no dance scene is refused with a log line.
    void SetBaile(int n);
    void SetPjActivo(int i);
    void ActivarBoton(Selectable* button);
    void Activar(GameObject* panel);
    void ActivarDelay(GameObject* panel);
    void Desactivar(GameObject* panel);
    void DesactivarDelay(GameObject* panel);
};

void registerSelectorBindings();

} // namespace bailo
