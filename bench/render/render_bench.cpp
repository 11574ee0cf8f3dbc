// Frame cost of a typical performance screen on the headless renderer, 540x1170:
// a UI pass of 40 textured quads over a 3D pass of 12 lit, skinned cartoon bodies
// (~1.2k triangles and 4 materials each), plus one full read-back like the recorder's.
// Run with --benchmark_repetitions=N to get the median.
#include "platform/core/log.h"
#include "platform/render/renderer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace bailo {
namespace {

// The size is fixed for the whole file: the renderer, the projection's aspect ratio and the full
// read-back rectangle all take it from here, so they change together.
constexpr int kWidth = 540, kHeight = 1170;
// kBones must stay above the highest bone index makeBody() writes, which is 5, because each pose
// array has exactly this length.
constexpr int kBodies = 12, kBones = 6, kUiQuads = 40;

// The order of the sub-meshes is a contract with Scene: sub-mesh s of body i is drawn with
// material i * 4 + s, so a new or moved sub-mesh needs the factor 4 and the face rule changed too.
// The number beside each transform is the bone that moves the part: 0 the torso, 1 the head and
// hair, 2 and 3 the arms, 4 and 5 the legs and shoes.
std::shared_ptr<Mesh> makeBody() {
    MeshBuilder b;
    b.beginSubMesh(); // skin
    b.add(shapes::ellipsoid({0.45f, 0.5f, 0.42f}, 20, 12), {Mat4::translation({0, 1.75f, 0}), 1});
    for (float side : {-1.0f, 1.0f})
        b.add(shapes::sphere(0.12f, 10, 6),
              {Mat4::translation({side * 0.55f, 0.55f, 0}), static_cast<std::uint8_t>(side < 0 ? 2 : 3)});
    b.beginSubMesh(); // shirt
    b.add(shapes::capsule(0.35f, 1.1f, 16, 4), {Mat4::translation({0, 1.0f, 0}), 0});
    for (float side : {-1.0f, 1.0f})
        b.add(shapes::capsule(0.1f, 0.7f, 10, 2),
              {Mat4::translation({side * 0.5f, 0.95f, 0}), static_cast<std::uint8_t>(side < 0 ? 2 : 3)});
    b.beginSubMesh(); // trousers
    for (float side : {-1.0f, 1.0f})
        b.add(shapes::cylinder(0.13f, 0.8f, 12),
              {Mat4::translation({side * 0.18f, 0.35f, 0}), static_cast<std::uint8_t>(side < 0 ? 4 : 5)});
    b.beginSubMesh(); // shoes and hair
    for (float side : {-1.0f, 1.0f})
        b.add(shapes::box({0.22f, 0.12f, 0.35f}), {Mat4::translation({side * 0.18f, -0.08f, 0.06f}),
                                                   static_cast<std::uint8_t>(side < 0 ? 4 : 5)});
    b.add(shapes::torus(0.3f, 0.09f, 16, 6), {Mat4::translation({0, 2.15f, 0}), 1});
    return std::make_shared<Mesh>(b.build());
}

std::shared_ptr<Texture> checker(int size, Color32 a, Color32 b) {
    Image img(size, size, PixelFormat::RGBA32);
    // Tiles are 8 pixels wide and the tile sums alternate: pixel (0, 0) has sum 0 and takes b,
    // pixel (8, 0) has sum 1 and takes a, pixel (8, 8) is back to b.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) img.setPixel(x, y, ((x / 8 + y / 8) % 2) ? a : b);
    return Texture::fromImage(img, {TextureFilter::Linear, TextureWrap::Repeat, true});
}

struct Scene {
    std::shared_ptr<Mesh> body = makeBody();
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<std::shared_ptr<Texture>> uiTextures;
    std::shared_ptr<Texture> glyphs;

    Scene() {
        const auto face = checker(128, {240, 200, 170, 255}, {220, 180, 150, 255});
        // The colours repeat every 7 materials while a body uses 4, so neighbouring bodies differ.
        // Body 7 starts at material 28, and 28 % 7 is 0, so it repeats the colours of body 0.
        for (int i = 0; i < kBodies * 4; ++i) {
            auto m = Material::create(ShaderKind::Lit);
            const float hue = static_cast<float>(i % 7) / 7.0f;
            m->setMainColor({0.5f + 0.5f * hue, 0.8f - 0.5f * hue, 0.3f + 0.6f * hue, 1});
            m->setFloat(prop::kToonSteps, 3);
            // Index 0 of each group of four is the skin sub-mesh, the one part that gets a
            // texture.
            if (i % 4 == 0) m->setMainTexture(face);
            materials.push_back(std::move(m));
        }
        for (int i = 0; i < 4; ++i)
            uiTextures.push_back(
                checker(64, {255, 255, 255, 255}, {static_cast<std::uint8_t>(60 * i), 90, 200, 200}));
        std::vector<std::uint8_t> coverage(256 * 256);
        // 37 is odd, so each row of 256 texels holds every coverage value once; texel 7 gives 259,
        // which wraps to 3.
        for (std::size_t i = 0; i < coverage.size(); ++i)
            coverage[i] = static_cast<std::uint8_t>((i * 37) & 0xff);
        glyphs = Texture::fromR8(256, 256, std::move(coverage));
    }

