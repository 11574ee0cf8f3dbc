// Headless GPU tests on Mesa llvmpipe. Scenes use integer pixel edges so that pixel centres
// never sit on an edge and results are exact.
#include "platform/core/log.h"
#include "platform/render/face_mask.h"
#include "platform/render/renderer.h"
#include "test_png.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

namespace bailo {
namespace {

constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};
constexpr Color32 kBlack{0, 0, 0, 255};
constexpr Color32 kWhite{255, 255, 255, 255};
constexpr Color32 kYellow{255, 255, 0, 255};

::testing::AssertionResult near(Color32 got, Color32 want, int tolerance = 2) {
    const auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b) || off(got.a, want.a))
        return ::testing::AssertionFailure()
               << "got (" << +got.r << "," << +got.g << "," << +got.b << "," << +got.a << ") want ("
               << +want.r << "," << +want.g << "," << +want.b << "," << +want.a << ")";
    return ::testing::AssertionSuccess();
}

#define EXPECT_PIXEL(img, x, y, want) EXPECT_TRUE(near((img).pixel(x, y), want)) << "at " << (x) << "," << (y)

std::shared_ptr<Material> unlit(Vec4 color, ShaderKind kind = ShaderKind::Unlit) {
    auto m = Material::create(kind);
    m->setMainColor(color);
    return m;
}

std::shared_ptr<Texture> solidTexture(int w, int h, Color32 c, TextureOptions o = {}) {
    Image img(w, h, PixelFormat::RGBA32);
    img.fill(c);
    return Texture::fromImage(img, o);
}

// World units are pixels: ortho over the viewport, +Y up, z in [-100, 100].
CameraPass orthoPass(int w, int h) {
    CameraPass p;
    p.projection = Mat4::ortho(0, static_cast<float>(w), 0, static_cast<float>(h), -100, 100);
    return p;
}

// A unit quad stretched over [x, x+w) x [y, y+h) in world units.
Mat4 quadAt(float x, float y, float w, float h, float z = 0) {
    return Mat4::translation({x + w / 2, y + h / 2, z}) * Mat4::scale({w, h, 1});
}

class Gl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { renderer_ = createHeadlessRenderer(64, 64); }
    static void TearDownTestSuite() { renderer_.reset(); }

    void SetUp() override {
        ASSERT_NE(renderer_, nullptr) << "no headless GL context";
        renderer_->setScreenSize({64, 64});
        errorsBefore_ = renderer_->stats().glErrors;
    }
    void TearDown() override {
        if (renderer_) {
            EXPECT_EQ(renderer_->stats().glErrors, errorsBefore_) << "GL errors during the test";
        }
    }

    static Image draw(const FrameDrawList& frame, const char* png = nullptr) {
        renderer_->render(frame);
        const SizeI s = renderer_->screenSize();
        Image img = renderer_->readPixels(nullptr, {0, 0, s.width, s.height});
        if (png) test::savePng(png, img);
        return img;
    }

    static inline std::unique_ptr<Renderer> renderer_;
    static inline const std::shared_ptr<const Mesh> quad_ = std::make_shared<Mesh>(shapes::quad());
    std::uint64_t errorsBefore_ = 0;
};

