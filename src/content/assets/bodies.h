// The dancers' bodies: a cartoon boy and a cartoon girl (big head, short limbs), posable by
// a skeleton of 17 bone objects that two skinned renderers follow, with a face surface for
// the slot's face material, hair, and the sixteen accessories of the catalogue.
//
// A body built by buildBody(), root first (paths relative to the root, the form clips use):
//
//   <root>                     Animator (idle loop), scale 1 (boy) or 0.95 (girl); feet at
//                              local y 0, facing +Z, its left hand towards +X
//   Hips                                               bone 0
//   Hips/Spine                                         bone 1
//   Hips/Spine/Chest                                   bone 2
//   Hips/Spine/Chest/Neck                              bone 3
//   Hips/Spine/Chest/Neck/Head                         bone 4
//   Hips/Spine/Chest/Neck/Head/Cara                    face surface (MeshRenderer; tag faceTag)
//   Hips/Spine/Chest/Neck/Head/Pelo                    hair (MeshRenderer)
//   Hips/Spine/Chest/Neck/Head/Complementos/<16>       accessories, tag "Complemento", hidden
//   Hips/Spine/Chest/UpperArmL, .../UpperArmL/LowerArmL, .../LowerArmL/HandL     bones 5-7
//   Hips/Spine/Chest/UpperArmR, .../UpperArmR/LowerArmR, .../LowerArmR/HandR     bones 8-10
//   Hips/UpperLegL, Hips/UpperLegL/LowerLegL, .../LowerLegL/FootL                bones 11-13
//   Hips/UpperLegR, Hips/UpperLegR/LowerLegR, .../LowerLegR/FootR                bones 14-16
//   Body                       SkinnedMeshRenderer, tag "Body": the costume, four sub-meshes
//                              (torso, arms, legs, shoes), each an entry of its material list
//   Piel                       SkinnedMeshRenderer, tag "Piel": head, neck, hands (one material)
//
// Bones start unrotated; a clip turns them with euler keys (degrees) on the paths above.
// Arms hang along −Y, so a roll (z) of about +70 on UpperArmL lifts the left arm sideways
// and −70 on UpperArmR the right one; a pitch (x) of −90 on an upper arm or leg swings it
// forward. Meshes are shared by every body of a kind (one upload), about 2,000 triangles
// with one accessory shown.
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/core/scene.h"
#include "platform/render/material.h"

namespace bailo {
class AnimatorController;
}

namespace bailo::content {

enum class BodyKind { Boy, Girl };

namespace bones {
inline constexpr int kCount = 17;
inline constexpr const char* kHips = "Hips";
inline constexpr const char* kSpine = "Hips/Spine";
inline constexpr const char* kChest = "Hips/Spine/Chest";
inline constexpr const char* kNeck = "Hips/Spine/Chest/Neck";
inline constexpr const char* kHead = "Hips/Spine/Chest/Neck/Head";
inline constexpr const char* kUpperArmL = "Hips/Spine/Chest/UpperArmL";
inline constexpr const char* kLowerArmL = "Hips/Spine/Chest/UpperArmL/LowerArmL";
inline constexpr const char* kHandL = "Hips/Spine/Chest/UpperArmL/LowerArmL/HandL";
inline constexpr const char* kUpperArmR = "Hips/Spine/Chest/UpperArmR";
inline constexpr const char* kLowerArmR = "Hips/Spine/Chest/UpperArmR/LowerArmR";
inline constexpr const char* kHandR = "Hips/Spine/Chest/UpperArmR/LowerArmR/HandR";
inline constexpr const char* kUpperLegL = "Hips/UpperLegL";
inline constexpr const char* kLowerLegL = "Hips/UpperLegL/LowerLegL";
inline constexpr const char* kFootL = "Hips/UpperLegL/LowerLegL/FootL";
inline constexpr const char* kUpperLegR = "Hips/UpperLegR";
inline constexpr const char* kLowerLegR = "Hips/UpperLegR/LowerLegR";
inline constexpr const char* kFootR = "Hips/UpperLegR/LowerLegR/FootR";
// In bone-index order (the order of SkinnedMeshRenderer::bones).
inline constexpr std::array<const char*, kCount> kPaths{
    kHips,      kSpine, kChest,     kNeck,      kHead,  kUpperArmL, kLowerArmL, kHandL, kUpperArmR,
    kLowerArmR, kHandR, kUpperLegL, kLowerLegL, kFootL, kUpperLegR, kLowerLegR, kFootR};
inline constexpr const char* kFace = "Hips/Spine/Chest/Neck/Head/Cara";
inline constexpr const char* kAccessories = "Hips/Spine/Chest/Neck/Head/Complementos";
} // namespace bones

struct BodyOptions {
    std::string name;               // default "Chico" / "Chica"
    std::string faceTag;            // "Prota1", "Prota2" or empty (untagged)
    std::shared_ptr<Material> skin; // default: the untinted base skin
    int costume = 0;                // costume index 0 to 15 worn until a manager dresses the body
    bool idle = true;               // give the animator the idle loop
};

// Builds a body under `parent` (at the scene's root when null). Needs registerCharacterAssets().
GameObject* buildBody(Scene& scene, BodyKind kind, GameObject* parent = nullptr,
                      const BodyOptions& options = {});

// Resource paths of the parts the bodies share.
inline constexpr const char* kBaseSkin = "Materiales/00_Personajes/03_Pieles/Piel_Base";
inline constexpr const char* kFaceBase = "Materiales/00_Personajes/01_Caras/Cara_Base";
inline constexpr const char* kHairMaterial = "Materiales/00_Personajes/04_Pelo/Pelo";
inline constexpr const char* kAccessoryMaterial = "Materiales/00_Personajes/02_Complementos/Complemento";
inline constexpr const char* kGlassMaterial = "Materiales/00_Personajes/02_Complementos/Cristal";
[[nodiscard]] std::string bodyMeshPath(BodyKind kind, const char* part); // part "Body", "Piel", "Pelo"
[[nodiscard]] std::string accessoryMeshPath(int index);
inline constexpr const char* kFaceMesh = "Modelos/Personajes/Cara";

// The idle loop the bodies' animators play (a sway keyed on the bone paths).
[[nodiscard]] std::shared_ptr<const AnimatorController> idleController();

// Registers the meshes and materials above, the 32 costumes and the skin materials.
void registerCharacterAssets();

// Triangles drawn for one body with one accessory shown (for budgets and tests).
[[nodiscard]] int bodyTriangleCount(BodyKind kind, int accessory);

} // namespace bailo::content
