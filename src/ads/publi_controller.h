// The ad mediation controller: the one object through which the app shows ads. It fetches
// the ad configuration from the ad server (placements, network orders, spacing), lives for
// the whole run, owns the network adapters, walks each placement's network order (the
// cascade), spaces interstitials, shows banners and interstitials when scenes load, runs
// the app-open ad sequence at start-up and relays adapter notifications as events.
//
// Contents: placement record and event data; the controller's settings, configuration
// state and run state; operations for scenes; operations for adapters; the configuration
// (publi_config.cpp); the cascades, spacing and app-open sequence (publi_controller.cpp).
// Main thread only; adapters deliver their SDK notifications on the main loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ads/in_controlador_red.h"
#include "platform/core/event.h"
#include "platform/core/game_object.h"
#include "platform/net/json_reader.h"

namespace bailo {

class Scene;

// One placement.
struct InUbicacion {
    std::string id;                 // its last '-'-separated part is the 1-based placement number
    std::string tipo;               // kind name, matched case-insensitively
    int width = 0;                  // pixels, informative only
    int heigth = 0;                 // pixels, informative only
    std::vector<std::string> orden; // network keys, tried in order
    std::string descripcion;
    bool ignorarTiempos = false; // interstitials: the spacing rule does not apply

    // The id's last '-'-separated part as a decimal integer, minus 1; -1 when it is not one.
    [[nodiscard]] int getIndiceUbicacion() const;
};

struct EventArgs {
    virtual ~EventArgs() = default;
};
struct IncentivadoEventArgs : EventArgs {
    std::string Red = "Unknown";
    void setRed(std::string r) { Red = std::move(r); }
    [[nodiscard]] const std::string& getRed() const noexcept { return Red; }
};
struct InterstitialEventArgs : EventArgs {
    std::string Red = "Unknown";
    void setRed(std::string r) { Red = std::move(r); }
    [[nodiscard]] const std::string& getRed() const noexcept { return Red; }
};

class PubliController : public Component {
    BAILO_COMPONENT(PubliController)
public:
    // ---- settings (set by the scene that creates the controller) ----
    int idApp = 0;
    std::string versionApp = "1";
    std::vector<std::string> ordenPorDefectoBanners{"Admob-Zevezoz"};
    std::vector<std::string> ordenPorDefectoInters{"Admob-Zevezoz"};
    std::vector<std::string> ordenPorDefectoIncentivados{"Admob-Zevezoz"};
    std::vector<std::string> ordenPorDefectoNativos{"Admob-Zevezoz"};
    std::optional<std::vector<int>> tiempos_entre_inters;
    std::optional<std::vector<std::string>> categories;
    bool enRevision = true; // read by nothing
    std::string escenasConBanners = "Main,Scene2";
    std::string escenasSinInters = "Splash,Juego";
    std::vector<Ref<GameObject>> controladoresRedes; // each carries one InControladorRedParent

    // ---- configuration state ----
    int tiempoEntreInterstitials = 60; // seconds
    std::string variablesEspeciales;   // stored, read by nothing
    std::string pais = "00";
    std::string idioma = "00";
    std::vector<std::vector<std::string>> ordenBanners, ordenInters, ordenIncentivados, ordenNativos;
    std::vector<InUbicacion> ubicacionesBanners, ubicacionesInters, ubicacionesIncentivados,
        ubicacionesNativos;
    std::vector<int> indicesCascadaBanner, indicesCascadaInter, indicesCascadaIncentivados,
        indicesCascadanativos;
    bool inicializado = false;

    // ---- run state ----
    std::vector<Ref<InControladorRedParent>> manejadoresRedes;
    int tiempo_ultimo_inter = 0; // UTC seconds
    int indice_tiempos_entre_inters = 0;
    int ContadorAppCargaAd = 0;

