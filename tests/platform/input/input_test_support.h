// An engine with the input system at 30 frames per second, and a compact way to read the
// frame's touches.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/gesture.h"
#include "platform/input/input.h"

namespace bailo::testing {

inline constexpr double kStep = 1.0 / 30.0;

struct InputFixture : ::testing::Test {
    Engine engine{std::make_unique<FixedStepClock>(kStep)};
    void SetUp() override {
        engine.scenes().registerScene("A", [](Scene&) {});
        engine.start("A");
        engine.addSystem(std::make_shared<InputSystem>());
    }
    // "id:Phase" for each touch of the current frame.
    static std::vector<std::string> phases() {
        std::vector<std::string> out;
        for (const Touch& t : input().touches())
            out.push_back(std::to_string(t.fingerId) + ":" + touchPhaseName(t.phase));
        return out;
    }
    // Plays a script to its end, calling `each` after every frame.
    template <typename F>
    void playAll(GestureScript script, F&& each) {
        input().play(std::move(script));
        while (input().scriptPlaying()) {
            engine.frame();
            each();
        }
    }
    void playAll(GestureScript script) {
        playAll(std::move(script), [] {});
    }
};

using Phases = std::vector<std::string>;

[[nodiscard]] inline GestureScript idle(int frames) {
    GestureScript s;
    s.wait(frames);
    return s;
}

// Names parameterised cases by their index.
struct CaseName {
    template <typename P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return "case" + std::to_string(param.index);
    }
};

} // namespace bailo::testing