TEST_F(Gl, OrthoQuadLandsOnItsPixels) {
    struct Case {
        const char* name;
        std::optional<RectI> viewport;
        float x, y, w, h; // quad in world units (= viewport pixels, y up)
        RectI expected;   // in the image, top-left origin
    };
    const Case cases[] = {
        {"gl_quad_full", std::nullopt, 20, 35, 20, 10, {20, 19, 20, 10}},
        {"gl_quad_viewport", RectI{16, 8, 32, 24}, 4, 2, 8, 6, {20, 24, 8, 6}},
        {"gl_quad_clipped", std::nullopt, -10, -10, 20, 20, {0, 54, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDrawList frame;
        CameraPass background = orthoPass(64, 64);
        background.clearColor = {0, 0, 1, 1};
        frame.passes.emplace_back(std::move(background));
        const RectI vp = c.viewport.value_or(RectI{0, 0, 64, 64});
        CameraPass pass = orthoPass(vp.width, vp.height);
        pass.viewport = c.viewport;
        pass.items.push_back({quad_, unlit({1, 0, 0, 1}), quadAt(c.x, c.y, c.w, c.h)});
        frame.passes.emplace_back(std::move(pass));
        const Image img = draw(frame, c.name);

        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const auto inside = [&](const RectI& r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                };
                const Color32 want = inside(c.expected) ? kRed : inside(vp) ? kBlack : kBlue;
                if (!near(img.pixel(x, y), want, 0)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Gl, ReadBackRowOrderAndRectangles) {
    FrameDrawList frame;
    UiPass ui;
    ui.quads.push_back(UiQuad::rect(0, 0, 64, 32, {1, 0, 0, 1}));
    ui.quads.push_back(UiQuad::rect(0, 32, 64, 32, {0, 0, 1, 1}));
    frame.passes.emplace_back(std::move(ui));
    const Image topDown = draw(frame, "gl_split");
    EXPECT_PIXEL(topDown, 10, 0, kRed);
    EXPECT_PIXEL(topDown, 10, 31, kRed);
    EXPECT_PIXEL(topDown, 10, 32, kBlue);
    EXPECT_PIXEL(topDown, 10, 63, kBlue);

    const Image bottomUp =
        renderer_->readPixels(nullptr, {0, 0, 64, 64}, PixelFormat::RGBA32, RowOrder::BottomUp);
    EXPECT_PIXEL(bottomUp, 10, 0, kBlue);
    EXPECT_PIXEL(bottomUp, 10, 63, kRed);

    // A rectangle across the split: its own first row is the topmost.
    const Image part = renderer_->readPixels(nullptr, {8, 24, 16, 16}, PixelFormat::RGB24);
    ASSERT_EQ(part.width(), 16);
    ASSERT_EQ(part.height(), 16);
    EXPECT_EQ(part.format(), PixelFormat::RGB24);
    for (int y = 0; y < 16; ++y) EXPECT_PIXEL(part, 5, y, y < 8 ? kRed : kBlue);
    const Image partUp =
        renderer_->readPixels(nullptr, {8, 24, 16, 16}, PixelFormat::RGB24, RowOrder::BottomUp);
    for (int y = 0; y < 16; ++y) EXPECT_PIXEL(partUp, 5, y, y < 8 ? kBlue : kRed);

    // Clipped to the screen, or nothing when wholly outside.
    const Image corner = renderer_->readPixels(nullptr, {-8, 56, 16, 16});
    EXPECT_EQ(corner.width(), 8);
    EXPECT_EQ(corner.height(), 8);
    EXPECT_PIXEL(corner, 0, 0, kBlue);
    LogCapture logs;
    EXPECT_TRUE(renderer_->readPixels(nullptr, {100, 100, 4, 4}).empty());
    EXPECT_TRUE(logs.contains("outside"));

    // Capture into the same image every frame without reallocating.
    Image capture;
    ASSERT_TRUE(
        renderer_->readPixelsInto(nullptr, {0, 0, 64, 64}, PixelFormat::RGBA32, RowOrder::TopDown, capture));
    const std::uint8_t* storage = capture.data();
    ASSERT_TRUE(
        renderer_->readPixelsInto(nullptr, {0, 0, 64, 64}, PixelFormat::RGBA32, RowOrder::TopDown, capture));
    EXPECT_EQ(capture.data(), storage);
    EXPECT_EQ(capture.bytes(), topDown.bytes());
}

TEST_F(Gl, RenderTargetFeedsALaterPass) {
    auto rt = RenderTarget::create(32, 32);
    FrameDrawList frame;
    UiPass offscreen;
    offscreen.target = rt;
    offscreen.clear = ClearFlags::Color;
    offscreen.quads.push_back(UiQuad::rect(0, 0, 32, 16, {1, 0, 0, 1}));
    offscreen.quads.push_back(UiQuad::rect(0, 16, 32, 16, {0, 0, 1, 1}));
    frame.passes.emplace_back(std::move(offscreen));

    // Left half: the target's colour on a mesh; right half: on a UI quad.
    CameraPass scene = orthoPass(64, 64);
    auto onMesh = unlit({1, 1, 1, 1});
    onMesh->setMainTexture(rt->color());
    scene.items.push_back({quad_, onMesh, quadAt(0, 0, 32, 64)});
    frame.passes.emplace_back(std::move(scene));
    UiPass overlay;
    overlay.quads.push_back(UiQuad::rect(32, 0, 32, 64, {1, 1, 1, 1}, rt->color()));
    frame.passes.emplace_back(std::move(overlay));

    const Image img = draw(frame, "gl_render_target");
    for (int x : {4, 28, 36, 60}) {
        EXPECT_PIXEL(img, x, 4, kRed); // the target's top stays on top
        EXPECT_PIXEL(img, x, 60, kBlue);
    }
    const Image direct = renderer_->readPixels(rt.get(), {0, 0, 32, 32});
    ASSERT_EQ(direct.width(), 32);
    EXPECT_PIXEL(direct, 16, 2, kRed);
    EXPECT_PIXEL(direct, 16, 30, kBlue);

    // Resizing keeps it usable; the new storage starts cleared.
    rt->resize(16, 8);
    FrameDrawList again;
    UiPass redraw;
    redraw.target = rt;
    redraw.clear = ClearFlags::Color;
    redraw.clearColor = {0, 1, 0, 1};
    again.passes.emplace_back(std::move(redraw));
    renderer_->render(again);
    const Image resized = renderer_->readPixels(rt.get(), {0, 0, 100, 100});
    EXPECT_EQ(resized.width(), 16);
    EXPECT_EQ(resized.height(), 8);
    EXPECT_PIXEL(resized, 15, 7, kGreen);

    LogCapture logs;
    auto never = RenderTarget::create(8, 8);
    EXPECT_TRUE(renderer_->readPixels(never.get(), {0, 0, 8, 8}).empty());
    EXPECT_TRUE(logs.contains("never drawn"));
}

// The read ring hands each ticket the frame it was started on, even once later frames have
// been drawn over it: a ring that read its buffer late would show the newer frame.
TEST_F(Gl, ReadsInFlightKeepTheFrameTheyWereStartedOn) {
    auto rt = RenderTarget::create(16, 8);
    const auto fill = [&](Vec4 top, Vec4 bottom) {
        FrameDrawList frame;
        UiPass pass;
        pass.target = rt;
        pass.clear = ClearFlags::Color;
        pass.quads.push_back(UiQuad::rect(0, 0, 16, 4, top));
        pass.quads.push_back(UiQuad::rect(0, 4, 16, 4, bottom));
        frame.passes.emplace_back(std::move(pass));
        renderer_->render(frame);
    };
    struct Frame {
        Vec4 top, bottom;
        Color32 wantTop, wantBottom;
    };
    const Frame frames[] = {{{1, 0, 0, 1}, {0, 0, 1, 1}, kRed, kBlue},
                            {{0, 1, 0, 1}, {1, 1, 0, 1}, kGreen, kYellow},
                            {{1, 1, 1, 1}, {0, 0, 0, 1}, kWhite, kBlack}};
    for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
        SCOPED_TRACE(order == RowOrder::TopDown ? "top down" : "bottom up");
        std::vector<std::uint64_t> tickets;
        for (const Frame& f : frames) {
            fill(f.top, f.bottom);
            tickets.push_back(renderer_->beginRead(rt.get(), {0, 0, 16, 8}, PixelFormat::RGBA32, order));
            ASSERT_NE(tickets.back(), 0u);
        }
        Image out;
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            ASSERT_TRUE(renderer_->takeRead(tickets[i], out)) << "read " << i;
            ASSERT_EQ(out.width(), 16);
            ASSERT_EQ(out.height(), 8);
            const int top = order == RowOrder::TopDown ? 0 : 7;
            EXPECT_PIXEL(out, 3, top, frames[i].wantTop);
            EXPECT_PIXEL(out, 3, 7 - top, frames[i].wantBottom);
        }
        EXPECT_FALSE(renderer_->takeRead(tickets[0], out)) << "a ticket is taken once";
    }
}

TEST_F(Gl, ReadTicketsThatGiveNothing) {
    auto rt = RenderTarget::create(8, 8);
    FrameDrawList frame;
    UiPass pass;
    pass.target = rt;
    pass.clear = ClearFlags::Color;
    frame.passes.emplace_back(std::move(pass));
    renderer_->render(frame);
    Image out;
    LogCapture logs;
    EXPECT_FALSE(renderer_->takeRead(0, out));
    EXPECT_FALSE(renderer_->takeRead(987654, out)) << "never started";
    auto never = RenderTarget::create(8, 8);
    EXPECT_EQ(renderer_->beginRead(never.get(), {0, 0, 8, 8}, PixelFormat::RGBA32, RowOrder::BottomUp), 0u);
    EXPECT_EQ(renderer_->beginRead(rt.get(), {50, 50, 8, 8}, PixelFormat::RGBA32, RowOrder::BottomUp), 0u)
        << "outside the target";
    // Reads never taken do not pile up: past the ring's size the oldest is dropped.
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i <= Renderer::kReadsInFlight; ++i)
        tickets.push_back(
            renderer_->beginRead(rt.get(), {0, 0, 8, 8}, PixelFormat::RGBA32, RowOrder::BottomUp));
    EXPECT_FALSE(renderer_->takeRead(tickets.front(), out));
    EXPECT_TRUE(logs.contains("never taken"));
    for (std::size_t i = 1; i < tickets.size(); ++i) EXPECT_TRUE(renderer_->takeRead(tickets[i], out)) << i;
}

// A copy reuses a picture: the screen scaled into a target keeps its top on top, and a UI
// pass after the copy reaches the screen only.
TEST_F(Gl, ACopyPassScalesTheScreenIntoATargetTheRightWayUp) {
    auto rt = RenderTarget::create(32, 16);
    FrameDrawList frame;
    UiPass picture;
    picture.clear = ClearFlags::Color;
    picture.quads.push_back(UiQuad::rect(0, 0, 64, 32, {1, 0, 0, 1}));
    picture.quads.push_back(UiQuad::rect(0, 32, 64, 32, {0, 0, 1, 1}));
    frame.passes.emplace_back(std::move(picture));
    frame.passes.emplace_back(CopyPass{nullptr, rt});
    UiPass control;
    control.quads.push_back(UiQuad::rect(0, 0, 16, 16, {0, 1, 0, 1}));
    frame.passes.emplace_back(std::move(control));
    const Image screen = draw(frame);
    EXPECT_PIXEL(screen, 4, 4, kGreen);
    const Image copied = renderer_->readPixels(rt.get(), {0, 0, 32, 16});
    ASSERT_EQ(copied.width(), 32);
    ASSERT_EQ(copied.height(), 16);
    EXPECT_PIXEL(copied, 2, 2, kRed) << "drawn before the control";
    EXPECT_PIXEL(copied, 20, 3, kRed);
    EXPECT_PIXEL(copied, 20, 12, kBlue);
    LogCapture logs;
    FrameDrawList bad;
    bad.passes.emplace_back(CopyPass{rt, nullptr});
    renderer_->render(bad);
    EXPECT_TRUE(logs.contains("no target"));
}

TEST_F(Gl, NearBoxHidesFarBoxInEitherOrder) {
    const auto box = std::make_shared<Mesh>(shapes::box());
    const DrawItem nearBox{box, unlit({1, 0, 0, 1}), Mat4::translation({0, 0, -3})};
    const DrawItem farBox{box, unlit({0, 1, 0, 1}), Mat4::translation({0, 0, -6}) * Mat4::scale({4, 4, 4})};
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near first" : "far first");
        FrameDrawList frame;
        CameraPass pass;
        pass.projection = Mat4::perspective(radians(60), 1, 0.1f, 50);
        pass.items = nearFirst ? std::vector{nearBox, farBox} : std::vector{farBox, nearBox};
        frame.passes.emplace_back(std::move(pass));
        const Image img = draw(frame, nearFirst ? "gl_depth_a" : "gl_depth_b");
        EXPECT_PIXEL(img, 32, 32, kRed);
        EXPECT_PIXEL(img, 10, 32, kGreen);
        EXPECT_PIXEL(img, 1, 1, kBlack);
    }
}

