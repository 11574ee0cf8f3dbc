/*
 * Turns each frame's touches into gesture states and values, and settles which gestures may run
 * together. GestureRecognizer::update() first judges which touches the UI captures, then lets each
 * live gesture track its touches and return an Intent through prepare() and decide(), then blocks
 * rivals, and last calls apply(), which changes states and runs the listeners. No state listener
 * runs before that last step, so a callback cannot alter the decisions of its own update.
 */
#include "platform/input/gesture.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

std::uint32_t g_nextGestureId = 1;

Vec2 centroid(const std::vector<Vec2>& points) noexcept {
    Vec2 sum;
    for (Vec2 p : points) sum += p;
    return points.empty() ? Vec2{} : sum / static_cast<float>(points.size());
}

float spread(const std::vector<Vec2>& points) noexcept {
    const Vec2 c = centroid(points);
    float sum = 0;
    for (Vec2 p : points) sum += (p - c).length();
    return points.empty() ? 0.f : sum / static_cast<float>(points.size());
}

// Brings an angle into (-pi, pi]. A line crossing the negative x axis jumps from 3.1 to -3.1 in
// atan2; the raw difference of -6.2 becomes about 0.083, the small turn really made.
float wrapAngle(float a) noexcept {
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

} // namespace

const char* gestureStateName(GestureState s) noexcept {
    switch (s) {
    case GestureState::Possible: return "Possible";
    case GestureState::Began: return "Began";
    case GestureState::Executing: return "Executing";
    case GestureState::Ended: return "Ended";
    case GestureState::Failed: return "Failed";
    case GestureState::Cancelled: return "Cancelled";
    }
    return "?";
}

// ---- Gesture ----

Gesture::Gesture(int minTouches, int maxTouches)
    : minimumTouches(minTouches), maximumTouches(maxTouches), id_(g_nextGestureId++) {}

ListenerId Gesture::addStateListener(std::function<void(Gesture&)> listener) {
    if (!listener) {
        log::warn("Gesture '", name, "': an empty state listener was not added");
        return 0;
    }
    return listeners_.add([fn = std::move(listener)](Gesture& g) {
        try {
            fn(g);
        } catch (const std::exception& e) {
            log::error("Gesture ", g.kind(), " '", g.name, "': state listener failed: ", e.what());
        } catch (...) { log::error("Gesture ", g.kind(), " '", g.name, "': state listener failed"); }
    });
}

// The tracked ids go to ignored_ before they are cleared: their fingers may still be down, and
// prepare() would otherwise pick them up again at the next update.
void Gesture::reset() {
    for (int id : tracked_)
        if (std::find(ignored_.begin(), ignored_.end(), id) == ignored_.end()) ignored_.push_back(id);
    tracked_.clear();
    lastPos_.clear();
    restart();
    clearValues();
    previous_ = state_;
    state_ = GestureState::Possible;
    down_ = 0;
}

void Gesture::setState(GestureState s) {
    previous_ = state_;
    state_ = s;
    listeners_.invoke(*this);
}

