/*
 * Builds touch and mouse input as a list of frames, each holding the raw events of one frame,
 * possibly none. The static functions each make a whole script; wait(), then() and alongside()
 * change a script in place and return it, so calls can be chained. Touch ids are never renumbered
 * when scripts are joined.
 */
#include "platform/input/gesture_script.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"

namespace bailo {

namespace {

RawInputEvent touch(RawInputEvent::Type type, int id, Vec2 pos) {
    RawInputEvent e;
    e.type = type;
    e.id = id;
    e.position = pos;
    return e;
}

// The callers divide by the frame count, so zero must not get through.
int atLeastOne(int frames, const char* what) {
    if (frames >= 1) return frames;
    log::warn("GestureScript: ", what, " over ", frames, " frames; using 1");
    return 1;
}

} // namespace

// Gives frames + 2 entries: down, the moves, up. A delta of 100 over 4 frames moves to 25, 50, 75
// and 100, and the lift repeats the last position, adding no movement.
GestureScript GestureScript::drag(Vec2 from, Vec2 delta, int frames, int touchId) {
    frames = atLeastOne(frames, "drag");
    using T = RawInputEvent::Type;
    std::vector<Frame> out;
    out.push_back({touch(T::TouchDown, touchId, from)});
    for (int i = 1; i <= frames; ++i)
        out.push_back({touch(T::TouchMove, touchId,
                             from + delta * (static_cast<float>(i) / static_cast<float>(frames)))});
    out.push_back({touch(T::TouchUp, touchId, from + delta)});
    return GestureScript(std::move(out));
}

GestureScript GestureScript::swipe(Vec2 from, Vec2 delta, int frames, int touchId) {
    return drag(from, delta, frames, touchId);
}

GestureScript GestureScript::pinch(Vec2 center, float factor, int frames, float separation,
                                   int firstTouchId) {
    return twoFingers(center, separation, factor, 0, {}, frames, firstTouchId);
}

GestureScript GestureScript::rotate(Vec2 center, float deg, int frames, float separation, int firstTouchId) {
    return twoFingers(center, separation, 1, deg, {}, frames, firstTouchId);
}

GestureScript GestureScript::twoFingers(Vec2 center, float separation, float factor, float deg, Vec2 move,
                                        int frames, int firstTouchId) {
    // Written as negations so that NaN is rejected too; the result is then an empty script.
    if (!(factor > 0) || !(separation > 0)) {
        log::warn("GestureScript: two-finger gesture needs a positive separation and factor (got ",
                  separation, ", ", factor, "); nothing scripted");
        return {};
    }
    frames = atLeastOne(frames, "two-finger gesture");
    using T = RawInputEvent::Type;
    const int a = firstTouchId, b = firstTouchId + 1;
    // Finger positions at progress t from 0 to 1. Angle and separation are interpolated, not the
    // points, so a rotation follows an arc. Separation 100 with factor 2 is 150 at t = 0.5, so
    // each finger is 75 from the centre.
    auto fingers = [&](float t) {
        const Vec2 c = center + move * t;
        const float half = separation * (1 + (factor - 1) * t) * 0.5f;
        const float angle = radians(deg * t);
        const Vec2 dir{std::cos(angle) * half, std::sin(angle) * half};
        return std::pair{c - dir, c + dir};
    };
    std::vector<Frame> out;
    auto [p0, p1] = fingers(0);
    out.push_back({touch(T::TouchDown, a, p0), touch(T::TouchDown, b, p1)});
    for (int i = 1; i <= frames; ++i) {
        auto [q0, q1] = fingers(static_cast<float>(i) / static_cast<float>(frames));
        out.push_back({touch(T::TouchMove, a, q0), touch(T::TouchMove, b, q1)});
    }
    auto [e0, e1] = fingers(1);
    out.push_back({touch(T::TouchUp, a, e0), touch(T::TouchUp, b, e1)});
    return GestureScript(std::move(out));
}

GestureScript GestureScript::tap(Vec2 at, int touchId) {
    using T = RawInputEvent::Type;
    return GestureScript({{touch(T::TouchDown, touchId, at)}, {touch(T::TouchUp, touchId, at)}});
}

GestureScript GestureScript::doubleTap(Vec2 at, int gapFrames, int touchId) {
    GestureScript s = tap(at, touchId);
    // A gap of 3 gives 7 frames in all: down, up, three empty, down, up.
    s.wait(gapFrames).then(tap(at, touchId));
    return s;
}

GestureScript GestureScript::click(Vec2 at) {
    RawInputEvent down;
    down.type = RawInputEvent::Type::MouseButton;
    down.position = at;
    down.down = true;
    RawInputEvent up = down;
    up.down = false;
    return GestureScript({{down}, {up}});
}

GestureScript& GestureScript::wait(int frames) {
    for (int i = 0; i < frames; ++i) frames_.emplace_back();
    return *this;
}

GestureScript& GestureScript::then(const GestureScript& next) {
    frames_.insert(frames_.end(), next.frames_.begin(), next.frames_.end());
    return *this;
}

// Merges frame by frame, with this script's events first in each. The list is lengthened
// beforehand so that every index exists. Fingers that are down at the same time need different
// ids.
GestureScript& GestureScript::alongside(const GestureScript& other) {
    if (other.frames_.size() > frames_.size()) frames_.resize(other.frames_.size());
    for (std::size_t i = 0; i < other.frames_.size(); ++i)
        frames_[i].insert(frames_[i].end(), other.frames_[i].begin(), other.frames_[i].end());
    return *this;
}

} // namespace bailo
