/*
 * Makes the subsystem's operations reachable by name, calling the slot, appearance and wardrobe
 * registrations in turn.
 */
#include "characters/character_bindings.h"

#include "characters/appearance.h"
#include "characters/character_slots.h"
#include "characters/wardrobe.h"

namespace bailo {

void registerCharacterBindings() {
    registerCharacterSlotBindings();
    registerAppearanceBindings();
    registerWardrobeBindings();
}

} // namespace bailo
