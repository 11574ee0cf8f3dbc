// Smoke test of the SDL window; runs under Xvfb (see CMakeLists.txt).
#include "platform/core/log.h"
#include "platform/render/sdl_window.h"
#include "test_png.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace bailo {
namespace {

TEST(SdlWindow, DrawsReadsBackResizesAndHandsOutEvents) {
    // SDL video stays up for the process, as in the app where input shares it: closing the
    // X connection would unload Mesa's driver, whose leftovers leak checkers cannot name.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    WindowOptions options;
    options.title = "render window test";
    options.width = 320;
    options.height = 240;
    auto window = createSdlWindow(options);
    ASSERT_NE(window, nullptr) << "no window (is DISPLAY set?)";
    Renderer& r = window->renderer();
    EXPECT_EQ(r.screenSize(), window->drawableSize());
    EXPECT_EQ(window->drawableSize(), (SizeI{320, 240}));

    const auto drawFrame = [&] {
        const SizeI s = r.screenSize();
        FrameDrawList frame;
        CameraPass scene;
        scene.clearColor = {0.2f, 0.2f, 0.6f, 1};
        scene.view = Mat4::lookAt({2, 1.5f, 3}, {0, 0, 0});
        scene.projection = Mat4::perspective(
            radians(45), static_cast<float>(s.width) / static_cast<float>(s.height), 0.1f, 50);
        auto lit = Material::create(ShaderKind::Lit);
        lit->setMainColor({1, 0.5f, 0.1f, 1});
        lit->setFloat(prop::kToonSteps, 3);
        scene.items.push_back({std::make_shared<Mesh>(shapes::torus(0.8f, 0.3f)), lit, Mat4::identity()});
        frame.passes.emplace_back(std::move(scene));
        UiPass ui;
        ui.quads.push_back(UiQuad::rect(10, 10, 60, 20, {0, 1, 0, 1}));
        frame.passes.emplace_back(std::move(ui));
        r.render(frame);
    };

    drawFrame();
    const Image shot = r.readPixels(nullptr, {0, 0, 320, 240});
    window->present();
    ASSERT_EQ(shot.width(), 320);
    test::savePng("window_screenshot", shot);
    EXPECT_EQ(shot.pixel(40, 20), (Color32{0, 255, 0, 255}));     // the UI quad, top-left origin
    EXPECT_EQ(shot.pixel(300, 230), (Color32{51, 51, 153, 255})); // clear colour
    EXPECT_GT(shot.pixel(160, 150).r, 150);                       // the front of the ring, lit

    int resized = 0;
    SizeI reported;
    window->setResizeListener([&](SizeI s) {
        ++resized;
        reported = s;
    });
    SDL_SetWindowSize(window->sdlWindow(), 200, 300);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_PushEvent(&user);
    bool sawUser = false;
    // The X server answers asynchronously: wait a bounded time for the configure event.
    for (int i = 0; i < 200 && (!resized || !sawUser); ++i) {
        window->pollEvents([&](const SDL_Event& e) { sawUser |= e.type == SDL_USEREVENT; });
        if (!resized) SDL_Delay(5);
    }
    EXPECT_TRUE(sawUser);
    ASSERT_EQ(resized, 1);
    EXPECT_EQ(reported, (SizeI{200, 300}));
    EXPECT_EQ(r.screenSize(), (SizeI{200, 300}));
    EXPECT_EQ(window->size(), (SizeI{200, 300}));

    drawFrame();
    const Image after = r.readPixels(nullptr, {0, 0, 1000, 1000});
    window->present();
    EXPECT_EQ(after.width(), 200);
    EXPECT_EQ(after.height(), 300);
    EXPECT_EQ(after.pixel(40, 20), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(r.stats().glErrors, 0u);
    EXPECT_FALSE(window->closeRequested());
    test::savePng("window_resized", after);
}

} // namespace
} // namespace bailo
