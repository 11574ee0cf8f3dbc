// What the UI draws: pictures land on the expected pixels, labels put ink inside their box,
// and a render target shows on a raw image. Headless on the software OpenGL driver.
#include "ui_support.h"

#include "platform/render/scene_renderer.h"

using namespace bailo;
using bailo::testing_ui::UiFixture;

namespace {
struct PixelTest : UiFixture {
    std::unique_ptr<Renderer> gl;
    void SetUp() override {
        UiFixture::SetUp();
        gl = createHeadlessRenderer(270, 480);
        ASSERT_TRUE(gl) << "no headless OpenGL";
        renderSystem().setRenderer(gl.get());
        renderSystem().overlays.push_back([](FrameDrawList& f) { ui().appendPasses(f); });
        ui().setScreenSize(270, 480);
        // A camera clears the screen to black under the UI.
        auto* cam = engine.scenes().activeScene()->create("Main Camera");
        cam->setTag("MainCamera");
        cam->addComponent<Camera>()->backgroundColor = Color::black();
    }
    void TearDown() override { renderSystem().setRenderer(nullptr); }
    Image frame() {
        engine.frame();
        return renderSystem().readScreen({0, 0, 270, 480});
    }
};

Color32 at(const Image& img, int xUp, int yUp) { return img.pixel(xUp, img.height() - 1 - yUp); }
} // namespace

