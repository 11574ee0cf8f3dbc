// The touch-gesture recogniser: pan, scale, rotate and swipe gestures fed by the touches of
// Input, and the hub (GestureRecognizer, per engine: gestures()) that runs them.
//
// When: InputSystem updates the hub in frame step 1, right after building the frame's
// touches, so state callbacks run before any component's update() and a component that
// polls a gesture in update() sees this frame's values.
//
// States:
//   Possible   watching touches, nothing recognised yet (the resting state)
//   Began      recognised in this update; the values carry the movement that got it there
//   Executing  going on; the values are the change since the previous update
//   Ended      finished: the touches lifted (or fell below the minimum count), or a swipe
//              was recognised, which goes straight from Possible to Ended
//   Failed     cannot be recognised from these touches (a swipe too slow, too short, the wrong
//              way or held off by another gesture); stays until its touches lift
//   Cancelled  a touch it tracked was cancelled, or the gesture was disabled while going on
// Ended and Cancelled turn back into Possible at the next update, silently, and the touches
// still down are watched afresh. Pan, scale and rotate never fail: touches that lift before
// anything was recognised just go back to Possible.
//
// Callbacks: the state listeners of a gesture run when it enters any state but Possible,
// and at every later update in Executing in which its values changed. A lift that brings a
// last movement reports it as one more Executing update before Ended.
//
// Touches: every gesture sees every touch not captured by the UI (see the capture rule of
// GestureRecognizer), up to its maximum count, in the order they went down; a swipe only
// takes touches in the frame they go down.
//
// Coordinates follow Input: screen pixels, origin bottom-left, y up; angles are positive
// counter-clockwise.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/input/input.h"

namespace bailo {

enum class GestureState : unsigned char { Possible, Began, Executing, Ended, Failed, Cancelled };

[[nodiscard]] const char* gestureStateName(GestureState s) noexcept;

class GestureRecognizer;

class Gesture {
public:
    virtual ~Gesture() = default;
    Gesture(const Gesture&) = delete;
    Gesture& operator=(const Gesture&) = delete;

    [[nodiscard]] virtual const char* kind() const noexcept = 0;
    [[nodiscard]] GestureState state() const noexcept { return state_; }
    [[nodiscard]] GestureState previousState() const noexcept { return previous_; }
    // Began or Executing.
    [[nodiscard]] bool active() const noexcept {
        return state_ == GestureState::Began || state_ == GestureState::Executing;
    }
    // Touches down and counted by this gesture in the last update.
    [[nodiscard]] int trackedTouches() const noexcept { return down_; }
    // Mean position of those touches (of the last ones, in the update they lifted).
    [[nodiscard]] Vec2 focus() const noexcept { return focus_; }
    // Unique in the process; identifies the gesture in simultaneous pairs and logs.
    [[nodiscard]] std::uint32_t id() const noexcept { return id_; }

    std::string name; // for logs
    int minimumTouches;
    int maximumTouches;

    // A disabled gesture tracks nothing; disabling one that is going on cancels it at the
    // next update.
    bool enabled = true;

    // A throwing listener is logged and the others still run.
    ListenerId addStateListener(std::function<void(Gesture&)> listener);
    void removeStateListener(ListenerId id) { listeners_.remove(id); }

    // Back to Possible without a callback, forgetting its touches until they lift.
    void reset();

protected:
    Gesture(int minTouches, int maxTouches);

    struct Sample {
        int id = 0;
        Vec2 prev, cur;
        bool fresh = false;    // picked up in this update: no previous position
        bool lifted = false;   // Ended in this frame
        bool canceled = false; // Canceled in this frame, or vanished
        [[nodiscard]] bool down() const noexcept { return !lifted && !canceled; }
        [[nodiscard]] bool continuing() const noexcept { return !fresh && !canceled; }
    };
    enum class Intent : unsigned char { None, Begin, Continue, End, Cancel, Recognise, Fail };

    // One update's decision from the samples of the tracked touches. Sets this update's
    // values (or leaves them at their identity).
    [[nodiscard]] virtual Intent decide(const std::vector<Sample>& samples, int down, double now) = 0;
    // This update's values back to identity (no movement).
    virtual void clearValues() noexcept = 0;
    // Whether this update's values differ from identity.
    [[nodiscard]] virtual bool moved() const noexcept = 0;
    // Forget whatever was gathered towards recognition.
    virtual void restart() noexcept = 0;
    // Whether only touches going down in this frame may be picked up.
    [[nodiscard]] virtual bool takesOnlyNewTouches() const noexcept { return false; }

private:
    friend class GestureRecognizer;
    [[nodiscard]] Intent prepare(const Input& in, const GestureRecognizer& hub);
    void apply(Intent intent, bool blocked);
    void setState(GestureState s);

