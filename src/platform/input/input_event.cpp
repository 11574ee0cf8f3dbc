/*
 * Builds raw input events and holds them until a frame collects them. Each queueing method fills a
 * default event with just the fields its type uses and passes it to push(), which refuses unusable
 * positions and keeps the backlog bounded. Events stay in the order they were queued; take() hands
 * over the whole batch and leaves an empty queue for the next one.
 */
#include "platform/input/input_event.h"

#include <cmath>
#include <utility>

#include "platform/core/log.h"

namespace bailo {

const char* keyName(Key key) noexcept {
    switch (key) {
    case Key::Escape: return "Escape";
    case Key::Backspace: return "Backspace";
    case Key::Enter: return "Enter";
    case Key::Delete: return "Delete";
    case Key::Tab: return "Tab";
    case Key::Left: return "Left";
    case Key::Right: return "Right";
    case Key::Up: return "Up";
    case Key::Down: return "Down";
    case Key::Home: return "Home";
    case Key::End: return "End";
    case Key::PageUp: return "PageUp";
    case Key::PageDown: return "PageDown";
    case Key::Control: return "Control";
    }
    return "?";
}

namespace {
RawInputEvent make(RawInputEvent::Type type) {
    RawInputEvent e;
    e.type = type;
    return e;
}
RawInputEvent touch(RawInputEvent::Type type, int id, Vec2 position) {
    auto e = make(type);
    e.id = id;
    e.position = position;
    return e;
}
// Tells push() which types to check. Scroll counts because its wheel amounts travel in the
// position field; TouchCancel, keys and text leave that field at its default.
bool hasPosition(RawInputEvent::Type t) noexcept {
    using T = RawInputEvent::Type;
    return t == T::TouchDown || t == T::TouchMove || t == T::TouchUp || t == T::MouseMove ||
           t == T::MouseButton || t == T::Scroll;
}
} // namespace

void InputQueue::touchDown(int id, Vec2 position) {
    push(touch(RawInputEvent::Type::TouchDown, id, position));
}
void InputQueue::touchMove(int id, Vec2 position) {
    push(touch(RawInputEvent::Type::TouchMove, id, position));
}
void InputQueue::touchUp(int id, Vec2 position) { push(touch(RawInputEvent::Type::TouchUp, id, position)); }
void InputQueue::touchCancel(int id) {
    auto e = make(RawInputEvent::Type::TouchCancel);
    e.id = id;
    push(std::move(e));
}
void InputQueue::mouse(Vec2 position, bool leftDown) { mouseButton(MouseButton::Left, leftDown, position); }
void InputQueue::mouseMove(Vec2 position) {
    auto e = make(RawInputEvent::Type::MouseMove);
    e.position = position;
    push(std::move(e));
}
void InputQueue::mouseButton(MouseButton button, bool down, Vec2 position) {
    auto e = make(RawInputEvent::Type::MouseButton);
    e.button = button;
    e.down = down;
    e.position = position;
    push(std::move(e));
}
void InputQueue::scroll(float dy, float dx) {
    auto e = make(RawInputEvent::Type::Scroll);
    // The vertical amount comes first in the parameters but lands in y: scroll(1, 0) queues {0,
    // 1}.
    e.position = {dx, dy};
    push(std::move(e));
}
// A complete tap of the key: both events join the same batch, the press ahead of the release.
void InputQueue::key(Key key) {
    keyDown(key);
    keyUp(key);
}
void InputQueue::keyDown(Key key, bool repeat) {
    auto e = make(RawInputEvent::Type::KeyDown);
    e.key = key;
    e.repeat = repeat;
    push(std::move(e));
}
void InputQueue::keyUp(Key key) {
    auto e = make(RawInputEvent::Type::KeyUp);
    e.key = key;
    push(std::move(e));
}
void InputQueue::text(std::string utf8) {
    auto e = make(RawInputEvent::Type::Text);
    e.text = std::move(utf8);
    push(std::move(e));
}
void InputQueue::dropFile(std::string path) {
    auto e = make(RawInputEvent::Type::DropFile);
    e.text = std::move(path);
    push(std::move(e));
}
void InputQueue::cancelAll() { push(make(RawInputEvent::Type::CancelAll)); }

void InputQueue::push(RawInputEvent event) {
    // One NaN or infinite coordinate rejects the whole event. This comes before the size check, so
    // a refused event never pushes out an older one.
    if (hasPosition(event.type) && !(std::isfinite(event.position.x) && std::isfinite(event.position.y))) {
        log::warn("Input: dropped an event with a non-finite position");
        return;
    }
    if (events_.size() >= kMaxEvents) {
        if (!overflowLogged_) {
            log::warn("Input: more than ", kMaxEvents, " events queued without a frame; dropping the oldest");
            overflowLogged_ = true;
        }
        // One out, one in: the size stays at kMaxEvents. Erasing at the front shifts the rest, a
        // cost paid only while the queue is full.
        events_.erase(events_.begin());
    }
    events_.push_back(std::move(event));
}

std::vector<RawInputEvent> InputQueue::take() noexcept {
    // Rearms the overflow warning, which is otherwise logged once per batch however many events
    // are dropped.
    overflowLogged_ = false;
    return std::exchange(events_, {});
}

} // namespace bailo