TEST_F(PixelTest, APictureCoversExactlyItsRectangle) {
    // Canvas 1080x1920 on a 270x480 screen: scale 0.25.
    auto* rt = box("red", canvas, {0, 0}, {400, 800}, {400, 200}); // bottom-left anchored
    rt->gameObject().addComponent<UiImage>()->color = Color::rgb(255, 0, 0);
    Image img = frame();
    // Screen rectangle: x 100..200, y 200..250 (y up).
    EXPECT_EQ(at(img, 101, 201), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(at(img, 198, 248), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(at(img, 98, 225).r, 0);
    EXPECT_EQ(at(img, 202, 225).r, 0);
    EXPECT_EQ(at(img, 150, 252).r, 0);
    EXPECT_EQ(at(img, 150, 198).r, 0);
}

TEST_F(PixelTest, LabelInkStaysInsideItsBox) {
    auto* rt = box("label", canvas, {0.5f, 0.5f}, {0, 0}, {800, 200});
    auto* l = rt->gameObject().addComponent<Label>();
    l->text = "¡Hola, bailarín! Ñandú";
    l->fontSize = 80;
    l->color = Color::white();
    Image img = frame();
    UiRect box = rt->screenRect(); // x 35..235, y 215..265
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            Color32 p = img.pixel(x, y);
            if (p.r < 128) continue;
            float yu = static_cast<float>(img.height() - 1 - y);
            bool in = static_cast<float>(x) >= box.x - 1 && static_cast<float>(x) <= box.xMax() + 1 &&
                      yu >= box.y - 1 && yu <= box.yMax() + 1;
            (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

TEST_F(PixelTest, ARenderTargetShowsOnARawImage) {
    // A second camera renders a green screen into a target that the UI shows.
    auto target = RenderTarget::create(64, 64, true);
    auto* camObj = engine.scenes().activeScene()->create("Preview Camera");
    auto* cam = camObj->addComponent<Camera>();
    cam->backgroundColor = Color::rgb(0, 255, 0);
    cam->targetTexture = target;
    auto* rt = box("preview", canvas, {0.5f, 0.5f}, {0, 0}, {400, 400});
    rt->gameObject().addComponent<RawImage>()->texture = target->color();
    Image img = frame();
    EXPECT_EQ(at(img, 135, 240), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(at(img, 10, 10), (Color32{0, 0, 0, 255}));
}

TEST_F(PixelTest, RoundedCornersLeaveTheCornerPixelsEmpty) {
    auto* rt = box("pill", canvas, {0, 0}, {400, 800}, {400, 200});
    auto* img = rt->gameObject().addComponent<UiImage>();
    img->color = Color::white();
    img->cornerRadius = 80; // 20 screen pixels
    Image f = frame();
    EXPECT_EQ(at(f, 101, 201).r, 0) << "corner cut away";
    EXPECT_EQ(at(f, 150, 225).r, 255) << "middle filled";
    EXPECT_EQ(at(f, 101, 225).r, 255) << "edge middle filled";
}

TEST_F(PixelTest, TexturesPreparedAheadGoUpAFewAFrameAndThenOnlyDraw) {
    renderSystem().prepareBudgetMs = 0; // one a frame
    const auto solid = [](Color32 c) {
        Image img(16, 16, PixelFormat::RGBA32);
        img.fill(c);
        return Texture::fromImage(img, {TextureFilter::Linear, TextureWrap::Clamp, true});
    };
    auto red = solid({255, 0, 0, 255}), green = solid({0, 255, 0, 255}), dropped = solid({0, 0, 255, 255});
    for (const auto& t : {red, green, dropped}) renderSystem().prepareSoon(t);
    dropped.reset(); // nobody wants it any more by its turn: skipped
    const auto uploads = [&] { return gl->stats().textureUploads; };
    const std::uint64_t start = uploads();
    const std::pair<std::uint64_t, std::size_t> afterFrame[] = {{1, 2}, {2, 1}, {2, 0}};
    for (const auto& [sent, left] : afterFrame) {
        frame();
        EXPECT_EQ(uploads() - start, sent);
        EXPECT_EQ(renderSystem().texturesToPrepare(), left);
    }
    auto* rt = box("picture", canvas, {0, 0}, {400, 800}, {400, 200});
    rt->gameObject().addComponent<UiImage>()->sprite = Sprite::whole(red);
    const Image img = frame();
    EXPECT_EQ(at(img, 150, 225), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(uploads() - start, 2u); // drawn from the copy sent ahead
}

TEST_F(PixelTest, AMaskSendsNothingOfWhatItHidesEntirely) {
    // Canvas 1080x1920 at a quarter: the mask covers screen x 85..185.
    auto* mask = box("mask", canvas, {0.5f, 0.5f}, {0, 0}, {400, 400});
    mask->gameObject().addComponent<RectMask2D>();
    const auto picture = [&](const char* name, float x, Color c) {
        box(name, &mask->gameObject(), {0.5f, 0.5f}, {x, 0}, {200, 200})
            ->gameObject()
            .addComponent<UiImage>()
            ->color = c;
    };
    picture("inside", 0, Color::rgb(255, 0, 0));
    picture("across", 200, Color::rgb(0, 255, 0));   // half in view
    picture("beside", 600, Color::rgb(0, 0, 255));   // wholly out, like the next page of a list
    picture("touching", 300, Color::rgb(0, 0, 255)); // its left edge is the mask's right edge
    FrameDrawList f;
    ui().appendPasses(f);
    ASSERT_EQ(f.passes.size(), 1u);
    EXPECT_EQ(std::get<UiPass>(f.passes[0]).quads.size(), 2u);
    const Image img = frame();
    EXPECT_EQ(at(img, 135, 240), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(at(img, 180, 240), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(at(img, 190, 240), (Color32{0, 0, 0, 255}));
}

// A recording's picture: one part of the UI drawn again into a target twice the screen's
// size, scaled with it, while the rest of the UI stays off it; and a screen nobody reads is
// left undrawn until someone does.
TEST_F(PixelTest, ACaptureDrawsItsGraphicsScaledAndTheScreenOnlyWhenRead) {
    auto* cue = box("cue", canvas, {0, 0}, {400, 800}, {400, 200});
    cue->gameObject().addComponent<UiImage>()->color = Color::rgb(255, 0, 0);
    auto* button = box("button", canvas, {0, 0}, {0, 0}, {200, 200});
    button->gameObject().addComponent<UiImage>()->color = Color::rgb(0, 255, 0);
    auto target = RenderTarget::create(540, 960);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    cam->backgroundColor = Color::rgb(0, 0, 255);
    const int id = renderSystem().addCapture([&](FrameDrawList& into) {
        into.passes.emplace_back(renderSystem().cameraPass(*cam, target, into));
        ui().appendGraphics(cue->gameObject(), target, into);
    });
    renderSystem().drawEveryFrame = false;
    engine.frame();
    EXPECT_FALSE(renderSystem().frameDrawn());
    const Image untouched = gl->readPixels(nullptr, {0, 0, 270, 480});
    EXPECT_NE(at(untouched, 150, 225), (Color32{255, 0, 0, 255})) << "the screen was not drawn";

    const Image video = gl->readPixels(target.get(), {0, 0, 540, 960});
    ASSERT_EQ(video.width(), 540);
    // The cue's screen rectangle x 100..200, y 200..250 (y up), doubled.
    EXPECT_EQ(at(video, 202, 402), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(at(video, 396, 496), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(at(video, 196, 450), (Color32{0, 0, 255, 255})) << "left of the cue: the camera's picture";
    EXPECT_EQ(at(video, 20, 20), (Color32{0, 0, 255, 255})) << "the button is not in the capture";

    const Image screen = renderSystem().readScreen({0, 0, 270, 480});
    EXPECT_TRUE(renderSystem().frameDrawn());
    EXPECT_EQ(at(screen, 150, 225), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(at(screen, 20, 20), (Color32{0, 255, 0, 255}));

    renderSystem().removeCapture(id);
    renderSystem().drawEveryFrame = true;
    engine.frame();
    EXPECT_TRUE(renderSystem().frameDrawn());
    EXPECT_TRUE(renderSystem().lastCaptures().passes.empty());
}
