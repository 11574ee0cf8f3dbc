/*
 * Carries the app's requests to the desktop: clipboard text, addresses to open, keeping the screen
 * awake, and starting a program. PlatformServices stores each accepted request first and then
 * hands it to a backend if one is set, so the calls also work with none. openUrl() first asks
 * addressRefusal(), which passes file addresses on to fileRefusal(); in both, an empty string
 * means allowed and any other text is the reason for the log.
 */
#include "platform/device/services.h"
#include "platform/core/strings.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"

extern char** environ;

namespace bailo {

PlatformServices& platformServices() { return engine().state<PlatformServices>(); }

void PlatformServices::setClipboardText(const std::string& text) {
    clipboard_ = text;
    if (clipboardBackend) clipboardBackend(text);
    log::info("Clipboard: ", text);
}

namespace {

namespace fs = std::filesystem;

using strings::startsWithNoCase;

[[nodiscard]] int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[nodiscard]] bool inside(const fs::path& p, const std::string& folder) {
    return strings::isInside(p, folder);
}

[[nodiscard]] std::string fileRefusal(const std::string& address) {
    std::string rest = address.substr(7);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    // The length is tested too, because the prefix alone would also accept a host such as
    // "localhostx".
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost")))
        return "a file address on another host";
    if (slash == std::string::npos) return "a file address without a path";
    std::string path;
    for (std::size_t i = slash; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must lie within the text, so a trailing "%4" is refused. "%41" gives 4 * 16
        // + 1 = 65, the letter A. "%00" is refused because a NUL would end the path early in C
        // calls.
        const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return "a file address with a broken escape";
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    const DeviceInfo* d = engine().findState<DeviceInfo>();
    // Tested on the decoded path, so "%2e%2e" is judged as the ".." it stands for. Without a
    // device state there are no known folders and the file is refused.
    if (!d || !(inside(path, d->dataDir) || inside(path, d->galleryDir)))
        return "a file outside the app's own folders";
    return {};
}

} // namespace

std::string addressRefusal(const std::string& address) {
    if (address.empty()) return "an empty address";
    // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there
    // and count as control characters.
    for (const char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "control characters in the address";
    if (startsWithNoCase(address, "https://") || startsWithNoCase(address, "http://")) {
        const std::size_t hostAt = address.find("://") + 3;
        if (hostAt >= address.size() || address[hostAt] == '/' || address[hostAt] == '?' ||
            address[hostAt] == '#')
            return "a web address without a host";
        return {};
    }
    if (startsWithNoCase(address, "market://details?id=")) return {};
    if (startsWithNoCase(address, "file://")) return fileRefusal(address);
    return "not an http, https, store or own-file address";
}

bool PlatformServices::openUrl(const std::string& address) {
    if (const std::string why = addressRefusal(address); !why.empty()) {
        // The refused text may be long or hold line breaks, so the log gets at most 200 characters
        // with control characters shown as '?'.
        std::string shown = address.substr(0, 200);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        log::warn("Opening address refused (", why, "): ", log::withoutIds(shown));
        return false;
    }
    // Recorded only after the check has passed, and before the backend runs, so an address the
    // backend fails to open is listed as well.
    opened_.push_back(address);
    if (openBackend) return openBackend(address);
    log::info("Opening address (headless, not launched): ", log::withoutIds(address));
    return true;
}

void PlatformServices::setKeepScreenAwake(bool on) {
    keepAwake_ = on;
    if (keepAwakeBackend) keepAwakeBackend(on);
}

// Starts argv[0], looked up in PATH, with the other entries as its arguments. No shell is
// involved, so spaces and quotes in them need no escaping. True means the process was started, not
// that it succeeded.
bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    // The pointers refer to the strings in `argv`, which outlive the call; the list must end with
    // a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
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
