/*
 * Moves, scales and turns the editor's photo from touches, mouse and wheel, in three independent
 * components that share a few coordinate helpers. MoverRotarEscalar needs its photo set before
 * start(), where it registers four gestures; their callbacks then drive it, while its mouse
 * turning is polled in update(). The other two poll the raw touches themselves in update().
 * Positions are canvas pixels, and photo moves mostly go through manip::setWorldPosition; the
 * pinch selector reckons its bounds from the middle of the screen instead.
 */
#include "faces/manipulators.h"

#include <algorithm>
#include <cmath>

#include "faces/physics2d.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/ui_system.h"
#include "ui/layout_constraints.h"

namespace bailo {

namespace manip {

Vec3 canvasWorldPoint(Vec2 screen) noexcept { return {screen.x, screen.y, 0}; }

// On a 1080 x 1920 screen the top-right corner (1080, 1920) becomes (540, 960) and the middle
// becomes (0, 0).
Vec3 centredWorldPoint(Vec2 screen) {
    const float cx = static_cast<float>(ui().screenWidth()) * 0.5f,
                cy = static_cast<float>(ui().screenHeight()) * 0.5f;
    return {screen.x - cx, screen.y - cy, 0};
}

void setWorldPosition(GameObject& go, Vec3 world) {
    if (auto* rt = go.getComponent<RectTransform>())
        layout::setWorldPosition(*rt, world);
    else
        go.transform().setPosition(world);
}

namespace {
// The middle of the screen on the canvas: where centred points are measured from.
Vec3 screenMiddle() {
    // Adding this to a centred point gives the canvas point, subtracting it does the reverse; z is
    // 0, so depth passes through unchanged.
    return {static_cast<float>(ui().screenWidth()) * 0.5f, static_cast<float>(ui().screenHeight()) * 0.5f, 0};
}
bool ended(const Touch& t) noexcept {
    return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
}
} // namespace

} // namespace manip

// ---- MoverRotarEscalar ----

std::optional<bool> MoverRotarEscalar::captureRule(const std::string& name) {
    // rfind from position 0 can match at the first character alone, so this is a prefix test. A
    // name with neither prefix gets no rule.
    if (name.rfind("PassThrough", 0) == 0) return false;
    if (name.rfind("NoPass", 0) == 0) return true;
    return std::nullopt;
}

void MoverRotarEscalar::start() {
    // Without a photo no gesture is made: the four pointers stay null, which setGesturesEnabled()
    // and onDestroy() allow for.
    GameObject* photo = Imagen.get();
    if (!photo) {
        log::warn("MoverRotarEscalar '", gameObject().name(), "': no photo to move (Imagen is not set)");
        return;
    }
    rectImagen = photo->getComponent<RectTransform>();

    swipeGesture = std::make_shared<SwipeGesture>();
    swipeGesture->name = "MoverRotarEscalar swipe";
    swipeGesture->direction = SwipeDirection::Any;
    swipeGesture->directionThreshold = 1;
    panGesture = std::make_shared<PanGesture>();
    panGesture->name = "MoverRotarEscalar pan";
    panGesture->minimumTouches = 1;
    scaleGesture = std::make_shared<ScaleGesture>();
    scaleGesture->name = "MoverRotarEscalar scale";
    rotateGesture = std::make_shared<RotateGesture>();
    rotateGesture->name = "MoverRotarEscalar rotate";

    // The listeners hold a reference, not the component: a gesture outliving it calls nothing.
    Ref<MoverRotarEscalar> self(this);
    swipeGesture->addStateListener([self](Gesture& g) {
        if (auto* s = self.get()) s->onSwipe(g);
    });
    panGesture->addStateListener([self](Gesture& g) {
        if (auto* s = self.get()) s->onPan(g);
    });
    scaleGesture->addStateListener([self](Gesture& g) {
        if (auto* s = self.get()) s->onScale(g);
    });
    rotateGesture->addStateListener([self](Gesture& g) {
        if (auto* s = self.get()) s->onRotate(g);
    });

    GestureRecognizer& hub = gestures();
    hub.add(swipeGesture);
    hub.add(panGesture);
    hub.add(scaleGesture);
    hub.add(rotateGesture);
    // Pan, scale and rotate are paired in every combination, so two fingers can drag, pinch and
    // turn in one movement. The swipe is in no pair.
    hub.allowSimultaneous(*panGesture, *scaleGesture);
    hub.allowSimultaneous(*panGesture, *rotateGesture);
    hub.allowSimultaneous(*scaleGesture, *rotateGesture);
    // Both rules go to the shared recogniser and capture nothing of this component, so they stay
    // valid after onDestroy(), which takes off the gestures alone.
    hub.setHitTest([](Vec2 p) { return ui().hitName(p); });
    hub.setCaptureRule([](const Touch&, const std::string& name) { return captureRule(name); });
    // An onEnable() or onDisable() that ran before the gestures existed had nothing to switch, so
    // the current state is applied now.
    setGesturesEnabled(isActiveAndEnabled());
}

void MoverRotarEscalar::setGesturesEnabled(bool on) {
    for (Gesture* g : {static_cast<Gesture*>(swipeGesture.get()), static_cast<Gesture*>(panGesture.get()),
                       static_cast<Gesture*>(scaleGesture.get()), static_cast<Gesture*>(rotateGesture.get())})
        if (g) g->enabled = on;
}

void MoverRotarEscalar::onEnable() { setGesturesEnabled(true); }
void MoverRotarEscalar::onDisable() { setGesturesEnabled(false); }

void MoverRotarEscalar::onDestroy() {
    GestureRecognizer& hub = gestures();
    for (Gesture* g : {static_cast<Gesture*>(swipeGesture.get()), static_cast<Gesture*>(panGesture.get()),
                       static_cast<Gesture*>(scaleGesture.get()), static_cast<Gesture*>(rotateGesture.get())})
        if (g) hub.remove(*g);
}

void MoverRotarEscalar::onPan(Gesture& g) {
    GameObject* photo = Imagen.get();
    if (!photo || g.state() != GestureState::Executing || !panGesture) return;
    // Ctrl + drag with the mouse turns the photo (update()); it must not move it as well.
    if (mouseTurning()) return;
    // Two or more touches are damped, 50 pixels moving the photo by 2; a single touch moves it
    // pixel for pixel.
    Vec2 d = panGesture->delta();
    const int touches = g.trackedTouches();
    if (touches >= 2)
        d = d / kPanDivisor;
    else if (touches != 1)
        return;
    manip::setWorldPosition(*photo, photo->transform().position() + Vec3{d.x, d.y, 0});
}

void MoverRotarEscalar::onScale(Gesture& g) {
    GameObject* photo = Imagen.get();
    if (!photo || g.state() != GestureState::Executing || g.trackedTouches() < 2 || !scaleGesture) return;
    // Steps compound on the present scale: 1.02 twice gives 1.0404. The position is left alone, so
    // the photo grows about its own origin, and minWheelScale does not apply here.
    photo->transform().localScale *= scaleGesture->scaleMultiplier();
}

void MoverRotarEscalar::onRotate(Gesture& g) {
    RectTransform* rt = rectImagen.get();
    if (!rt || g.state() != GestureState::Executing || !rotateGesture) return;
    // 57.29578 is 180/pi: angleAxis takes degrees, so 0.1 radians turn the photo by about 5.7.
    const float deg = rotateGesture->rotationRadians() * 57.29578f;
    Transform& t = rt->transform();
    t.localRotation = t.localRotation * Quat::angleAxis(deg, {0, 0, 1});
}

void MoverRotarEscalar::onSwipe(Gesture& g) {
    if (g.state() != GestureState::Ended || !swipeGesture) return;
    const Vec3 from = manip::canvasWorldPoint(swipeGesture->startFocus());
    const Vec3 to = manip::canvasWorldPoint(swipeGesture->endFocus());
    const Vec2 along{to.x - from.x, to.y - from.y};
    const float distance = along.length();
    // A swipe of almost no length gets a zero direction instead of a division by zero. From (100,
    // 200) to (400, 600) the distance is 500 and the direction (0.6, 0.8).
    const Vec2 direction = distance < 0.00001f ? Vec2{} : along / distance;
    // The canvas plane has no depth: the near-clip point of the velocity is the velocity's
    // own point, and the screen origin's is the canvas origin.
    const Vec3 v = manip::canvasWorldPoint(swipeGesture->velocity()) - manip::canvasWorldPoint({0, 0});
    const Vec2 force{kSwipeForce * v.x, kSwipeForce * v.y};
    // Hits without a body are passed over. The push lands at the point of contact, so a body
    // struck off its centre also starts to spin.
    for (const RaycastHit2D& hit :
         Physics2D::CircleCastAll({from.x, from.y}, kSwipeRadius, direction, distance))
        if (Rigidbody2D* body = hit.rigidbody.get()) body->AddForceAtPosition(force, hit.point);
}

bool MoverRotarEscalar::mouseTurning() const {
    const Input& in = input();
    if (in.mouseButtonHeld(MouseButton::Right)) return true;
    // The left button needs Ctrl and the mouse's own touch, so a finger on the screen while Ctrl
    // is down is not taken for a turn.
    const Touch* mouse = in.findTouch(kMouseTouchId);
    return mouse && in.getKey(Key::Control) && in.mouseButtonHeld(MouseButton::Left);
}

Vec2 MoverRotarEscalar::turnPivot() const {
    if (const RectTransform* f = pivotFrame.get()) return f->screenCenter();
    if (const RectTransform* p = rectImagen.get()) return p->screenCenter();
    if (const GameObject* photo = Imagen.get()) {
        const Vec3 w = photo->transform().position();
        return {w.x, w.y};
    }
    return {};
}

void MoverRotarEscalar::zoomAbout(Vec2 about, float factor) {
    GameObject* photo = Imagen.get();
    // Written as !(factor > 0) so that NaN is refused along with zero and negatives; a scale of
    // zero could not be multiplied back up.
    if (!photo || !(factor > 0) || !std::isfinite(factor)) return;
    // Absolute values hold a mirrored photo to the same limit. At 0.021 one notch down would give
    // 0.0191, below 0.02, so that step is refused whole.
    Vec3& s = photo->transform().localScale;
    // Shrinking stops before the photo is too small to find again; growing is never refused.
    if (factor < 1 && std::min(std::fabs(s.x), std::fabs(s.y)) * factor < minWheelScale) return;
    const Vec3 p = photo->transform().position();
    // The anchor takes the photo's own z, so the offset p - a is flat and the depth survives the
    // scaling.
    const Vec3 a{about.x, about.y, p.z};
    s = s * factor;
    // The offset from the anchor grows with the photo, which keeps the same spot under it: with
    // the anchor at x 300 and the photo at 500, a factor of 1.1 puts the photo at 520.
    manip::setWorldPosition(*photo, a + (p - a) * factor);
}

void MoverRotarEscalar::turnAbout(Vec2 about, float deg) {
    GameObject* photo = Imagen.get();
    if (!photo || deg == 0 || !std::isfinite(deg)) return;
    Transform& t = photo->transform();
    const Quat q = Quat::angleAxis(deg, {0, 0, 1});
    const Vec3 p = t.position();
    const Vec3 a{about.x, about.y, p.z};
    t.localRotation = q * t.localRotation;
    // The offset is turned by the same q as the photo: a step of -90 takes an offset of (100, 0)
    // to (0, -100).
    manip::setWorldPosition(*photo, a + rotate(q, p - a));
}

void MoverRotarEscalar::onScroll(Vec2 delta) {
    if (!Imagen || delta.y == 0) return;
    // A power makes the wheel reversible: two notches up give 1.21 and two down 1 / 1.21.
    zoomAbout(ui().scrollPosition(), std::pow(wheelStep, delta.y));
}

void MoverRotarEscalar::RotateImage() { turnAbout(turnPivot(), rotateStep); }

void MoverRotarEscalar::update() {
    const Input& in = input();
    const Vec2 pointer = in.mousePosition();
    if (!mouseTurning()) {
        turning_ = false;
        return;
    }
    // The first frame of a drag just records the pointer; otherwise the photo would jump by the
    // angle from where the last drag ended.
    if (!turning_) {
        turning_ = true;
        lastPointer_ = pointer;
        return;
    }
    // The turn the pointer sweeps about the pivot since the last frame; near the pivot the
    // angle jumps about, so small circles there are ignored.
    const Vec2 c = turnPivot();
    const Vec2 from = lastPointer_ - c, to = pointer - c;
    // Stored before the radius test, so after a pass close to the pivot the turn resumes from the
    // latest position without a jump.
    lastPointer_ = pointer;
    constexpr float kMinRadius = 12;
    if (from.length() < kMinRadius || to.length() < kMinRadius) return;
    // atan2 wraps at the negative x axis: a sweep from 170 to -170 degrees comes out as -340, and
    // adding a full turn gives the 20 really swept.
    float d = std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
    if (d > kPi) d -= 2 * kPi;
    if (d < -kPi) d += 2 * kPi;
    turnAbout(c, degrees(d));
}

// ---- PinchZoomImgSelector ----

Vec3& PinchZoomImgSelector::prevPos() {
    struct SharedPivot {
        Vec3 point{0, 0, 0};
    };
    return engine().state<SharedPivot>().point;
}

Vec3 PinchZoomImgSelector::photoPoint() const { return transform().position() - manip::screenMiddle(); }

void PinchZoomImgSelector::setPhotoPoint(Vec3 p) {
    manip::setWorldPosition(gameObject(), p + manip::screenMiddle());
}

void PinchZoomImgSelector::start() {
    GameObject& photo = gameObject();
    // The photo leaves its rectangle parent: its size must stop depending on that parent's.
    if (auto* rt = photo.getComponent<RectTransform>()) {
        // The size is read while the old anchors still define it. Once both anchors share one
        // point, sizeDelta is the whole size, so the photo keeps its dimensions.
        rt->sync();
        const Vec2 size = rt->size();
        rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
        rt->sizeDelta = size;
    }
    const Vec3 p = photoPoint();
    GameObject* pivot =
        photo.parent() ? photo.parent()->createChild("ParentObject") : photo.scene()->create("ParentObject");
    // The pivot starts at the photo's point mirrored through the middle of the screen: a photo at
    // (100, -40) puts it at (-100, 40).
    pivot->transform().setPosition(Vec3{-p.x, -p.y, p.z} + manip::screenMiddle());
    photo.setParent(pivot, true);
    parentObject = pivot;
    const float w = static_cast<float>(ui().screenWidth()), h = static_cast<float>(ui().screenHeight());
    ScreenSize = manip::centredWorldPoint({w, h});
    originalPos = photoPoint();
    pressed_ = false;
}

void PinchZoomImgSelector::clampToBounds(Vec3& p) const {
    const GameObject* pivot = parentObject.get();
    if (!pivot) return;
    const Vec3 s = pivot->transform().localScale;
    // The bound is half the screen times the growth over 1: with ScreenSize.x at 540, scale 1.5
    // lets the photo move 270 pixels either way and scale 1 holds it in the middle.
    const float bx = ScreenSize.x * (s.x - 1), by = ScreenSize.y * (s.y - 1);
    // In this order: below scale 1 the bound is negative and the second test wins.
    if (p.x > bx) p.x = bx;
    if (p.x < -bx) p.x = -bx;
    if (p.y > by) p.y = by;
    if (p.y < -by) p.y = -by;
}

void PinchZoomImgSelector::reset() {
    GameObject* pivot = parentObject.get();
    if (!pivot) return;
    // The photo is a child of the pivot, so it is placed last; scaling or moving the pivot
    // afterwards would carry it off originalPos.
    pivot->transform().localScale = {1, 1, 1};
    pivot->transform().setPosition(Vec3{-originalPos.x, -originalPos.y, originalPos.z} +
                                   manip::screenMiddle());
    setPhotoPoint(originalPos);
}

void PinchZoomImgSelector::scaleAbout(Vec3 point, Vec3 scale) {
    GameObject* pivot = parentObject.get();
    if (!pivot) return;
    Vec3& shared = prevPos();
    if (!(point == shared)) {
        Transform& t = pivot->transform();
        const Vec3 p0 = t.position();
        t.setPosition(point + manip::screenMiddle());
        const Vec3 p1 = t.position();
        // Moving the pivot must not move the photo: undo it in the pivot's own units.
        const Vec3 ws = t.lossyScale();
        Vec3& local = transform().localPosition;
        const float z = transform().position().z;
        // At a pivot scale of 2, a pivot moved 60 pixels right takes 30 off local.x. An axis of
        // zero scale is left alone, as it cannot be divided by.
        local.x -= ws.x != 0 ? (p1.x - p0.x) / ws.x : 0;
        local.y -= ws.y != 0 ? (p1.y - p0.y) / ws.y : 0;
        local.z = z;
    }
    // Written after the correction above, which needs the old scale; the photo now grows about the
    // new pivot point.
    pivot->transform().localScale = scale;
    shared = point;
}

void PinchZoomImgSelector::pinchCheck() {
    Input& in = input();
    GameObject* pivot = parentObject.get();
    if (!pivot || in.touchCount() != 2) return;
    const Touch& a = in.getTouch(0);
    const Touch& b = in.getTouch(1);
    if (a.phase == TouchPhase::Moved && b.phase == TouchPhase::Moved) {
        midPoint = manip::centredWorldPoint((a.position + b.position) * 0.5f);
        curDist = a.position - b.position;
        // Taking off each touch's last step gives the separation a frame ago: fingers 300 pixels
        // apart that each moved 10 outward were 280 apart, a growth of 20.
        prevDist = (a.position - a.deltaPosition) - (b.position - b.deltaPosition);
        const float growth = curDist.length() - prevDist.length();
        Vec3 s = pivot->transform().localScale;
        // The sign of the growth decides, not its size: one frame is one step of scale_factor,
        // however fast the fingers go. The last step stops at the limit, 19.95 going to 20.
        if (growth > 0 && s.x < MAXSCALE && s.y < MAXSCALE) {
            s.x = std::min(MAXSCALE, s.x + scale_factor);
            s.y = std::min(MAXSCALE, s.y + scale_factor);
        } else if (growth < 0 && s.x > MIN_SCALE && s.y > MIN_SCALE) {
            s.x = std::max(MIN_SCALE, s.x - scale_factor);
            s.y = std::max(MIN_SCALE, s.y - scale_factor);
        } else {
            return;
        }
        scaleAbout(midPoint, {s.x, s.y, 1});
    } else if (manip::ended(a) || manip::ended(b)) {
        const Vec3 s = pivot->transform().localScale;
        // Below full size the photo springs back when a finger lifts. From 1 up it stays scaled
        // and is brought inside the bounds for that scale.
        if (s.x < 1 || s.y < 1) {
            reset();
        } else {
            Vec3 p = photoPoint();
            clampToBounds(p);
            setPhotoPoint(p);
        }
    }
}

void PinchZoomImgSelector::update() {
    Input& in = input();
    bool mayDrag = true;
    // pressed_ carries the press across frames: the frame of the press may drag already, the frame
    // of the release may not.
    if (in.mouseButtonDown())
        pressed_ = true;
    else if (in.mouseButtonUp()) {
        pressed_ = false;
        mayDrag = false;
    } else if (!pressed_) {
        mayDrag = false;
    }
    GameObject* pivot = parentObject.get();
    if (!pivot) return;
    const Vec3 s = pivot->transform().localScale;
    if (mayDrag && in.touchCount() == 1 && in.getTouch(0).phase == TouchPhase::Moved &&
        (s.x > MIN_SCALE || s.y > MIN_SCALE)) {
        const Touch& t = in.getTouch(0);
        Vec3 p = photoPoint();
        p.x += t.deltaPosition.x * kDragFactor;
        p.y += t.deltaPosition.y * kDragFactor;
        clampToBounds(p);
        setPhotoPoint(p);
        pinchCheck();
        return;
    }
    if (in.touchCount() == 1) {
        const Touch& t = in.getTouch(0);
        if (t.phase == TouchPhase::Began && t.tapCount == 2) reset();
    }
    pinchCheck();
}

void PinchZoomImgSelector::RotateImage() {
    Transform& t = transform();
    t.localRotation = t.localRotation * Quat::angleAxis(-90, {0, 0, 1});
}

// ---- UIZoom ----

void UIZoom::awake() { initialScale = transform().localScale; }

void UIZoom::start() { pressed_ = false; }

void UIZoom::update() {
    Input& in = input();
    const int h = ui().screenHeight();
    const float y = in.mousePosition().y;
    // Pinching works while the pointer is in the middle band of the screen: at a height of 1920,
    // above 384 and below 1680.
    if (y > static_cast<float>(h / 5) && y < static_cast<float>(h - h / 8) && in.touchCount() == 2) {
        const Touch& a = in.getTouch(0);
        const Touch& b = in.getTouch(1);
        const float before = ((a.position - a.deltaPosition) - (b.position - b.deltaPosition)).length();
        const float now = (a.position - b.position).length();
        // Spreading fingers make this negative, and subtracting it enlarges. Half a pixel of
        // spread gives 0.05 at the default speed and is cut to 0.04.
        const float change =
            std::clamp((before - now) * perspectiveZoomSpeed, -kPinchStepLimit, kPinchStepLimit);
        Vec3& s = transform().localScale;
        s.x = std::clamp(s.x - change, kPinchMinScale, kPinchMaxScale);
        s.y = std::clamp(s.y - change, kPinchMinScale, kPinchMaxScale);
        s.z = std::clamp(s.z - change, kPinchMinScale, kPinchMaxScale);
    }

    if (in.mouseButtonDown())
        pressed_ = true;
    else if (in.mouseButtonUp()) {
        pressed_ = false;
        return;
    } else if (!pressed_) {
        return;
    }

    GameObject* target = imgrotacion.get();
    if (!target) return;
    if (in.touchCount() >= 2) {
        const Touch& t = in.getTouch(0);
        if (t.phase != TouchPhase::Moved) return;
        const Vec3 w = manip::centredWorldPoint(t.position);
        pos = w;
        // The first touch alone sets the angle, seen from the middle of the screen: to the right
        // is 0 degrees, straight above is 90.
        baseAngle = degrees(std::atan2(w.y, w.x));
        const Quat goal = Quat::angleAxis(baseAngle, {0, 0, 1});
        // The factor is cut to 0..1, so the default speed of 50 reaches the goal at once; 0.2
        // would cover a fifth of the way per frame.
        target->transform().setRotation(
            slerp(target->transform().rotation(), goal, std::clamp(speed, 0.0f, 1.0f)));
    } else if (in.touchCount() == 1) {
        const Touch& t = in.getTouch(0);
        if (t.phase == TouchPhase::Moved) manip::setWorldPosition(*target, {t.position.x, t.position.y, 0});
    }
}

void UIZoom::OnScroll(Vec2 delta) {
    Vec3& s = transform().localScale;
    auto limit = [&](float v, float first) {
        // The ends are sorted because a mirrored first scale swaps them: -1 with a maxZoom of 10
        // gives the range -10 to -1, and clamp needs the lower end first.
        const float a = first, b = first * maxZoom;
        return std::clamp(v, std::min(a, b), std::max(a, b));
    };
    s.x = limit(s.x + delta.y * zoomSpeed, initialScale.x);
    s.y = limit(s.y + delta.y * zoomSpeed, initialScale.y);
    s.z = limit(s.z + delta.y * zoomSpeed, initialScale.z);
}

void UIZoom::RotateImage() {
    Transform& t = transform();
    t.localRotation = t.localRotation * Quat::angleAxis(-90, {0, 0, 1});
    rotationActual = t.localEulerAngles().z;
}

void UIZoom::RestRotation() {
    Transform& t = transform();
    t.localScale = {1, 1, 1};
    if (auto* rt = gameObject().getComponent<RectTransform>())
        layout::setLocalPosition(*rt, {0, 0, 0});
    else
        t.localPosition = {0, 0, 0};
    t.localRotation = Quat::identity();
    // Cleared with the rotation, or the next RotationChangeCheck() would bring the old turn back.
    rotationActual = 0;
}

void UIZoom::RotationChangeCheck() { transform().setLocalEulerAngles({0, 0, rotationActual}); }

} // namespace bailo