// Decides but announces nothing: the only state changes made here are silent returns to Possible.
// The others wait for apply(), after the hub has compared the intents of all gestures.
Gesture::Intent Gesture::prepare(const Input& in, const GestureRecognizer& hub) {
    clearValues();
    if (!enabled) {
        // An active gesture still has to announce Cancelled, so its state is left for apply() to
        // change; any other falls back to Possible silently.
        const bool wasActive = active();
        tracked_.clear();
        lastPos_.clear();
        down_ = 0;
        restart();
        if (wasActive) return Intent::Cancel;
        if (state_ != GestureState::Possible) {
            previous_ = state_;
            state_ = GestureState::Possible;
        }
        return Intent::None;
    }
    // Failed is held until tracked_ has run empty, so a finger held too long cannot start a second
    // try. After Ended or Cancelled, restart() makes fingers still down gather from nothing.
    if (state_ == GestureState::Ended || state_ == GestureState::Cancelled ||
        (state_ == GestureState::Failed && tracked_.empty())) {
        previous_ = state_;
        state_ = GestureState::Possible;
        restart();
    }
    std::erase_if(ignored_, [&](int id) {
        const Touch* t = in.findTouch(id);
        return !t || !t->down();
    });

    std::vector<Sample> samples;
    samples.reserve(tracked_.size() + 2);
    for (int id : tracked_) {
        Sample s;
        s.id = id;
        s.prev = lastPos_[id];
        if (const Touch* t = in.findTouch(id)) {
            s.cur = t->position;
            s.lifted = t->phase == TouchPhase::Ended;
            s.canceled = t->phase == TouchPhase::Canceled;
        } else {
            s.cur = s.prev; // vanished without a lift (the input was reset)
            s.canceled = true;
        }
        samples.push_back(s);
    }
    if (state_ != GestureState::Failed) {
        for (const Touch& t : in.touches()) {
            if (static_cast<int>(tracked_.size()) >= maximumTouches) break;
            if (!t.down() || hub.captured(t.fingerId)) continue;
            if (takesOnlyNewTouches() && t.phase != TouchPhase::Began) continue;
            if (std::find(tracked_.begin(), tracked_.end(), t.fingerId) != tracked_.end()) continue;
            if (std::find(ignored_.begin(), ignored_.end(), t.fingerId) != ignored_.end()) continue;
            tracked_.push_back(t.fingerId);
            Sample s;
            s.id = t.fingerId;
            s.prev = s.cur = t.position;
            s.fresh = true;
            samples.push_back(s);
        }
    }
    const int down = static_cast<int>(
        std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.down(); }));

    // A failed gesture skips the decision but still runs the loop below, which drops lifted
    // touches; without that it would never leave Failed.
    const Intent intent =
        state_ == GestureState::Failed ? Intent::None : decide(samples, down, in.frameTime());

    std::vector<Vec2> downPoints, lastPoints;
    for (const Sample& s : samples) {
        if (s.down()) {
            lastPos_[s.id] = s.cur;
            downPoints.push_back(s.cur);
        } else {
            lastPos_.erase(s.id);
            std::erase(tracked_, s.id);
            if (!s.canceled) lastPoints.push_back(s.cur);
        }
    }
    down_ = down;
    if (!downPoints.empty())
        focus_ = centroid(downPoints);
    else if (!lastPoints.empty())
        focus_ = centroid(lastPoints);
    return intent;
}

void Gesture::apply(Intent intent, bool blocked) {
    switch (intent) {
    case Intent::None: break;
    case Intent::Begin:
        // decide() has already put the gathered movement into the values, so both are wiped and
        // the threshold must be passed again from zero.
        if (blocked) {
            restart();
            clearValues();
        } else {
            setState(GestureState::Began);
        }
        break;
    case Intent::Continue:
        // The first update after Began enters Executing even if nothing moved; later ones call the
        // listeners only for a change.
        if (state_ != GestureState::Executing)
            setState(GestureState::Executing);
        else if (moved())
            listeners_.invoke(*this);
        break;
    case Intent::End:
        // A finger can move in the frame it lifts. That movement goes out as Executing, and the
        // values are cleared before Ended, so a listener adding them up does not count it twice.
        if (moved()) {
            if (state_ != GestureState::Executing)
                setState(GestureState::Executing);
            else
                listeners_.invoke(*this);
        }
        clearValues();
        setState(GestureState::Ended);
        break;
    case Intent::Cancel:
        clearValues();
        setState(GestureState::Cancelled);
        break;
    case Intent::Recognise: setState(blocked ? GestureState::Failed : GestureState::Ended); break;
    case Intent::Fail: setState(GestureState::Failed); break;
    }
}

// ---- pan, scale, rotate ----

Gesture::Intent ContinuousGesture::decide(const std::vector<Sample>& samples, int down, double) {
    const bool canceled =
        std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return s.canceled; });
    // Until recognition, movement is gathered but hidden. A pan with threshold 4 that moves 3 and
    // then 2 pixels the same way returns None first, then begins with all 5 in its values, not
    // just the last 2.
    if (!active()) {
        if (canceled || down < minimumTouches) {
            restart();
            return Intent::None;
        }
        measure(samples);
        if (passedThreshold()) {
            reportGathered();
            return Intent::Begin;
        }
        clearValues();
        return Intent::None;
    }
    if (canceled) return Intent::Cancel;
    // Measured before the count is checked: a lifted touch still counts as continuing, and its
    // last movement belongs to End.
    measure(samples);
    return down < minimumTouches ? Intent::End : Intent::Continue;
}

// Averages only fingers with a previous position: one moving 10 pixels beside a still one gives 5,
// and a finger just landing causes no jump.
void PanGesture::measure(const std::vector<Sample>& samples) {
    Vec2 sum;
    int n = 0;
    for (const Sample& s : samples) {
        if (!s.continuing()) continue;
        sum += s.cur - s.prev;
        ++n;
    }
    delta_ = n > 0 ? sum / static_cast<float>(n) : Vec2{};
    gathered_ += delta_;
}

