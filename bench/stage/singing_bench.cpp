// What a singing face costs a recorded frame at tier 540, on one core of the software
// rasteriser (LP_NUM_THREADS=1 is set before the context is made):
//   BM_SingingFrame/0  a 549 x 999 frame (the tier's render target) with one dancer's head and
//                      a face that keeps still, rendered and read back as the recorder does;
//   BM_SingingFrame/1  the same with the face singing, its pose new every frame;
//   BM_SingingFrame/x/1  the same with the face over the whole frame (549 x 999, 12 times a
//                      dancer's face): the shader's extra work per pixel stands out of the
//                      noise of a busy machine there, and scales down to a face's pixels;
//   BM_FacePose        the driver's own work for one face: the song's curve, the blink and
//                      the pose put on the material.
// The cost per dancer per frame is /1/0 minus /0/0 (or a twelfth of /1/1 minus /0/1), plus
// BM_FacePose. The face covers 190 x 240 pixels, a little more than one dancer's face in a
// recorded frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "characters/face_points.h"
#include "content/assets/dance_songs.h"
#include "content/assets/sample_faces.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "stage/singing.h"

namespace bailo {
namespace {

constexpr int kWidth = 549, kHeight = 999;

std::unique_ptr<Renderer>& renderer() {
    static std::unique_ptr<Renderer> r = [] {
        ::setenv("LP_NUM_THREADS", "1", 1);
        return createHeadlessRenderer(kWidth, kHeight);
    }();
    return r;
}

void BM_SingingFrame(benchmark::State& state) {
    Renderer* gl = renderer().get();
    if (!gl) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const bool singing = state.range(0) != 0;
    const bool whole = state.range(1) != 0;
    const Vec3 faceSize = whole ? Vec3{kWidth, kHeight, 1} : Vec3{190, 240, 1};
    const Vec3 faceAt = whole ? Vec3{kWidth / 2.f, kHeight / 2.f, 10} : Vec3{275, 520, 10};
    auto face = Material::create(ShaderKind::Face);
    face->setMainTexture(Texture::fromImage(content::sampleFace(0, 400)));
    face->setFloat(prop::kToonSteps, 3);
    putFacePoints(*face, singing ? std::optional(content::sampleFacePoints(0)) : std::nullopt);
    auto head = Material::create(ShaderKind::Lit);
    head->setMainColor({0.95f, 0.8f, 0.7f, 1});
    head->setFloat(prop::kToonSteps, 3);
    const auto quad = std::make_shared<Mesh>(shapes::quad());
    const auto ball = std::make_shared<Mesh>(shapes::sphere(1, 20, 14));
    const SingingCurve curve = SingingCurve::fromScore(content::danceScore(1));
    const BlinkSchedule blinks(1, 1);
    Image capture;
    int frame = 0;
    std::uint64_t uploads = 0;
    for (auto _ : state) {
        if (frame == 1) uploads = gl->stats().textureUploads; // the first frame uploads the face once
        const double t = 5 + frame++ / 30.0;
        setFacePose(*face, curve.opening(t), blinks.closed(t), curve.browLift(t));
        FrameDrawList list;
        CameraPass pass;
        pass.projection = Mat4::ortho(0, kWidth, 0, kHeight, -500, 500);
        pass.light = {{0.3f, 0.5f, -0.8f}, {1, 1, 1}, {0.35f, 0.35f, 0.4f}};
        pass.items.push_back(
            {ball, head, Mat4::translation({275, 520, -150}) * Mat4::scale({130, 140, 130})});
        pass.items.push_back({quad, face, Mat4::translation(faceAt) * Mat4::scale(faceSize)});
        list.passes.emplace_back(std::move(pass));
        gl->render(list);
        (void)gl->readPixelsInto(nullptr, {0, 0, kWidth, kHeight}, PixelFormat::RGBA32, RowOrder::TopDown,
                                 capture);
    }
    state.counters["uploadsAfterFirst"] = static_cast<double>(gl->stats().textureUploads - uploads);
}
BENCHMARK(BM_SingingFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_FacePose(benchmark::State& state) {
    auto face = Material::create(ShaderKind::Face);
    putFacePoints(*face, content::sampleFacePoints(0));
    const SingingCurve curve = SingingCurve::fromScore(content::danceScore(1));
    const BlinkSchedule blinks(1, 1);
    double t = 0;
    for (auto _ : state) {
        t += 1 / 30.0;
        if (t > 30) t = 0;
        setFacePose(*face, curve.opening(t), blinks.closed(t), curve.browLift(t));
        benchmark::DoNotOptimize(face->version());
    }
}
BENCHMARK(BM_FacePose);

} // namespace
} // namespace bailo

BENCHMARK_MAIN();
