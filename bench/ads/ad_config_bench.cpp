// Reading the ad configuration document the server sends: 100 placements over the four
// kinds, each with its network order, parsed and applied to the controller's tables.
#include <benchmark/benchmark.h>

#include <string>

#include "ads/publi_controller.h"
#include "platform/core/engine.h"

using namespace bailo;

namespace {

std::string document(int placements) {
    const char* kinds[] = {"Banner", "Interstitial", "Incentivado", "Nativo"};
    std::string d =
        R"({"id":7,"nombre":"bailoteo","tiempo_entre_inter":45,"variables_especiales":"a=1;b=2",)"
        R"("tiempo_entre_inters":[30,45,60,90],"categories":["baile","musica","fiesta"],"ubicaciones":[)";
    for (int i = 0; i < placements; ++i) {
        const char* kind = kinds[i % 4];
        if (i) d += ',';
        d += R"({"id_ubicacion":"Bailoteo-)" + std::string(kind) + "-720x1080px-" +
             std::to_string(i / 4 + 1) + R"(","nombre_ubicacion":")" + kind +
             R"(","resolucion_ubicacion":"720x1080px",)" +
             R"("orden_redes":["Admob-Zevezoz-Unity","Zevezoz","Unity-Admob"],)" +
             R"("descripcion":"placement )" + std::to_string(i) + R"(","ignorarTiempos":)" +
             (i % 3 == 0 ? "true" : "false") + "}";
    }
    d += "]}";
    return "(" + d + ")"; // the server wraps the document in one character on each side
}

} // namespace

static void BM_AdConfigParse100Placements(benchmark::State& state) {
    Engine e;
    PubliController* p = nullptr;
    e.scenes().registerScene(
        "Ads", [&p](Scene& s) { p = s.create("PubliController")->addComponent<PubliController>(); });
    e.start("Ads"); // no frame runs: the controller never starts, so nothing goes to the network
    p->ordenPorDefectoBanners = {"Admob-Zevezoz"};
    p->ordenPorDefectoInters = {"Admob-Zevezoz-Unity", "Zevezoz", "Unity"};
    p->ordenPorDefectoIncentivados = {"Zevezoz-Admob-Unity"};
    p->ordenPorDefectoNativos = {"Admob"};
    p->inicializarVariablesPorDefecto();
    const std::string body = document(100);
    for (auto _ : state) {
        const bool ok = p->aplicarDocumento(body);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the document was refused");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
    state.counters["placements"] = 100;
}
BENCHMARK(BM_AdConfigParse100Placements)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
