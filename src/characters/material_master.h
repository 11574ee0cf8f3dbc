// The long-lived holders of the three character slots' face materials. Each holder sits on
// an object that survives scene changes and has a renderer; the face material is that
// renderer's own material, so a face outlives the scene in which it was made.
#pragma once

#include <memory>

#include "platform/render/material.h"
#include "platform/render/scene_renderer.h"

namespace bailo {

class FaceMaterialHolder : public Component {
public:
    [[nodiscard]] std::shared_ptr<Material> getMaterial() const;
    void SetMaterial(std::shared_ptr<Material> mat);

protected:
    // Keep-one-copy with the class's own instance reference.
    void keepOne(Ref<FaceMaterialHolder>& instance);
};

class MaterialMaster : public FaceMaterialHolder {
    BAILO_COMPONENT(MaterialMaster)
public:
    [[nodiscard]] static MaterialMaster* instance();
    void awake() override;
};

class MaterialMaster2 : public FaceMaterialHolder {
    BAILO_COMPONENT(MaterialMaster2)
public:
    [[nodiscard]] static MaterialMaster2* instance();
    void awake() override;
};

class MaterialMaster3 : public FaceMaterialHolder {
    BAILO_COMPONENT(MaterialMaster3)
public:
    [[nodiscard]] static MaterialMaster3* instance();
    void awake() override;
};

// The live holder of slot 1, 2 or 3 (null when none exists or the slot is out of range).
[[nodiscard]] FaceMaterialHolder* faceHolder(int slot);
// Slot's face material, or null.
[[nodiscard]] std::shared_ptr<Material> faceMaterial(int slot);
// Puts a slot's face material on the renderers of every object tagged `tag` in the active scene.
void applyFaceMaterialToTagged(const std::string& tag, int slot);

} // namespace bailo
