#include "ads/publi_controller.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "shell/keys.h"

namespace bailo {

namespace {

struct PubliState {
    Ref<PubliController> instance;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> splitComma(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t c = s.find(',', start);
        out.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos) break;
        start = c + 1;
    }
    return out;
}

} // namespace

int InUbicacion::getIndiceUbicacion() const {
    std::string last = id.substr(id.rfind('-') == std::string::npos ? 0 : id.rfind('-') + 1);
    int v = 0;
    auto r = std::from_chars(last.data(), last.data() + last.size(), v);
    if (last.empty() || r.ec != std::errc() || r.ptr != last.data() + last.size()) return -1;
    return v - 1;
}

PubliController* PubliController::publiController() { return engine().state<PubliState>().instance.get(); }

void PubliController::awake() {
    auto& st = engine().state<PubliState>();
    if (!st.instance) st.instance = this;
}

void PubliController::start() {
    log::info("aaa PubliController-110: Start()");
    if (inicializado) return;
    if (publiController() != this) {
        // A later copy (a scene built again) leaves the first one in charge.
        destroy(&gameObject());
        return;
    }
    log::info("aaa PubliController-1: Start()");
    keepAlive(&gameObject());
    inicializarVariablesPorDefecto();
    if (!listening_) {
        listening_ = true;
        Ref<PubliController> self(this);
        sceneListener_ = engine().scenes().sceneLoaded.add([self](Scene& s) {
            if (PubliController* p = self.get()) p->OnSceneLoaded(s);
        });
    }
    if (startConfigurationFetch) startConfigurationFetch(*this);
}

void PubliController::onDestroy() {
    if (listening_) engine().scenes().sceneLoaded.remove(sceneListener_);
}

std::vector<std::string> PubliController::dividirRedes(const std::string& orden) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t d = orden.find('-', start);
        out.push_back(orden.substr(start, d == std::string::npos ? std::string::npos : d - start));
        if (d == std::string::npos) break;
        start = d + 1;
    }
    return out;
}

std::string PubliController::getPais() const {
    std::string c = device().localeCountry;
    return c.empty() ? "00" : c;
}

std::string PubliController::getIdioma() const {
    std::string l = device().localeLanguage;
    return l.empty() ? "00" : l;
}

void PubliController::inicializarVariablesPorDefecto() {
    auto fill = [](const std::vector<std::string>& defaults, std::vector<std::vector<std::string>>& orders,
                   std::vector<InUbicacion>& table, std::vector<int>& cascade, const char* tipo, const char* prefix) {
        orders.clear();
        table.clear();
        cascade.assign(defaults.size(), 0);
        for (std::size_t n = 0; n < defaults.size(); ++n) {
            orders.push_back(dividirRedes(defaults[n]));
            InUbicacion u;
            u.id = std::string(prefix) + "-" + std::to_string(n + 1);
            u.tipo = tipo;
            u.orden = orders.back();
            table.push_back(std::move(u));
        }
    };
    fill(ordenPorDefectoBanners, ordenBanners, ubicacionesBanners, indicesCascadaBanner, "banner", "banner");
    fill(ordenPorDefectoInters, ordenInters, ubicacionesInters, indicesCascadaInter, "interstitial", "inter");
    fill(ordenPorDefectoIncentivados, ordenIncentivados, ubicacionesIncentivados, indicesCascadaIncentivados, "Incentivado", "incentivado");
    fill(ordenPorDefectoNativos, ordenNativos, ubicacionesNativos, indicesCascadanativos, "Nativo", "nativo");
    pais = getPais();
    idioma = getIdioma();
    log::info("aaa: ", pais, " - ", idioma);
}

void PubliController::inicializarControladoresRedes() {
    manejadoresRedes.assign(controladoresRedes.size(), Ref<InControladorRedParent>());
    for (std::size_t i = 0; i < controladoresRedes.size(); ++i) {
        try {
            GameObject* g = controladoresRedes[i].get();
            InControladorRedParent* a = g ? g->getComponent<InControladorRedParent>() : nullptr;
            if (!a) throw std::runtime_error("no adapter on that object");
            manejadoresRedes[i] = a;
            a->inicializar(this);
        } catch (const std::exception& e) {
            log::error("aaa PubliController-110: Error en Controladores Redes, no se puede cargar el InControladorRed. ", i, " ", e.what());
        }
    }
}

InControladorRedParent* PubliController::getControladorRed(const std::string& red) {
    log::info("aaa PubliController-142: Obteniendo el controlador para la red: ", red);
    std::string want = lower(red);
    for (auto& m : manejadoresRedes)
        if (InControladorRedParent* a = m.get(); a && lower(a->getRed()) == want) return a;
    log::info("aaa PubliController-123: No hay ningún manejador de red para ");
    return nullptr;
}

int PubliController::Time_now() {
    int now = static_cast<int>(std::floor(engine().wallClock().utcSeconds()));
    log::info("aaa Tiempo desde ultimo inter: ", now - tiempo_ultimo_inter);
    return now;
}