TEST_F(Gl, LitFacesFollowTheLight) {
    struct Case {
        float toonSteps;
        std::uint8_t towardsLight, away; // red channel of the +X and the +Z face
    };
    // Light from +X (slightly +Z): +X face n.l = 0.981, +Z face 0.196; ambient 0.2, light 0.8.
    const Case cases[] = {{0, 251, 91}, {2, 255, 51}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toonSteps);
        auto mat = Material::create(ShaderKind::Lit);
        mat->setFloat(prop::kToonSteps, c.toonSteps);
        FrameDrawList frame;
        CameraPass pass;
        pass.view = Mat4::lookAt({4, 0, 4}, {0, 0, 0});
        pass.projection = Mat4::perspective(radians(30), 1, 0.1f, 50);
        pass.light = {{-1, 0, -0.2f}, {0.8f, 0.8f, 0.8f}, {0.2f, 0.2f, 0.2f}};
        pass.items.push_back({std::make_shared<Mesh>(shapes::box()), mat, Mat4::identity()});
        frame.passes.emplace_back(std::move(pass));
        const Image img = draw(frame, c.toonSteps > 0 ? "gl_lit_toon" : "gl_lit");
        // Seen from (4,0,4) the +Z face is on the left half of the box, +X on the right.
        EXPECT_PIXEL(img, 40, 32, (Color32{c.towardsLight, c.towardsLight, c.towardsLight, 255}));
        EXPECT_PIXEL(img, 24, 32, (Color32{c.away, c.away, c.away, 255}));
    }
}

