// A face's skin work, per face, on one core: the skin measure on a 560 x 700 capture (its
// landmarks' spots and the exposure from the face mask), choosing the tone and the correction,
// and the face mask with the correction applied to every pixel on the CPU (what the face
// shader does on the GPU; it bounds what the mask would cost anywhere). Target: the three
// together under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "characters/appearance.h"
#include "characters/skin_tone.h"
#include "faces/skin_measure.h"
#include "platform/media/image_codec.h"
#include "platform/render/face_mask.h"

using namespace bailo;

namespace {

constexpr int kW = 560, kH = 700;

// The public-domain portrait of the tests, stretched to a capture's size.
const Image& capture() {
    static const Image img = [] {
        const char* dir = std::getenv("BAILO_SOURCE_DIR");
        const Image src = decodeImageFile(std::string(dir ? dir : ".") + "/tests/data/faces/astronaut.jpg", 0,
                                          PixelFormat::RGB24);
        Image out(kW, kH, PixelFormat::RGB24);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out.setPixel(x, y,
                             src.empty() ? Color32{200, 150, 120, 255}
                                         : src.pixel(x * src.width() / kW, y * src.height() / kH));
        return out;
    }();
    return img;
}

faces::SkinSpots spots() {
    const auto eyes = faces::fittedEyes(kW, kH);
    return faces::skinSpots(eyes[0], eyes[1]);
}

skin::Correction choose(const skin::FaceSkin& s) {
    const int tone = skin::nearestTone(s);
    return skin::correctionFor(s,
                               appearance::toneColor(appearance::kSkinTones[static_cast<std::size_t>(tone)]));
}

// The mask and the gain over every pixel, as the face shader draws them over a plain head.
std::uint64_t maskAndCorrect(const Image& face, Vec3 gain, Image& out) {
    std::uint64_t sum = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float a =
                face_mask::alpha((static_cast<float>(x) + 0.5f) / kW, (static_cast<float>(y) + 0.5f) / kH);
            const Color32 c = face.pixel(x, y);
            auto mix = [a](float v, float g) {
                return static_cast<std::uint8_t>(std::min(255.0f, v * g) * a + 200 * (1 - a));
            };
            const Color32 o{mix(c.r, gain.x), mix(c.g, gain.y), mix(c.b, gain.z), 255};
            out.setPixel(x, y, o);
            sum += o.r;
        }
    return sum;
}

void BM_SkinMeasure(benchmark::State& state) {
    const Image& face = capture();
    const faces::SkinSpots s = spots();
    for (auto _ : state) benchmark::DoNotOptimize(faces::measureSkin(face, s));
}
BENCHMARK(BM_SkinMeasure)->Unit(benchmark::kMillisecond);

void BM_SkinToneAndCorrection(benchmark::State& state) {
    const skin::FaceSkin s = faces::measureSkin(capture(), spots()).value_or(skin::FaceSkin{});
    for (auto _ : state) benchmark::DoNotOptimize(choose(s));
}
BENCHMARK(BM_SkinToneAndCorrection)->Unit(benchmark::kMicrosecond);

void BM_FaceMaskAndGainOnTheCpu(benchmark::State& state) {
    Image out(kW, kH, PixelFormat::RGB24);
    for (auto _ : state) benchmark::DoNotOptimize(maskAndCorrect(capture(), {1.1f, 1.0f, 0.9f}, out));
}
BENCHMARK(BM_FaceMaskAndGainOnTheCpu)->Unit(benchmark::kMillisecond);

// Everything for one face: the budget is 20 ms.
void BM_OneFaceMeasureCorrectionAndMask(benchmark::State& state) {
    Image out(kW, kH, PixelFormat::RGB24);
    const faces::SkinSpots s = spots();
    for (auto _ : state) {
        const skin::FaceSkin measured = faces::measureSkin(capture(), s).value_or(skin::FaceSkin{});
        const skin::Correction c = choose(measured);
        benchmark::DoNotOptimize(maskAndCorrect(capture(), c.gain, out));
    }
}
BENCHMARK(BM_OneFaceMeasureCorrectionAndMask)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
