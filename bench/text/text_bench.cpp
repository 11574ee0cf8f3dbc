// How much a label costs per frame: a fresh layout against a cache hit, and best fit.
#include "platform/core/log.h"
#include "platform/ui/text/text_layout.h"
#include "platform/ui/text/text_render.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bailo::text;

// The accents and the opening exclamation mark take several bytes each in UTF-8, so the label
// exercises more than plain ASCII.
constexpr const char* kLabel = "¡Elige tu baile! Salsa, cumbia, reguetón o bachata: tú decides.";

// The library is built on the first call, so benchmarks fetch their font before the timed loop.
FontLibrary& library() {
    static FontLibrary lib; // fonts load once, as in the app
    return lib;
}

const LayoutOptions kBox{
    .boxWidth = 240, .boxHeight = 90, .hAlign = HAlign::Center, .vAlign = VAlign::Middle};

void BM_LayoutWarmGlyphs(benchmark::State& state) {
    Font& font = library().regular();
    (void)layoutText(kLabel, font, 22, kBox);
    for (auto _ : state) benchmark::DoNotOptimize(layoutText(kLabel, font, 22, kBox));
}
BENCHMARK(BM_LayoutWarmGlyphs);

// The untimed get fills the cache, and the loop must repeat exactly the same arguments to keep
// hitting that entry.
void BM_LayoutCacheHit(benchmark::State& state) {
    Font& font = library().regular();
    TextLayoutCache cache;
    (void)cache.get(kLabel, font, 22, kBox);
    for (auto _ : state) benchmark::DoNotOptimize(cache.get(kLabel, font, 22, kBox));
}
BENCHMARK(BM_LayoutCacheHit);

// Two lines at 64 pixels cannot fit the 90 pixel height, so best fit has to search downwards.
void BM_LayoutBestFit(benchmark::State& state) {
    Font& font = library().regular();
    LayoutOptions o = kBox;
    o.bestFit = true;
    o.minPixelSize = 8;
    (void)layoutText(kLabel, font, 64, o);
    for (auto _ : state) benchmark::DoNotOptimize(layoutText(kLabel, font, 64, o));
}
BENCHMARK(BM_LayoutBestFit);

// Takes the text itself, so layout is part of the measured cost.
void BM_RenderToImage(benchmark::State& state) {
    Font& font = library().bold();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderTextToImage(kLabel, font, 22, kBox, {255, 255, 255, 255}));
}
BENCHMARK(BM_RenderToImage);

} // namespace

BENCHMARK_MAIN();
