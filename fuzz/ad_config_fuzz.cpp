// The ad configuration answer on arbitrary bytes, read the way the controller reads it:
// whatever the server sends, applying it never crashes, every table keeps the length the
// app's default orders gave it, and the cascades stay within their orders.
#include "ads/publi_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
    g_engine = new Engine(); // one engine for the run: the reader only needs device facts
    g_engine->setState(std::make_shared<DeviceInfo>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    PubliController p;
    p.ordenPorDefectoBanners = {"Admob-Zevezoz"};
    p.ordenPorDefectoInters = {"Admob-Unity-Zevezoz", "Zevezoz", "Admob"};
    p.ordenPorDefectoIncentivados = {"Admob-Unity"};
    p.ordenPorDefectoNativos = {"Admob"};
    p.inicializarVariablesPorDefecto();
    (void)p.aplicarDocumento(body);
    require(p.ubicacionesBanners.size() == 1 && p.ordenBanners.size() == 1 &&
            p.indicesCascadaBanner.size() == 1);
    require(p.ubicacionesInters.size() == 3 && p.ordenInters.size() == 3 &&
            p.indicesCascadaInter.size() == 3);
    require(p.ubicacionesIncentivados.size() == 1 && p.ubicacionesNativos.size() == 1);
    if (p.tiempos_entre_inters) require(!p.tiempos_entre_inters->empty());
    for (const InUbicacion& u : p.ubicacionesInters) (void)u.getIndiceUbicacion();
    // Walk every cascade to its end: no adapters, so each step ends at once and safely.
    for (int i = -1; i <= 3; ++i) {
        p.cargarSiguienteBanner(i);
        p.cargarSiguienteInter(i);
        p.cargarSiguienteIncentivado(i);
    }
    return 0;
}
