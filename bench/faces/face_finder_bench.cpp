// The face finder on a 1080-pixel photo, one thread: building the detector and loading the
// landmark model, the first rung of the search (a 640-pixel copy) with landmarks, the whole
// ladder (every rung run, as for a photo where the first rungs find nothing), and the peak
// memory of the process with the models loaded (counter peak_rss_mb).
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

void search(benchmark::State& state, bool allRungs) {
    const Image img = photo1080();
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
BENCHMARK(BM_FirstTry1080)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WholeLadder1080)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

BENCHMARK_MAIN();
