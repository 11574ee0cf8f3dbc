// The photo manipulators' limits: the gesture manipulator's divisor with two touches, its
// free pinch and turn, its capture rule and its swipe on 2-D bodies; the pinch selector's
// bounds, steps, snap-back and double tap; UIZoom's pinch band, step and range, and its
// wheel bounds.
#include "faces_support.h"

#include <cmath>

#include "faces/manipulators.h"
#include "faces/physics2d.h"

using namespace bailo;
using bailo::testing_faces::FacesFixture;

namespace {

// Touch positions in the tests are given from here, with y growing upward: kMiddle + Vec2{0, 100}
// lies above the middle.
constexpr Vec2 kMiddle{FacesFixture::kScreenW / 2.0f, FacesFixture::kScreenH / 2.0f};

// Shared base for the fixtures below. photo stays null until photoWith() or a derived SetUp()
// fills it, so photoAt() may be called only after that.
struct ManipulatorTest : FacesFixture {
    RectTransform* photo = nullptr;

    // The photo at the middle of the screen; touches on it reach the gestures.
    template <typename T>
    T* photoWith(Vec2 size = {200, 200}, Vec3 scale = {1, 1, 1}) {
        T* comp = nullptr;
        engine->instantiate([&] {
            photo = centred(canvas, "PassThroughFoto", kMiddle, size);
            // The scale is in place before the component is added, because UIZoom keeps the scale
            // it was made with as initialScale. The wheel test passes {2, 2, 2} here and expects
            // to find it there.
            photo->transform().localScale = scale;
            photo->gameObject().addComponent<UiImage>();
            comp = photo->gameObject().template addComponent<T>();
            return comp;
        });
        // A frame runs before the component is handed out, so tests meet it in a running scene and
        // not half set up.
        engine->frame();
        return comp;
    }
    // World position, which on this canvas is in screen pixels: an untouched photo reads as
    // kMiddle with z 0.
    Vec3 photoAt() const { return photo->transform().position(); }
};

// Unlike photoWith(), this puts the component on the canvas and the photo on an object of its own,
// joined only by Imagen. A gesture on the photo therefore has to reach a component that lives on
// the photo's parent.
struct MoverTest : ManipulatorTest {
    MoverRotarEscalar* mover = nullptr;
    void SetUp() override {
        ManipulatorTest::SetUp();
        engine->instantiate([&] {
            photo = centred(canvas, "PassThroughFoto", kMiddle, {300, 300});
            photo->gameObject().addComponent<UiImage>();
            mover = canvas->addComponent<MoverRotarEscalar>();
            // The target is set in the same instantiate call that adds the component, so it is
            // there before the first frame runs.
            mover->Imagen = &photo->gameObject();
            return mover;
        });
        engine->frame();
    }
};

} // namespace

// Each of the 10 steps is 6 pixels. The first is used up by recognition, so 9 × 6 = 54 pixels
// arrive with one finger, and 54 / kPanDivisor with two. With the 25 of the test's name that is
// 2.16.
TEST_F(MoverTest, TheSameMovementMovesThePhoto25TimesLessWithASecondFinger) {
    const struct {
        int fingers;
        float moved;
    } cases[] = {
        // 60 pixels in 10 steps; the step that gets the pan recognised is not applied.
        {1, 54},
        {2, 54.0f / MoverRotarEscalar::kPanDivisor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fingers);
        // Both cases move the same photo and nothing puts it back, so the movement is measured
        // from where the previous case left it.
        const Vec3 before = photoAt();
        play(c.fingers == 1 ? GestureScript::drag(kMiddle, {60, 0}, 10)
                            : GestureScript::twoFingers(kMiddle, 120, 1, 0, {60, 0}, 10));
        EXPECT_NEAR(photoAt().x - before.x, c.moved, 1e-3f);
        EXPECT_NEAR(photoAt().y - before.y, 0, 1e-3f);
        // Compared exactly: panning must not touch the depth at all.
        EXPECT_EQ(photoAt().z, before.z);
    }
}

