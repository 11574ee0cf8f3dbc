// The render-target components: the target follows the tier, the camera draws into it,
// the raw image gets it once; and the controller shows a given target on request.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "recording/camera_render.h"

using namespace bailo;

namespace {
// Builds a small scene with a camera, a raw image and the component that makes the render target,
// for checking target sizes and the single hand-over to the image. The scene callback fills the
// pointers, so they stay null until the engine starts, and a test can store preferences before
// that. The image is deliberately not connected to the component. The last test sets up its own
// engine for the controller.
struct Stage {
    Engine engine;
    Camera* camera = nullptr;
    CreateCameraRender* ccr = nullptr;
    RawImage* image = nullptr;

    Stage() {
        engine.scenes().registerScene("S", [this](Scene& s) {
            camera = s.create("PreviewCamera")->addComponent<Camera>();
            image = s.create("Preview")->addComponent<RawImage>();
            ccr = s.create("Render")->addComponent<CreateCameraRender>();
            ccr->camera = camera;
        });
    }
};
} // namespace

TEST(CreateCameraRender, TheTargetFollowsTheTierAndTheCameraDrawsIntoIt) {
    struct Case {
        int q; // 0: no value stored
        int width, height;
    };
    // 480 and a missing value give the same size, 448x816.
    for (const Case c : {Case{720, 792, 1440}, Case{540, 549, 999}, Case{360, 396, 720}, Case{480, 448, 816},
                         Case{0, 448, 816}}) {
        SCOPED_TRACE(c.q);
        Stage st;
        // Stored before the start, so the value is there when the target is made; for 0 the key is
        // left unset.
        if (c.q) prefs().setInt("CalidadMaxima", c.q);
        st.engine.start("S");
        st.engine.frame();
        ASSERT_TRUE(st.ccr->render);
        EXPECT_EQ(st.ccr->render->width(), c.width);
        EXPECT_EQ(st.ccr->render->height(), c.height);
        EXPECT_TRUE(st.ccr->render->hasDepth());
        EXPECT_EQ(st.camera->targetTexture, st.ccr->render);
    }
}

TEST(CreateCameraRender, HandsTheTargetToTheRawImageOnceBothExist) {
    Stage st;
    st.engine.start("S");
    // The image exists in the scene, but the component has not been told about it, so waiting
    // changes nothing.
    st.engine.runFrames(3);
    EXPECT_FALSE(st.ccr->handedOver()) << "no raw image yet";
    st.ccr->SetToFill(st.image);
    st.engine.runFrames(2);
    ASSERT_TRUE(st.ccr->handedOver());
    EXPECT_EQ(st.image->texture, st.ccr->render->color());
    // Never repeated: a texture put there later stays.
    auto other = RenderTarget::create(8, 8);
    st.image->texture = other->color();
    st.engine.runFrames(3);
    EXPECT_EQ(st.image->texture, other->color());
}

TEST(RenderTextureController, StartRenderingShowsTheTargetAndToleratesMissingParts) {
    Engine e;
    e.scenes().registerScene("S", [](Scene&) {});
    e.start("S");
    auto* rtc = e.scenes().activeScene()->create("Ctl")->addComponent<RenderTextureController>();
    rtc->StartRendering(); // neither set: logged, nothing else
    auto* img = e.scenes().activeScene()->create("Img")->addComponent<RawImage>();
    rtc->rawImage = img;
    rtc->StartRendering();
    // With an image but no target, the image is left untouched.
    EXPECT_EQ(img->texture, nullptr);
    rtc->renderTexture = RenderTarget::create(16, 16);
    rtc->StartRendering();
    EXPECT_EQ(img->texture, rtc->renderTexture->color());
}
