// Host services the app reaches through the platform: the clipboard, opening an address
// with the system (store app, browser), keeping the screen awake.
//
// Desktop stand-in: the clipboard keeps the text (and hands it to the window's clipboard
// when a window backend is set); an address is opened with `xdg-open` in a window, and
// only logged in a headless run. Every request is also kept in a list that tests read. A
// phone build plugs in the platform's clipboard, intent/URL opener and wake lock here.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bailo {

class PlatformServices {
public:
    void setClipboardText(const std::string& text);
    [[nodiscard]] const std::string& clipboardText() const noexcept { return clipboard_; }
    // False when the system could not be asked to open it, or when the address is refused
    // (see addressRefusal; logged, never handed to the system).
    bool openUrl(const std::string& address);
    void setKeepScreenAwake(bool on);
    [[nodiscard]] bool keepScreenAwake() const noexcept { return keepAwake_; }
    [[nodiscard]] const std::vector<std::string>& openedUrls() const noexcept { return opened_; }

    // Set by the window: real clipboard, real opener, real screen saver control.
    std::function<void(const std::string&)> clipboardBackend;
    std::function<bool(const std::string&)> openBackend;
    std::function<void(bool)> keepAwakeBackend;

private:
    std::string clipboard_;
    std::vector<std::string> opened_;
    bool keepAwake_ = false;
};

[[nodiscard]] PlatformServices& platformServices();

// What may leave the app as an address to open (the system's opener, a web view): http and
// https with a host, the store's own market://details links, and file:// addresses whose
// real path (links followed, ".." resolved) lies inside the app's data folder or gallery.
// Everything else (other schemes, an address that would read as an option, control
// characters, files elsewhere) is refused: the reason, or empty when the address may go.
[[nodiscard]] std::string addressRefusal(const std::string& address);

// Runs a program with arguments, without a shell, not waiting for it. False when it could not start.
bool spawnDetached(const std::vector<std::string>& argv);

} // namespace bailo
