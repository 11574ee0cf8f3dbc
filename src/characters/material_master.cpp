/*
 * Keeps one face-material holder per slot in the engine's state and puts its material on tagged
 * bodies. A holder claims its slot in awake; from then on faceHolder finds it by number and
 * faceMaterial reads the material from its renderer. Before that awake, lookups give null and
 * bodies are left alone.
 */
#include "characters/material_master.h"

#include "platform/core/engine.h"

namespace bailo {

namespace {
struct HolderState {
    // Index 0 to 2 stands for slot 1 to 3.
    Ref<FaceMaterialHolder> slot[3];
};
} // namespace

std::shared_ptr<Material> FaceMaterialHolder::getMaterial() const {
    if (auto* r = gameObject().getComponent<Renderer3D>()) return r->sharedMaterial();
    return nullptr;
}

void FaceMaterialHolder::SetMaterial(std::shared_ptr<Material> mat) {
    auto* r = gameObject().getComponent<Renderer3D>();
    // The renderer is the storage for the material, so one is added when the object has none.
    if (!r) r = gameObject().addComponent<MeshRenderer>();
    r->setSharedMaterial(std::move(mat));
}

void FaceMaterialHolder::keepOne(Ref<FaceMaterialHolder>& instance) {
    // The first holder keeps the slot and a later one destroys its own object, so loading a scene
    // with another copy does not replace the stored face.
    if (instance && instance.get() != this) {
        destroy(&gameObject());
    } else {
        instance = this;
    }
    keepAlive(&gameObject());
}

MaterialMaster* MaterialMaster::instance() {
    // The downcast holds because only MaterialMaster::awake fills index 0; the other two classes
    // follow the same pairing.
    return static_cast<MaterialMaster*>(engine().state<HolderState>().slot[0].get());
}
MaterialMaster2* MaterialMaster2::instance() {
    return static_cast<MaterialMaster2*>(engine().state<HolderState>().slot[1].get());
}
MaterialMaster3* MaterialMaster3::instance() {
    return static_cast<MaterialMaster3*>(engine().state<HolderState>().slot[2].get());
}
void MaterialMaster::awake() { keepOne(engine().state<HolderState>().slot[0]); }
void MaterialMaster2::awake() { keepOne(engine().state<HolderState>().slot[1]); }
void MaterialMaster3::awake() { keepOne(engine().state<HolderState>().slot[2]); }

FaceMaterialHolder* faceHolder(int slot) {
    if (slot < 1 || slot > 3) return nullptr;
    return engine().state<HolderState>().slot[slot - 1].get();
}

std::shared_ptr<Material> faceMaterial(int slot) {
    FaceMaterialHolder* h = faceHolder(slot);
    return h ? h->getMaterial() : nullptr;
}

void applyFaceMaterialToTagged(const std::string& tag, int slot) {
    auto mat = faceMaterial(slot);
    Scene* s = engine().scenes().activeScene();
    if (!s || !mat) return; // without a holder the bodies keep the material they were built with
    // Works on the objects present now; a body added later needs another call.
    s->visit([&](const GameObject& g) {
        if (g.compareTag(tag))
            for (auto* r : g.getComponents<Renderer3D>()) r->setSharedMaterial(mat);
        return true;
    });
}

} // namespace bailo
