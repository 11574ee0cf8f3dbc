// A small stand-in body and a one-scene engine for the characters tests: a root with an
// animator, a "Body" and a "Piel" skinned renderer and a few accessories tagged
// "Complemento", enough to see what the managers and switches do without the real models.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "characters/appearance.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"

namespace bailo::testing_chars {

// Accessory j of a stand-in body; accessory 1 sits one level deeper than 0 and 2 so that
// depth-first order, not nesting depth, decides the index.
inline GameObject* fakeBody(Scene& s, const std::string& name, GameObject* parent = nullptr) {
    GameObject* root = s.create(name, parent);
    root->addComponent<Animator>();
    GameObject* head = root->createChild("Head");
    GameObject* a0 = head->createChild("Acc0");
    a0->setTag("Complemento");
    GameObject* hat = a0->createChild("Hat");
    hat->setTag("Complemento");
    GameObject* a2 = head->createChild("Acc2");
    a2->setTag("Complemento");
    for (GameObject* a : {a0, hat, a2}) a->setActive(false);
    GameObject* body = root->createChild("Body");
    body->setTag("Body");
    body->addComponent<SkinnedMeshRenderer>();
    GameObject* skin = root->createChild("Piel");
    skin->setTag("Piel");
    skin->addComponent<SkinnedMeshRenderer>();
    return root;
}

// One material per costume and skin path, named after its path.
inline void registerStandInCatalogue() {
    auto reg = [](const std::string& path) {
        resources().registerMaterial(path, [path] {
            auto m = Material::create(ShaderKind::Lit);
            m->name = path;
            return m;
        });
    };
    for (bool boy : {true, false}) {
        for (int i = 1; i <= appearance::kCostumes; ++i) reg(appearance::costumePath(boy, i));
        for (int p = 1; p <= 6; ++p)
            reg(p <= 3 ? appearance::skinPath(boy, p) : appearance::groupOfThreeSkinPath(boy, p));
    }
}

struct SceneFixture : ::testing::Test {
    Engine engine;
    // Registers and starts scene `name` (built by `build`), then runs one frame so that
    // every start() has run.
    void open(const std::string& name, std::function<void(Scene&)> build) {
        engine.scenes().registerScene(name, std::move(build));
        if (!engine.scenes().activeScene())
            engine.start(name);
        else
            engine.scenes().loadScene(name);
        engine.frame();
        engine.frame();
    }
    Scene& scene() { return *engine.scenes().activeScene(); }
    GameObject* find(const std::string& path) { return scene().find(path); }
};

[[nodiscard]] inline bool shown(const GameObject* g) { return g && g->activeSelf(); }

} // namespace bailo::testing_chars