    GestureState state_ = GestureState::Possible;
    GestureState previous_ = GestureState::Possible;
    std::vector<int> tracked_; // ids, in the order picked up
    std::unordered_map<int, Vec2> lastPos_;
    std::vector<int> ignored_; // ids down when reset() ran: skipped until they lift
    int down_ = 0;
    Vec2 focus_;
    std::uint32_t id_;
    Event<Gesture&> listeners_;
};

// Recognition by movement: the shared logic of pan, scale and rotate. Recognised once the
// movement gathered since enough touches went down passes `threshold`; ends when fewer
// than minimumTouches stay down.
class ContinuousGesture : public Gesture {
protected:
    using Gesture::Gesture;
    [[nodiscard]] Intent decide(const std::vector<Sample>& samples, int down, double now) override;
    // Measures this update's change from the continuing samples into the values and adds it
    // to what was gathered.
    virtual void measure(const std::vector<Sample>& samples) = 0;
    [[nodiscard]] virtual bool passedThreshold() const noexcept = 0;
    // Puts everything gathered into the values, for the Began update.
    virtual void reportGathered() noexcept = 0;
};

// One or more fingers dragging.
class PanGesture final : public ContinuousGesture {
public:
    PanGesture() : ContinuousGesture(1, 10) {}
    [[nodiscard]] const char* kind() const noexcept override { return "Pan"; }

    float threshold = 4; // pixels of movement before it is recognised

    // Mean movement of the tracked touches since the last update, pixels.
    [[nodiscard]] float deltaX() const noexcept { return delta_.x; }
    [[nodiscard]] float deltaY() const noexcept { return delta_.y; }
    [[nodiscard]] Vec2 delta() const noexcept { return delta_; }

protected:
    void measure(const std::vector<Sample>& samples) override;
    [[nodiscard]] bool passedThreshold() const noexcept override { return gathered_.length() >= threshold; }
    void reportGathered() noexcept override { delta_ = gathered_; }
    void clearValues() noexcept override { delta_ = {}; }
    [[nodiscard]] bool moved() const noexcept override { return delta_ != Vec2{}; }
    void restart() noexcept override { gathered_ = {}; }

private:
    Vec2 delta_, gathered_;
};

// Two or more fingers spreading or closing.
class ScaleGesture final : public ContinuousGesture {
public:
    ScaleGesture() : ContinuousGesture(2, 10) {}
    [[nodiscard]] const char* kind() const noexcept override { return "Scale"; }

    float threshold = 0.02f; // relative change of the fingers' spread before it is recognised

    // How much the fingers' spread grew since the last update (1: unchanged); the product
    // over a gesture is its final spread over its first.
    [[nodiscard]] float scaleMultiplier() const noexcept { return multiplier_; }

protected:
    void measure(const std::vector<Sample>& samples) override;
    [[nodiscard]] bool passedThreshold() const noexcept override;
    void reportGathered() noexcept override { multiplier_ = gathered_; }
    void clearValues() noexcept override { multiplier_ = 1; }
    [[nodiscard]] bool moved() const noexcept override { return multiplier_ != 1.0f; }
    void restart() noexcept override { gathered_ = 1; }

private:
    float multiplier_ = 1, gathered_ = 1;
};

// Two fingers turning; with more, the first two tracked count.
class RotateGesture final : public ContinuousGesture {
public:
    RotateGesture() : ContinuousGesture(2, 10) {}
    [[nodiscard]] const char* kind() const noexcept override { return "Rotate"; }

    float threshold = 0.05f; // radians of turn before it is recognised

    // Turn of the line between the first two fingers since the last update, radians,
    // counter-clockwise positive.
    [[nodiscard]] float rotationRadians() const noexcept { return rotation_; }
    [[nodiscard]] float rotationDegrees() const noexcept { return degrees(rotation_); }

protected:
    void measure(const std::vector<Sample>& samples) override;
    [[nodiscard]] bool passedThreshold() const noexcept override;
    void reportGathered() noexcept override { rotation_ = gathered_; }
    void clearValues() noexcept override { rotation_ = 0; }
    [[nodiscard]] bool moved() const noexcept override { return rotation_ != 0.0f; }
    void restart() noexcept override { gathered_ = 0; }

private:
    float rotation_ = 0, gathered_ = 0;
};

// Directions as flags, so that a filter can accept several. y is up: Up means towards the
// top of the screen.
enum class SwipeDirection : unsigned char {
    None = 0,
    Left = 1,
    Right = 2,
    Up = 4,
    Down = 8,
    Horizontal = Left | Right,
    Vertical = Up | Down,
    Any = Horizontal | Vertical,
};
[[nodiscard]] constexpr bool accepts(SwipeDirection filter, SwipeDirection d) noexcept {
    return filter == SwipeDirection::Any || (static_cast<unsigned>(filter) & static_cast<unsigned>(d)) != 0;
}

// A quick flick, judged when its touches lift: it then goes straight to Ended (recognised)
// or Failed.
class SwipeGesture final : public Gesture {
public:
    SwipeGesture() : Gesture(1, 1) {}
    [[nodiscard]] const char* kind() const noexcept override { return "Swipe"; }