// Flat triangles (one normal and one bone at their three corners) are lit at the corners, the
// rest per pixel. Each mesh is drawn as it is and again with one corner of each such triangle
// given a longer normal, which makes it no longer flat and changes none of its light: the two
// pictures must be the same, toon steps, back faces, skinning and textures included. A
// triangle whose corners share a normal but not a bone is not flat once its bones move apart:
// lit at the corners it would show a gradient between the toon steps instead of steps.
TEST_F(Gl, FlatTrianglesLightAsTheyWouldPerPixel) {
    const auto lengthenOneCorner = [](const Mesh& m) {
        std::vector<Vertex> v = m.vertices();
        std::vector<std::uint32_t> idx;
        for (std::size_t t = 0; t + 2 < m.indices().size(); t += 3) {
            Vertex corner = v[m.indices()[t]];
            const Vertex &b = v[m.indices()[t + 1]], &c = v[m.indices()[t + 2]];
            if (corner.bone == b.bone && corner.bone == c.bone) corner.normal = corner.normal * 1.25f;
            v.push_back(corner);
            idx.insert(idx.end(),
                       {static_cast<std::uint32_t>(v.size() - 1), m.indices()[t + 1], m.indices()[t + 2]});
        }
        return Mesh(std::move(v), std::move(idx));
    };
    // Two boxes, the second on bone 1, joined by a band whose corners sit on both bones:
    // same normals there, but not one face once bone 1 turns.
    const auto skinned = [] {
        MeshBuilder b;
        b.add(shapes::box({1, 1, 1}), {Mat4::translation({-1, 0, 0}), 0});
        b.add(shapes::box({1, 1, 1}), {Mat4::translation({1, 0, 0}), 1});
        Mesh m = b.build();
        std::vector<Vertex> v = m.vertices();
        std::vector<std::uint32_t> idx = m.indices();
        const auto at = [&](Vec3 p, std::uint8_t bone) {
            Vertex x;
            x.position = p;
            x.normal = {0, 0, 1};
            x.bone = bone;
            v.push_back(x);
            return static_cast<std::uint32_t>(v.size() - 1);
        };
        const std::uint32_t a = at({-0.5f, -0.4f, 0.6f}, 0), b2 = at({0.5f, -0.4f, 0.6f}, 1),
                            c = at({0.5f, 0.4f, 0.6f}, 1), d = at({-0.5f, 0.4f, 0.6f}, 0);
        idx.insert(idx.end(), {a, b2, c, a, c, d});
        return Mesh(std::move(v), std::move(idx));
    }();
    const Mat4 pose[2] = {Mat4::identity(), Mat4::translation({1, 0, 0}) *
                                                Mat4::rotation(Quat::fromAxisAngle({0, 1, 0}, radians(50))) *
                                                Mat4::translation({-1, 0, 0})};
    struct Case {
        const char* name;
        Mesh mesh;
        CullMode cull;
        float toonSteps;
        bool textured;
        bool posed;
        Vec3 eye;
    };
    const Case cases[] = {
        {"box", shapes::box({2, 2, 2}), CullMode::Back, 0, false, false, {4, 2, 4}},
        {"box in toon steps", shapes::box({2, 2, 2}), CullMode::Back, 3, false, false, {4, 3, 3}},
        {"textured box", shapes::box({2, 2, 2}), CullMode::Back, 3, true, false, {3, 2, 4}},
        {"quad seen from behind", shapes::quad({3, 3}), CullMode::None, 0, false, false, {1, 1, -4}},
        {"bones", skinned, CullMode::None, 3, false, true, {0, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mat = Material::create(ShaderKind::Lit);
        mat->setMainColor({0.9f, 0.7f, 0.5f, 1});
        mat->setFloat(prop::kToonSteps, c.toonSteps);
        mat->setColor(prop::kEmission, {0.05f, 0.02f, 0, 0});
        mat->setCull(c.cull);
        if (c.textured) {
            Image img(8, 8, PixelFormat::RGBA32);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    img.setPixel(x, y, (x + y) % 2 ? kWhite : Color32{90, 200, 120, 255});
            mat->setMainTexture(Texture::fromImage(img, {TextureFilter::Nearest}));
        }
        const auto picture = [&](const Mesh& m) {
            FrameDrawList frame;
            CameraPass pass;
            pass.view = Mat4::lookAt(c.eye, {0, 0, 0});
            pass.projection = Mat4::perspective(radians(40), 1, 0.1f, 50);
            pass.light = {{-0.6f, -0.5f, -0.3f}, {0.8f, 0.75f, 0.7f}, {0.2f, 0.2f, 0.25f}};
            DrawItem item{std::make_shared<Mesh>(m), mat, Mat4::identity()};
            if (c.posed) item.bones = frame.addBones(pose);
            pass.items.push_back(std::move(item));
            frame.passes.emplace_back(std::move(pass));
            return draw(frame);
        };
        const Image flat = picture(c.mesh);
        const Image perPixel = picture(lengthenOneCorner(c.mesh));
        int differ = 0, drawn = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                if (!near(flat.pixel(x, y), perPixel.pixel(x, y), 1)) ++differ;
                if (flat.pixel(x, y) != kBlack) ++drawn;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(drawn, 200) << "the mesh is in the picture";
        if (c.posed) {
            std::set<std::uint32_t> colours;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const Color32 p = flat.pixel(x, y);
                    colours.insert(std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b);
                }
            EXPECT_LE(colours.size(), 12u) << "toon steps, not a gradient";
        }
    }
}

// Meshes whose vertex colours are all white are drawn by programs that do not read them; a
// mesh with any other vertex colour must still be tinted by it, whatever the shader kind.
TEST_F(Gl, VertexColoursTintWhereAMeshHasThem) {
    const auto tinted = [](Color32 c) {
        Mesh q = shapes::quad();
        std::vector<Vertex> v = q.vertices();
        for (Vertex& x : v) x.color = c;
        return std::make_shared<Mesh>(Mesh(std::move(v), q.indices()));
    };
    const ShaderKind kinds[] = {ShaderKind::Unlit, ShaderKind::Lit};
    for (ShaderKind kind : kinds)
        for (bool textured : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << (textured ? " textured" : ""));
            auto mat = Material::create(kind);
            mat->setMainColor({1, 1, 0, 1});
            if (textured) mat->setMainTexture(solidTexture(2, 2, kWhite));
            FrameDrawList frame;
            CameraPass pass = orthoPass(64, 64);
            pass.light = {{0, 0, -1}, {1, 1, 1}, {0, 0, 0}}; // along the view: lit faces show their colour
            pass.items.push_back({tinted(kWhite), mat, quadAt(0, 0, 32, 64)});
            pass.items.push_back({tinted({0, 255, 255, 255}), mat, quadAt(32, 0, 32, 64)});
            frame.passes.emplace_back(std::move(pass));
            const Image img = draw(frame);
            EXPECT_PIXEL(img, 16, 32, kYellow);
            EXPECT_PIXEL(img, 48, 32, kGreen);
        }
}

// The programs are readied one a call between frames: each call must leave the screen's
// last picture as it was (a screenshot may read it next) and the next frame drawing as before.
TEST_F(Gl, WarmingProgramsLeavesThePictureAlone) {
    FrameDrawList frame;
    CameraPass pass = orthoPass(64, 64);
    pass.clearColor = {0, 0, 1, 1};
    pass.items.push_back({quad_, unlit({1, 0, 0, 1}), quadAt(16, 16, 32, 32)});
    frame.passes.emplace_back(std::move(pass));
    const Image before = draw(frame);
    int warmed = 0;
    while (renderer_->warmSome() && warmed < 100) ++warmed;
    EXPECT_GE(warmed, 1);
    EXPECT_FALSE(renderer_->warmSome()) << "nothing is left once every program is ready";
    const Image after = renderer_->readPixels(nullptr, {0, 0, 64, 64});
    ASSERT_EQ(before.bytes().size(), after.bytes().size());
    EXPECT_TRUE(std::equal(before.bytes().begin(), before.bytes().end(), after.bytes().begin()));
    const Image next = draw(frame);
    EXPECT_TRUE(std::equal(before.bytes().begin(), before.bytes().end(), next.bytes().begin()));
}

