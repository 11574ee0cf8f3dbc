// The long-lived sender of usage events: which dance the user opens and which performances
// are saved or shared. Every event goes to the analytics SDK and to the social SDK, its name
// ending in "_v" and the app's version. One copy per process (keep-one-copy rule); callers
// reach it through MyAnalytic::instance().
#pragma once

#include <string>

#include "platform/core/game_object.h"

namespace bailo {

// "{0:00}" of a format pattern: the integer with at least two digits ("3" -> "03",
// "-3" -> "-03", "123" -> "123") in place of the first "{0:00}" of `pattern`.
[[nodiscard]] std::string formatTwoDigits(const std::string& pattern, int value);

class MyAnalytic : public Component {
    BAILO_COMPONENT(MyAnalytic)
public:
    std::string version = "1";

    [[nodiscard]] static MyAnalytic* instance();

    void awake() override; // keep-one-copy
    void start() override; // version, upload address, dependency check
    void SeeScene(int nivel);
    void SaveScene(int nivel);
    void ShareScene(int nivel);
    void SendEvent(const std::string& msg);
    // The app's version string, or empty text when the platform gives none.
    [[nodiscard]] std::string CheckVersion();
};

} // namespace bailo
