// The face finder on a 1080-pixel photo, one thread: building the detector and loading the
// landmark model, the search as a portrait gets it, the whole ladder (every rung run: the
// 640-pixel copy, the whole picture, the picture enlarged 2x, the copies turned by +-30 and by
// 90, 180 and 270 degrees; the target is under 800 ms), a photo lying on its side without an
// orientation tag (found only on a quarter-turned copy, after every rung before it), and the
// peak memory of the process with the models loaded (counter peak_rss_mb).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "platform/media/image_codec.h"
#include "platform/vision/face_finder.h"

using namespace bailo;

namespace {

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The tree's portrait enlarged into a 1080 x 1080 photo, as the editor's decoder hands it over.
Image photo1080() {
    const char* dir = std::getenv("BAILO_SOURCE_DIR");
    const Image small = decodeImageFile(std::string(dir ? dir : ".") + "/tests/data/faces/astronaut.jpg", 0,
                                        PixelFormat::RGB24);
    Image big(1080, 1080, PixelFormat::RGB24);
    if (small.empty()) return big;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1080; ++x)
            big.setPixel(x, y, small.pixel(x * small.width() / 1080, y * small.height() / 1080));
    return big;
}

void BM_LoadDetectorAndModel(benchmark::State& state) {
    for (auto _ : state) {
        FaceFinder f;
        f.load();
        benchmark::DoNotOptimize(f.hasLandmarks());
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_LoadDetectorAndModel)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same photo lying on its side, as a camera that wrote no orientation leaves it.
Image sideways(const Image& upright) {
    Image s(upright.height(), upright.width(), PixelFormat::RGB24);
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x)
            s.setPixel(upright.height() - 1 - y, x, upright.pixel(x, y));
    return s;
}

void search(benchmark::State& state, bool allRungs, bool onItsSide = false) {
    const Image img = onItsSide ? sideways(photo1080()) : photo1080();
    FaceFinderSettings s;
    s.allRungs = allRungs;
    FaceFinder f(s);
    f.load();
    std::size_t found = 0;
    FaceSearchStats stats;
    for (auto _ : state) found = f.find(img, &stats).size();
    state.counters["faces"] = static_cast<double>(found);
    state.counters["rungs"] = stats.rungsTried;
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_FirstTry1080(benchmark::State& state) { search(state, false); }
void BM_WholeLadder1080(benchmark::State& state) { search(state, true); }
void BM_OnItsSide1080(benchmark::State& state) { search(state, false, true); }
BENCHMARK(BM_FirstTry1080)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WholeLadder1080)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OnItsSide1080)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

BENCHMARK_MAIN();