// Materials without a texture take programs that do not sample one: they must draw what a
// white texture would, and switch back to sampling once a texture is set.
TEST_F(Gl, UntexturedMaterialsDrawAsWithAWhiteTextureUntilTheyGetOne) {
    const auto box = std::make_shared<Mesh>(shapes::box());
    const ShaderKind kinds[] = {ShaderKind::Unlit, ShaderKind::Lit, ShaderKind::UnlitTransparent};
    for (ShaderKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto frameWith = [&](const std::shared_ptr<Material>& mat) {
            FrameDrawList frame;
            CameraPass pass;
            pass.view = Mat4::lookAt({4, 2, 4}, {0, 0, 0});
            pass.projection = Mat4::perspective(radians(30), 1, 0.1f, 50);
            pass.light = {{-1, -0.5f, -0.2f}, {0.7f, 0.6f, 0.5f}, {0.2f, 0.25f, 0.3f}};
            pass.items.push_back({box, mat, Mat4::identity()});
            frame.passes.emplace_back(std::move(pass));
            return frame;
        };
        const auto material = [&] {
            auto m = Material::create(kind);
            m->setMainColor({0.9f, 0.6f, 0.3f, 0.8f});
            m->setFloat(prop::kToonSteps, 3);
            if (kind == ShaderKind::UnlitTransparent) m->setBlend(BlendMode::Additive);
            return m;
        };
        auto plain = material();
        auto white = material();
        white->setMainTexture(solidTexture(4, 4, kWhite));
        const Image a = draw(frameWith(plain));
        const Image b = draw(frameWith(white));
        ASSERT_EQ(a.bytes().size(), b.bytes().size());
        EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin()));
        EXPECT_NE(a.pixel(32, 32), a.pixel(1, 1)) << "the box is drawn";

        plain->setMainTexture(solidTexture(4, 4, kBlue));
        const Image c = draw(frameWith(plain));
        EXPECT_EQ(c.pixel(32, 32).r, 0) << "the texture set later is sampled";
    }
}

// A photo face is drawn through the face mask over what lies behind it: the colour
// correction's gain reaches the photo, the mask's shape is the one the CPU knows (the guide
// outline and the measures rely on that), and outside it the head behind shows.
TEST_F(Gl, FacesAreCorrectedAndSeenThroughTheFaceMask) {
    constexpr int kSize = 64;
    auto behind = unlit({0, 0, 1, 1});
    auto face = Material::create(ShaderKind::Face);
    face->setMainTexture(solidTexture(4, 4, {100, 200, 160, 255}));
    face->setColor(prop::kFaceGain, {1.5f, 0.5f, 1, 1});
    FrameDrawList frame;
    CameraPass pass = orthoPass(kSize, kSize);
    pass.light = {{0, 0, -1}, {1, 1, 1}, {0, 0, 0}}; // straight on: lit as its own colour
    pass.items.push_back({quad_, behind, quadAt(0, 0, kSize, kSize, -1)});
    pass.items.push_back({quad_, face, quadAt(0, 0, kSize, kSize, 1)});
    frame.passes.emplace_back(std::move(pass));
    const Image img = draw(frame, "gl_face_mask");

    EXPECT_PIXEL(img, kSize / 2, kSize / 2, (Color32{150, 100, 160, 255})) << "the gain is applied";
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Image rows run down from the top, as the mask's t does.
            const float a = face_mask::alpha((static_cast<float>(x) + 0.5f) / kSize,
                                             (static_cast<float>(y) + 0.5f) / kSize);
            const auto mix = [a](float front, float back) {
                return static_cast<std::uint8_t>(std::lround((front * a + back * (1 - a)) * 255));
            };
            if (!near(img.pixel(x, y), {mix(150 / 255.f, 0), mix(100 / 255.f, 0), mix(160 / 255.f, 1), 255},
                      3))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "the drawn mask differs from face_mask::alpha";
    EXPECT_PIXEL(img, 0, 0, kBlue);
    EXPECT_PIXEL(img, kSize - 1, kSize - 1, kBlue);
}

TEST_F(Gl, BonesMoveAndTurnSkinnedVertices) {
    MeshBuilder b;
    b.add(shapes::box({8, 8, 8}), {Mat4::translation({16, 16, 0}), 0});
    b.add(shapes::box({8, 8, 8}), {Mat4::translation({48, 16, 0}), 1});
    const auto mesh = std::make_shared<Mesh>(b.build());
    // Bone 1 turns its box 45 degrees about its own centre and lifts it by 32.
    const Mat4 pose[2] = {Mat4::identity(), Mat4::translation({48, 48, 0}) *
                                                Mat4::rotation(Quat::fromAxisAngle({0, 1, 0}, radians(45))) *
                                                Mat4::translation({-48, -16, 0})};
    auto mat = Material::create(ShaderKind::Lit);
    mat->setMainColor({1, 0, 0, 1});

    FrameDrawList frame;
    CameraPass pass = orthoPass(64, 64);
    pass.light = {{0, 0, -1}, {1, 1, 1}, {0, 0, 0}}; // shining along the view
    pass.items.push_back({mesh, mat, Mat4::identity(), 0, frame.addBones(pose)});
    frame.passes.emplace_back(std::move(pass));
    const Image img = draw(frame, "gl_skinned");

    EXPECT_PIXEL(img, 16, 48, kRed);   // bone 0: in place, facing the light
    EXPECT_PIXEL(img, 48, 48, kBlack); // bone 1 left its bind position...
    // ...for up here, its faces turned 45 degrees from the light: n.l = 0.707.
    const Color32 turned{180, 0, 0, 255};
    EXPECT_TRUE(near(img.pixel(45, 16), turned, 3));
    EXPECT_TRUE(near(img.pixel(51, 16), turned, 3));

    const Aabb bounds = skinnedWorldBounds(*mesh, Mat4::identity(), pose);
    EXPECT_NEAR(bounds.max.y, 52, 1e-3f);
    EXPECT_NEAR(bounds.min.y, 12, 1e-3f);
    EXPECT_NEAR(bounds.max.x, 48 + 4 * std::sqrt(2.0f), 1e-3f);
}

TEST_F(Gl, MaterialAndTextureChangesReachTheGpu) {
    auto tex = solidTexture(2, 2, kWhite);
    auto mat = unlit({1, 0, 0, 1});
    mat->setMainTexture(tex);
    FrameDrawList frame;
    CameraPass pass = orthoPass(64, 64);
    pass.items.push_back({quad_, mat, quadAt(0, 0, 64, 64)});
    frame.passes.emplace_back(std::move(pass));

    struct Step {
        std::function<void()> change;
        Color32 expected;
        std::uint64_t materialUpdates, textureUploads;
    };
    const Step steps[] = {
        {[] {}, kRed, 1, 1}, // first use uploads both
        {[] {}, kRed, 0, 0}, // nothing changed, nothing sent
        {[&] {
             mat->setMainColor({0, 1, 0, 1});
         },
         kGreen, 1, 0},
        {[&] {
             mat->setMainColor({0, 1, 0, 1});
         },
         kGreen, 0, 0}, // same value is no change
        {[&] {
             Image img(2, 2, PixelFormat::RGB24);
             img.fill({0, 128, 0, 255});
             tex->setImage(img);
         },
         {0, 128, 0, 255},
         0,
         1},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const RenderStats before = renderer_->stats();
        steps[i].change();
        const Image img = draw(frame);
        EXPECT_PIXEL(img, 32, 32, steps[i].expected);
        const RenderStats after = renderer_->stats();
        EXPECT_EQ(after.materialUpdates - before.materialUpdates, steps[i].materialUpdates);
        EXPECT_EQ(after.textureUploads - before.textureUploads, steps[i].textureUploads);
    }
}