    Event<PubliController*, const IncentivadoEventArgs&> OnIncentivadoCargado;
    Event<PubliController*, const IncentivadoEventArgs&> DarRecompensaIncentivado;
    Event<PubliController*, const InterstitialEventArgs&> OnInterstitialOpened;
    Event<PubliController*, const InterstitialEventArgs&> OnInterstitialClosed;

    // The single controller: set by the first controller that wakes, never replaced.
    [[nodiscard]] static PubliController* publiController();

    // ---- for scenes (placement indices are zero-based, per kind) ----
    void cargarBanner(int i);
    void OcultarBanners();
    void cargarInter(int i);
    void mostrarInter(int i) { cargarInter(i); }
    void ClickMoreApps(int i);
    void cargarIncentivado();
    void mostrarIncentivado(int i);
    void LlamarAnuncioInicial();
    void LlamarConsentimiento();
    [[nodiscard]] InControladorRedParent* getControladorRed(const std::string& red);
    void SetTiempoIntersNow(int t) { tiempo_ultimo_inter = t; }

    // ---- for adapters ----
    void cargarSiguienteBanner(int i);
    void cargarSiguienteInter(int i);
    void cargarSiguienteIncentivado(int i);
    [[nodiscard]] std::vector<std::string> GetRedesAparteDe(const std::string& red) const;
    void OcultarBanner(const std::string& red);
    void IncentivadoCargado(const std::string& red);
    void RecompensaIncentivado(const std::string& red);
    void InterstitialOpened(const std::string& red);
    void InterstitialCerrado(const std::string& red);
    // Whole seconds since 1970-01-01 UTC.
    [[nodiscard]] int Time_now();

    // ---- configuration (publi_config.cpp) ----
    void inicializarVariablesPorDefecto();
    Routine leerDatosApp(bool error);
    Routine LaunchErrorMode();
    // Applies one answer body; false when it could not be read or applied (the pass failed).
    bool aplicarDocumento(const std::string& body);
    [[nodiscard]] std::vector<InUbicacion> GetUbicacionesFromJson(const net::JsonValue& node);
    [[nodiscard]] std::vector<InUbicacion> CrearUbicacionesPorDefecto();
    void asignarOrdenRedesEnUbicaciones(const std::vector<InUbicacion>& ubicaciones);
    void archivarUbicaciones(const std::vector<InUbicacion>& ubicaciones);
    [[nodiscard]] static std::optional<std::vector<int>>
    GetIntArray(const net::JsonValue& node, const std::optional<std::vector<int>>& def);
    [[nodiscard]] static std::optional<std::vector<std::string>>
    GetStringArray(const net::JsonValue& node, const std::optional<std::vector<std::string>>& def);
    [[nodiscard]] static std::vector<std::string> dividirRedes(const std::string& orden);
    [[nodiscard]] static std::string getPais();
    [[nodiscard]] static std::string getIdioma();
    [[nodiscard]] std::string configurationUrl() const;
    void inicializarControladoresRedes();

    void OnSceneLoaded(Scene& scene);
    [[nodiscard]] bool checkBanner() const;
    // Placement i of a kind ("banner", "interstitial", "incentivado", "nativo"), or null.
    [[nodiscard]] const InUbicacion* ubicacion(const std::string& kind, int i) const;

    void awake() override;
    void start() override;
    void onDestroy() override;

private:
    Routine appOpenAttempt();
    Routine ReloadIncentivado(int position, int errors);
    void registrarOnSceneLoaded();
    struct Cascade;
    static const Cascade kBannerCascade, kInterCascade, kIncentivadoCascade;
    void cargarSiguiente(const Cascade& c, int i);
    std::optional<std::string> nextInCascade(int i, const std::vector<std::vector<std::string>>& orders,
                                             std::vector<int>& positions, const char* kind);
    ListenerId sceneListener_ = 0;
    bool listening_ = false;
    bool redesPreparadas_ = false; // manejadoresRedes made by inicializarControladoresRedes
    int pasadas_ = 0;              // configuration passes that applied something
};

} // namespace bailo
