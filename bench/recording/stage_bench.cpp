// One frame of a dance stage, headless, as `bailoteo make` runs it: "ESC_3" with two
// dancers (sample looks, no photos), the engine's whole frame (update, animation, the
// close-up camera's target, the stage, the UI) and the wait for the GL work to finish, at
// each quality tier. The screen is either the tier's video size (what the make job renders)
// or a 540x1170 phone screen. The recorder is an in-memory one whose camera input is
// stopped, so nothing is read back or encoded: see bench_readback for that part.
// Run pinned like the export: taskset -c 0,1 bench_stage --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/app_host.h"
#include "content/content.h"
#include "platform/audio/audio_system.h"
#include "platform/core/bindings.h"
#include "platform/core/log.h"
#include "platform/media/video_recorder.h"
#include "platform/prefs/prefs.h"
#include "platform/render/gl_setup.h"
#include "platform/render/renderer.h"
#include "recording/recording_rules.h"
#include "recording/replay_cam.h"
#include "stage/music_manager.h"

using namespace bailo;

namespace {

void BM_StageFrame(benchmark::State& state) {
    log::setStderr(true, true);
    const int tier = static_cast<int>(state.range(0));
    const bool phoneScreen = state.range(1) != 0;
    const PixelSize video = videoFrameSize(540, 1170, false, tier);
    const std::string folder = "/tmp/bailo-bench-stage-" + std::to_string(::getpid());
    AppOptions o;
    o.dataDir = folder + "/data";
    o.galleryDir = folder + "/gallery";
    o.screen = phoneScreen ? "540x1170" : std::to_string(video.width) + "x" + std::to_string(video.height);
    o.now = "2026-06-01T12:00:00";
    {
        AppHost host(o, content::install);
        if (!host.ok() || !host.openScreen() || !host.start(content::kFirstScene)) {
            state.SkipWithError("the app did not start (no OpenGL?)");
            return;
        }
        Engine& e = host.engine();
        (void)e.runUntil([&] { return e.scenes().activeSceneName() == "1_Splash"; }, 2000);
        // Songs are synthesised on a worker when wanted: the stage's one, before frames are timed.
        if (MusicManager* m = MusicManager::Instance()) m->PrepareSong(2);
        (void)e.runUntil([] { return audio().songs().cached("baile3") != nullptr; }, 3000);
        prefs().setInt("CalidadMaxima", tier);
        prefs().setInt("numCharacters", 2);
        e.state<ReplayCam::Backend>().makeRecorder = [&e] {
            return VideoRecorder::createInMemory(e.mainQueueHandle());
        };
        e.scenes().loadScene("ESC_3");
        ReplayCam* rc = nullptr;
        for (int i = 0; i < 30 && !(rc && rc->cameraInput); ++i) {
            e.frame();
            rc = dynamic_cast<ReplayCam*>(findComponentByClass("ReplayCam", true));
        }
        if (!rc || !rc->cameraInput) {
            state.SkipWithError("no recording dance scene");
            return;
        }
        rc->cameraInput->dispose();
        Renderer* r = host.renderer();
        Image pixel;
        for (int i = 0; i < 30; ++i) e.frame(); // shaders, uploads, the faces' first pictures
        for (auto _ : state) {
            e.frame();
            // Nothing waits for the rasteriser otherwise.
            (void)r->readPixelsInto(nullptr, {0, 0, 1, 1}, PixelFormat::RGBA32, RowOrder::BottomUp, pixel);
        }
        const RenderStats s = r->stats();
        state.counters["passes"] = s.passes;
        state.counters["draws"] = s.drawCalls;
        state.counters["triangles"] = s.triangles;
        state.counters["textures"] = s.textures;
        const SizeI screen = r->screenSize();
        state.SetLabel("screen " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                       ", video " + std::to_string(video.width) + "x" + std::to_string(video.height));
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
// 150 frames: five seconds of the dance, well inside it.
BENCHMARK(BM_StageFrame)
    ->ArgsProduct({{360, 480, 540}, {0}})
    ->Args({360, 1})
    ->ArgNames({"tier", "phoneScreen"})
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    (void)chooseSoftwareRasteriserThreads(); // as the app does
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