TEST_F(MoverTest, PinchAndTurnActFreelyOnThePhoto) {
    play(GestureScript::pinch(kMiddle, 3, 10));
    const Vec3 s = photo->transform().localScale;
    // A loose bound on purpose: the pinch spreads by a factor of 3, but the test asks only that
    // most of it arrives, not an exact final scale.
    EXPECT_GT(s.x, 2.0f);
    EXPECT_EQ(s.x, s.y);
    EXPECT_EQ(s.x, s.z) << "all three axes";
    // No limit: pinching in again and again keeps shrinking it.
    for (int i = 0; i < 4; ++i) play(GestureScript::pinch(kMiddle, 0.2f, 10, 400));
    // Four full pinches by 0.2 would multiply the scale by 0.0016. The bound of 0.05 leaves a wide
    // margin if part of a pinch is not applied.
    EXPECT_LT(photo->transform().localScale.x, 0.05f);

    // Only the scale is put back. The angle below is read as an absolute value, so the check also
    // relies on the pinches having left the rotation at 0: 10 steps of 4.5° less the first give
    // 40.5°.
    photo->transform().localScale = {1, 1, 1};
    play(GestureScript::rotate(kMiddle, 45, 10));
    // Counter-clockwise; the first step (4.5°) only gets the turn recognised.
    EXPECT_NEAR(photo->transform().localEulerAngles().z, 40.5f, 0.1f);
}

// With a mouse the wheel did nothing and nothing turned the photo freely. The wheel zooms
// about the pointer: the spot of the photo under it stays under it.
TEST_F(MoverTest, TheWheelZoomsAboutThePointer) {
    const Vec2 pointer = kMiddle + Vec2{60, 40};
    const struct {
        float notches;
        float scale; // after, from 1
    } cases[] = {{2, 1.1f * 1.1f}, {-3, 1 / (1.1f * 1.1f * 1.1f)}, {0.5f, std::sqrt(1.1f)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notches);
        photo->transform().localScale = {1, 1, 1};
        const Vec2 spot = photo->screenToLocal(pointer);
        ui().injectScroll(pointer, c.notches);
        engine->frame();
        EXPECT_NEAR(photo->transform().localScale.x, c.scale, 1e-4f);
        EXPECT_NEAR(photo->transform().localScale.y, c.scale, 1e-4f);
        const Vec2 after = photo->screenToLocal(pointer);
        EXPECT_NEAR(after.x, spot.x, 0.05f);
        EXPECT_NEAR(after.y, spot.y, 0.05f);
    }
    // Turning the wheel down for a long while leaves a photo that can still be found.
    for (int i = 0; i < 200; ++i) ui().injectScroll(pointer, -1);
    engine->frame();
    EXPECT_GE(photo->transform().localScale.x, mover->minWheelScale * 0.999f);
}

TEST_F(MoverTest, ARightOrCtrlDragTurnsThePhotoAboutTheFaceFrame) {
    RectTransform* frame = nullptr;
    engine->instantiate([&] {
        frame = centred(canvas, "RectCara", kMiddle + Vec2{40, -30}, {100, 120});
        return frame;
    });
    mover->pivotFrame = frame;
    engine->frame();
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right button" : "Ctrl + left button");
        photo->transform().localRotation = Quat::identity();
        const Vec2 c = frame->screenCenter();
        const Vec2 framed = photo->screenToLocal(c);
        // A quarter circle counter-clockwise about the frame's centre, in small steps.
        const float r = 120;
        const MouseButton b = right ? MouseButton::Right : MouseButton::Left;
        if (!right) inject().keyDown(Key::Control);
        inject().mouseButton(b, true, c + Vec2{r, 0});
        engine->frame();
        for (int i = 1; i <= 18; ++i) {
            const float a = radians(5.0f * static_cast<float>(i));
            inject().mouseMove(c + Vec2{r * std::cos(a), r * std::sin(a)});
            engine->frame();
        }
        inject().mouseButton(b, false, c + Vec2{0, r});
        if (!right) inject().keyUp(Key::Control);
        engine->runFrames(2);
        EXPECT_NEAR(photo->transform().localEulerAngles().z, 90, 0.5f);
        // The frame holds the same part of the photo: it turned, it did not slide.
        const Vec2 after = photo->screenToLocal(c);
        EXPECT_NEAR(after.x, framed.x, 0.5f);
        EXPECT_NEAR(after.y, framed.y, 0.5f);
    }
}

