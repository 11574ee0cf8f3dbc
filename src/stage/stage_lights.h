// What moves on the dance stage by itself: lights that flash on the beat and props that turn.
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

} // namespace bailo
