/*
 * Fills the table returned by bindings() with entries that pair a component type and a text name
 * with a member function. Registering runs none of those functions; a later lookup by type and
 * name does. The entries are independent of each other, so their order carries no meaning.
 */
#include "stage/stage_bindings.h"

#include "platform/core/bindings.h"
#include "stage/custom_text.h"
#include "stage/dance_selector.h"
#include "stage/dancers.h"
#include "stage/music_manager.h"

namespace bailo {

// The strings are plain text that the compiler does not compare with the member beside them. After
// renaming a method, keep its string unless whatever refers to that string changes too.
void registerStageBindings() {
    Bindings& b = bindings();
    b.add<InicializarScroll>("LaunchScene", &InicializarScroll::LaunchScene);
    b.add<InicializarScroll>("BackScene", &InicializarScroll::BackScene);
    b.add<InicializarScroll>("ChangeSpriteOn", &InicializarScroll::ChangeSpriteOn);
    b.add<ControladorPaginas>("UpdateImage", &ControladorPaginas::UpdateImage);
    b.add<ControladorPaginas>("GoToPage", &ControladorPaginas::GoToPage);
    b.add<LoadPreview>("StartPreview", &LoadPreview::StartPreview);
    b.add<LoadPreview>("StartRendering", &LoadPreview::StartRendering);
    b.add<LoadPreview>("StopRendering", &LoadPreview::StopRendering);
    // Two component types register this same name, so the name alone does not identify an
    // operation; the type argument is needed as well.
    b.add<GestorBailarines>("ElegirBaile", &GestorBailarines::ElegirBaile);
    b.add<GestorPreview>("ElegirBaile", &GestorPreview::ElegirBaile);
    b.add<MusicManager>("playSplash", &MusicManager::playSplash);
    b.add<MusicManager>("StopAll", &MusicManager::StopAll);
    b.add<MusicManager>("PlaySong", &MusicManager::PlaySong);
    b.add<MusicManager>("PrepareSong", &MusicManager::PrepareSong);
    b.add<MusicManager>("PlayClick", &MusicManager::PlayClick);
    b.add<TextCounter>("SetFinalText", &TextCounter::SetFinalText);
    b.add<TextCounter>("CheckButton", &TextCounter::CheckButton);
    b.add<TextCounter>("ValueChangeCheck", &TextCounter::ValueChangeCheck);
    b.add<PredefinedMessage>("setLocalizedMessage", &PredefinedMessage::setLocalizedMessage);
    b.add<ControladorSceneTextos>("NextStage", &ControladorSceneTextos::NextStage);
    b.add<ControladorSceneTextos>("BackStage", &ControladorSceneTextos::BackStage);
    b.add<AnimateText>("LoadNextPart", &AnimateText::LoadNextPart);
}

} // namespace bailo