// The rotate control turned the photo about its own centre, so a face fitted off the
// photo's centre swung out of the frame.
TEST_F(MoverTest, TheRotateControlTurnsByItsStepAndKeepsTheFramedPartInPlace) {
    RectTransform* frame = nullptr;
    engine->instantiate([&] {
        frame = centred(canvas, "RectCara", kMiddle, {100, 120});
        return frame;
    });
    mover->pivotFrame = frame;
    manip::setWorldPosition(photo->gameObject(), Vec3{kMiddle.x + 70, kMiddle.y - 50, 0});
    engine->frame();
    const Vec3 start = photoAt();
    const Vec2 framed = photo->screenToLocal(frame->screenCenter());
    for (int turn = 1; turn <= 4; ++turn) {
        SCOPED_TRACE(turn);
        mover->RotateImage();
        engine->frame();
        const Vec2 after = photo->screenToLocal(frame->screenCenter());
        EXPECT_NEAR(after.x, framed.x, 0.05f);
        EXPECT_NEAR(after.y, framed.y, 0.05f);
    }
    EXPECT_NEAR(photoAt().x, start.x, 0.01f);
    EXPECT_NEAR(photoAt().y, start.y, 0.01f);
    EXPECT_NEAR(std::fabs(photo->transform().localRotation.w), 1, 1e-4f) << "four steps make a whole turn";
}

