/*
 * Turns raw touch, mouse, key, text and file-drop events into input state that is polled frame by
 * frame. InputSystem calls Input::beginFrame, which ages the touches of the last frame, gathers
 * the events held over, then the queue, then one frame of the front script, and hands them to
 * apply. An event that would hide an earlier change of the same pointer or key waits in carried_
 * for a later frame. After the events, the mouse may stand in as a touch and a finger as the left
 * button. touches_ and frameStart_ run in parallel by index, so whatever adds to one must add to
 * the other.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <utility>

#include "platform/core/log.h"
#include "platform/input/gesture.h"
#include "platform/input/key_layers.h"

namespace bailo {

namespace {

std::size_t index(MouseButton b) noexcept { return static_cast<std::size_t>(b); }
std::size_t index(Key k) noexcept { return static_cast<std::size_t>(k); }

// Backends hand over valid UTF-8; scripts and tests might not, and an input box must never
// receive bytes it cannot draw.
bool validUtf8(const std::string& s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is refused before its bytes are read.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point that needs this length. It refuses overlong forms: C0 AF decodes
        // to 0x2F, which is below 0x80. The next line also refuses surrogates and values past the
        // end of Unicode.
        const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

} // namespace

const char* touchPhaseName(TouchPhase phase) noexcept {
    switch (phase) {
    case TouchPhase::Began: return "Began";
    case TouchPhase::Moved: return "Moved";
    case TouchPhase::Stationary: return "Stationary";
    case TouchPhase::Ended: return "Ended";
    case TouchPhase::Canceled: return "Canceled";
    }
    return "?";
}

// ---- queries ----

const Touch& Input::getTouch(int i) const {
    // Returned for a bad index, so the caller still gets a valid reference; its Canceled phase
    // makes it read as a touch that is not down.
    static const Touch none{-2, TouchPhase::Canceled};
    if (i < 0 || i >= touchCount()) {
        log::error("Input: getTouch(", i, ") with ", touchCount(), " touches");
        return none;
    }
    return touches_[static_cast<std::size_t>(i)];
}

// Also finds touches that ended in this frame, as they stay listed until the next beginFrame. The
// pointer goes into touches_, so adding a touch or starting a frame can invalidate it.
const Touch* Input::findTouch(int id) const noexcept {
    for (const auto& t : touches_)
        if (t.fingerId == id) return &t;
    return nullptr;
}

Touch* Input::find(int id) noexcept {
    for (auto& t : touches_)
        if (t.fingerId == id) return &t;
    return nullptr;
}

// Edges come from comparing this frame's state with the last one's, so a press and its release
// must land in different frames to be seen; apply sees to that by returning Block.
bool Input::mouseButtonDown(MouseButton b) const noexcept { return held_[index(b)] && !wasHeld_[index(b)]; }
bool Input::mouseButtonHeld(MouseButton b) const noexcept { return held_[index(b)]; }
bool Input::mouseButtonUp(MouseButton b) const noexcept { return !held_[index(b)] && wasHeld_[index(b)]; }

// Key edges are flags set by the events themselves, unlike the mouse buttons, and last until the
// next beginFrame.
bool Input::getKeyDown(Key k) const noexcept { return keyDown_[index(k)]; }
bool Input::getKey(Key k) const noexcept { return keyHeld_[index(k)]; }
bool Input::getKeyUp(Key k) const noexcept { return keyUp_[index(k)]; }
int Input::keyPresses(Key k) const noexcept { return keyPresses_[index(k)]; }

bool Input::realTouchDown() const noexcept {
    return std::any_of(touches_.begin(), touches_.end(),
                       [](const Touch& t) { return !t.fromMouse() && t.down(); });
}

// ---- scripts ----

void Input::play(GestureScript script) {
    // beginFrame indexes the front script's frames without checking, so an empty script must never
    // enter the list.
    if (script.empty()) return;
    scripts_.push_back(std::move(script));
}

int Input::scriptFramesLeft() const noexcept {
    int n = 0;
    for (const auto& s : scripts_) n += s.frameCount();
    // scriptFrame_ counts only the frames played of the front script: with scripts of 5 and 3
    // frames and 2 played, 8 - 2 = 6 are left.
    return n - static_cast<int>(scriptFrame_);
}

void Input::stopScripts() {
    scripts_.clear();
    scriptFrame_ = 0;
    // Fingers the scripts left down would otherwise stay down for good. The cancels go through the
    // queue, so they take effect in the next beginFrame.
    for (int id : scriptTouches_) queue_.touchCancel(id);
    scriptTouches_.clear();
}

// ---- the frame ----

void Input::reset() {
    // Everything vanishes without a Canceled phase or a key-up edge, unlike cancelAll. Settings,
    // the mouse position and the frame count are kept.
    touches_.clear();
    frameStart_.clear();
    queue_.clear();
    carried_.clear();
    scripts_.clear();
    scriptFrame_ = 0;
    scriptTouches_.clear();
    lastTap_ = {};
    physical_ = {};
    held_ = {};
    wasHeld_ = {};
    primaryTouch_ = -2;
    scroll_ = {};
    keyHeld_ = {};
    keyDown_ = {};
    keyUp_ = {};
    keyPresses_ = {};
    text_.clear();
    dropped_.clear();
}

void Input::beginFrame(double now) {
    now_ = now;
    ++frames_;

    // A touch that ended last frame has been visible for that whole frame and goes now. This must
    // come before frameStart_ is rebuilt, or the indices of the two lists would no longer match.
    std::erase_if(touches_, [](const Touch& t) { return !t.down(); });
    frameStart_.clear();
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
        frameStart_.push_back(t.position);
    }
    // Must be taken before updateButtons overwrites held_, or no button edge would ever show.
    wasHeld_ = held_;
    scroll_ = {};
    text_.clear();
    dropped_.clear();
    keyDown_ = {};
    keyUp_ = {};
    keyPresses_ = {};
    buttonChanged_ = {};

    // Waiting events first: they arrived before anything queued since.
    std::vector<RawInputEvent> events = std::exchange(carried_, {});
    for (auto& e : queue_.take()) events.push_back(std::move(e));
    if (!scripts_.empty()) {
        const auto& frames = scripts_.front().frames();
        for (const auto& e : frames[scriptFrame_]) {
            // Keeps track of which script fingers are down, for stopScripts to cancel.
            if (e.type == RawInputEvent::Type::TouchDown) scriptTouches_.push_back(e.id);
            if (e.type == RawInputEvent::Type::TouchUp || e.type == RawInputEvent::Type::TouchCancel)
                std::erase(scriptTouches_, e.id);
            events.push_back(e);
        }
        // Each call plays one script frame; the next script starts in the frame after this one's
        // last.
        if (++scriptFrame_ >= frames.size()) {
            scripts_.pop_front();
            scriptFrame_ = 0;
        }
    }

    // Once one event of a pointer (a touch id, the mouse, a key) has to wait, all later events
    // of that pointer wait behind it, so that their order survives.
    std::vector<int> blockedTouches;
    bool mouseBlocked = false;
    std::array<bool, kKeyCount> keyBlocked{};
    using T = RawInputEvent::Type;
    for (auto& e : events) {
        bool* blockFlag = nullptr;
        bool touch = false;
        switch (e.type) {
        case T::TouchDown:
        case T::TouchMove:
        case T::TouchUp:
        case T::TouchCancel: touch = true; break;
        case T::MouseMove:
        case T::MouseButton: blockFlag = &mouseBlocked; break;
        case T::KeyDown:
        case T::KeyUp: blockFlag = &keyBlocked[index(e.key)]; break;
        // Scroll, text, dropped files and CancelAll belong to no pointer and never wait, so typed
        // text can arrive ahead of a key event that was held back.
        default: break;
        }
        const bool blocked =
            touch ? std::find(blockedTouches.begin(), blockedTouches.end(), e.id) != blockedTouches.end()
                  : blockFlag && *blockFlag;
        if (blocked) {
            carried_.push_back(std::move(e));
            continue;
        }
        const Applied result = apply(e);
        // Defer means the event was not applied and must be tried again; Block means it was
        // applied but ends this pointer's events for the frame. Both hold back what follows, and
        // only Defer keeps the event itself.
        if (result == Applied::Done) continue;
        if (touch)
            blockedTouches.push_back(e.id);
        else if (blockFlag)
            *blockFlag = true;
        if (result == Applied::Defer) carried_.push_back(std::move(e));
    }

    // These two judge the button states and touches left by all of the frame's events, so they run
    // after the loop.
    updateMouseTouch();
    updateButtons();
}

Touch Input::makeTouch(int id, Vec2 pos) {
    Touch t;
    t.fingerId = id;
    t.phase = TouchPhase::Began;
    t.position = pos;
    t.startPosition = pos;
    t.beganTime = now_;
    // The window runs from the last tap's lift to this touch going down. The small tolerance keeps
    // rounding in the clock from rejecting a touch exactly at the limit.
    const bool again = lastTap_.valid && now_ - lastTap_.time <= settings.multiTapWindow + 1e-9 &&
                       (pos - lastTap_.position).length() <= settings.multiTapSlop;
    // Settled when the touch goes down and stored in lastTap_ if it lifts as a tap, so three quick
    // taps in one place count 1, 2, 3.
    t.tapCount = again ? lastTap_.count + 1 : 1;
    return t;
}

// Ends a touch that must be an element of touches_, since its index is worked out from its
// address. The movement is measured from the start of the frame: from x 100, a move to 110 and a
// lift at 115 give 15.
void Input::endTouch(Touch& t, TouchPhase phase, Vec2 pos) {
    const auto i = static_cast<std::size_t>(&t - touches_.data());
    t.position = pos;
    t.deltaPosition = pos - frameStart_[i];
    t.phase = phase;
    // Only the distance between start and lift counts, not the path between them. Any touch that
    // ends otherwise, a drag or a cancel, breaks the multi-tap chain.
    const bool tap = phase == TouchPhase::Ended &&
                     (pos - t.startPosition).length() <= settings.multiTapSlop &&
                     now_ - t.beganTime <= settings.tapMaxDuration + 1e-9;
    if (tap)
        lastTap_ = {true, pos, now_, t.tapCount};
    else
        lastTap_.valid = false;
}

// Starts a touch, or defers while the id is still listed. A down and a second down for the same id
// in one frame take three frames: Began, then the forced Ended, then the new Began.
Input::Applied Input::touchDown(int id, Vec2 pos) {
    if (id == kMouseTouchId) {
        log::warn("Input: touch id ", id, " is the mouse's; event dropped");
        return Applied::Done;
    }
    if (Touch* t = find(id)) {
        if (t->down() && t->phase != TouchPhase::Began) {
            // A lost lift: end the old touch now so the new one starts clean next frame.
            log::warn("Input: touch ", id, " went down again without a lift; ending the first");
            endTouch(*t, TouchPhase::Ended, t->position);
        }
        return Applied::Defer;
    }
    touches_.push_back(makeTouch(id, pos));
    frameStart_.push_back(pos);
    return Applied::Done;
}

Input::Applied Input::touchMoveOrUp(int id, Vec2 pos, TouchPhase phase) {
    if (id == kMouseTouchId) {
        log::warn("Input: touch id ", id, " is the mouse's; event dropped");
        return Applied::Done;
    }
    Touch* t = find(id);
    if (!t) {
        // A cancel for an unknown touch is dropped quietly, as stopScripts may send one for a
        // finger that is already gone.
        if (phase != TouchPhase::Canceled)
            log::warn("Input: event for touch ", id, " which is not down; dropped");
        return Applied::Done;
    }
    // Began must be visible for a full frame. A down, move and lift queued together give Began in
    // one frame and Ended in the next, with the whole movement in that second frame's delta.
    if (t->phase == TouchPhase::Began) return Applied::Defer;
    if (!t->down()) {
        log::warn("Input: event for touch ", id, " after its lift; dropped");
        return Applied::Done;
    }
    if (phase == TouchPhase::Moved) {
        const auto i = static_cast<std::size_t>(t - touches_.data());
        t->position = pos;
        t->deltaPosition = pos - frameStart_[i];
        // Judged against the start of the frame, so moving away and back within one frame reads as
        // Stationary.
        t->phase = t->deltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved;
    } else {
        // A cancel keeps the last known position and ignores the one in the event.
        endTouch(*t, phase, phase == TouchPhase::Canceled ? t->position : pos);
    }
    return Applied::Done;
}

Input::Applied Input::apply(const RawInputEvent& e) {
    using T = RawInputEvent::Type;
    switch (e.type) {
    case T::TouchDown: return touchDown(e.id, e.position);
    case T::TouchMove: return touchMoveOrUp(e.id, e.position, TouchPhase::Moved);
    case T::TouchUp: return touchMoveOrUp(e.id, e.position, TouchPhase::Ended);
    case T::TouchCancel: return touchMoveOrUp(e.id, e.position, TouchPhase::Canceled);
    case T::MouseMove: mousePosition_ = e.position; return Applied::Done;
    case T::MouseButton: {
        const auto b = index(e.button);
        if (buttonChanged_[b]) return Applied::Defer;
        mousePosition_ = e.position;
        // A repeated press or release changes nothing but the mouse position. It also absorbs the
        // real release that follows a cancelAll.
        if (physical_[b] == e.down) return Applied::Done;
        physical_[b] = e.down;
        buttonChanged_[b] = true;
        // Later mouse events wait: the mouse's touch must start where the press was.
        return Applied::Block;
    }
    case T::Scroll: scroll_ += e.position; return Applied::Done;
    case T::KeyDown: {
        const auto k = index(e.key);
        // Auto-repeat adds to the press count without a new down edge. A repeat for a key that is
        // not held falls through and counts as a press.
        if (e.repeat && keyHeld_[k]) {
            ++keyPresses_[k];
            return Applied::Done;
        }
        // One edge per key and frame: down, up, down, up queued at once play out over four frames.
        if (keyDown_[k] || keyUp_[k]) return Applied::Defer;
        if (keyHeld_[k]) return Applied::Done;
        keyHeld_[k] = true;
        keyDown_[k] = true;
        ++keyPresses_[k];
        return Applied::Done;
    }
    case T::KeyUp: {
        const auto k = index(e.key);
        if (keyDown_[k] || keyUp_[k]) return Applied::Defer;
        if (!keyHeld_[k]) return Applied::Done;
        keyHeld_[k] = false;
        keyUp_[k] = true;
        return Applied::Done;
    }
    case T::Text:
        if (!validUtf8(e.text))
            log::warn("Input: typed text is not valid UTF-8; dropped");
        else
            text_ += e.text;
        return Applied::Done;
    case T::DropFile:
        if (e.text.empty())
            log::warn("Input: a dropped file without a path; ignored");
        else
            dropped_.push_back(e.text);
        return Applied::Done;
    case T::CancelAll: cancelAll(); return Applied::Done;
    }
    return Applied::Done;
}

// Lets go of everything held. Clearing physical_ makes updateButtons report the mouse buttons as
// released in this same frame, and a key pressed in this frame shows both its down and its up
// edge.
void Input::cancelAll() {
    for (auto& t : touches_)
        if (t.down()) endTouch(t, TouchPhase::Canceled, t.position);
    physical_ = {};
    for (std::size_t k = 0; k < kKeyCount; ++k) {
        if (!keyHeld_[k]) continue;
        keyHeld_[k] = false;
        keyUp_[k] = true;
    }
}

void Input::updateMouseTouch() {
    const auto left = index(MouseButton::Left);
    Touch* m = find(kMouseTouchId);
    const bool real = realTouchDown();
    if (m && m->down()) {
        // A real finger takes over from the mouse: the mouse's touch is cancelled, not ended, so
        // it cannot count as a tap.
        if (real || !settings.mouseAsTouch) {
            endTouch(*m, TouchPhase::Canceled, m->position);
        } else if (!physical_[left]) {
            endTouch(*m, TouchPhase::Ended, mousePosition_);
        } else if (m->phase != TouchPhase::Began) {
            const auto i = static_cast<std::size_t>(m - touches_.data());
            m->position = mousePosition_;
            m->deltaPosition = mousePosition_ - frameStart_[i];
            m->phase = m->deltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved;
        }
    } else if (!m && settings.mouseAsTouch && physical_[left] && buttonChanged_[left] && !real) {
        touches_.push_back(makeTouch(kMouseTouchId, mousePosition_));
        frameStart_.push_back(mousePosition_);
    }
}

void Input::updateButtons() {
    const auto left = index(MouseButton::Left);
    if (primaryTouch_ != -2) {
        const Touch* p = find(primaryTouch_);
        // Also done in the frame the finger lifts, so the mouse position matches the lift when
        // mouseButtonUp is read.
        if (p) mousePosition_ = p->position;
        if (!p || !p->down() || !settings.touchAsMouse) primaryTouch_ = -2;
    }
    // held_ still has last frame's value here. When the primary finger lifts, that stops another
    // finger from taking over in the same frame, which would hide the button's release. As only
    // Began touches qualify, that finger never becomes the primary one.
    if (primaryTouch_ == -2 && settings.touchAsMouse && !physical_[left] && !held_[left]) {
        for (const auto& t : touches_) {
            // The mouse's own touch is skipped, or the mouse would drive itself through its touch.
            if (t.fromMouse() || t.phase != TouchPhase::Began) continue;
            primaryTouch_ = t.fingerId;
            mousePosition_ = t.position;
            break;
        }
    }
    for (std::size_t b = 0; b < kMouseButtonCount; ++b) held_[b] = physical_[b];
    if (primaryTouch_ != -2) held_[left] = true;
}

// ---- access ----

Input& input() { return engine().state<Input>(); }
InputQueue& inject() { return input().queue(); }

void InputSystem::beginFrame() {
    Engine& e = engine();
    Input& in = e.state<Input>();
    // Tap windows are measured in unscaled time, so changing the time scale does not alter them.
    in.beginFrame(e.time().unscaledTime);
    // Follows in.beginFrame because gestures read the touches it has just built. A hub that nobody
    // has created yet is skipped, not created.
    if (auto* g = e.findState<GestureRecognizer>()) g->update(in);
    if (auto* k = e.findState<KeyLayers>()) k->beginFrame();
}

} // namespace bailo
