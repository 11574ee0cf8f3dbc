// Scripted touch gestures: a list of frames, each with the raw events fed to Input at the
// start of that frame. Scripts and tests build one here and hand it to Input::play, which
// plays it one frame at a time. Every builder puts the finger down in its first frame,
// moves it in the following `frames` frames and lifts it in one more, where it already is,
// so the lift adds no movement. Positions follow the screen convention of input_event.h.
#pragma once

#include <vector>

#include "platform/input/input_event.h"

namespace bailo {

class GestureScript {
public:
    using Frame = std::vector<RawInputEvent>;

    GestureScript() = default;
    explicit GestureScript(std::vector<Frame> frames) : frames_(std::move(frames)) {}

    // One finger from `from` by `delta`, in equal steps over `frames` frames (at least 1).
    [[nodiscard]] static GestureScript drag(Vec2 from, Vec2 delta, int frames, int touchId = 0);
    // A drag over few frames: fast enough for a swipe.
    [[nodiscard]] static GestureScript swipe(Vec2 from, Vec2 delta, int frames = 3, int touchId = 0);
    // Two fingers on a line through `center`, `separation` pixels apart, spreading until the
    // separation is `factor` times as large.
    [[nodiscard]] static GestureScript pinch(Vec2 center, float factor, int frames, float separation = 200,
                                             int firstTouchId = 0);
    // Two fingers turning about `center` by `degrees`, counter-clockwise when positive
    // (y up). Each frame's step must stay under 180 degrees to read unambiguously.
    [[nodiscard]] static GestureScript rotate(Vec2 center, float degrees, int frames, float separation = 200,
                                              int firstTouchId = 0);
    // The general two-finger motion the two above are cases of: the fingers' midpoint moves
    // by `move` while their separation scales by `factor` and their line turns by `degrees`.
    [[nodiscard]] static GestureScript twoFingers(Vec2 center, float separation, float factor, float degrees,
                                                  Vec2 move, int frames, int firstTouchId = 0);
    // Down in one frame, up in the next.
    [[nodiscard]] static GestureScript tap(Vec2 at, int touchId = 0);
    // Two taps with `gapFrames` frames between the first lift and the second touch.
    [[nodiscard]] static GestureScript doubleTap(Vec2 at, int gapFrames = 2, int touchId = 0);
    // A left click with the mouse, down in one frame and up in the next.
    [[nodiscard]] static GestureScript click(Vec2 at);

    // Appends `frames` frames without events.
    GestureScript& wait(int frames);
    // Appends another script after this one.
    GestureScript& then(const GestureScript& next);
    // Plays another script at the same time, frame by frame (its touch ids must differ).
    GestureScript& alongside(const GestureScript& other);

    [[nodiscard]] const std::vector<Frame>& frames() const noexcept { return frames_; }
    [[nodiscard]] int frameCount() const noexcept { return static_cast<int>(frames_.size()); }
    [[nodiscard]] bool empty() const noexcept { return frames_.empty(); }

private:
    std::vector<Frame> frames_;
};

} // namespace bailo
