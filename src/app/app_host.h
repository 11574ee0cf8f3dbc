// The app assembled: one Engine with the device, preference store, clocks and every scene
// installed, ready to be driven by a run mode (script, play, make).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app_options.h"
#include "platform/core/engine.h"
#include "platform/render/renderer.h"

namespace bailo {

class AppHost {
public:
    // Installs the app's content into the engine (scenes, bindings, settings).
    using Installer = std::function<void(Engine&)>;

    AppHost(const AppOptions& options, Installer install);
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    // False with a message when an option is malformed (exit code 2 material).
    [[nodiscard]] bool ok() const noexcept { return error_.empty(); }
    [[nodiscard]] const std::string& error() const noexcept { return error_; }
    [[nodiscard]] Engine& engine() noexcept { return *engine_; }
    [[nodiscard]] const AppOptions& options() const noexcept { return options_; }
    bool start(const std::string& firstScene);

    // Headless: an off-screen OpenGL screen of the device's size (false, and logged, when
    // there is no OpenGL: the app then runs without pictures). Window: a real window.
    bool openScreen();
    [[nodiscard]] Renderer* renderer() const noexcept { return renderer_; }
    // The window's id on the desktop (an X11 window id); 0 headless.
    [[nodiscard]] std::uint64_t desktopWindowId() const noexcept;
    // Lets the desktop talk to the window (expose, focus) while no frame runs; input is dropped.
    void pumpWindowEvents();
    // The window loop of `play`: until the window closes or the app quits. Returns the exit code.
    int runWindow();
    // Headless frames written as PNG into options().framesDir, when set.
    void frameDone();

private:
    struct Screen;
    std::unique_ptr<Screen> screen_;
    Renderer* renderer_ = nullptr;

    AppOptions options_;
    std::unique_ptr<Engine> engine_;
    std::string error_;
};

// Parsers for option values; false when malformed.
[[nodiscard]] bool parseScreen(const std::string& text, int& width, int& height);
struct DeviceInfo;
[[nodiscard]] bool applyDeviceFacts(const std::string& text, DeviceInfo& d, std::string& error);

} // namespace bailo
