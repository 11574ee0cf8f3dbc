/*
 * Keeps the stored number of characters and the selector's pictures and groups in step. At start
 * each image gets its off picture, then the stored count, or 1 when there is none, goes through
 * the same method that is bound by name.
 */
#include "characters/num_players.h"

#include "base/keys.h"
#include "platform/core/bindings.h"
#include "platform/prefs/prefs.h"
#include "ui/language.h"

namespace bailo {

void LocalizarImagenMultiToogle::start() {
    for (auto& im : images)
        if (UiImage* i = im.get()) i->sprite = byLanguage(imEspOff, imIngOff);
    SetNumPlayers(prefs().getInt(keys::kNumCharacters, 1));
}

void LocalizarImagenMultiToogle::SetNumPlayers(int i) {
    prefs().setInt(keys::kNumCharacters, i);
    prefs().save();
    if (GameObject* g = group1.get()) g->setActive(i == 1);
    if (GameObject* g = group2.get()) g->setActive(i != 1);
    // The first image is on for 2 alone, while the groups split 1 from everything else.
    if (!images.empty())
        if (UiImage* first = images.front().get())
            first->sprite = i == 2 ? byLanguage(imEspOn, imIngOn) : byLanguage(imEspOff, imIngOff);
    if (Selectable* b = button.get()) b->setInteractable(true);
    if (UiImage* im = imageButton.get(); im && spriteOn) im->sprite = spriteOn;
}

void registerNumPlayersBindings() {
    bindings().add<LocalizarImagenMultiToogle>("SetNumPlayers", &LocalizarImagenMultiToogle::SetNumPlayers);
}

} // namespace bailo
