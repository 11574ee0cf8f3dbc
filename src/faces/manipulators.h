// The three photo manipulators of the face editor. Each moves, scales and turns the photo
// behind the fixed face frame in its own way; the capture does not care which one did.
//
//   MoverRotarEscalar     the gesture recogniser: one finger drags, two fingers drag 25 times
//                         slower, pinch and turn freely; a swipe pushes 2-D bodies it sweeps.
//                         With a mouse: the wheel zooms about the pointer, a right-button (or
//                         Ctrl + left-button) drag turns the photo, and RotateImage turns it
//                         by a step; turns keep what lies under the face frame's centre there
//   PinchZoomImgSelector  raw touches with a pivot parent: pinch between 0.3 and 20 in steps
//                         of 0.1, drag (0.05 per pixel) within the zoomed photo, double tap resets
//   UIZoom                raw touches and the wheel: pinch between 0.5 and 5, wheel between
//                         1 and 10 times the first scale, one finger places the photo, two turn it
//
// Spaces. The editor lives on the screen canvas, whose world space is screen pixels with the
// origin at the bottom-left: positions of the photo are read and written there. Where a
// manipulator measures against the screen's middle (the pinch selector's bounds, UIZoom's
// angle), its "world point" of a screen position is that position seen from the middle of
// the screen, still in pixels: the view of a camera centred on the screen.
// Main thread only.
#pragma once

#include <memory>

#include "platform/core/game_object.h"
#include "platform/input/gesture.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/widgets.h"

namespace bailo {

namespace manip {
// A screen position on the canvas's world plane.
[[nodiscard]] Vec3 canvasWorldPoint(Vec2 screen) noexcept;
// A screen position seen from the middle of the screen.
[[nodiscard]] Vec3 centredWorldPoint(Vec2 screen);
// Moves an object to a world position; a rectangle through its anchored position, so that
// the next layout keeps it there.
void setWorldPosition(GameObject& go, Vec3 world);
} // namespace manip

class MoverRotarEscalar : public Component, public PointerHandler {
    BAILO_COMPONENT(MoverRotarEscalar)
public:
    static constexpr float kPanDivisor = 25; // with two or more touches
    static constexpr float kSwipeRadius = 10;
    static constexpr float kSwipeForce = 500;

    Ref<GameObject> Imagen;        // the photo
    Ref<RectTransform> rectImagen; // its rectangle, taken when the scene starts
    // The face frame: turns are made about its centre, so that the face fitted into it stays
    // in it. Without one, about the photo's own centre.
    Ref<RectTransform> pivotFrame;
    float wheelStep = 1.1f;      // scale factor per wheel notch turned away from the user
    float rotateStep = -90;      // degrees per RotateImage (negative: clockwise)
    float minWheelScale = 0.02f; // the wheel stops shrinking the photo here, before it vanishes

    std::shared_ptr<SwipeGesture> swipeGesture;
    std::shared_ptr<PanGesture> panGesture;
    std::shared_ptr<ScaleGesture> scaleGesture;
    std::shared_ptr<RotateGesture> rotateGesture;

    void start() override;
    // The gestures only watch touches while the editor is shown.
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    // The capture rule: "PassThrough…" objects let touches through, "NoPass…" ones keep them.
    [[nodiscard]] static std::optional<bool> captureRule(const std::string& hitObjectName);

    // The wheel anywhere over the editor: zoom about the point under the pointer.
    [[nodiscard]] bool wantsScroll() const override { return true; }
    void onScroll(Vec2 delta) override;
    // Mouse turning: a drag with the right button, or with the left one while Ctrl is held.
    void update() override;
    // The rotate control: one step, about the frame's centre.
    void RotateImage();

    // Scales the photo by `factor` keeping the screen point `about` over the same spot of it.
    void zoomAbout(Vec2 about, float factor);
    // Turns the photo by `degrees` (counter-clockwise) about the screen point `about`.
    void turnAbout(Vec2 about, float degrees);
    // The centre of the face frame on screen (the photo's centre without a frame).
    [[nodiscard]] Vec2 turnPivot() const;

private:
    void onPan(Gesture& g);
    void onScale(Gesture& g);
    void onRotate(Gesture& g);
    void onSwipe(Gesture& g);
    void setGesturesEnabled(bool on);
    [[nodiscard]] bool mouseTurning() const;
    bool turning_ = false;
    Vec2 lastPointer_{};
};

class PinchZoomImgSelector : public Component {
    BAILO_COMPONENT(PinchZoomImgSelector)
public:
    float MIN_SCALE = 0.3f;
    float MAXSCALE = 20;
    float scale_factor = 0.1f; // scale step per frame of pinching
    static constexpr float kDragFactor = 0.05f;

    Ref<GameObject> parentObject; // "ParentObject", the pivot the photo scales about
    Vec3 ScreenSize{};            // world point of the screen's top-right pixel
    Vec3 originalPos{};           // the photo's starting world point
    Vec3 midPoint{};              // of the last pinch
    Vec2 curDist{}, prevDist{};   // separations of the two touches, now and a frame ago

    void start() override;
    void update() override;
    void RotateImage();

    // The pivot of the last scaling, shared by every instance for the life of the process.
    [[nodiscard]] static Vec3& prevPos();

private:
    void reset();
    void pinchCheck();
    void clampToBounds(Vec3& worldPoint) const;
    void scaleAbout(Vec3 point, Vec3 scale);
    [[nodiscard]] Vec3 photoPoint() const;
    void setPhotoPoint(Vec3 p);
    bool pressed_ = false;
};

class UIZoom : public Component, public PointerHandler {
    BAILO_COMPONENT(UIZoom)
public:
    float perspectiveZoomSpeed = 0.1f;
    float zoomSpeed = 0.1f; // per wheel step
    float maxZoom = 10;     // wheel, times initialScale
    float speed = 50;       // rotation interpolation factor (reaches the target at 1)
    static constexpr float kPinchStepLimit = 0.04f;
    static constexpr float kPinchMinScale = 0.5f;
    static constexpr float kPinchMaxScale = 5;

    Vec3 initialScale{1, 1, 1};
    float rotationActual = 0;    // degrees about z
    Ref<GameObject> imgrotacion; // what one-finger drags move and two fingers turn
    float baseAngle = 0;
    Vec3 pos{};

    void awake() override;
    void start() override;
    void update() override;

    [[nodiscard]] bool wantsScroll() const override { return true; }
    void onScroll(Vec2 delta) override { OnScroll(delta); }
    void OnScroll(Vec2 delta);

    void RotateImage();
    void RestRotation();
    void RotationChangeCheck();

private:
    bool pressed_ = false;
};

} // namespace bailo
