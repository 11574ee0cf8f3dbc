// Song rendering and mixing costs. Rendering runs on a worker, so what matters is how
// long a song takes to be ready; mixing runs on the main thread every frame.
#include "platform/audio/demo_scores.h"
#include "platform/audio/mixer.h"
#include "platform/audio/song_synth.h"
#include "platform/core/log.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace bailo {
namespace {

void renderDemo(benchmark::State& state, const char* soundfont) {
    log::setStderr(true, true);
    const SongScore score = demoLoopScore(16); // 16 bars at 128 BPM = 30 s
    SongRenderOptions options;
    options.soundfont = soundfont;
    double audioSeconds = 0.0;
    for (auto _ : state) {
        const SongResult r = renderSong(score, options);
        benchmark::DoNotOptimize(r.clip);
        audioSeconds = r.clip ? r.clip->lengthSeconds() : 0.0;
    }
    state.counters["audio_s"] = audioSeconds;
    // Seconds of music made per second of rendering.
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_RenderDemo30sSoundfont(benchmark::State& state) { renderDemo(state, kDefaultSoundfont); }
void BM_RenderDemo30sFallback(benchmark::State& state) { renderDemo(state, "/nonexistent.sf2"); }
BENCHMARK(BM_RenderDemo30sSoundfont)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RenderDemo30sFallback)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 60 fps frame with N sources, half of them resampled from 44.1 kHz.
void BM_MixFrame(benchmark::State& state) {
    const int sources = static_cast<int>(state.range(0));
    std::vector<float> s;
    for (int i = 0; i < 44100; ++i) {
        const auto v = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 440.0 * i / 44100));
        s.push_back(v);
        s.push_back(v);
    }
    const AudioClipPtr resampled = AudioClip::create("a", 44100, 2, s);
    const AudioClipPtr native = AudioClip::create("b", 48000, 2, std::move(s));
    Mixer mixer;
    std::vector<AudioSource> playing;
    for (int i = 0; i < sources; ++i) {
        playing.push_back(mixer.createSource(i % 2 ? resampled : native));
        playing.back().setLoop(true);
        playing.back().play();
    }
    for (auto _ : state) benchmark::DoNotOptimize(mixer.advance(1.0 / 60));
    state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_MixFrame)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace bailo

BENCHMARK_MAIN();
