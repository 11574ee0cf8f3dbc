// Prefabs: builders of objects that several scenes place, and the long-lived objects the
// start-up scene creates (each keeps one copy of itself across scene loads).
#pragma once

#include "platform/core/scene.h"

namespace bailo::content {

// The ad controller, the dialog manager, the music player and the face-material holders.
void spawnLongLived(Scene& scene);
void spawnDialogController(Scene& scene);
void spawnMusicManager(Scene& scene);
void spawnPubliController(Scene& scene);
void spawnFaceHolders(Scene& scene);

} // namespace bailo::content
