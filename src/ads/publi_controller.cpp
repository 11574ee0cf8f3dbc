// PubliController: start, adapters, cascades, interstitial spacing, rewarded loading, the
// app-open sequence, scene loads, hiding and the events.
#include "ads/publi_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "ads/ad_settings.h"
#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/strings.h"
#include "platform/prefs/prefs.h"

namespace bailo {

namespace {

// The slot for the controller in charge: awake() fills it when it is empty, start() compares
// against it, and publiController() hands it out.
struct PubliState {
    Ref<PubliController> instance;
};

using strings::split;
std::string lower(std::string_view s) { return strings::asciiLower(s); }
std::vector<std::string> splitComma(const std::string& s) { return split(s, ','); }

// Bounds check for the placement and adapter indices, which arrive as plain ints. With n = 3 it
// accepts 0 to 2; an empty vector rejects every index.
bool valid(int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }

} // namespace

// Gives null as long as no controller has been through awake(), so callers have to test the
// result.
PubliController* PubliController::publiController() { return engine().state<PubliState>().instance.get(); }

// The first controller to wake takes the slot and later ones leave it alone. start() relies on
// this to tell the one in charge from a copy.
void PubliController::awake() {
    auto& st = engine().state<PubliState>();
    if (!st.instance) st.instance = this;
}

// Runs the set-up once, and only for the controller that awake() registered. The ownership test
// comes before keepAlive(), so a copy is destroyed without being kept across scenes or starting a
// second leerDatosApp routine.
void PubliController::start() {
    log::info("aaa PubliController-110: Start()");
    if (inicializado) return;
    if (publiController() != this) {
        // A later copy (the first scene built again) leaves the first one in charge.
        destroy(&gameObject());
        return;
    }
    log::info("aaa PubliController-1: Start()");
    keepAlive(&gameObject());
    configureAdPlatform();
    // The defaults are in place before the routine starts, so whatever it does not set still has a
    // value.
    inicializarVariablesPorDefecto();
    startRoutine(leerDatosApp(false));
}

// Takes the scene listener off only if one was added; sceneListener_ means nothing while
// listening_ is false.
void PubliController::onDestroy() {
    if (listening_) engine().scenes().sceneLoaded.remove(sceneListener_);
    listening_ = false;
}

// Repeated calls add no second listener, which would otherwise run OnSceneLoaded twice per scene
// and ask for the ads twice.
void PubliController::registrarOnSceneLoaded() {
    if (listening_) return;
    listening_ = true;
    // The lambda holds a Ref and looks it up on every event instead of capturing this, so an event
    // that arrives after the controller has gone does nothing.
    Ref<PubliController> self(this);
    sceneListener_ = engine().scenes().sceneLoaded.add([self](Scene& s) {
        if (PubliController* p = self.get()) p->OnSceneLoaded(s);
    });
}

// ---- adapters ----

void PubliController::inicializarControladoresRedes() {
    // Set before the loop because getControladorRed() refuses to answer while it is false, and an
    // adapter may ask for a network from inside its own inicializar().
    redesPreparadas_ = true;
    // One slot per entry of controladoresRedes, empty at first. An entry that fails keeps its
    // empty slot, so the positions of the others do not shift; every loop over the list therefore
    // has to skip null adapters.
    manejadoresRedes.assign(controladoresRedes.size(), Ref<InControladorRedParent>());
    for (std::size_t i = 0; i < controladoresRedes.size(); ++i) {
        // The try sits inside the loop so that one broken adapter costs only itself and the rest
        // are still set up.
        try {
            GameObject* g = controladoresRedes[i].get();
            if (!g) throw std::runtime_error("the adapter's object is gone");
            InControladorRedParent* a = g->getComponent<InControladorRedParent>();
            if (!a) throw std::runtime_error("no adapter on " + g->name());
            // Stored before inicializar() is called, so an adapter that throws there stays in the
            // list and can still be found by name.
            manejadoresRedes[i] = a;
            a->inicializar(this);
        } catch (const std::exception& e) {
            log::error("aaa PubliController-110: Error en Controladores Redes, no se puede cargar el "
                       "InControladorRed. ",
                       i, " ", e.what());
        }
    }
}

// Finds the first live adapter whose whole name matches, ignoring ASCII case: "admob" finds
// "Admob", but "ad" does not. Returns null when nothing matches or the adapters are not set up
// yet, so callers must check.
InControladorRedParent* PubliController::getControladorRed(const std::string& red) {
    log::info("aaa PubliController-142: Obteniendo el controlador para la red: ", red);
    if (!redesPreparadas_) {
        log::error("aaa PubliController-153: Error obteniendo el controlador para la red: ",
                   "the network adapters are not set up yet");
        return nullptr;
    }
    std::string want = lower(red);
    for (auto& m : manejadoresRedes)
        if (InControladorRedParent* a = m.get(); a && lower(a->getRed()) == want) return a;
    log::info("aaa PubliController-123: No hay ningún manejador de red para ");
    return nullptr;
}

// Wall-clock time in whole UTC seconds, the unit of tiempo_ultimo_inter and of the gaps compared
// with it.
int PubliController::Time_now() {
    double secs = std::floor(engine().wallClock().utcSeconds());
    // Clamped first, because converting a double outside the range of int is undefined behaviour.
    int now = static_cast<int>(std::clamp(secs, -2147483648.0, 2147483647.0));
    // Subtracted in 64 bits: two ints far apart, such as a large time and a negative last time,
    // would overflow an int.
    log::info("aaa Tiempo desde ultimo inter: ", static_cast<std::int64_t>(now) - tiempo_ultimo_inter);
    return now;
}

// True when the active scene's name equals an entry of the comma-separated escenasConBanners. The
// comparison is exact, including case.
bool PubliController::checkBanner() const {
    std::string scene = engine().scenes().activeSceneName();
    log::info("auxConBanner sceneName ", scene);
    for (const std::string& name : splitComma(escenasConBanners)) {
        log::info("auxConBanner ", name);
        if (name == scene) return true;
    }
    return false;
}

// Looks up a placement by kind and index; an unknown kind or an index out of range gives null. The
// pointer goes into the controller's own vector, so it must not be kept across a change to that
// vector.
const InUbicacion* PubliController::ubicacion(const std::string& kind, int i) const {
    const std::vector<InUbicacion>* t = kind == "banner"         ? &ubicacionesBanners
                                        : kind == "interstitial" ? &ubicacionesInters
                                        : kind == "incentivado"  ? &ubicacionesIncentivados
                                        : kind == "nativo"       ? &ubicacionesNativos
                                                                 : nullptr;
    return t && valid(i, t->size()) ? &(*t)[static_cast<std::size_t>(i)] : nullptr;
}

// ---- cascades ----

void PubliController::cargarBanner(int i) {
    log::info("aaa PubliController-290: Cargando Banner ", i);
    if (valid(i, indicesCascadaBanner.size())) indicesCascadaBanner[static_cast<std::size_t>(i)] = 0;
    cargarSiguienteBanner(i);
}

// The bookkeeping of one cascade step: the key of placement i's next network, or none
// (logged) when the placement does not exist or its order is used up.
std::optional<std::string> PubliController::nextInCascade(int i,
                                                          const std::vector<std::vector<std::string>>& orders,
                                                          std::vector<int>& positions, const char* kind) {
    if (!valid(i, orders.size()) || !valid(i, positions.size())) {
        log::info("aaa: El ", kind, " ", i, " que estás intentando cargar no existe.");
        return std::nullopt;
    }
    auto idx = static_cast<std::size_t>(i);
    // The position moves on before the network is tried, so a step that fails is not repeated.
    // With two networks, the calls give entry 0, then entry 1, then nothing, until the position is
    // set back to 0.
    int q = positions[idx]++;
    if (q >= static_cast<int>(orders[idx].size())) {
        log::info("aaa: La cascada ha terminado sin poder cargar ningún ", kind);
        return std::nullopt;
    }
    // Returned as a copy, so the caller's key stays good even if the orders are replaced while the
    // ad is being shown.
    return orders[idx][static_cast<std::size_t>(q)];
}

// The three cascades differ only in these: which orders and positions they walk, how a
// network shows the ad, and what they log.
struct PubliController::Cascade {
    const char* kind; // in the log lines about the cascade's end
    std::vector<std::vector<std::string>> PubliController::*orders;
    std::vector<int> PubliController::*positions;
    void (InControladorRedParent::*show)(int);
    const char* launching;    // "aaa: Lanzando Banner "
    const char* noController; // what the log says of a key without a network
    bool onlyInBannerScenes;  // banners show only in the scenes that have them
};

// These tables are filled by position, so a field added to or moved in Cascade has to be changed
// in all three.
const PubliController::Cascade PubliController::kBannerCascade{"banner",
                                                               &PubliController::ordenBanners,
                                                               &PubliController::indicesCascadaBanner,
                                                               &InControladorRedParent::mostrarBanner,
                                                               "aaa: Lanzando Banner ",
                                                               "aaa: No hay controlador para la red ",
                                                               true};
const PubliController::Cascade PubliController::kInterCascade{"inter",
                                                              &PubliController::ordenInters,
                                                              &PubliController::indicesCascadaInter,
                                                              &InControladorRedParent::mostrarInterstitial,
                                                              "aaa: Lanzando Inter ",
                                                              "No hay controlador para la red ",
                                                              false};
const PubliController::Cascade PubliController::kIncentivadoCascade{
    "incentivado",
    &PubliController::ordenIncentivados,
    &PubliController::indicesCascadaIncentivados,
    &InControladorRedParent::mostrarIncentivado,
    "aaa: Lanzando Incentivado ",
    "aaa: No hay controlador para la red ",
    false};

// One step of a cascade: placement i's next network shows its ad. A network that throws
// while serving counts as one that cannot: the step after it is taken.
void PubliController::cargarSiguiente(const Cascade& c, int i) {
    const auto next = nextInCascade(i, this->*c.orders, this->*c.positions, c.kind);
    if (!next) return;
    const std::string& key = *next;
    InControladorRedParent* a = getControladorRed(key);
    // A key without an adapter, or a banner in a scene that has none, ends this call without
    // trying the next network. The position has already advanced, so a later call continues with
    // the following entry.
    if (!a || (c.onlyInBannerScenes && !checkBanner())) {
        log::info(c.noController, key);
        return;
    }
    log::info(c.launching, a->getRed());
    Ref<InControladorRedParent> ref(a);
    try {
        if (auto* x = ref.get()) (x->*c.show)(i);
    } catch (const std::exception& e) {
        log::error("aaa PubliController-cascada: la red ", key, " falló: ", e.what());
        // The recursion ends because every step advances the position: with three networks that
        // all throw, the fourth step finds the order used up and returns.
        cargarSiguiente(c, i);
    }
}

void PubliController::cargarSiguienteBanner(int i) { cargarSiguiente(kBannerCascade, i); }
void PubliController::cargarSiguienteInter(int i) { cargarSiguiente(kInterCascade, i); }
void PubliController::cargarSiguienteIncentivado(int i) { cargarSiguiente(kIncentivadoCascade, i); }

// Starts an interstitial cascade if enough time has passed since the last one. Gaps come from
// tiempos_entre_inters, one per interstitial, and from tiempoEntreInterstitials once that list is
// missing or used up. A placement with ignorarTiempos skips the check and leaves the recorded time
// as it was.
void PubliController::cargarInter(int i) {
    // A placement that does not exist must not use up the spacing of the ones that do.
    if (!valid(i, ordenInters.size()) || !valid(i, indicesCascadaInter.size())) {
        log::info("aaa: El inter ", i, " que estás intentando cargar no existe.");
        return;
    }
    indicesCascadaInter[static_cast<std::size_t>(i)] = 0;
    const std::int64_t now = Time_now();
    bool ignore =
        valid(i, ubicacionesInters.size()) && ubicacionesInters[static_cast<std::size_t>(i)].ignorarTiempos;
    if (!ignore) {
        const std::int64_t since = now - tiempo_ultimo_inter;
        if (tiempos_entre_inters && indice_tiempos_entre_inters >= 0 &&
            indice_tiempos_entre_inters < static_cast<int>(tiempos_entre_inters->size())) {
            int gap = (*tiempos_entre_inters)[static_cast<std::size_t>(indice_tiempos_entre_inters)];
            // The gap must be exceeded, not just reached. With gaps of 30 and 60 and a last time
            // of 1000, second 1030 is refused and 1031 passes; the next one then needs more than
            // 60 seconds, so 1092 at the earliest.
            if (since <= gap) return;
            ++indice_tiempos_entre_inters;
        } else if (since <= tiempoEntreInterstitials) {
            return;
        }
        // Recorded before any network is tried, so a cascade in which every network fails still
        // counts for the spacing.
        tiempo_ultimo_inter = static_cast<int>(now);
    }
    cargarSiguienteInter(i);
}

// Goes through cargarInter() with its spacing check, then puts the recorded time back, so this ad
// does not push back the next regular interstitial.
void PubliController::ClickMoreApps(int i) {
    int before = tiempo_ultimo_inter;
    cargarInter(i);
    tiempo_ultimo_inter = before;
}

// Asks every adapter to load a rewarded ad instead of walking a cascade; mostrarIncentivado()
// later picks the network. Each adapter that throws gets its own retry routine, identified by its
// slot number.
void PubliController::cargarIncentivado() {
    log::info("aaa PubliController-82: cargarIncentivado() ");
    for (std::size_t n = 0; n < manejadoresRedes.size(); ++n) {
        InControladorRedParent* a = manejadoresRedes[n].get();
        if (!a) continue;
        try {
            a->cargarIncentivado();
        } catch (const std::exception& e) {
            log::error(
                "aaa PubliController-91: Error en Controladores Redes, no se puede cargar el Incentivado. ",
                e.what(), "con la red num ", n);
            startRoutine(ReloadIncentivado(static_cast<int>(n), 0));
        }
    }
}

// Retries one adapter's rewarded load. The first retry has errors = 0 and each failure starts a
// new routine with one more, so at most four are made, about 30, 60, 90 and 120 seconds after the
// first failure. The routine with errors = 4 waits and ends without a call.
Routine PubliController::ReloadIncentivado(int position, int errors) {
    co_await WaitSeconds{30};
    if (errors > 3) co_return;
    // Looked up after the wait, not before it, since the adapter may have gone or the list changed
    // in those 30 seconds.
    InControladorRedParent* a = valid(position, manejadoresRedes.size())
                                    ? manejadoresRedes[static_cast<std::size_t>(position)].get()
                                    : nullptr;
    if (!a) co_return;
    try {
        a->cargarIncentivado();
    } catch (const std::exception& e) {
        log::error(
            "aaa PubliController-91: Error en Controladores Redes, no se puede cargar el Incentivado. ",
            e.what(), "con la red num ", position);
        startRoutine(ReloadIncentivado(position, errors + 1));
    }
}

// Starts the rewarded cascade again from its first network. There is no time check here, unlike in
// cargarInter().
void PubliController::mostrarIncentivado(int i) {
    log::info("aaa: Mostrando Incentivado ", i);
    if (valid(i, indicesCascadaIncentivados.size()))
        indicesCascadaIncentivados[static_cast<std::size_t>(i)] = 0;
    cargarSiguienteIncentivado(i);
}

// ---- hiding ----

void PubliController::OcultarBanners() {
    for (auto& m : manejadoresRedes) {
        InControladorRedParent* a = m.get();
        if (!a) continue;
        try {
            a->ocultarBanner();
        } catch (const std::exception& e) {
            log::error("Error al ocultar el banner: ", e.what());
            // One failure ends the pass, so adapters further down the list are not asked;
            // OcultarBanner() carries on after a failure.
            return;
        }
    }
}

// Names of the live adapters that do not contain red. This is a case-sensitive substring test, not
// the whole-name match of getControladorRed(): "Ad" leaves out "Admob". An empty red is contained
// in every name, so the result is then empty.
std::vector<std::string> PubliController::GetRedesAparteDe(const std::string& red) const {
    std::vector<std::string> out;
    for (auto& m : manejadoresRedes)
        if (InControladorRedParent* a = m.get(); a && a->getRed().find(red) == std::string::npos)
            out.push_back(a->getRed());
    return out;
}

// Uses the same substring test as GetRedesAparteDe(), the other way round, so one call can hide
// the banners of several adapters.
void PubliController::OcultarBanner(const std::string& red) {
    for (auto& m : manejadoresRedes) {
        InControladorRedParent* a = m.get();
        if (!a || a->getRed().find(red) == std::string::npos) continue;
        try {
            a->ocultarBanner();
        } catch (const std::exception& e) { log::error("Error al ocultar el banner: ", e.what()); }
    }
}

// ---- notifications ----
// A listener that throws must not take the adapter's SDK callback down with it.

void PubliController::IncentivadoCargado(const std::string& red) {
    log::info("aaa PubliController-98: Incentivado Cargado: ", red);
    IncentivadoEventArgs e;
    e.setRed(red);
    try {
        OnIncentivadoCargado.invoke(this, e);
    } catch (const std::exception& ex) { log::error("aaa PubliController-98: ", ex.what()); }
}

void PubliController::RecompensaIncentivado(const std::string& red) {
    IncentivadoEventArgs e;
    e.setRed(red);
    try {
        DarRecompensaIncentivado.invoke(this, e);
    } catch (const std::exception& ex) { log::error("aaa PubliController-88: ", ex.what()); }
    // Logged after the listeners have run, so in the log this line follows whatever they wrote.
    log::info("aaa PubliController-88: Dar recompensa: ", red);
}

void PubliController::InterstitialOpened(const std::string& red) {
    log::info("aaa PubliController-94: Interstitial Abierto: ", red);
    InterstitialEventArgs e;
    e.setRed(red);
    try {
        OnInterstitialOpened.invoke(this, e);
    } catch (...) { // swallowed, as the contract says
    }
}

void PubliController::InterstitialCerrado(const std::string& red) {
    InterstitialEventArgs e;
    e.setRed(red);
    try {
        OnInterstitialClosed.invoke(this, e);
    } catch (...) {}
}

// Goes to the "Admob" adapter alone. Without one, getControladorRed() has already logged the miss
// and nothing else happens.
void PubliController::LlamarConsentimiento() {
    InControladorRedParent* a = getControladorRed("Admob");
    if (!a) return;
    try {
        a->LlamarConsentimiento();
    } catch (const std::exception& e) { log::error("aaa PubliController-LlamarConsentimiento: ", e.what()); }
}

// ---- the app-open ad at start-up ----

void PubliController::LlamarAnuncioInicial() {
    prefs().setInt(keys::kCargaInicial, 0);
    prefs().save();
    ContadorAppCargaAd = 0;
    startRoutine(appOpenAttempt());
}

// Tries once a second to show the app-open ad. It ends when the ad is shown, when the spacing
// forbids it, when the adapter throws, or when the tries run out; all but the first store 1 under
// kCargaInicial.
Routine PubliController::appOpenAttempt() {
    while (true) {
        // Read again on each turn, because an interstitial may have been shown during the wait and
        // the spacing then no longer allows this ad.
        const std::int64_t now = Time_now();
        if (now - tiempo_ultimo_inter <= tiempoEntreInterstitials) {
            log::info("Carga de app ad: no se pudo: Rollos de tiempo");
            prefs().setInt(keys::kCargaInicial, 1);
            prefs().save();
            co_return;
        }
        InControladorRedParent* admob = getControladorRed("Admob");
        bool available = false;
        if (!admob) {
            log::info("Carga de app ad: no se pudo: No hay controlador para la red");
        } else {
            try {
                available = admob->IsCargaAppAdAvailable();
                if (available) {
                    admob->mostrarAppCargaAd(0);
                    // Set only after the show call has returned, so an adapter that throws does
                    // not use up the spacing. From here on, interstitials are spaced from this ad
                    // too.
                    tiempo_ultimo_inter = static_cast<int>(now);
                    log::info("aaa: Lanzando publi de Carga de App de la red ");
                    co_return;
                }
            } catch (const std::exception& e) {
                // The start-up scene waits for "CargaInicial": an adapter that throws must not hold it.
                log::error("aaa PubliController-CargaApp: ", e.what());
                prefs().setInt(keys::kCargaInicial, 1);
                prefs().save();
                co_return;
            }
        }
        // The counter starts at 0 and goes up after each miss, so the seventh try is the first to
        // see 6 and give up, after six waits of one second.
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
        // Banners need their scene to be listed, while interstitials run in every scene except
        // those listed. cargarInter() still applies the spacing, so quick scene changes do not
        // each bring an ad.
        bool sinInter = false;
        for (const std::string& name : splitComma(escenasSinInters))
            if (name == scene.name()) sinInter = true;
        if (!sinInter) cargarInter(0);
    } catch (const std::exception& e) {
        log::error("Fallo al cargar banner o inter al cambiar de escena ", e.what());
    }
}

} // namespace bailo