bool PubliController::checkBanner() const {
    std::string scene = engine().scenes().activeSceneName();
    log::info("auxConBanner sceneName ", scene);
    for (const std::string& name : splitComma(escenasConBanners)) {
        log::info("auxConBanner ", name);
        if (name == scene) return true;
    }
    return false;
}

// ---- cascades ----

void PubliController::cargarBanner(int i) {
    log::info("aaa PubliController-290: Cargando Banner ", i);
    if (i >= 0 && i < static_cast<int>(indicesCascadaBanner.size())) indicesCascadaBanner[static_cast<std::size_t>(i)] = 0;
    cargarSiguienteBanner(i);
}

void PubliController::cargarSiguienteBanner(int i) {
    if (i < 0 || i >= static_cast<int>(ordenBanners.size())) {
        log::info("aaa: El banner ", i, " que estás intentando cargar no existe.");
        return;
    }
    auto idx = static_cast<std::size_t>(i);
    int q = indicesCascadaBanner[idx]++;
    if (q >= static_cast<int>(ordenBanners[idx].size())) {
        log::info("aaa: La cascada ha terminado sin poder cargar ningún banner");
        return;
    }
    const std::string& key = ordenBanners[idx][static_cast<std::size_t>(q)];
    InControladorRedParent* a = getControladorRed(key);
    if (a && checkBanner()) {
        log::info("aaa: Lanzando Banner ", a->getRed());
        a->mostrarBanner(i);
    } else {
        log::info("aaa: No hay controlador para la red ", key);
    }
}

void PubliController::cargarInter(int i) {
    if (i >= 0 && i < static_cast<int>(indicesCascadaInter.size())) indicesCascadaInter[static_cast<std::size_t>(i)] = 0;
    int now = Time_now();
    bool ignore = i >= 0 && i < static_cast<int>(ubicacionesInters.size()) && ubicacionesInters[static_cast<std::size_t>(i)].ignorarTiempos;
    if (!ignore) {
        if (tiempos_entre_inters && indice_tiempos_entre_inters < static_cast<int>(tiempos_entre_inters->size())) {
            int gap = (*tiempos_entre_inters)[static_cast<std::size_t>(indice_tiempos_entre_inters)];
            if (now - tiempo_ultimo_inter <= gap) return;
            ++indice_tiempos_entre_inters;
        } else if (now - tiempo_ultimo_inter <= tiempoEntreInterstitials) {
            return;
        }
        tiempo_ultimo_inter = now;
    }
    cargarSiguienteInter(i);
}

void PubliController::ClickMoreApps(int i) {
    int before = tiempo_ultimo_inter;
    cargarInter(i);
    tiempo_ultimo_inter = before;
}

void PubliController::cargarSiguienteInter(int i) {
    if (i < 0 || i >= static_cast<int>(ordenInters.size())) {
        log::info("aaa: El inter ", i, " que estás intentando cargar no existe.");
        return;
    }
    auto idx = static_cast<std::size_t>(i);
    int q = indicesCascadaInter[idx]++;
    if (q >= static_cast<int>(ordenInters[idx].size())) {
        log::info("aaa: La cascada ha terminado sin poder cargar ningún inter");
        return;
    }
    const std::string& key = ordenInters[idx][static_cast<std::size_t>(q)];
    if (InControladorRedParent* a = getControladorRed(key)) {
        log::info("aaa: Lanzando Inter ", a->getRed());
        a->mostrarInterstitial(i);
    } else {
        log::info("No hay controlador para la red ", key);
    }
}

void PubliController::cargarIncentivado() {
    log::info("aaa PubliController-82: cargarIncentivado() ");
    for (std::size_t n = 0; n < manejadoresRedes.size(); ++n) {
        InControladorRedParent* a = manejadoresRedes[n].get();
        if (!a) continue;
        try {
            a->cargarIncentivado();
        } catch (const std::exception& e) {
            log::error("aaa PubliController-91: Error en Controladores Redes, no se puede cargar el Incentivado. ", e.what(), "con la red num ", n);
            startRoutine(ReloadIncentivado(static_cast<int>(n), 0));
        }
    }
}

Routine PubliController::ReloadIncentivado(int position, int errors) {
    co_await WaitSeconds{30};
    if (errors > 3) co_return;
    InControladorRedParent* a = position < static_cast<int>(manejadoresRedes.size()) ? manejadoresRedes[static_cast<std::size_t>(position)].get() : nullptr;
    if (!a) co_return;
    try {
        a->cargarIncentivado();
    } catch (const std::exception& e) {
        log::error("aaa PubliController-91: Error en Controladores Redes, no se puede cargar el Incentivado. ", e.what(), "con la red num ", position);
        startRoutine(ReloadIncentivado(position, errors + 1));
    }
}

void PubliController::mostrarIncentivado(int i) {
    log::info("aaa: Mostrando Incentivado ", i);
    if (i >= 0 && i < static_cast<int>(indicesCascadaIncentivados.size())) indicesCascadaIncentivados[static_cast<std::size_t>(i)] = 0;
    cargarSiguienteIncentivado(i);
}