// The rule has three answers: false for names starting with PassThrough, true for the NoPass name,
// and no answer for the others. Case matters, as passThrough gets no answer. The second half shows
// that an object without an answer, the button Boton, still keeps its touches.
TEST_F(MoverTest, TheCaptureRuleLetsPassThroughObjectsThrough) {
    const struct {
        const char* name;
        std::optional<bool> captures;
    } cases[] = {{"PassThroughFoto", false},
                 {"PassThrough", false},
                 {"NoPassBoton", true},
                 {"Boton", std::nullopt},
                 {"passThrough", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(MoverRotarEscalar::captureRule(c.name), c.captures) << c.name;

    // A button over the photo keeps its touches: a drag that starts there moves nothing.
    engine->instantiate([&] {
        // The button covers 60 to 140 pixels above the photo's middle, inside the photo's half
        // height of 150. The drag runs 60 to the right, past the button's edge at 40 but still
        // over the photo. That the photo stays put shows that the object under the first touch
        // decides for the whole drag.
        auto* b = centred(canvas, "Boton", kMiddle + Vec2{0, 100}, {80, 80});
        b->gameObject().addComponent<UiImage>();
        return b;
    });
    const Vec3 before = photoAt();
    play(GestureScript::drag(kMiddle + Vec2{0, 100}, {60, 0}, 10));
    EXPECT_EQ(photoAt(), before);
}

// The manipulator sits on the canvas, so switching the canvas off has to silence it too. The drag
// is the same one that moves the photo by 54 pixels in the first test.
TEST_F(MoverTest, GesturesSleepWhileTheEditorIsHidden) {
    canvas->setActive(false);
    const Vec3 before = photoAt();
    play(GestureScript::drag(kMiddle, {60, 0}, 10));
    canvas->setActive(true);
    EXPECT_EQ(photoAt(), before);
}

TEST_F(MoverTest, ASwipePushesTheBodiesItSweeps) {
    Rigidbody2D* hit = nullptr;
    Rigidbody2D* missed = nullptr;
    engine->instantiate([&] {
        for (int i = 0; i < 2; ++i) {
            GameObject* g = scene().create(i == 0 ? "OnTheLine" : "OffTheLine");
            // With a radius of 20, the first body's edge is still 5 pixels away from the swipe's
            // line, so the cast needs a width of its own to reach it. The second body is 200 away
            // and must be missed.
            g->transform().setPosition({250, i == 0 ? kMiddle.y + 25 : kMiddle.y + 200, 0});
            (i == 0 ? hit : missed) = g->addComponent<Rigidbody2D>();
            g->addComponent<CircleCollider2D>()->radius = 20;
        }
        return hit;
    });
    // Read the forces right after the manipulator's own listener, before a fixed tick spends them.
    Vec2 force{}, elsewhere{1, 1};
    int swipes = 0;
    mover->swipeGesture->addStateListener([&](Gesture& g) {
        if (g.state() != GestureState::Ended) return;
        ++swipes;
        force = hit->pendingForce();
        // elsewhere starts as {1, 1}, so the zero expected below can only come from this read and
        // not from the initial value.
        elsewhere = missed->pendingForce();
    });
    play(GestureScript::swipe({100, kMiddle.y}, {300, 0}, 3));
    // Asserted, because without a recognised swipe the velocity and forces below would mean
    // nothing.
    ASSERT_EQ(swipes, 1) << "the swipe is recognised although the pan took the same finger";
    const Vec2 v = mover->swipeGesture->velocity();
    // 300 pixels in 3 frames is about 3000 pixels a second at 30 frames a second, so 500 is a
    // comfortable lower bound.
    EXPECT_GT(v.x, 500);
    EXPECT_EQ(force, MoverRotarEscalar::kSwipeForce * v);
    EXPECT_EQ(elsewhere, (Vec2{})) << "a body off the swept line is not pushed";
    EXPECT_EQ(missed->velocity, (Vec2{}));
    // The force was only pending when the listener read it. These frames give the physics time to
    // spend it and move the body on from x = 250.
    engine->runFrames(3);
    EXPECT_GT(hit->transform().position().x, 250) << "pushed along the swipe";
}

TEST(Physics2D, ACircleCastHitsWhatItSweepsNearestFirst) {
    Engine engine;
    // An empty scene of its own, without the fixture's canvas, so the four circles placed below
    // are all that the cast can meet.
    engine.scenes().registerScene("P", [](Scene&) {});
    engine.start("P");
    auto place = [&](const char* name, Vec2 at, float r) {
        return engine.instantiate([&] {
            GameObject* g = engine.scenes().activeScene()->create(name);
            g->transform().setPosition({at.x, at.y, 0});
            g->addComponent<CircleCollider2D>()->radius = r;
            return g->addComponent<Rigidbody2D>();
        });
    };
    // Far is created before Near, so the expected order cannot simply be the order of creation.
    // Beside is 100 off the path and Behind lies against the direction; both must be left out.
    place("Far", {300, 0}, 10);
    place("Near", {100, 5}, 10);
    place("Beside", {200, 100}, 10);
    place("Behind", {-100, 0}, 10);
    auto hits = Physics2D::CircleCastAll({0, 0}, 10, {1, 0}, 400);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider->gameObject().name(), "Near");
    EXPECT_EQ(hits[1].collider->gameObject().name(), "Far");
    // The cast circle stops when the two radii touch: 300 − 10 − 10 = 280. The contact point is on
    // the target's near side, 300 − 10 = 290.
    EXPECT_NEAR(hits[1].distance, 280, 1e-3f);
    EXPECT_NEAR(hits[1].point.x, 290, 1e-3f) << "on the surface, toward the cast";
    EXPECT_TRUE(hits[0].rigidbody);
    // Too short to reach; not moving at all only finds what it already touches.
    EXPECT_EQ(Physics2D::CircleCastAll({0, 0}, 10, {1, 0}, 50).size(), 0u);
    // From (95, 0) the centre of Near at (100, 5) is about 7 away, less than the 20 of both radii
    // together, so it already overlaps. In the check above, Near would first be touched after
    // about 80.6, beyond the cast's length of 50.
    EXPECT_EQ(Physics2D::CircleCastAll({95, 0}, 10, {0, 0}, 0).size(), 1u);
}

// ---- PinchZoomImgSelector ----

namespace {
// The component puts a pivot object between the canvas and the photo and zooms that pivot. The
// scale is therefore read from parentObject, while photoAt() still gives the photo's own place in
// the world.
struct PinchTest : ManipulatorTest {
    PinchZoomImgSelector* pinch = nullptr;
    void SetUp() override {
        ManipulatorTest::SetUp();
        // The photo is as large as the screen, 360 by 640, which the drag limits below count on.
        pinch = photoWith<PinchZoomImgSelector>({360, 640});
    }
    float scale() { return pinch->parentObject->transform().localScale.x; }
    // Runs a script frame by frame, noting the pivot's scale after each.
    std::vector<float> scales(GestureScript s) {
        std::vector<float> out;
        input().play(std::move(s));
        while (input().scriptPlaying()) {
            engine->frame();
            out.push_back(scale());
        }
        // One frame more, for the settled state. Counted from the end, the result holds this
        // frame, the frame of the lift, and before them the last frame with the fingers down.
        engine->frame();
        out.push_back(scale());
        return out;
    }
};
} // namespace

TEST_F(PinchTest, APivotParentTakesThePhoto) {
    // Asserted, since every check below goes through the pivot.
    ASSERT_TRUE(pinch->parentObject);
    EXPECT_EQ(pinch->parentObject->name(), "ParentObject");
    EXPECT_EQ(photo->gameObject().parent(), pinch->parentObject.get());
    EXPECT_EQ(pinch->parentObject->parent(), canvas);
    EXPECT_EQ(photoAt(), (Vec3{kMiddle.x, kMiddle.y, 0})) << "the photo keeps its place";
    EXPECT_EQ(pinch->originalPos, (Vec3{0, 0, 0})) << "seen from the middle of the screen";
    EXPECT_EQ(pinch->ScreenSize, (Vec3{kScreenW / 2.0f, kScreenH / 2.0f, 0}));
    EXPECT_EQ(photo->size(), (Vec2{360, 640})) << "the photo keeps its size outside its rectangle parent";
}

// Both pinches overshoot on purpose. From 1 to 20 takes 190 steps of 0.1, which 220 frames can
// hold, and from 1 to 0.3 takes 7, well within 30. What stops the scale is therefore the limit and
// not the end of the script.
TEST_F(PinchTest, PinchingStepsByAtMostATenthBetweenTheLimits) {
    const struct {
        float factor;
        int frames;
        float limit;
    } cases[] = {{60, 220, 20}, {0.02f, 30, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // Needed between the cases: a pinch that ends above 1 keeps its scale, so the second would
        // otherwise start at 20.
        pinch->parentObject->transform().localScale = {1, 1, 1};
        std::vector<float> s = scales(GestureScript::pinch(kMiddle, c.factor, c.frames, 20));
        const float afterLift = s.back();
        s.resize(s.size() - 2); // the frame of the lift, and the one after it
        float prev = 1, extreme = 1;
        for (float v : s) {
            EXPECT_LE(std::fabs(v - prev), pinch->scale_factor + 1e-5f);
            prev = v;
            extreme = c.limit > 1 ? std::max(extreme, v) : std::min(extreme, v);
        }
        EXPECT_NEAR(extreme, c.limit, 1e-5f) << "stops at the limit";
        // Only x and y are zoomed here, while the other two manipulators scale all three axes.
        EXPECT_EQ(pinch->parentObject->transform().localScale.z, 1);
        // 20 is kept after the lift, whereas 0.3 returns to 1.
        EXPECT_EQ(afterLift, c.limit > 1 ? c.limit : 1) << "a pinch ending below 1 snaps back";
    }
    // prevPos() is static and measured from the middle of the screen, so pinches about kMiddle
    // leave it at zero.
    EXPECT_EQ(PinchZoomImgSelector::prevPos(), (Vec3{0, 0, 0})) << "the pinches were about the middle";
}

TEST_F(PinchTest, EndingAPinchBelowOneOrADoubleTapRestoresTheStart) {
    // Pinch in for two steps (0.8), the photo having been moved: both snap back.
    pinch->parentObject->transform().localScale = {1, 1, 1};
    auto s = scales(GestureScript::pinch(kMiddle + Vec2{40, 30}, 0.5f, 2, 100));
    // Two frames at the full step go 1, 0.9, 0.8. The third entry from the end is the last one
    // before the lift, when the snap back sets in.
    EXPECT_NEAR(s[s.size() - 3], 0.8f, 1e-5f);
    EXPECT_EQ(scale(), 1);
    EXPECT_EQ(photoAt(), (Vec3{kMiddle.x, kMiddle.y, 0}));
    // The pinch was about a point off the middle, so the pivot has to return as well as the photo.
    // Otherwise the next zoom would start from a shifted pivot.
    EXPECT_EQ(pinch->parentObject->transform().position(), (Vec3{kMiddle.x, kMiddle.y, 0}));

    // Zoomed to 1.5 about a point off the middle, then a double tap.
    (void)scales(GestureScript::pinch(kMiddle + Vec2{60, -50}, 4, 5, 60));
    // Five frames of 0.1 lead from 1 to 1.5. This and the next line make sure that there is
    // something for the double tap to undo.
    ASSERT_NEAR(scale(), 1.5f, 1e-5f);
    EXPECT_NE(photoAt(), (Vec3{kMiddle.x, kMiddle.y, 0}));
    play(GestureScript::doubleTap(kMiddle));
    EXPECT_EQ(scale(), 1);
    EXPECT_EQ(photoAt(), (Vec3{kMiddle.x, kMiddle.y, 0}));
}

TEST_F(PinchTest, ScalingAboutAPointKeepsThePhotoWhereItIs) {
    const Vec3 before = photoAt();
    pinch->parentObject->transform().localScale = {1, 1, 1};
    // One step about a point off the middle: the photo's centre moves away from the pivot.
    input().play(GestureScript::pinch(kMiddle + Vec2{100, 0}, 2, 20, 100));
    engine->frame();
    // The pivot is 100 to the right of the photo's centre. At 1.1 that distance becomes 110, so
    // the centre goes 10 to the left, which is the 0.1 × 100 checked below.
    engine->frame(); // first move: 1.1 about (100, 0)
    EXPECT_NEAR(scale(), 1.1f, 1e-5f);
    EXPECT_NEAR(photoAt().x, before.x - 0.1f * 100, 1e-2f);
    EXPECT_NEAR(photoAt().y, before.y, 1e-2f);
    // The pinch is made for 20 frames and only its start matters, so the rest is dropped and one
    // frame lets the gesture end.
    input().stopScripts();
    engine->frame();
}

TEST_F(PinchTest, DraggingStaysWithinTheZoomedPhoto) {
    // The room to move is half the screen times (scale − 1): 180 by 320 at scale 2, and 360 across
    // at scale 3. Dragging by 40000 would give 2000 at the 0.05 rate, far past each bound. Unlike
    // with the mover's pan, no step is lost here: 100 pixels give the full 5.
    const struct {
        float scale;
        Vec2 drag;
        Vec2 end; // seen from the middle of the screen
    } cases[] = {
        {1, {400, 300}, {0, 0}},         // unzoomed: no room to move
        {2, {100, 0}, {5, 0}},           // 10 steps of 10 px × 0.05
        {2, {40000, 40000}, {180, 320}}, // the bound: half the screen × (scale − 1)
        {2, {-40000, -40000}, {-180, -320}},
        {3, {40000, 0}, {360, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // The photo's place is the pivot's position plus its own local one, so both are put back
        // along with the scale. Any offset left in either would count as part of the next drag.
        pinch->parentObject->transform().localScale = {c.scale, c.scale, 1};
        photo->transform().localPosition = {0, 0, 0};
        pinch->parentObject->transform().setPosition({kMiddle.x, kMiddle.y, 0});
        play(GestureScript::drag(kMiddle, c.drag, 10));
        EXPECT_NEAR(photoAt().x - kMiddle.x, c.end.x, 1e-3f);
        EXPECT_NEAR(photoAt().y - kMiddle.y, c.end.y, 1e-3f);
    }
}

TEST_F(PinchTest, RotateImageTurnsByMinusNinety) {
    pinch->RotateImage();
    // The angle is reported with its sign, −90 and not 270.
    EXPECT_NEAR(photo->transform().localEulerAngles().z, -90, 1e-3f);
}

// ---- UIZoom ----

namespace {
// Here the component zooms the photo's own transform, with no pivot in between, so scale() reads
// the photo directly.
struct ZoomTest : ManipulatorTest {
    UIZoom* zoom = nullptr;
    GameObject* turned = nullptr;
    void SetUp() override {
        ManipulatorTest::SetUp();
        zoom = photoWith<UIZoom>();
        turned = &photo->gameObject();
        // The object to be turned is a separate reference. The tests point it at the photo itself,
        // so turning and zooming act on the same transform.
        zoom->imgrotacion = turned;
    }
    float scale() { return photo->transform().localScale.x; }
};
} // namespace

// The edges themselves are excluded: 640 / 5 = 128 and 640 × 7 / 8 = 560 do not zoom, 129 and 559
// do. The photo covers only 220 to 420 in height, so the band belongs to the screen and not to the
// photo.
TEST_F(ZoomTest, PinchingZoomsOnlyBetweenTheBottomFifthAndTheTopEighth) {
    // 640 high: strictly between 128 and 560.
    const struct {
        float y;
        bool zooms;
    } cases[] = {{127, false}, {128, false}, {129, true}, {320, true},
                 {559, true},  {560, false}, {600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        photo->transform().localScale = {1, 1, 1};
        play(GestureScript::pinch({kMiddle.x, c.y}, 1.5f, 10, 100));
        EXPECT_EQ(scale() > 1, c.zooms);
    }
}

TEST_F(ZoomTest, APinchStepIsAtMostFourHundredthsWithinHalfAndFive) {
    // Fingers closing fast: every frame the largest step, down to 0.5.
    photo->transform().localScale = {1, 1, 1};
    input().play(GestureScript::pinch(kMiddle, 0.01f, 20, 300));
    float prev = 1;
    while (input().scriptPlaying()) {
        engine->frame();
        // The limit is checked between neighbouring frames. With the four hundredths of the test's
        // name, going from 1 to 0.5 takes 13 steps, which fit into the 20 frames.
        EXPECT_LE(std::fabs(scale() - prev), UIZoom::kPinchStepLimit + 1e-5f);
        prev = scale();
    }
    engine->frame();
    // Read after the lift: this zoom stays below 1, where the pinch selector would snap back.
    EXPECT_NEAR(scale(), 0.5f, 1e-5f);
    // Spreading fast: up, by the same steps, never past 5.
    for (int i = 0; i < 8; ++i) play(GestureScript::pinch(kMiddle, 40, 20, 5));
    // The 4.5 from 0.5 to 5 takes 113 steps of 0.04. The eight pinches bring 160 frames, so the
    // limit is reached with frames to spare.
    EXPECT_NEAR(scale(), 5, 1e-5f);
    EXPECT_EQ(photo->transform().localScale.z, scale()) << "all three axes";
}

// Each wheel step adds 0.1, so 3 steps give 1.3, and 500 would go far beyond the bound. The
// pinch's range of 0.5 to 5 does not hold for the wheel, which reaches 20 when the first scale is
// 2.
TEST_F(ZoomTest, TheWheelStaysBetweenTheFirstScaleAndTenTimesIt) {
    const struct {
        Vec3 first;
        float steps;
        float end;
    } cases[] = {{{1, 1, 1}, 3, 1.3f},
                 {{1, 1, 1}, 500, 10},
                 {{1, 1, 1}, -5, 1},
                 {{2, 2, 2}, 500, 20},
                 {{2, 2, 2}, -500, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // The bounds follow initialScale as it is when the wheel turns, so a case can change them
        // by writing the field. The photo must start at the same scale to begin at the lower
        // bound.
        zoom->initialScale = c.first;
        photo->transform().localScale = c.first;
        const int n = static_cast<int>(std::fabs(c.steps));
        for (int i = 0; i < n; ++i) zoom->OnScroll({0, c.steps > 0 ? 1.0f : -1.0f});
        EXPECT_NEAR(scale(), c.end, 1e-4f);
    }
    // The first scale is the one it was made with.
    UIZoom* other = photoWith<UIZoom>({100, 100}, {2, 2, 2});
    // photoWith() has also moved the fixture's photo on to the new object, so from here scale() no
    // longer reads the one that zoom works on.
    EXPECT_EQ(other->initialScale, (Vec3{2, 2, 2}));
}

TEST_F(ZoomTest, TheWheelOverThePhotoReachesIt) {
    zoom->initialScale = {1, 1, 1};
    // This goes through the UI instead of calling OnScroll() directly, so the photo must be found
    // under the pointer. Two steps in a single event count as 2 × 0.1.
    ui().injectScroll(kMiddle, 2);
    engine->frame();
    EXPECT_NEAR(scale(), 1.2f, 1e-5f);
}

TEST_F(ZoomTest, OneFingerPlacesThePhotoAndTwoTurnIt) {
    play(GestureScript::drag({100, 200}, {50, 40}, 5));
    // The photo's middle goes to where the finger is. Adding the finger's travel of (50, 40) to
    // the old place would have given (230, 360) instead.
    EXPECT_EQ(photoAt(), (Vec3{150, 240, 0}));
    play(GestureScript::rotate({kMiddle.x + 100, kMiddle.y}, 30, 6, 60));
    // Touch 0 ends 30 px left of (100, 0) turned 30°, seen from the middle of the screen.
    const float a = radians(30);
    const Vec2 t0 = Vec2{100, 0} - Vec2{std::cos(a) * 30, std::sin(a) * 30};
    // t0 is about (74, −15), so the angle is about −11.5°. It is taken from the middle of the
    // screen to the first touch, not from one finger to the other, which is why a 30° turn does
    // not read as 30.
    EXPECT_NEAR(zoom->baseAngle, degrees(std::atan2(t0.y, t0.x)), 1e-3f);
    EXPECT_NEAR(turned->transform().rotation().z, Quat::angleAxis(zoom->baseAngle, {0, 0, 1}).z, 1e-4f);
}

TEST_F(ZoomTest, RotationControlsTurnResetAndReapply) {
    zoom->RotateImage();
    EXPECT_NEAR(zoom->rotationActual, -90, 1e-3f);
    // A scale other than 1, so that the reset has something to undo besides the angle.
    photo->transform().localScale = {3, 3, 3};
    zoom->RestRotation();
    EXPECT_EQ(zoom->rotationActual, 0);
    EXPECT_EQ(photo->transform().localScale, (Vec3{1, 1, 1}));
    EXPECT_EQ(photo->transform().localPosition, (Vec3{0, 0, 0}));
    // The layout works out positions again from the rectangle's own values. Running it here shows
    // that the reset reached those too, and not just the transform.
    ui().layoutAll();
    EXPECT_EQ(photo->transform().localPosition, (Vec3{0, 0, 0})) << "the layout keeps it there";
    // Writing the field alone turns nothing; RotationChangeCheck() is what carries the angle over
    // to the photo.
    zoom->rotationActual = 45;
    zoom->RotationChangeCheck();
    EXPECT_NEAR(photo->transform().localEulerAngles().z, 45, 1e-3f);
}
