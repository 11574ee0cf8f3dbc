// A headless app slice for the faces tests: an engine on a fixed clock and a fixed calendar,
// a temporary data folder, input feeding the UI and the gesture recogniser, one empty scene
// with a canvas, and (when asked) a software-OpenGL screen that the UI draws on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/prefs/prefs.h"
#include "platform/render/renderer.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/ui_system.h"

namespace bailo::testing_faces {

inline std::string tempDir(const std::string& tag) {
    auto d =
        std::filesystem::temp_directory_path() / ("bailo-faces-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
}

// What the app's content does each frame: this frame's touches, wheel and typing go to the UI.
inline void feedUi(std::vector<PointerInput>& pointers, Vec2& wheel, std::string&, int&, bool&) {
    for (const Touch& t : input().touches()) {
        switch (t.phase) {
        case TouchPhase::Began: pointers.push_back({t.fingerId, PointerPhase::Down, t.position}); break;
        case TouchPhase::Moved: pointers.push_back({t.fingerId, PointerPhase::Move, t.position}); break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled: pointers.push_back({t.fingerId, PointerPhase::Up, t.position}); break;
        case TouchPhase::Stationary: break;
        }
    }
    wheel = input().mouseScrollDelta();
}

// Solid or patterned test pictures, written with the app's own codec.
inline Image solid(int w, int h, Color32 c, PixelFormat f = PixelFormat::RGBA32) {
    Image img(w, h, f);
    img.fill(c);
    return img;
}

struct FacesFixture : ::testing::Test {
    static constexpr int kScreenW = 360, kScreenH = 640;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Renderer> gl;
    std::string dir;
    GameObject* canvas = nullptr;

    void SetUp() override {
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(1.0 / 30));
        LocalDateTime t;
        t.year = 2026, t.month = 6, t.day = 1, t.hour = 12;
        engine->setWallClock(std::make_unique<FixedWallClock>(t));
        device().dataDir = dir;
        device().picturesDir = dir + "/pictures";
        device().setScreen(kScreenW, kScreenH);
        engine->addSystem(std::make_shared<InputSystem>());
        ui().setScreenSize(kScreenW, kScreenH);
        ui().source = feedUi;
        engine->scenes().registerScene("Faces", [](Scene&) {});
        engine->start("Faces");
        canvas = engine->instantiate([&] {
            auto* go = scene().create("Canvas");
            go->addComponent<Canvas>()->referenceResolution = {static_cast<float>(kScreenW),
                                                               static_cast<float>(kScreenH)};
            return go;
        });
        ui().layoutAll();
    }
    void TearDown() override {
        if (engine) {
            renderSystem().setRenderer(nullptr);
            engine.reset();
        }
        gl.reset();
        std::filesystem::remove_all(dir);
    }

    // The software-OpenGL screen under the UI, cleared to black by a camera. False (the test
    // then skips) where there is no OpenGL at all.
    bool openScreen() {
        gl = createHeadlessRenderer(kScreenW, kScreenH);
        if (!gl) return false;
        renderSystem().setRenderer(gl.get());
        renderSystem().overlays.push_back([](FrameDrawList& f) { ui().appendPasses(f); });
        engine->instantiate([&] {
            auto* cam = scene().create("Main Camera");
            cam->setTag("MainCamera");
            auto* c = cam->addComponent<Camera>();
            c->backgroundColor = Color::black();
            cam->transform().localPosition = {0, 0, -10};
            return cam;
        });
        return true;
    }

    Scene& scene() { return *engine->scenes().activeScene(); }
    std::string facesDir() const { return dir + "/faces/"; }

    // A child rectangle of the canvas (or another parent), anchored at the bottom-left, so that
    // `pos` is its bottom-left corner in screen pixels.
    RectTransform* box(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size) {
        auto* rt = parent->createChild(name)->addComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        return rt;
    }
    // The same with its pivot at its centre, placed by its centre.
    RectTransform* centred(GameObject* parent, const std::string& name, Vec2 centre, Vec2 size) {
        auto* rt = parent->createChild(name)->addComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->pivot = {0.5f, 0.5f};
        rt->anchoredPosition = centre;
        rt->sizeDelta = size;
        return rt;
    }

    // Lets the image worker finish and hands its results back.
    void settle() { ASSERT_TRUE(settleImageWork(60)); }

    // Plays scripted touches to their end, and one more frame in which the last lift is seen.
    void play(GestureScript s) {
        input().play(std::move(s));
        engine->runUntil([] { return !input().scriptPlaying(); }, 200);
        engine->frame();
    }

    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    void writeFace(const std::string& name, Color32 c = {200, 150, 120, 255}, int size = 8) {
        std::filesystem::create_directories(facesDir());
        ASSERT_TRUE(writePng(solid(size, size, c, PixelFormat::RGB24), facesDir() + name));
    }
    std::vector<std::string> folderNames() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(facesDir(), ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace bailo::testing_faces