// Both spreads use the same fingers, so one joining does not change the ratio. Ratios multiply up:
// a spread going from 100 to 101 to 103 gathers 1.01, then 1.03, which passes the default
// threshold.
void ScaleGesture::measure(const std::vector<Sample>& samples) {
    std::vector<Vec2> prev, cur;
    for (const Sample& s : samples) {
        if (!s.continuing()) continue;
        prev.push_back(s.prev);
        cur.push_back(s.cur);
    }
    multiplier_ = 1;
    if (prev.size() >= 2) {
        const float before = spread(prev), after = spread(cur);
        // Fingers on top of each other give no usable ratio.
        if (before > 1e-3f && after > 1e-3f) multiplier_ = after / before;
    }
    gathered_ *= multiplier_;
}

bool ScaleGesture::passedThreshold() const noexcept { return std::abs(gathered_ - 1.0f) >= threshold; }

// Uses the first two continuing samples in tracking order. When one of those fingers is gone, the
// next steps in; both lines join the same pair, so the swap itself adds no turn.
void RotateGesture::measure(const std::vector<Sample>& samples) {
    const Sample* pair[2] = {nullptr, nullptr};
    int n = 0;
    for (const Sample& s : samples) {
        if (!s.continuing()) continue;
        pair[n++] = &s;
        if (n == 2) break;
    }
    rotation_ = 0;
    if (n == 2) {
        const Vec2 before = pair[1]->prev - pair[0]->prev, after = pair[1]->cur - pair[0]->cur;
        if (before.length() > 1e-3f && after.length() > 1e-3f)
            rotation_ = wrapAngle(std::atan2(after.y, after.x) - std::atan2(before.y, before.x));
    }
    gathered_ += rotation_;
}

bool RotateGesture::passedThreshold() const noexcept { return std::abs(gathered_) >= threshold; }

// ---- swipe ----

void SwipeGesture::restart() noexcept {
    // Start, end, velocity and direction are left alone, so listeners can still read them after
    // decide() has restarted.
    started_ = false;
    last_.clear();
}

SwipeDirection SwipeGesture::directionOf(Vec2 d) const noexcept {
    // On a tie the horizontal axis wins, as it is tested first: with threshold 1, (30, 30) is
    // Right. With threshold 2, (30, 20) has no direction, and neither has zero movement.
    const float ax = std::abs(d.x), ay = std::abs(d.y);
    if (ax > 0 && ax >= directionThreshold * ay)
        return d.x > 0 ? SwipeDirection::Right : SwipeDirection::Left;
    if (ay > 0 && ay >= directionThreshold * ax) return d.y > 0 ? SwipeDirection::Up : SwipeDirection::Down;
    return SwipeDirection::None;
}

Gesture::Intent SwipeGesture::decide(const std::vector<Sample>& samples, int down, double now) {
    if (std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return s.canceled; })) {
        restart();
        return Intent::None;
    }
    if (samples.empty()) return Intent::None;
    if (!started_) {
        if (down < minimumTouches) {
            if (down == 0) restart();
            return Intent::None;
        }
        std::vector<Vec2> points;
        for (const Sample& s : samples)
            if (s.down()) points.push_back(s.cur);
        started_ = true;
        startTime_ = now;
        start_ = centroid(points);
    }
    // Lifted touches stay in last_ after they leave the samples, so a finger that lifts early
    // still counts in the end point.
    for (const Sample& s : samples) last_[s.id] = s.cur;
    if (down == 0) {
        std::vector<Vec2> points;
        for (const auto& [id, p] : last_) points.push_back(p);
        end_ = centroid(points);
        // The floor keeps the division finite when touch and lift carry the same time. speed()
        // reads velocity_, so that must be set before the verdict: 100 pixels in 0.1 s make 1000
        // per second and pass the default limits, while 0.4 s makes 250 and fails.
        duration_ = std::max(now - startTime_, 1e-6);
        velocity_ = (end_ - start_) / static_cast<float>(duration_);
        found_ = directionOf(end_ - start_);
        const bool ok = (end_ - start_).length() >= minimumDistance && speed() >= minimumSpeed &&
                        duration_ <= maximumDuration + 1e-9 && accepts(direction, found_);
        restart();
        return ok ? Intent::Recognise : Intent::Fail;
    }
    if (now - startTime_ > maximumDuration + 1e-9) {
        restart();
        return Intent::Fail;
    }
    return Intent::None;
}

// ---- the hub ----

std::pair<std::uint32_t, std::uint32_t> GestureRecognizer::key(const Gesture& a, const Gesture& b) noexcept {
    // Smaller id first, so the pair is found whichever way round it is asked for.
    return a.id() < b.id() ? std::pair{a.id(), b.id()} : std::pair{b.id(), a.id()};
}

