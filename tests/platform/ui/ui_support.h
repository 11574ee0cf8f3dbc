// A scene with one canvas at a known screen size, for UI tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/ui/ui_system.h"

namespace bailo::testing_ui {

struct UiFixture : ::testing::Test {
    Engine engine;
    GameObject* canvas = nullptr;
    void SetUp() override {
        engine.scenes().registerScene("UI", [](Scene&) {});
        engine.start("UI");
        ui().setScreenSize(1080, 1920);
        canvas = engine.instantiate([&] {
            auto* go = engine.scenes().activeScene()->create("Canvas");
            auto* c = go->addComponent<Canvas>();
            c->referenceResolution = {1080, 1920};
            return go;
        });
        ui().layoutAll();
    }
    // A child with a rectangle: anchors and pivot at `anchor`, placed at `pos`, `size` big.
    RectTransform* box(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 pos, Vec2 size) {
        auto* go = parent->createChild(name);
        auto* rt = go->addComponent<RectTransform>();
        rt->anchorAt(anchor, pos, size);
        return rt;
    }
    void tap(Vec2 p) {
        ui().injectPointer({0, PointerPhase::Down, p});
        ui().injectPointer({0, PointerPhase::Up, p}, 1);
        engine.runFrames(2);
    }
};

} // namespace bailo::testing_ui