void PubliController::cargarSiguienteIncentivado(int i) {
    if (i < 0 || i >= static_cast<int>(ordenIncentivados.size())) {
        log::info("aaa: El incentivado ", i, " que estás intentando cargar no existe.");
        return;
    }
    auto idx = static_cast<std::size_t>(i);
    int q = indicesCascadaIncentivados[idx]++;
    if (q >= static_cast<int>(ordenIncentivados[idx].size())) {
        log::info("aaa: La cascada ha terminado sin poder cargar ningún incentivado");
        return;
    }
    const std::string& key = ordenIncentivados[idx][static_cast<std::size_t>(q)];
    if (InControladorRedParent* a = getControladorRed(key)) {
        log::info("aaa: Lanzando Incentivado ", a->getRed());
        a->mostrarIncentivado(i);
    } else {
        log::info("aaa: No hay controlador para la red ", key);
    }
}

// ---- hiding and notifications ----

void PubliController::OcultarBanners() {
    for (auto& m : manejadoresRedes) {
        InControladorRedParent* a = m.get();
        if (!a) continue;
        try {
            a->ocultarBanner();
        } catch (const std::exception& e) {
            log::error("Error al ocultar el banner: ", e.what());
            return;
        }
    }
}

std::vector<std::string> PubliController::GetRedesAparteDe(const std::string& red) const {
    std::vector<std::string> out;
    for (auto& m : manejadoresRedes)
        if (InControladorRedParent* a = m.get(); a && a->getRed().find(red) == std::string::npos) out.push_back(a->getRed());
    return out;
}

void PubliController::OcultarBanner(const std::string& red) {
    for (auto& m : manejadoresRedes)
        if (InControladorRedParent* a = m.get(); a && a->getRed().find(red) != std::string::npos) a->ocultarBanner();
}

void PubliController::IncentivadoCargado(const std::string& red) {
    log::info("aaa PubliController-98: Incentivado Cargado: ", red);
    IncentivadoEventArgs e;
    e.setRed(red);
    OnIncentivadoCargado.invoke(this, e);
}

void PubliController::RecompensaIncentivado(const std::string& red) {
    IncentivadoEventArgs e;
    e.setRed(red);
    DarRecompensaIncentivado.invoke(this, e);
    log::info("aaa PubliController-88: Dar recompensa: ", red);
}

void PubliController::InterstitialOpened(const std::string& red) {
    log::info("aaa PubliController-94: Interstitial Abierto: ", red);
    InterstitialEventArgs e;
    e.setRed(red);
    try {
        OnInterstitialOpened.invoke(this, e);
    } catch (...) {
    }
}

void PubliController::InterstitialCerrado(const std::string& red) {
    InterstitialEventArgs e;
    e.setRed(red);
    try {
        OnInterstitialClosed.invoke(this, e);
    } catch (...) {
    }
}

void PubliController::LlamarConsentimiento() {
    if (InControladorRedParent* a = getControladorRed("Admob")) a->mostrarOpcionesPrivacidad();
}

// ---- the app-open ad at start-up ----

void PubliController::LlamarAnuncioInicial() {
    prefs().setInt(keys::kCargaInicial, 0);
    prefs().save();
    ContadorAppCargaAd = 0;
    startRoutine(appOpenAttempt());
}

Routine PubliController::appOpenAttempt() {
    while (true) {
        int now = Time_now();
        if (now - tiempo_ultimo_inter <= tiempoEntreInterstitials) {
            log::info("Carga de app ad: no se pudo: Rollos de tiempo");
            prefs().setInt(keys::kCargaInicial, 1);
            prefs().save();
            co_return;
        }
        InControladorRedParent* admob = getControladorRed("Admob");
        if (!admob) {
            log::info("Carga de app ad: no se pudo: No hay controlador para la red");
        } else if (admob->IsCargaAppAdAvailable()) {
            admob->mostrarAppCargaAd(0);
            tiempo_ultimo_inter = now;
            log::info("aaa: Lanzando publi de Carga de App de la red ");
            co_return;
        }
        if (ContadorAppCargaAd > 5) {
            prefs().setInt(keys::kCargaInicial, 1);
            prefs().save();
            log::info("Se intentó varias veces Carga de app ad: no se pudo");
            co_return;
        }
        ++ContadorAppCargaAd;
        log::info("aaa: Intentando de nuevo mostrar Carga de App ad de la red ");
        co_await WaitSeconds{1};
    }
}

// ---- scene loads ----

void PubliController::OnSceneLoaded(Scene& scene) {
    for (auto& m : manejadoresRedes) {
        InControladorRedParent* a = m.get();
        if (!a) continue;
        try {
            a->ocultarBanner();
        } catch (const std::exception& e) {
            log::error("Fallo al ocultar banners ", e.what());
            break;
        }
    }
    try {
        for (const std::string& name : splitComma(escenasConBanners))
            if (name == scene.name()) cargarBanner(0);
        bool sinInter = false;
        for (const std::string& name : splitComma(escenasSinInters))
            if (name == scene.name()) sinInter = true;
        if (!sinInter) cargarInter(0);
    } catch (const std::exception& e) {
        log::error("Fallo al cargar banner o inter al cambiar de escena ", e.what());
    }
}

} // namespace bailo
