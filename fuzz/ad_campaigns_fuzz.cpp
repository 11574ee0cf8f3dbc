// The campaign document on arbitrary bytes: reading never crashes, stays within its bounds,
// files every resource by its exact kind, and the packaged-page check refuses every name
// that would leave the app's folders.
#include "ads/in_campanya.h"
#include "ads/in_nuestra_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

using namespace bailo;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

Engine* g_engine = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log::setStderr(false);
    g_engine = new Engine(); // the creatives are picked with the engine's random stream
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto campaigns = leerCampanyas(body);
    if (campaigns) {
        require(!campaigns->empty() && campaigns->size() <= kMaxCampanyas);
        for (const InCampanya& c : *campaigns) {
            require(c.recursos.size() <= kMaxRecursos);
            require(c.banners.size() + c.inters.size() + c.nativos.size() + c.incentivados.size() <=
                    c.recursos.size());
            for (const InRecurso& r : c.banners) require(r.tipo == "Banner");
            if (const InRecurso* r = c.getInter()) require(r->tipo == "Interstitial");
            if (const InRecurso* r = c.getIncentivado()) require(r->tipo == "Incentivado");
            for (const InRecurso& r : c.recursos) {
                if (!InNuestraController::nombreEmpaquetadoSeguro(r.url)) continue;
                const std::filesystem::path p(r.url);
                require(!p.is_absolute());
                for (const auto& part : p.lexically_normal()) require(part != "..");
            }
        }
    }
    return 0;
}
