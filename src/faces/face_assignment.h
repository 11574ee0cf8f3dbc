// Face assignment: a face image becomes the face of character slot 1 or 2. The image goes
// on the slot's face material as "_MainTex", the material goes to the slot's face-material
// holder, the slot's flag is set and saved, and every body of the slot in the current scene
// ("Prota1" / "Prota2") gets the material, hidden bodies included so that switching the body
// never shows an old face. Optionally the slot's thumbnails ("FotoPj" / "FotoPj2") show it.
// Slot 3 and any other value change nothing: no face path reaches the third slot.
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "characters/skin_tone.h"

#include "characters/face_points.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/widgets.h"

namespace bailo::faces {

// The material that carries slot k's face: the material of `slotRenderer` when there is one
// (the scene's own face renderer of the slot), else the holder's current material. Null when
// neither exists.
[[nodiscard]] std::shared_ptr<Material> slotFaceMaterial(int slot, Renderer3D* slotRenderer);

// Returns false, changing nothing, for a slot other than 1 or 2 or an empty image. The face's
// points (fractions of the image) go on the material with it; without them it keeps still.
bool assignFace(int slot, const std::shared_ptr<Texture>& face, Renderer3D* slotRenderer, bool thumbnails,
                const std::optional<FacePoints>& points = std::nullopt);

// After a face is put on slot k: keeps its skin measure on the slot's face material, gives
// the dancer of that slot (its position in the current group) the nearest tone unless the
// user chose one in this run, and corrects the face toward the dancer's tone. Without a
// measure the face is drawn as it is.
void matchSkin(int slot, Renderer3D* slotRenderer, const std::optional<skin::FaceSkin>& measured);

// CheckCarasSprite() on every CheckCaras of the current scene, hidden ones included.
void refreshNextButtons();

// The tag of slot k's bodies ("Prota1"), of its thumbnails ("FotoPj", "FotoPj2").
[[nodiscard]] const char* bodyTag(int slot) noexcept;
[[nodiscard]] const char* thumbnailTag(int slot) noexcept;

} // namespace bailo::faces
