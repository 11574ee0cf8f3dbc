/*
 * Puts a face texture on the material of one character slot and shares that material with the
 * slot's bodies in the active scene. assignFace comes first and makes sure a material exists;
 * matchSkin then finds the same material through slotFaceMaterial, stores the measured skin on it
 * and settles the body's tone. Both take the same slot renderer, and a different one could lead
 * them to different materials. Scene objects are found by tag, or by component for the next
 * buttons.
 */
#include "faces/face_assignment.h"

#include <cmath>

#include "base/keys.h"
#include "characters/appearance.h"
#include "characters/character_slots.h"
#include "characters/material_master.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace bailo::faces {

// Any slot other than 2 falls back to the names of slot 1, so the slot has to be checked before
// these are used, as assignFace does.
const char* bodyTag(int slot) noexcept { return slot == 2 ? "Prota2" : "Prota1"; }
const char* thumbnailTag(int slot) noexcept { return slot == 2 ? "FotoPj2" : "FotoPj"; }

namespace {

// Calls `f` for the objects of the active scene that are not destroyed, and does nothing without a
// scene. The visitor hands out const objects, hence the cast; returning true keeps the walk going.
template <typename F>
void visitScene(F&& f) {
    if (Scene* s = engine().scenes().activeScene())
        s->visit([&](const GameObject& g) {
            if (!g.isDestroyed()) f(const_cast<GameObject&>(g));
            return true;
        });
}

} // namespace

// The renderer's own material wins over the slot's stored one. The result can be null, which
// assignFace answers by creating a material and matchSkin by giving up.
std::shared_ptr<Material> slotFaceMaterial(int slot, Renderer3D* slotRenderer) {
    if (slotRenderer)
        if (auto m = slotRenderer->sharedMaterial()) return m;
    return faceMaterial(slot);
}

bool assignFace(int slot, const std::shared_ptr<Texture>& face, Renderer3D* slotRenderer, bool thumbnails,
                const std::optional<FacePoints>& points) {
    if (slot != 1 && slot != 2) return false;
    if (!face) {
        log::warn("Face assignment: no image for slot ", slot);
        return false;
    }
    std::shared_ptr<Material> material = slotFaceMaterial(slot, slotRenderer);
    if (!material) {
        // Neither a face renderer nor a holder: the face still needs a material to live on.
        material = Material::create(ShaderKind::Face);
        material->name = "face " + std::to_string(slot);
        material->setFloat(prop::kToonSteps, 3);
        // Lets a later slotFaceMaterial call with this renderer find the new material.
        if (slotRenderer) slotRenderer->setSharedMaterial(material);
    }
    // The photo is the face's colour: the flat colour of a face without one would tint it.
    material->setMainColor({1, 1, 1, 1});
    material->setMainTexture(face);
    putFacePoints(*material, points);
    if (FaceMaterialHolder* h = faceHolder(slot))
        h->SetMaterial(material);
    else
        log::warn("Face assignment: slot ", slot,
                  " has no face-material holder; the face lasts only in this scene");
    prefs().setInt(keys::materialCaraInicializada(slot), 1);
    prefs().save();

    const std::string thumbs = thumbnailTag(slot), bodies = bodyTag(slot);
    std::shared_ptr<Sprite> sprite;
    if (thumbnails)
        sprite = Sprite::create(face,
                                {0, 0, static_cast<float>(face->width()), static_cast<float>(face->height())},
                                {0.5f, 0.5f}, 100);
    visitScene([&](GameObject& g) {
        if (thumbnails && g.compareTag(thumbs))
            if (auto* img = g.getComponent<UiImage>()) img->sprite = sprite;
        if (g.compareTag(bodies))
            for (auto* r : g.getComponents<Renderer3D>()) r->setSharedMaterial(material);
    });
    return true;
}

void matchSkin(int slot, Renderer3D* slotRenderer, const std::optional<skin::FaceSkin>& measured) {
    const std::shared_ptr<Material> material = slotFaceMaterial(slot, slotRenderer);
    if (!material) return;
    // The material outlives a change of face, so an unmeasured face must clear the skin values
    // left by the one before.
    if (!measured) {
        skin::forgetSkin(*material);
        return;
    }
    skin::storeSkin(*material, *measured);
    const int position = appearance::positionOfSlot(slot, prefs().getInt(keys::kNumCharacters, 1));
    // Position 0 means there is no character to tint; the measurement is already stored on the
    // material by now.
    if (position == 0) return;
    // A tone the user chose is kept, and the face is corrected towards it; otherwise the body
    // takes the tone nearest to the face.
    if (appearance::toneChosenByUser(position)) {
        appearance::correctFaceOf(position, prefs().getInt(appearance::key(position, keys::kPiel), 0));
        return;
    }
    const int tone = skin::nearestTone(*measured);
    // This correction only feeds the log line; setTone is given just the position and the tone.
    const skin::Correction c = skin::correctionFor(
        *measured, appearance::toneColor(appearance::kSkinTones[static_cast<std::size_t>(tone)]));
    log::info("Face skin: L* ", static_cast<int>(std::lround(c.from.L)), " (exposure x", measured->exposure,
              "); tone ", tone, " for position ", position, ", the face shifted by dE ",
              static_cast<int>(std::lround(c.shift())));
    appearance::setTone(position, tone);
}

void refreshNextButtons() {
    // Collected first and called afterwards, so CheckCarasSprite never runs during the scene walk;
    // the Refs let the loop skip a component that has gone in the meantime.
    std::vector<Ref<CheckCaras>> all;
    visitScene([&](GameObject& g) {
        for (auto* c : g.getComponents<CheckCaras>()) all.emplace_back(c);
    });
    for (auto& c : all)
        if (CheckCaras* cc = c.get()) cc->CheckCarasSprite();
}

} // namespace bailo::faces
