// SDL2 backend of the input module: turns SDL events into raw events of an InputQueue.
// Only the desktop app includes this; SDL's own headers stay out of it, and another
// platform brings its own backend feeding the same queue.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

union SDL_Event;
struct SDL_Window;

namespace bailo {

class InputQueue;

struct SdlInputMetrics {
    int windowWidth = 0, windowHeight = 0;     // points: the unit of SDL's mouse coordinates
    int drawableWidth = 0, drawableHeight = 0; // pixels: the unit of the screen
};

class SdlInputTranslator {
public:
    SdlInputTranslator() = default;
    SdlInputTranslator(const SdlInputTranslator&) = delete;
    SdlInputTranslator& operator=(const SdlInputTranslator&) = delete;

    // Call at start and after every resize, before handing over events.
    void setMetrics(SdlInputMetrics metrics) noexcept { metrics_ = metrics; }
    // The sizes of an open window (all zero, logged, for none).
    [[nodiscard]] static SdlInputMetrics metricsOf(SDL_Window* window);
    [[nodiscard]] const SdlInputMetrics& metrics() const noexcept { return metrics_; }

    // Queues what the event means for input; returns whether it was an input event.
    // Mouse events SDL makes up from touches (and touches from the mouse) are skipped: the
    // input module does its own mapping both ways. A dropped file's path is freed here, as
    // SDL asks of whoever handles the event.
    bool handle(const SDL_Event& event, InputQueue& queue);

    // Fingers currently down, by the small ids they were given.
    [[nodiscard]] int fingersDown() const noexcept { return static_cast<int>(fingers_.size()); }

private:
    [[nodiscard]] bool usable() noexcept;
    [[nodiscard]] int allocateFinger(std::int64_t device, std::int64_t finger);

    SdlInputMetrics metrics_;
    // SDL's (device, finger) ids are arbitrary 64-bit numbers; touches get the lowest free
    // small id instead, as phones number them.
    std::map<std::pair<std::int64_t, std::int64_t>, int> fingers_;
    bool warnedMetrics_ = false;
};

} // namespace bailo
