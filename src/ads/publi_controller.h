// The ad mediation controller: the one object through which the app shows ads. It lives
// for the whole run, owns the network adapters, walks each placement's network order (the
// cascade), spaces interstitials, reacts to scene loads and relays adapter notifications
// as events. Main thread only; adapters deliver their SDK notifications on the main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ads/in_controlador_red.h"
#include "platform/core/event.h"
#include "platform/core/game_object.h"

namespace bailo {

class Scene;

// One placement.
struct InUbicacion {
    std::string id;
    std::string tipo;
    int width = 0;
    int heigth = 0;
    std::vector<std::string> orden;
    std::string descripcion;
    bool ignorarTiempos = false;
    // The id's last '-'-separated part, minus 1; -1 when that part is not an integer.
    [[nodiscard]] int getIndiceUbicacion() const;
};

struct IncentivadoEventArgs {
    std::string Red = "Unknown";
    void setRed(std::string r) { Red = std::move(r); }
    [[nodiscard]] const std::string& getRed() const noexcept { return Red; }
};
struct InterstitialEventArgs {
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
    bool enRevision = true;
    std::string escenasConBanners = "Main,Scene2";
    std::string escenasSinInters = "Splash,Juego";
    std::vector<Ref<GameObject>> controladoresRedes;

    // ---- configuration state ----
    int tiempoEntreInterstitials = 60;
    std::string variablesEspeciales;
    std::string pais = "00";
    std::string idioma = "00";
    std::vector<std::vector<std::string>> ordenBanners, ordenInters, ordenIncentivados, ordenNativos;
    std::vector<InUbicacion> ubicacionesBanners, ubicacionesInters, ubicacionesIncentivados, ubicacionesNativos;
    std::vector<int> indicesCascadaBanner, indicesCascadaInter, indicesCascadaIncentivados, indicesCascadanativos;
    bool inicializado = false;

    // ---- run state ----
    std::vector<Ref<InControladorRedParent>> manejadoresRedes;
    int tiempo_ultimo_inter = 0;
    int indice_tiempos_entre_inters = 0;
    int ContadorAppCargaAd = 0;

    Event<PubliController*, const IncentivadoEventArgs&> OnIncentivadoCargado;
    Event<PubliController*, const IncentivadoEventArgs&> DarRecompensaIncentivado;
    Event<PubliController*, const InterstitialEventArgs&> OnInterstitialOpened;
    Event<PubliController*, const InterstitialEventArgs&> OnInterstitialClosed;

    // The single controller; set by the first controller that wakes, never replaced.
    [[nodiscard]] static PubliController* publiController();

    // ---- for scenes ----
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
    [[nodiscard]] int Time_now();

    // ---- configuration (defaults here; the fetch completes them) ----
    void inicializarVariablesPorDefecto();
    void inicializarControladoresRedes();
    [[nodiscard]] static std::vector<std::string> dividirRedes(const std::string& orden);
    [[nodiscard]] std::string getPais() const;
    [[nodiscard]] std::string getIdioma() const;
    // Starts the configuration request; the ad layer's configuration code sets it.
    std::function<void(PubliController&)> startConfigurationFetch;

    void OnSceneLoaded(Scene& scene);
    [[nodiscard]] bool checkBanner() const;

    void awake() override;
    void start() override;
    void onDestroy() override;

private:
    Routine appOpenAttempt();
    Routine ReloadIncentivado(int position, int errors);
    ListenerId sceneListener_ = 0;
    bool listening_ = false;
};

} // namespace bailo