    // Rebuilds the whole draw list for time t. The frame object is reused between calls, so it
    // must be cleared first or the passes would pile up.
    void fill(FrameDrawList& frame, float t) const {
        frame.clear();
        CameraPass stage;
        stage.clearColor = {0.15f, 0.1f, 0.25f, 1};
        stage.view = Mat4::lookAt({0, 3, 9}, {0, 1.2f, 0});
        stage.projection = Mat4::perspective(radians(50), static_cast<float>(kWidth) / kHeight, 0.1f, 100);
        for (int i = 0; i < kBodies; ++i) {
            // Each body runs one radian ahead of the one before, so no two share a pose.
            const float phase = t * 4 + static_cast<float>(i);
            Mat4 pose[kBones];
            pose[1] = Mat4::trs({0, 0, 0}, Quat::fromEulerDegrees({0, 20 * std::sin(phase), 0}));
            pose[2] = Mat4::trs({0, 0.1f * std::sin(phase), 0},
                                Quat::fromEulerDegrees({0, 0, 30 * std::sin(phase)}));
            pose[3] = Mat4::trs({0, 0.1f * std::cos(phase), 0},
                                Quat::fromEulerDegrees({0, 0, -30 * std::cos(phase)}));
            // The absolute value lets a foot rise but never sink below its rest height. Sine and
            // cosine peak a quarter turn apart, so one foot is down when the other is at its full
            // 0.05.
            pose[4] = Mat4::translation({0, 0.05f * std::fabs(std::sin(phase)), 0});
            pose[5] = Mat4::translation({0, 0.05f * std::fabs(std::cos(phase)), 0});
            const BoneRange bones = frame.addBones(pose);
            // Four bodies to a row, centred on x = 0, with rows 2 units apart going back: body 5
            // has column 1 and row 1, so it stands at x = -0.8, z = -2.
            const Mat4 model =
                Mat4::trs({static_cast<float>(i % 4) * 1.6f - 2.4f, 0, -static_cast<float>(i / 4) * 2.0f},
                          Quat::fromEulerDegrees({0, 15 * std::sin(phase * 0.5f), 0}));
            // The four parts share one bone range and model matrix but are separate items, giving
            // 48 for the stage.
            for (std::uint32_t s = 0; s < 4; ++s)
                stage.items.push_back(
                    {body, materials[static_cast<std::size_t>(i) * 4 + s], model, s, bones});
        }
        frame.passes.emplace_back(std::move(stage));

        UiPass ui;
        for (int i = 0; i < kUiQuads; ++i) {
            const float x = static_cast<float>((i % 8) * 66 + 6), y = static_cast<float>((i / 8) * 70 + 900);
            // One quad in five is an alpha mask, 8 of the 40, so the pass mixes two quad kinds and
            // several textures.
            if (i % 5 == 4) {
                UiQuad q = UiQuad::rect(x, y, 60, 30, {1, 1, 1, 1}, glyphs);
                q.kind = UiQuadKind::AlphaMask;
                q.setSourceRect(256, 256, static_cast<float>(i * 8), 0, 32, 16);
                ui.quads.push_back(q);
            } else {
                ui.quads.push_back(UiQuad::rotated({x + 30, y + 30}, {56, 56},
                                                   5 * std::sin(t + static_cast<float>(i)), {1, 1, 1, 0.9f},
                                                   uiTextures[static_cast<std::size_t>(i % 4)]));
            }
        }
        frame.passes.emplace_back(std::move(ui));
    }
};

// The timed part covers building the draw list, rendering it and the read-back; meshes, textures
// and materials are made once before the loop.
void BM_PerformanceFrame(benchmark::State& state) {
    log::setStderr(true, true);
    auto renderer = createHeadlessRenderer(kWidth, kHeight);
    if (!renderer) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const Scene scene;
    FrameDrawList frame;
    Image capture;
    const bool readBack = state.range(0) != 0;
    const auto order = state.range(1) ? RowOrder::BottomUp : RowOrder::TopDown;
    float t = 0;
    // Warm up: shader compilation and first uploads are not per-frame costs.
    scene.fill(frame, t);
    renderer->render(frame);
    (void)renderer->readPixelsInto(nullptr, {0, 0, kWidth, kHeight}, PixelFormat::RGBA32, order, capture);
    for (auto _ : state) {
        // Time moves by a fixed thirtieth of a second per iteration, not by the clock, so a slow
        // machine draws the same sequence of poses.
        t += 1.0f / 30.0f;
        scene.fill(frame, t);
        renderer->render(frame);
        if (readBack) {
            (void)renderer->readPixelsInto(nullptr, {0, 0, kWidth, kHeight}, PixelFormat::RGBA32, order,
                                           capture);
        } else {
            // Without a read-back nothing waits for the GPU: make the frame finish anyway.
            (void)renderer->readPixelsInto(nullptr, {0, 0, 1, 1}, PixelFormat::RGBA32, order, capture);
        }
        benchmark::DoNotOptimize(capture.data());
    }
    const RenderStats s = renderer->stats();
    state.counters["draws"] = s.drawCalls;
    state.counters["triangles"] = s.triangles;
    state.counters["bodyTris"] = static_cast<double>(scene.body->triangleCount());
}
// Runs all four pairs of the two flags. Wall time is reported because time spent waiting for the
// renderer need not show up as CPU time of this thread.
BENCHMARK(BM_PerformanceFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"readback", "bottomUp"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Needs no renderer: it measures only the bounds computation for one body in a fixed pose, where
// bone 5, for example, is raised 0.5 and turned 50 degrees.
void BM_SkinnedBounds(benchmark::State& state) {
    const auto body = makeBody();
    Mat4 pose[kBones];
    for (int i = 0; i < kBones; ++i)
        pose[i] = Mat4::trs({0, 0.1f * static_cast<float>(i), 0},
                            Quat::fromEulerDegrees({0, 10.0f * static_cast<float>(i), 0}));
    const Mat4 model = Mat4::translation({1, 0, -3});
    for (auto _ : state) benchmark::DoNotOptimize(skinnedWorldBounds(*body, model, pose));
}
BENCHMARK(BM_SkinnedBounds);

} // namespace
} // namespace bailo
BENCHMARK_MAIN();
