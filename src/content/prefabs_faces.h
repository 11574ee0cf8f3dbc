// The face editor and the face gallery as panels a scene places under its canvas, and the
// install-time registration of the faces subsystem (bindings, masks, the window's chooser).
#pragma once

#include "platform/core/game_object.h"

namespace bailo::content {

// The face editor under `canvas`, hidden; returns its root "FaceEditor", which carries
// imgToMaterial, OpenGalleryPlugin and MoverRotarEscalar. Showing it is setActive(true); a
// confirmation hides it again. The capture uses the slots' holder materials unless the scene
// sets imgToMaterial::caraMaterial / caraMaterial2 to face renderers of its own.
//
//   FaceEditor/PassThroughFoto        the photo (imgNueva; what the gestures move)
//   FaceEditor/RectCara               the crop frame (rectT)
//   FaceEditor/LineasAjuste           the guide lines
//   FaceEditor/Botones/GaleriaButton, CamaraButton, RotarButton, ResetButton, ConfirmarButton
//   FaceEditor/CerrarButton           closes without taking a face
GameObject* buildFaceEditor(GameObject* canvas);

// The face gallery under `canvas`, hidden; returns its root "FaceGallery", which carries
// CargarCaras. Showing it lists the faces folder; selecting a face or CerrarButton hides it.
//
//   FaceGallery/Viewport/Content/Cara<n>               an entry, newest first from 0
//   FaceGallery/Viewport/Content/Cara<n>/SelectButton  takes the face
//   FaceGallery/Viewport/Content/Cara<n>/RemoveButton  asks to delete it
GameObject* buildFaceGallery(GameObject* canvas);

// The seven masks of the skin-tone estimate, "4_ImageEdit/Mascaras/1" to "7" (assets/masks.cpp).
void registerFaceMasks();

// Everything the faces subsystem needs once per engine.
void registerFaceBindings();

} // namespace bailo::content
