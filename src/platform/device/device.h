// What the app knows about the device it runs on: screen, safe area, hardware facts, locale,
// identity and folders. Filled once at start from the machine and the command line; the
// window updates the screen when it is resized. Main thread only.
#pragma once

#include <string>

namespace bailo {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0; // pixels; y grows upwards from the bottom edge
    bool operator==(const Rect&) const = default;
};

struct DeviceInfo {
    int screenWidth = 540;          // pixels
    int screenHeight = 1170;        // pixels
    Rect safeArea{0, 0, 540, 1170}; // the part of the screen free of cut-outs
    int graphicsMemoryMB = 2048;
    int processorCount = 4;
    int processorFrequencyMHz = 2000;
    int systemMemoryMB = 4096;
    std::string systemLanguage = "English"; // the language the device is set to, by name
    std::string localeLanguage = "en";      // ISO 639-1
    std::string localeCountry = "US";       // ISO 3166-1 alpha-2
    std::string deviceId;                   // stable per install (the data folder)
    std::string dataDir;                    // the app's private persistent folder
    std::string galleryDir;                 // where saved videos go
    std::string picturesDir;                // where the photo picker looks first

    [[nodiscard]] bool landscape() const noexcept { return screenWidth > screenHeight; }
    // Sets the screen and a safe area equal to it, less a top cut-out of `topInset` pixels.
    void setScreen(int width, int height, int topInset = 0);
};

// The screens the app is laid out for: portrait phones from 9:16 to 9:22, landscape phones
// from 16:9 to 22:9, tablets at 3:4 and 4:3, and windows of any shape between those (from
// 9:22 to 22:9), at least 32 and at most 4096 pixels a side. Empty when `width` x
// `height` is one of them; otherwise why not, in a sentence for the user.
[[nodiscard]] std::string unsupportedScreenReason(int width, int height);

// Reads the machine (memory, processors, LANG, XDG folders). Command-line values are
// applied on top by the app.
[[nodiscard]] DeviceInfo probeDevice();

// Maps "es", "es_ES.UTF-8", "spanish" to the language names the app compares against.
[[nodiscard]] std::string languageNameFromCode(const std::string& code);
// Loads the install's id from `<dataDir>/device-id`, creating it (random, 16 hex digits) once.
[[nodiscard]] std::string loadOrCreateDeviceId(const std::string& dataDir);
// This process among the runs that may share a data folder or gallery ("run <pid>"): what a
// file it made says of its maker.
[[nodiscard]] std::string runId();

// The running app's device (defaults until the app fills it).
[[nodiscard]] DeviceInfo& device();

} // namespace bailo
