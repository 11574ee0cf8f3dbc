// One frame of the loop with 10,000 live components spread over a shallow hierarchy, most
// with a per-frame hook that does a little work, as a busy scene would have.
#include <benchmark/benchmark.h>

#include "platform/core/engine.h"

using namespace bailo;

namespace {
class Spinner : public Component {
    BAILO_COMPONENT(Spinner)
public:
    float angle = 0;
    void update() override {
        angle += static_cast<float>(engine().time().deltaTime) * 90.f;
        transform().localRotation = Quat::angleAxis(angle, {0, 1, 0});
    }
};
class Idle : public Component {
    BAILO_COMPONENT(Idle)
};
class Late : public Component {
    BAILO_COMPONENT(Late)
public:
    int n = 0;
    void lateUpdate() override { ++n; }
};
} // namespace

static void BM_Frame10kComponents(benchmark::State& state) {
    Engine e;
    e.scenes().registerScene("Bench", [](Scene& s) {
        for (int g = 0; g < 100; ++g) {
            auto* group = s.create("group" + std::to_string(g));
            for (int i = 0; i < 50; ++i) {
                auto* o = group->createChild("o" + std::to_string(i));
                o->addComponent<Spinner>();
                if (i % 2 == 0)
                    o->addComponent<Idle>();
                else
                    o->addComponent<Late>();
            }
        }
    });
    e.start("Bench");
    e.frame();
    for (auto _ : state) e.frame();
    state.counters["components"] = 10000;
}
BENCHMARK(BM_Frame10kComponents)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
