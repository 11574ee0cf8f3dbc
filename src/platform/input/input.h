// Touches, mouse, keys, typed text and dropped files, as seen by the current frame.
//
// Input is per-engine state (input()); InputSystem fills it at the start of every frame
// (frame step 1, EngineSystem::beginFrame) from the raw events queued since the previous
// frame (inject(), the SDL backend, a playing GestureScript), so every component reads the
// same picture all frame long.
//
// Coordinates: screen pixels, origin at the bottom-left corner, y up; the UI and the
// device's safe area use the same convention.
//
// Touch phases over frames: Began, then Moved or Stationary in each later frame, then Ended
// (or Canceled) in the frame of the lift; the touch is gone in the frame after that. A touch
// shows each of Began and Ended in a frame of its own: when a touch goes down and up between
// two frames, the lift waits for the next frame. Several moves between two frames become one
// Moved with their sum as the delta.
//
// The mouse: its left button acts as the primary touch (id kMouseTouchId) while no real
// touch is down; a real touch going down cancels it. Conversely, the first real touch acts
// as the left mouse button, so code that only watches the mouse works on a phone.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/gesture_script.h"
#include "platform/input/input_event.h"

namespace bailo {

// Real touch ids are small non-negative numbers; the mouse's touch never collides with them.
inline constexpr int kMouseTouchId = -1;

enum class TouchPhase : unsigned char { Began, Moved, Stationary, Ended, Canceled };

[[nodiscard]] const char* touchPhaseName(TouchPhase phase) noexcept;

struct Touch {
    int fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    Vec2 position;        // screen pixels, origin bottom-left, y up
    Vec2 deltaPosition;   // movement since the previous frame
    Vec2 startPosition;   // where it went down
    double beganTime = 0; // Input::frameTime() of the frame it went down in
    int tapCount = 1;     // 2 for the second of two quick taps at the same place, and so on

    // Down in this frame (not ending now).
    [[nodiscard]] bool down() const noexcept {
        return phase != TouchPhase::Ended && phase != TouchPhase::Canceled;
    }
    [[nodiscard]] bool fromMouse() const noexcept { return fingerId == kMouseTouchId; }
};

struct InputSettings {
    double multiTapWindow = 0.3; // seconds from one tap's lift to the next touch
    float multiTapSlop = 30;     // pixels: how far a tap may wander and the next one land
    double tapMaxDuration = 0.5; // seconds: a longer touch is a press, not a tap
    bool mouseAsTouch = true;
    bool touchAsMouse = true;
};

class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    InputSettings settings;

    // ---- touches ----
    [[nodiscard]] int touchCount() const noexcept { return static_cast<int>(touches_.size()); }
    // Touch i of this frame, in the order they went down. Out of range: logged, and a
    // cancelled touch with id -2 comes back.
    [[nodiscard]] const Touch& getTouch(int index) const;
    [[nodiscard]] std::span<const Touch> touches() const noexcept { return touches_; }
    [[nodiscard]] const Touch* findTouch(int fingerId) const noexcept;

    // ---- mouse ----
    [[nodiscard]] Vec2 mousePosition() const noexcept { return mousePosition_; }
    [[nodiscard]] bool
    mouseButtonDown(MouseButton b = MouseButton::Left) const noexcept; // pressed this frame
    [[nodiscard]] bool mouseButtonHeld(MouseButton b = MouseButton::Left) const noexcept;
    [[nodiscard]] bool mouseButtonUp(MouseButton b = MouseButton::Left) const noexcept; // released this frame
    // Wheel movement in this frame only (y positive: up, away from the user).
    [[nodiscard]] Vec2 mouseScrollDelta() const noexcept { return scroll_; }

    // ---- keys and text ----
    [[nodiscard]] bool getKeyDown(Key key) const noexcept; // went down this frame (repeats excluded)
    [[nodiscard]] bool getKey(Key key) const noexcept;     // held
    [[nodiscard]] bool getKeyUp(Key key) const noexcept;
    // Presses this frame including the repeats of a held key: what an input box acts on.
    [[nodiscard]] int keyPresses(Key key) const noexcept;
    // Text typed this frame, UTF-8.
    [[nodiscard]] const std::string& inputString() const noexcept { return text_; }
    // Files dropped on the window this frame.
    [[nodiscard]] const std::vector<std::string>& droppedFiles() const noexcept { return dropped_; }

    // Clock time (engine's unscaled time) of the current frame.
    [[nodiscard]] double frameTime() const noexcept { return now_; }
    [[nodiscard]] std::int64_t frameNumber() const noexcept { return frames_; }

    // ---- sources ----
    [[nodiscard]] InputQueue& queue() noexcept { return queue_; }
    // Queues a script; scripts play one after another, one script frame per engine frame.
    void play(GestureScript script);
    [[nodiscard]] bool scriptPlaying() const noexcept { return !scripts_.empty(); }
    // Frames still to play over every queued script.
    [[nodiscard]] int scriptFramesLeft() const noexcept;
    // Drops the queued scripts; touches they left down are cancelled in the next frame.
    void stopScripts();

    // Builds this frame's state from what was queued. InputSystem calls it with the
    // engine's unscaled time; tests may call it directly.
    void beginFrame(double now);
    // Forgets every touch, button, key and queued event at once (no Ended phase).
    void reset();

private:
    enum class Applied { Done, Block, Defer }; // Block: done, later events of its pointer wait
    Applied apply(const RawInputEvent& e);
    Applied touchDown(int id, Vec2 pos);
    Applied touchMoveOrUp(int id, Vec2 pos, TouchPhase phase);
    void endTouch(Touch& t, TouchPhase phase, Vec2 pos);
    void cancelAll();
    void updateMouseTouch();
    void updateButtons();
    [[nodiscard]] Touch* find(int id) noexcept;
    [[nodiscard]] Touch makeTouch(int id, Vec2 pos);
    [[nodiscard]] bool realTouchDown() const noexcept;

    std::vector<Touch> touches_;
    std::vector<Vec2> frameStart_; // position of touches_[i] at the start of this frame
    InputQueue queue_;
    std::vector<RawInputEvent> carried_; // waited for the next frame
    std::deque<GestureScript> scripts_;
    std::size_t scriptFrame_ = 0;
    std::vector<int> scriptTouches_; // ids a script has down, to cancel if it is stopped

    struct LastTap {
        bool valid = false;
        Vec2 position;
        double time = 0;
        int count = 0;
    } lastTap_;

    Vec2 mousePosition_;
    std::array<bool, kMouseButtonCount> physical_{}; // the real buttons
    std::array<bool, kMouseButtonCount> held_{}, wasHeld_{};
    std::array<bool, kMouseButtonCount> buttonChanged_{}; // a real button changed this frame
    int primaryTouch_ = -2; // the real touch acting as the left button; -2 when none
    Vec2 scroll_;

    std::array<bool, kKeyCount> keyHeld_{}, keyDown_{}, keyUp_{};
    std::array<int, kKeyCount> keyPresses_{};
    std::string text_;
    std::vector<std::string> dropped_;
    double now_ = 0;
    std::int64_t frames_ = 0;
};

// The current engine's input.
[[nodiscard]] Input& input();
// Where tests, scripts and backends queue raw events for the next frame.
[[nodiscard]] InputQueue& inject();

// Fills input() at the start of each frame, then runs the gesture recogniser (gestures())
// if the app has one: gesture callbacks run in frame step 1, before any update().
class InputSystem final : public EngineSystem {
public:
    void beginFrame() override;
};

} // namespace bailo