void GestureRecognizer::add(const std::shared_ptr<Gesture>& gesture) {
    if (!gesture) {
        log::warn("GestureRecognizer: a null gesture was not added");
        return;
    }
    std::erase_if(gestures_, [](const std::weak_ptr<Gesture>& w) { return w.expired(); });
    for (const auto& w : gestures_)
        if (w.lock() == gesture) return;
    gestures_.push_back(gesture);
}

// The gesture's own state is not changed. Called from a state listener, this takes effect at the
// next update, since update() works on its own list.
void GestureRecognizer::remove(const Gesture& gesture) {
    std::erase_if(gestures_, [&](const std::weak_ptr<Gesture>& w) {
        auto g = w.lock();
        return !g || g.get() == &gesture;
    });
    std::erase_if(simultaneous_,
                  [&](const auto& p) { return p.first == gesture.id() || p.second == gesture.id(); });
}

int GestureRecognizer::gestureCount() const {
    return static_cast<int>(
        std::count_if(gestures_.begin(), gestures_.end(), [](const auto& w) { return !w.expired(); }));
}

void GestureRecognizer::allowSimultaneous(const Gesture& a, const Gesture& b) {
    if (&a != &b) simultaneous_.insert(key(a, b));
}
void GestureRecognizer::disallowSimultaneous(const Gesture& a, const Gesture& b) {
    simultaneous_.erase(key(a, b));
}
bool GestureRecognizer::simultaneousAllowed(const Gesture& a, const Gesture& b) const {
    return simultaneous_.contains(key(a, b));
}

bool GestureRecognizer::captured(int touchId) const {
    auto it = captured_.find(touchId);
    return it != captured_.end() && it->second;
}

// Failures fall to different sides: a hit test that throws leaves the touch to the gestures, while
// a capture rule that throws counts as giving no answer, so the default decides.
bool GestureRecognizer::decideCapture(const Touch& t) const {
    if (!hitTest_) return false;
    std::string hit;
    try {
        hit = hitTest_(t.position);
    } catch (const std::exception& e) {
        log::error("GestureRecognizer: hit test failed: ", e.what());
        return false;
    } catch (...) {
        log::error("GestureRecognizer: hit test failed");
        return false;
    }
    if (hit.empty()) return false;
    if (captureRule_) {
        try {
            if (std::optional<bool> r = captureRule_(t, hit)) return *r;
        } catch (const std::exception& e) {
            log::error("GestureRecognizer: capture rule failed for '", hit, "': ", e.what());
        } catch (...) { log::error("GestureRecognizer: capture rule failed for '", hit, "'"); }
    }
    return uiCapturesByDefault;
}

void GestureRecognizer::update(const Input& in) {
    // A touch is judged once, when it goes down, under the UI as it is then.
    for (const Touch& t : in.touches())
        if (t.phase == TouchPhase::Began || !captured_.contains(t.fingerId))
            captured_[t.fingerId] = decideCapture(t);
    std::erase_if(captured_, [&](const auto& entry) { return in.findTouch(entry.first) == nullptr; });

    // Held for the update: a callback may drop a gesture's last owner, or add new ones.
    std::vector<std::shared_ptr<Gesture>> live;
    std::erase_if(gestures_, [](const std::weak_ptr<Gesture>& w) { return w.expired(); });
    for (const auto& w : gestures_)
        if (auto g = w.lock()) live.push_back(std::move(g));

    const std::size_t n = live.size();
    std::vector<Gesture::Intent> intents(n);
    for (std::size_t i = 0; i < n; ++i) intents[i] = live[i]->prepare(in, *this);

    using I = Gesture::Intent;
    std::vector<bool> holding(n), granted(n), blocked(n);
    // Only Continue holds others off: a gesture ending or cancelled in this update already makes
    // room for a new one.
    for (std::size_t i = 0; i < n; ++i) holding[i] = live[i]->active() && intents[i] == I::Continue;
    // Runs in the order of adding. If a pan and a later added scale both want to begin and are not
    // an allowed pair, the pan is granted and the scale blocked. A blocked gesture blocks nobody
    // else.
    for (std::size_t i = 0; i < n; ++i) {
        if (intents[i] != I::Begin && intents[i] != I::Recognise) continue;
        for (std::size_t j = 0; j < n && !blocked[i]; ++j)
            if (j != i && (holding[j] || granted[j]) && !simultaneousAllowed(*live[i], *live[j]))
                blocked[i] = true;
        granted[i] = !blocked[i];
    }
    for (std::size_t i = 0; i < n; ++i) live[i]->apply(intents[i], blocked[i]);
}

GestureRecognizer& gestures() { return engine().state<GestureRecognizer>(); }

} // namespace bailo