TEST_F(Gl, PreparedTexturesDrawWithoutAnotherUpload) {
    // Odd sizes and mipmaps too: the mip chain is made on upload, down to one texel.
    for (TextureOptions o :
         {TextureOptions{}, TextureOptions{TextureFilter::Linear, TextureWrap::Clamp, true}}) {
        SCOPED_TRACE(o.mipmaps);
        auto tex = solidTexture(37, 5, kBlue, o);
        const RenderStats before = renderer_->stats();
        EXPECT_TRUE(renderer_->prepare(tex));
        EXPECT_TRUE(renderer_->prepare(tex)); // already there: nothing sent again
        EXPECT_EQ(renderer_->stats().textureUploads - before.textureUploads, 1u);
        FrameDrawList frame;
        UiPass ui;
        ui.quads.push_back(UiQuad::rect(0, 0, 64, 64, {1, 1, 1, 1}, tex));
        ui.quads.push_back(UiQuad::rect(0, 0, 3, 3, {1, 1, 1, 1}, tex)); // minified: a small mip level
        frame.passes.emplace_back(std::move(ui));
        const Image img = draw(frame);
        EXPECT_PIXEL(img, 32, 32, kBlue);
        EXPECT_PIXEL(img, 1, 1, kBlue);
        EXPECT_EQ(renderer_->stats().textureUploads - before.textureUploads, 1u);
        // A new version goes up again; what cannot be uploaded says so.
        tex->setImage(Image(8, 8, PixelFormat::RGBA32));
        EXPECT_TRUE(renderer_->prepare(tex));
        EXPECT_EQ(renderer_->stats().textureUploads - before.textureUploads, 2u);
    }
    EXPECT_FALSE(renderer_->prepare(nullptr));
    EXPECT_FALSE(renderer_->prepare(RenderTarget::create(8, 8)->color()));
}

TEST_F(Gl, MipLevelsOfOddSizesAverageTheirTexels) {
    // Stripes one texel wide on a side that halves unevenly (45 -> 22 -> 11 -> 5 -> 2 -> 1).
    Image stripes(45, 45, PixelFormat::RGBA32);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 45; ++x) stripes.setPixel(x, y, x % 2 ? kWhite : kBlack);
    FrameDrawList frame;
    UiPass ui;
    ui.quads.push_back(
        UiQuad::rect(0, 0, 4, 4, {1, 1, 1, 1},
                     Texture::fromImage(stripes, {TextureFilter::Nearest, TextureWrap::Clamp, true})));
    frame.passes.emplace_back(std::move(ui));
    EXPECT_TRUE(near(draw(frame).pixel(1, 1), {128, 128, 128, 255}, 8));
}

TEST_F(Gl, SamplingOptionsReachTheGpu) {
    Image halves(4, 1, PixelFormat::RGBA32); // left half red, right half blue
    for (int x = 0; x < 4; ++x) halves.setPixel(x, 0, x < 2 ? kRed : kBlue);
    struct Case {
        TextureWrap wrap;
        Color32 stripes[4]; // quarters of a quad showing u in [0, 2]
    };
    const Case cases[] = {
        {TextureWrap::Repeat, {kRed, kBlue, kRed, kBlue}},
        {TextureWrap::Clamp, {kRed, kBlue, kBlue, kBlue}},
        {TextureWrap::Mirror, {kRed, kBlue, kBlue, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wrap));
        auto mat = unlit({1, 1, 1, 1});
        mat->setMainTexture(Texture::fromImage(halves, {TextureFilter::Nearest, c.wrap}));
        mat->setColor(prop::kMainTexST, {2, 1, 0, 0});
        FrameDrawList frame;
        CameraPass pass = orthoPass(64, 64);
        pass.items.push_back({quad_, mat, quadAt(0, 0, 64, 64)});
        frame.passes.emplace_back(std::move(pass));
        const Image img = draw(frame);
        for (int q = 0; q < 4; ++q) EXPECT_PIXEL(img, q * 16 + 4, 32, c.stripes[q]);
    }

    // One-texel checks shrunk 16 times: mipmaps average them to grey, without they alias.
    Image checks(64, 64, PixelFormat::RGBA32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) checks.setPixel(x, y, (x + y) % 2 ? kWhite : kBlack);
    for (bool mipmaps : {true, false}) {
        SCOPED_TRACE(mipmaps);
        FrameDrawList frame;
        UiPass ui;
        ui.quads.push_back(
            UiQuad::rect(0, 0, 4, 4, {1, 1, 1, 1},
                         Texture::fromImage(checks, {TextureFilter::Nearest, TextureWrap::Clamp, mipmaps})));
        frame.passes.emplace_back(std::move(ui));
        const Color32 p = draw(frame).pixel(1, 1);
        if (mipmaps) {
            EXPECT_TRUE(near(p, {128, 128, 128, 255}, 8));
        } else {
            EXPECT_TRUE(p.r == 0 || p.r == 255) << +p.r;
        }
    }
}

TEST_F(Gl, CallsFromAnotherThreadAreRefused) {
    LogCapture logs;
    std::thread([] {
        FrameDrawList frame;
        frame.passes.emplace_back(CameraPass{});
        renderer_->render(frame);
        EXPECT_TRUE(renderer_->readPixels(nullptr, {0, 0, 4, 4}).empty());
    }).join();
    EXPECT_TRUE(logs.contains("off its render thread"));
    FrameDrawList frame; // and the render thread carries on
    CameraPass pass;
    pass.clearColor = {0, 1, 0, 1};
    frame.passes.emplace_back(std::move(pass));
    EXPECT_PIXEL(draw(frame), 3, 3, kGreen);
}

