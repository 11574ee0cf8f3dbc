// The set of a dance stage, made in code: a floor, a backdrop with a colour gradient, light
// panels that pulse on the beat of the dance, a truss with light beams and a follow spot,
// and a few pieces of each dance's own (a mirror ball, bunting, neon frames, tiles). The
// preview of the selector uses a lighter set of the same look. Geometry is kept small:
// the renderer is vertex-bound and draws every pass of every camera.
// Main thread only.
#pragma once

#include <vector>

#include "platform/anim/sequence_player.h"
#include "platform/core/scene.h"
#include "platform/render/scene_renderer.h"

namespace bailo::content {

// Layers: the close-up camera of a stage draws only the dancers; the backdrop has a layer
// of its own for cameras that want it; a selector preview lives on its own layer so that
// only its camera draws it.
inline constexpr int kDancerLayer = 8;
inline constexpr int kBackdropLayer = 9;
inline constexpr int kPreviewLayer = 10;

// The ground's height and the backdrop's depth, world units. The backdrop stands close
// behind the dancers: the stage's cameras look at them from low, and the floor they see
// runs from the dancers' feet to its foot.
inline constexpr float kGroundY = -0.06f;
inline constexpr float kBackdropZ = -2.4f;

void setLayerRecursive(GameObject* go, int layer);

struct StageSetOptions {
    int dance = 1;
    int group = 1;              // size of the dancer group the set frames
    Ref<SequencePlayer> player; // the beat clock of the pulsing lights
    bool preview = false;       // no beams, spot or sparkles
    Ref<Camera> camera;         // what the sparkles face
};

// Builds the set under `parent` and returns its root ("Escenario").
GameObject* buildStageSet(Scene& s, GameObject* parent, const StageSetOptions& options);

// Triangles the set draws (for budgets and tests).
[[nodiscard]] int stageSetTriangles(GameObject* setRoot);

} // namespace bailo::content
