#include "platform/device/services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/core/engine.h"
#include "platform/core/log.h"

extern char** environ;

namespace bailo {

PlatformServices& platformServices() { return engine().state<PlatformServices>(); }

void PlatformServices::setClipboardText(const std::string& text) {
    clipboard_ = text;
    if (clipboardBackend) clipboardBackend(text);
    log::info("Clipboard: ", text);
}

bool PlatformServices::openUrl(const std::string& address) {
    opened_.push_back(address);
    if (openBackend) return openBackend(address);
    log::info("Opening address (headless, not launched): ", address);
    return true;
}

void PlatformServices::setKeepScreenAwake(bool on) {
    keepAwake_ = on;
    if (keepAwakeBackend) keepAwakeBackend(on);
}

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        log::error("Cannot start ", argv[0], ": ", std::strerror(rc));
        return false;
    }
    // Reap it without waiting: the frame loop must not block on a browser.
    int status = 0;
    waitpid(pid, &status, WNOHANG);
    return true;
}

} // namespace bailo