TEST_F(Gl, DroppedResourcesAreFreed) {
    renderer_->render({});
    const RenderStats base = renderer_->stats();
    {
        auto rt = RenderTarget::create(16, 16);
        FrameDrawList frame;
        CameraPass scene = orthoPass(16, 16);
        scene.target = rt;
        for (int i = 0; i < 3; ++i) {
            auto mat = unlit({1, 1, 1, 1});
            mat->setMainTexture(solidTexture(4, 4, kGreen));
            scene.items.push_back({std::make_shared<Mesh>(shapes::quad()), mat, quadAt(0, 0, 16, 16)});
        }
        frame.passes.emplace_back(std::move(scene));
        UiPass ui;
        for (int i = 0; i < 5; ++i)
            ui.quads.push_back(UiQuad::rect(0, 0, 8, 8, {1, 1, 1, 1}, solidTexture(2, 2, kRed)));
        ui.quads.push_back(UiQuad::rect(8, 8, 8, 8, {1, 1, 1, 1}, rt->color()));
        frame.passes.emplace_back(std::move(ui));
        renderer_->render(frame);
        const RenderStats live = renderer_->stats();
        EXPECT_EQ(live.meshes - base.meshes, 3);
        EXPECT_EQ(live.materials - base.materials, 3);
        EXPECT_EQ(live.textures - base.textures, 3 + 5 + 1); // the target's colour is a texture too
        EXPECT_EQ(live.renderTargets - base.renderTargets, 1);
    } // frame, target, meshes, materials and textures all gone here
    renderer_->render({});
    const RenderStats after = renderer_->stats();
    EXPECT_EQ(after.meshes, base.meshes);
    EXPECT_EQ(after.materials, base.materials);
    EXPECT_EQ(after.textures, base.textures);
    EXPECT_EQ(after.renderTargets, base.renderTargets);

    // A texture outlives its target while a material still shows it.
    auto keeper = unlit({1, 1, 1, 1});
    {
        auto rt = RenderTarget::create(8, 8);
        keeper->setMainTexture(rt->color());
        FrameDrawList frame;
        UiPass fill;
        fill.target = rt;
        fill.clear = ClearFlags::Color;
        fill.clearColor = {1, 1, 0, 1};
        frame.passes.emplace_back(std::move(fill));
        renderer_->render(frame);
    }
    FrameDrawList frame;
    CameraPass scene = orthoPass(64, 64);
    scene.items.push_back({quad_, keeper, quadAt(0, 0, 64, 64)});
    frame.passes.emplace_back(std::move(scene));
    const Image img = draw(frame);
    EXPECT_PIXEL(img, 32, 32, kYellow);
    EXPECT_EQ(renderer_->stats().renderTargets, base.renderTargets);
}

TEST_F(Gl, UiQuadsSampleBlendClipRotateAndMask) {
    Image sheet(2, 2, PixelFormat::RGBA32); // top row red, yellow; bottom row green, blue
    sheet.setPixel(0, 0, kRed);
    sheet.setPixel(1, 0, kYellow);
    sheet.setPixel(0, 1, kGreen);
    sheet.setPixel(1, 1, kBlue);
    auto atlas = Texture::fromImage(sheet, {TextureFilter::Nearest});
    auto glyph = Texture::fromR8(2, 1, {255, 0}, {TextureFilter::Nearest});

    FrameDrawList frame;
    UiPass ui;
    ui.clear = ClearFlags::Color;
    ui.clearColor = {0, 0, 0, 1};
    ui.quads.push_back(UiQuad::rect(0, 0, 32, 32, {1, 1, 1, 1}, atlas).setSourceRect(2, 2, 0, 0, 1, 1));
    ui.quads.push_back(UiQuad::rect(32, 0, 32, 32, {1, 1, 1, 1}, atlas).setSourceRect(2, 2, 1, 1, 1, 1));
    ui.quads.push_back(UiQuad::rect(0, 32, 16, 16, {1, 1, 1, 0.5f}));
    UiQuad clipped = UiQuad::rect(16, 32, 32, 16, {0, 1, 0, 1});
    clipped.clip = RectI{24, 36, 8, 8};
    ui.quads.push_back(clipped);
    UiQuad text = UiQuad::rect(48, 32, 16, 16, {0, 0, 1, 1}, glyph);
    text.kind = UiQuadKind::AlphaMask;
    ui.quads.push_back(text);
    ui.quads.push_back(UiQuad::rotated({16, 56}, {16, 4}, 90, {1, 1, 1, 1}));
    frame.passes.emplace_back(std::move(ui));
    UiPass scaled; // design units: 32x32 over the 64x64 screen
    scaled.canvasSize = Vec2{32, 32};
    scaled.quads.push_back(UiQuad::rect(16, 24, 16, 8, {1, 0, 1, 1}));
    frame.passes.emplace_back(std::move(scaled));

    const Image img = draw(frame, "gl_ui");
    EXPECT_PIXEL(img, 16, 16, kRed);  // source rect of the image's top-left texel
    EXPECT_PIXEL(img, 48, 16, kBlue); // and of its bottom-right one
    EXPECT_PIXEL(img, 8, 40, (Color32{128, 128, 128, 255}));
    EXPECT_PIXEL(img, 28, 40, kGreen); // inside the clip
    EXPECT_PIXEL(img, 20, 40, kBlack); // quad, but outside the clip
    EXPECT_PIXEL(img, 44, 40, kBlack);
    EXPECT_PIXEL(img, 52, 40, kBlue);  // glyph coverage 1
    EXPECT_PIXEL(img, 60, 40, kBlack); // coverage 0
    EXPECT_PIXEL(img, 16, 50, kWhite); // the bar stands upright after 90 degrees
    EXPECT_PIXEL(img, 10, 56, kBlack);
    EXPECT_PIXEL(img, 48, 56, (Color32{255, 0, 255, 255}));
    EXPECT_PIXEL(img, 30, 56, kBlack);
    // The two atlas quads share one draw; each other change of texture, kind or clip costs one.
    EXPECT_EQ(renderer_->stats().drawCalls, 6);
}

TEST_F(Gl, TransparentItemsDrawFarToNear) {
    FrameDrawList frame;
    CameraPass pass = orthoPass(64, 64);
    // Submitted near first; sorted, the far red one goes down first and the blue blends over it.
    pass.items.push_back(
        {quad_, unlit({0, 0, 1, 0.5f}, ShaderKind::UnlitTransparent), quadAt(0, 0, 64, 64, -2)});
    pass.items.push_back(
        {quad_, unlit({1, 0, 0, 0.5f}, ShaderKind::UnlitTransparent), quadAt(0, 0, 64, 64, -5)});
    frame.passes.emplace_back(std::move(pass));
    const Image img = draw(frame);
    EXPECT_TRUE(near(img.pixel(32, 32), {64, 0, 128, 255}, 3));
}

TEST_F(Gl, MirroredModelsKeepTheirFrontFaces) {
    for (const Vec3 s : {Vec3{1, 1, 1}, Vec3{-1, 1, 1}, Vec3{1, -1, 1}}) {
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
        FrameDrawList frame;
        CameraPass pass = orthoPass(64, 64);
        pass.items.push_back({quad_, unlit({1, 0, 0, 1}), quadAt(16, 16, 32, 32) * Mat4::scale(s)});
        frame.passes.emplace_back(std::move(pass));
        EXPECT_PIXEL(draw(frame), 32, 32, kRed);
    }
}

