// The stage's light and motion of its own: lights that flash on the beat, props that turn,
// and the ambient light a stage sets while it lives.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/anim/sequence_player.h"
#include "platform/core/game_object.h"
#include "platform/render/material.h"

namespace bailo {

// Lights that flash on the beat of the stage's sequence: colour = base + flash × a decay
// from each beat it fires on. Without a sequence the beat follows the engine's clock.
class BeatPulse : public Component {
    BAILO_COMPONENT(BeatPulse)
public:
    struct Item {
        std::shared_ptr<Material> material;
        Vec4 base;
        Vec4 flash;
        int every = 1; // fires on beats where (beat + phase) % every == 0
        int phase = 0;
    };
    Ref<SequencePlayer> player;
    double bpm = 120;
    std::vector<Item> items;

    void lateUpdate() override;
};

// Turns its object about the vertical axis at a steady rate.
class Spin : public Component {
    BAILO_COMPONENT(Spin)
public:
    float degreesPerSecond = 40;
    void update() override;
};

// Sets the scene's ambient light while it lives; the first of overlapping owners keeps
// the colour to put back, so a preview replaced by another in one frame restores nothing
// too early.
class StageAmbient : public Component {
    BAILO_COMPONENT(StageAmbient)
public:
    Color ambient = Color{0.35f, 0.35f, 0.4f, 1};
    void awake() override;
    void onDestroy() override;
};

} // namespace bailo