    SwipeDirection direction = SwipeDirection::Any; // the filter
    // The movement's direction is its larger axis when that axis is at least this many
    // times the other; otherwise it has none, which only the Any filter accepts.
    float directionThreshold = 1;
    float minimumDistance = 50;   // pixels from start to end focus
    float minimumSpeed = 500;     // pixels per second over the whole swipe
    double maximumDuration = 0.5; // seconds; a touch held longer fails at once

    [[nodiscard]] Vec2 startFocus() const noexcept { return start_; }
    [[nodiscard]] Vec2 endFocus() const noexcept { return end_; }
    // Start to end over the time between them, pixels per second.
    [[nodiscard]] Vec2 velocity() const noexcept { return velocity_; }
    [[nodiscard]] float velocityX() const noexcept { return velocity_.x; }
    [[nodiscard]] float velocityY() const noexcept { return velocity_.y; }
    [[nodiscard]] float speed() const noexcept { return velocity_.length(); }
    [[nodiscard]] double duration() const noexcept { return duration_; }
    // Of the last judged swipe.
    [[nodiscard]] SwipeDirection swipeDirection() const noexcept { return found_; }

protected:
    [[nodiscard]] Intent decide(const std::vector<Sample>& samples, int down, double now) override;
    void clearValues() noexcept override {}
    [[nodiscard]] bool moved() const noexcept override { return false; }
    void restart() noexcept override;
    // A touch that has been down a while is no start of a flick.
    [[nodiscard]] bool takesOnlyNewTouches() const noexcept override { return true; }

private:
    [[nodiscard]] SwipeDirection directionOf(Vec2 d) const noexcept;
    bool started_ = false;
    double startTime_ = 0;
    std::unordered_map<int, Vec2> last_; // every touch of this swipe, lifted ones too
    Vec2 start_, end_, velocity_;
    double duration_ = 0;
    SwipeDirection found_ = SwipeDirection::None;
};

// The hub. It does not own its gestures: whoever adds one keeps the shared_ptr (a
// component, typically) and the gesture leaves the hub when that owner lets it go, so a
// callback never reaches a destroyed owner.
//
// Exclusivity: a gesture may not begin (nor a swipe be recognised, which then fails) while
// another one is going on and goes on through this update, unless the pair was allowed with
// allowSimultaneous. Among gestures that would begin in the same update, the one added
// first wins. A blocked pan, scale or rotate stays Possible and starts gathering afresh.
//
// Capture rule: when a touch goes down, the hit-test provider names the topmost UI object
// under it (empty: none). With a name, the capture rule decides whether that object takes
// the touch away from every gesture for the touch's whole life; when the rule returns no
// answer, or none is set, `uiCapturesByDefault` decides. Without a provider nothing is hit.
class GestureRecognizer {
public:
    using HitTest = std::function<std::string(Vec2 screenPosition)>;
    using CaptureRule =
        std::function<std::optional<bool>(const Touch& touch, const std::string& hitObjectName)>;

    GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void add(const std::shared_ptr<Gesture>& gesture);
    void remove(const Gesture& gesture);
    [[nodiscard]] int gestureCount() const; // the ones still alive

    void allowSimultaneous(const Gesture& a, const Gesture& b);
    void disallowSimultaneous(const Gesture& a, const Gesture& b);
    [[nodiscard]] bool simultaneousAllowed(const Gesture& a, const Gesture& b) const;

    void setHitTest(HitTest provider) { hitTest_ = std::move(provider); }
    void setCaptureRule(CaptureRule rule) { captureRule_ = std::move(rule); }
    bool uiCapturesByDefault = true;
    // Whether a touch of this frame was captured by the UI.
    [[nodiscard]] bool captured(int touchId) const;

    // Runs every gesture on this frame's touches. InputSystem calls it.
    void update(const Input& in);

private:
    friend class Gesture;
    [[nodiscard]] bool decideCapture(const Touch& t) const;
    static std::pair<std::uint32_t, std::uint32_t> key(const Gesture& a, const Gesture& b) noexcept;

    std::vector<std::weak_ptr<Gesture>> gestures_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> simultaneous_;
    std::unordered_map<int, bool> captured_; // touch id -> captured
    HitTest hitTest_;
    CaptureRule captureRule_;
};

// The current engine's recogniser (created on first use; InputSystem then runs it).
[[nodiscard]] GestureRecognizer& gestures();

} // namespace bailo