TEST_F(Gl, BadItemsAreSkippedAndTheFrameGoesOn) {
    LogCapture logs;
    auto rt = RenderTarget::create(16, 16);
    auto loop = unlit({1, 1, 1, 1});
    loop->setMainTexture(rt->color());
    auto red = unlit({1, 0, 0, 1});

    FrameDrawList frame;
    CameraPass feedback = orthoPass(16, 16); // samples the target it draws into
    feedback.target = rt;
    feedback.items.push_back({quad_, loop, quadAt(0, 0, 16, 16)});
    frame.passes.emplace_back(std::move(feedback));
    CameraPass pass = orthoPass(64, 64);
    pass.items.push_back({nullptr, red, Mat4::identity()});
    pass.items.push_back({quad_, nullptr, Mat4::identity()});
    pass.items.push_back({quad_, red, Mat4::identity(), 5});
    pass.items.push_back({quad_, red, quadAt(0, 0, 32, 64), 0, BoneRange{7, 3}}); // no such bones: unskinned
    frame.passes.emplace_back(std::move(pass));

    const Image img = draw(frame);
    EXPECT_PIXEL(img, 16, 32, kRed);
    EXPECT_PIXEL(img, 48, 32, kBlack);
    EXPECT_PIXEL(renderer_->readPixels(rt.get(), {0, 0, 16, 16}), 8, 8, kWhite);
    EXPECT_TRUE(logs.contains("without mesh or material"));
    EXPECT_TRUE(logs.contains("no sub-mesh 5"));
    EXPECT_TRUE(logs.contains("bone range"));
    EXPECT_TRUE(logs.contains("samples the render target it draws into"));

    // Warned once, not every frame.
    logs.clear();
    renderer_->render(frame);
    EXPECT_FALSE(logs.contains("no sub-mesh 5"));
}

TEST_F(Gl, ScreenResizes) {
    renderer_->setScreenSize({40, 30});
    EXPECT_EQ(renderer_->screenSize(), (SizeI{40, 30}));
    FrameDrawList frame;
    CameraPass pass;
    pass.clearColor = {1, 0, 0, 1};
    frame.passes.emplace_back(std::move(pass));
    const Image img = draw(frame);
    EXPECT_EQ(img.width(), 40);
    EXPECT_EQ(img.height(), 30);
    EXPECT_PIXEL(img, 39, 29, kRed);

    LogCapture logs;
    renderer_->setScreenSize({0, 10});
    EXPECT_TRUE(logs.contains("bad screen size"));
    EXPECT_EQ(renderer_->screenSize(), (SizeI{40, 30}));
    EXPECT_EQ(createHeadlessRenderer(0, 0), nullptr);
}

// A picture that gives its texels up at the upload keeps drawing from the GPU's copy, takes
// new texels from setImage, and lets its sampling change; what would need the texels again
// (another renderer, a mip chain) is refused with a line, never a crash.
TEST_F(Gl, TexturesThatGiveTheirTexelsUpDrawFromTheGpu) {
    auto tex = Texture::gpuOnly([] {
        Image img(16, 16, PixelFormat::RGBA32);
        img.fill(kBlue);
        return img;
    }());
    const auto frameWith = [&](const std::shared_ptr<const Texture>& t) {
        FrameDrawList frame;
        UiPass ui;
        ui.quads.push_back(UiQuad::rect(0, 0, 64, 64, {1, 1, 1, 1}, t));
        frame.passes.emplace_back(std::move(ui));
        return frame;
    };
    const RenderStats before = renderer_->stats();
    EXPECT_FALSE(tex->texelsReleased());
    EXPECT_PIXEL(draw(frameWith(tex)), 32, 32, kBlue);
    EXPECT_TRUE(tex->texelsReleased());
    EXPECT_TRUE(tex->texels().empty());
    EXPECT_PIXEL(draw(frameWith(tex)), 32, 32, kBlue);
    EXPECT_EQ(renderer_->stats().textureUploads - before.textureUploads, 1u);

    tex->setOptions({TextureFilter::Nearest, TextureWrap::Repeat, false});
    EXPECT_PIXEL(draw(frameWith(tex)), 32, 32, kBlue);
    {
        LogCapture logs;
        tex->setOptions({TextureFilter::Nearest, TextureWrap::Repeat, true});
        EXPECT_TRUE(logs.contains("its mipmaps stay off"));
        EXPECT_FALSE(tex->options().mipmaps);
    }

    Image green(16, 16, PixelFormat::RGB24);
    green.fill(kGreen);
    tex->setImage(green);
    EXPECT_FALSE(tex->texelsReleased());
    EXPECT_PIXEL(draw(frameWith(tex)), 32, 32, kGreen);
    EXPECT_TRUE(tex->texelsReleased());

    auto second = createHeadlessRenderer(8, 8);
    ASSERT_NE(second, nullptr);
    LogCapture logs;
    second->render(frameWith(tex));
    EXPECT_PIXEL(second->readPixels(nullptr, {0, 0, 8, 8}), 4, 4, kWhite);
    EXPECT_TRUE(logs.contains("went to another renderer"));

    // Kept texels serve any number of renderers.
    auto kept = solidTexture(4, 4, kRed);
    second->render(frameWith(kept));
    EXPECT_PIXEL(draw(frameWith(kept)), 32, 32, kRed);
    EXPECT_PIXEL(second->readPixels(nullptr, {0, 0, 8, 8}), 4, 4, kRed);
    EXPECT_EQ(kept->texels().size(), 4u * 4u * 4u);
}

TEST_F(Gl, TwoRenderersLiveSideBySide) {
    auto second = createHeadlessRenderer(8, 8);
    ASSERT_NE(second, nullptr);
    const auto fill = [](Renderer& r, Vec4 c) {
        FrameDrawList frame;
        CameraPass pass;
        pass.clearColor = c;
        frame.passes.emplace_back(std::move(pass));
        r.render(frame);
    };
    fill(*renderer_, {1, 0, 0, 1});
    fill(*second, {0, 1, 0, 1});
    EXPECT_PIXEL(renderer_->readPixels(nullptr, {0, 0, 4, 4}), 1, 1, kRed);
    EXPECT_PIXEL(second->readPixels(nullptr, {0, 0, 4, 4}), 1, 1, kGreen);
    second.reset(); // its context goes, the first one and the shared display stay
    fill(*renderer_, {0, 0, 1, 1});
    EXPECT_PIXEL(renderer_->readPixels(nullptr, {0, 0, 4, 4}), 1, 1, kBlue);
}

} // namespace
} // namespace bailo
