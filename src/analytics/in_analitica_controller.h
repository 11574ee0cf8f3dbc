// Starts the social SDK and collects, once per process, the device identity record that
// the house-ad requests and the consent popup read (InAnaliticaController::identity()).
// The record is never stored; every launch collects it again.
#pragma once

#include <string>

#include "platform/core/game_object.h"

namespace bailo {

// The values before collection are the ones readers see until the first controller starts.
struct AnaliticaIdentity {
    int IDApp = 0;
    std::string Version = "1";
    std::string id_telefono;
    std::string app_name;
    std::string plataforma = "-";
    std::string pais = "00";
    std::string idioma = "00";
    bool inicializada = false;
};

class InAnaliticaController : public Component {
    BAILO_COMPONENT(InAnaliticaController)
public:
    int AppID = 0; // the app's id in the makers' ad system
    std::string VersionCode = "1";

    // The process-wide record.
    [[nodiscard]] static AnaliticaIdentity& identity();

    void awake() override; // social SDK start
    void start() override; // identity collection, unless already done in this process
};

} // namespace bailo
