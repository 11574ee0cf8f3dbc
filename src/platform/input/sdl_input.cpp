/*
 * Turns SDL events into queued raw events, converting top-left window coordinates to bottom-left
 * screen pixels on the way. handle() does the dispatch: pointer positions are scaled with the
 * stored metrics, so those must be set first, while keys, text, wheel and file drops work without
 * them. The finger map lives across calls: a finger going down claims a small id, its moves and
 * lift look that id up, and a lift or loss of focus releases it.
 */
#include "platform/input/sdl_input.h"

#include <SDL.h>

#include <optional>
#include <set>

#include "platform/core/log.h"
#include "platform/input/input_event.h"

namespace bailo {

namespace {

// Keys outside this list give nullopt and are not queued; typed characters arrive separately
// through SDL_TEXTINPUT.
std::optional<Key> keyOf(SDL_Keycode code) noexcept {
    switch (code) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return Key::Escape; // the phone's back button arrives as AC_BACK
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_TAB: return Key::Tab;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return Key::Control;
    default: return std::nullopt;
    }
}

std::optional<MouseButton> buttonOf(Uint8 b) noexcept {
    switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    default: return std::nullopt;
    }
}

} // namespace

// The two sizes differ on high-density displays, for example 800 points across but 1600 pixels.
// Without a window the sizes stay zero, which usable() then refuses.
SdlInputMetrics SdlInputTranslator::metricsOf(SDL_Window* window) {
    SdlInputMetrics m;
    if (!window) {
        log::warn("SdlInputTranslator: no window to measure");
        return m;
    }
    SDL_GetWindowSize(window, &m.windowWidth, &m.windowHeight);
    SDL_GL_GetDrawableSize(window, &m.drawableWidth, &m.drawableHeight);
    return m;
}

// Only the drawable size is required, since mousePos falls back to a scale of 1 when the window
// size is unknown. The warning is logged once in the translator's lifetime, as nothing resets the
// flag.
bool SdlInputTranslator::usable() noexcept {
    if (metrics_.drawableWidth > 0 && metrics_.drawableHeight > 0) return true;
    if (!warnedMetrics_) {
        log::warn("SdlInputTranslator: no window size set; pointer events are dropped");
        warnedMetrics_ = true;
    }
    return false;
}

int SdlInputTranslator::allocateFinger(std::int64_t device, std::int64_t finger) {
    auto key = std::pair{device, finger};
    // A finger already in the map keeps its id, so a repeated down does not claim a second one.
    if (auto it = fingers_.find(key); it != fingers_.end()) return it->second;
    std::set<int> used;
    for (const auto& entry : fingers_) used.insert(entry.second);
    // Counts up to the first gap: with ids 0 and 2 in use, the new finger gets 1.
    int id = 0;
    while (used.contains(id)) ++id;
    fingers_[key] = id;
    return id;
}

bool SdlInputTranslator::handle(const SDL_Event& e, InputQueue& queue) {
    // SDL mouse coordinates are window points from the top-left corner.
    auto mousePos = [&](int x, int y) {
        const float sx = metrics_.windowWidth > 0 ? static_cast<float>(metrics_.drawableWidth) /
                                                        static_cast<float>(metrics_.windowWidth)
                                                  : 1.f;
        const float sy = metrics_.windowHeight > 0 ? static_cast<float>(metrics_.drawableHeight) /
                                                         static_cast<float>(metrics_.windowHeight)
                                                   : 1.f;
        // Scaling comes before the flip, as the height is in pixels. With an 800x600 window on a
        // 1600x1200 drawable, point (100, 50) becomes (200, 1200 - 100) = (200, 1100).
        return Vec2{static_cast<float>(x) * sx,
                    static_cast<float>(metrics_.drawableHeight) - static_cast<float>(y) * sy};
    };
    // Finger coordinates are normalised to the window, also from the top-left corner.
    auto fingerPos = [&](float x, float y) {
        // On a 1000x2000 drawable, (0.25, 0.1) becomes (250, 1800).
        return Vec2{x * static_cast<float>(metrics_.drawableWidth),
                    (1.f - y) * static_cast<float>(metrics_.drawableHeight)};
    };

    switch (e.type) {
    case SDL_MOUSEMOTION:
        // Skipped events still return true: they were input, even though nothing is queued.
        if (e.motion.which == SDL_TOUCH_MOUSEID || !usable()) return true;
        queue.mouseMove(mousePos(e.motion.x, e.motion.y));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID || !usable()) return true;
        if (auto b = buttonOf(e.button.button))
            queue.mouseButton(*b, e.type == SDL_MOUSEBUTTONDOWN, mousePos(e.button.x, e.button.y));
        return true;
    }
    case SDL_MOUSEWHEEL: {
        // No usable() check here, because wheel amounts are not positions and need no window size.
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
#if SDL_VERSION_ATLEAST(2, 0, 18)
        // The precise fields carry fractions of a notch from trackpads and smooth wheels; older
        // SDL offers whole steps only.
        float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
#else
        float dx = static_cast<float>(e.wheel.x), dy = static_cast<float>(e.wheel.y);
#endif
        // With flipped ("natural") scrolling SDL reports the opposite sign, so negating restores
        // the usual direction.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            dx = -dx;
            dy = -dy;
        }
        queue.scroll(dy, dx);
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID || !usable()) return true;
        const Vec2 pos = fingerPos(e.tfinger.x, e.tfinger.y);
        const auto key = std::pair<std::int64_t, std::int64_t>{e.tfinger.touchId, e.tfinger.fingerId};
        if (e.type == SDL_FINGERDOWN) {
            queue.touchDown(allocateFinger(key.first, key.second), pos);
            return true;
        }
        auto it = fingers_.find(key);
        // This also covers fingers still resting on the screen after a focus loss cleared the map:
        // their moves and lifts are ignored until they go down again.
        if (it == fingers_.end()) return true; // went down before we were listening
        if (e.type == SDL_FINGERMOTION) {
            queue.touchMove(it->second, pos);
        } else {
            queue.touchUp(it->second, pos);
            // Erased only after the id has been read through the iterator. From here the id is
            // free for the next finger.
            fingers_.erase(it);
        }
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        auto k = keyOf(e.key.keysym.sym);
        if (!k) return true;
        if (e.type == SDL_KEYDOWN)
            queue.keyDown(*k, e.key.repeat != 0);
        else
            queue.keyUp(*k);
        return true;
    }
    case SDL_TEXTINPUT: queue.text(e.text.text); return true;
    case SDL_DROPFILE:
        if (e.drop.file) {
            // dropFile() takes a std::string, so the path is copied before SDL's buffer is freed.
            queue.dropFile(e.drop.file);
            SDL_free(e.drop.file);
        }
        return true;
    case SDL_WINDOWEVENT:
        // Other window events, such as a resize, are reported as not handled so the caller can act
        // on them.
        if (e.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return false;
        [[fallthrough]];
    case SDL_APP_WILLENTERBACKGROUND:
        // The lifts will never come: end everything now.
        fingers_.clear();
        // Goes in behind whatever is already queued, so earlier events keep their place before the
        // cancel. With the map empty, numbering starts at 0 again.
        queue.cancelAll();
        return true;
    default: return false;
    }
}

} // namespace bailo
