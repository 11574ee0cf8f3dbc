// The face gallery's Refresh with a full faces folder (20 stored faces of 256 x 256): the
// main thread's part (listing the folder, replacing the entries), and Refresh until every
// entry shows its face (the image worker decodes them; frames hand the results back).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "faces/cargar_caras.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/ui/ui_system.h"

using namespace bailo;

namespace {

constexpr int kFaces = 20;

struct Gallery {
    std::unique_ptr<Engine> engine;
    std::string dir;
    CargarCaras* gallery = nullptr;
    GameObject* content = nullptr;

    Gallery() {
        dir = (std::filesystem::temp_directory_path() / ("bailo-gallery-bench-" + std::to_string(::getpid())))
                  .string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/faces");
        for (int i = 0; i < kFaces; ++i) {
            Image img(256, 256, PixelFormat::RGBA32);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    img.setPixel(x, y,
                                 {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                  static_cast<std::uint8_t>(i * 12),
                                  static_cast<std::uint8_t>((x * y) & 255)});
            (void)writePng(img, dir + "/faces/face" + std::to_string(1000 + i) + ".png");
        }
        engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(1.0 / 30));
        device().dataDir = dir;
        device().setScreen(540, 1170);
        ui().setScreenSize(540, 1170);
        engine->scenes().registerScene("Gallery", [](Scene&) {});
        engine->start("Gallery");
        engine->instantiate([&] {
            GameObject* canvas = engine->scenes().activeScene()->create("Canvas");
            canvas->addComponent<Canvas>()->referenceResolution = {540, 1170};
            GameObject* root = canvas->createChild("Gallery");
            root->addComponent<RectTransform>();
            gallery = root->addComponent<CargarCaras>();
            gallery->refreshWhenShown = false;
            content = root->createChild("Content");
            auto* rt = content->addComponent<RectTransform>();
            auto* grid = content->addComponent<GridLayoutGroup>();
            grid->cellSize = {220, 220};
            grid->spacing = {20, 20};
            grid->columns = 2;
            gallery->SpawnPoint = content;
            gallery->content = rt;
            gallery->item = [](GameObject* parent) {
                GameObject* e = parent->createChild("Cara");
                e->addComponent<RectTransform>();
                auto* data = e->addComponent<ListObjectData>();
                GameObject* sel = e->createChild("SelectButton");
                sel->addComponent<RectTransform>();
                data->img = sel->addComponent<UiImage>();
                data->btn = sel->addComponent<Button>();
                GameObject* rem = e->createChild("RemoveButton");
                rem->addComponent<RectTransform>();
                rem->addComponent<UiImage>();
                data->btn_remove = rem->addComponent<Button>();
                return e;
            };
            return root;
        });
        engine->frame();
    }
    ~Gallery() {
        engine.reset();
        std::filesystem::remove_all(dir);
    }
    Gallery(const Gallery&) = delete;
    Gallery& operator=(const Gallery&) = delete;

    [[nodiscard]] int shown() const {
        int n = 0;
        for (int i = 0; i < content->childCount(); ++i) {
            GameObject* c = content->child(i);
            if (c->isDestroyed()) continue;
            if (auto* d = c->getComponent<ListObjectData>(); d && d->img && d->img->sprite) ++n;
        }
        return n;
    }
};

} // namespace

// Refresh itself, on the main thread: what a tap on the gallery costs before the next frame.
static void BM_GalleryRefresh20Faces(benchmark::State& state) {
    Gallery g;
    for (auto _ : state) {
        g.gallery->Refresh();
        state.PauseTiming();
        (void)settleImageWork(120);
        g.engine->frame(); // the replaced entries go at the end of a frame
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(g.gallery->info.size());
}
// A fixed count: the untimed settling between iterations is far longer than Refresh itself.
BENCHMARK(BM_GalleryRefresh20Faces)->Unit(benchmark::kMicrosecond)->Iterations(100);

// Refresh until all 20 entries show their faces: the worker's decodes and the frames that
// hand them back (no rendering).
static void BM_GalleryRefresh20FacesShown(benchmark::State& state) {
    Gallery g;
    for (auto _ : state) {
        g.gallery->Refresh();
        (void)settleImageWork(120);
        g.engine->frame();
        if (g.shown() != kFaces) state.SkipWithError("not every face was shown");
    }
}
BENCHMARK(BM_GalleryRefresh20FacesShown)->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK_MAIN();
