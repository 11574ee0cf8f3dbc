// Camera framing: the render-target tables of both components, the scaling rule with the
// recorded scales, the camera's place for one to three dancers, the re-centring routine,
// the boy/girl framing at one spot, and the stage camera's fit to what the dancers reach.
// Dancers here are boxes of known heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "stage/camera_framing.h"

using namespace bailo;

// Checks two framing components, first through the plain functions that compute their target sizes
// and then inside small scenes run by an Engine. A scene test registers a callback that builds
// cameras and dancers, calls start and one frame, and only then reads scales, positions and
// textures. The callback fills the test's own locals by reference, so their pointers are read
// after start and while the engine is alive. Body renderers, face renderers and roots are handed
// to a framing as parallel lists in which one index means one dancer. Expected scales come from
// the shared test height kH and an orthographic size.
TEST(FramingTargets, SizesFollowTheQualityTier) {
    struct Case {
        int quality;
        RenderTargetSize scaleWithCamera, boyGirl;
    };
    // The two width columns round at different points. For 720 the first fits 1440 × 0.73170733 =
    // 1053.7, cut to 1053, while the second fits 720 × 0.73170733 = 526.8, cut to 526 and then
    // doubled to 1052. Likewise 500 gives 365 doubled to 730, not 731. Merging both sizes into one
    // formula would break these rows.
    const Case cases[] = {
        {360, {263, 360, 2}, {526, 720, 24}},  {480, {439, 600, 2}, {702, 960, 24}},
        {540, {592, 810, 4}, {790, 1080, 24}}, {720, {1053, 1440, 4}, {1052, 1440, 24}},
        {500, {439, 600, 2}, {730, 1000, 24}}, // ScaleWithCamera takes any other tier as 480
        {0, {439, 600, 2}, {0, 0, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(scaleWithCameraTarget(c.quality, 0.73170733f), c.scaleWithCamera);
        EXPECT_EQ(scaleWithCameraBoyGirlTarget(c.quality, 0.73170733f), c.boyGirl);
    }
    // A ratio of its own: the width follows it, truncated.
    EXPECT_EQ(scaleWithCameraTarget(480, 0.5f), (RenderTargetSize{300, 600, 2}));
}

namespace {

// A dancer: a root with a body box (feet at y 0) and a face box above it.
struct Dancer {
    GameObject* root;
    MeshRenderer* body;
    MeshRenderer* face;
};

// Builds the boxes so that every height is known in advance. The body is centred at half its
// height, which puts its feet at y 0. The face centre sits 0.3 above the top of the body, so with
// the default height of 1 the centres are at 0.5 and 1.3. The uniform scale goes on the root and
// multiplies both boxes and the gap between them.
Dancer dancer(Scene& s, const std::string& name, Vec3 at, float scale, float bodyHeight = 1.0f) {
    Dancer d;
    d.root = s.create(name);
    d.root->transform().localPosition = at;
    d.root->transform().localScale = {scale, scale, scale};
    GameObject* b = d.root->createChild("Body");
    d.body = b->addComponent<MeshRenderer>();
    d.body->mesh = std::make_shared<const Mesh>(shapes::box({0.5f, bodyHeight, 0.3f}));
    b->transform().localPosition = {0, bodyHeight / 2, 0};
    GameObject* f = d.root->createChild("Cara");
    d.face = f->addComponent<MeshRenderer>();
    d.face->mesh = std::make_shared<const Mesh>(shapes::box({0.4f, 0.4f, 0.1f}));
    f->transform().localPosition = {0, bodyHeight + 0.3f, 0};
    return d;
}

// The pointers are not owned here: the objects belong to the scene and the rig must not be used
// after its engine is gone.
struct Rig {
    ScaleWithCamera* framing;
    Camera* camera;
    std::vector<Dancer> dancers;
};

// The scene's main camera (orthographic size 2) and a framing over `placed` dancers.
Rig rig(Scene& s, const std::vector<std::pair<Vec3, float>>& placed, float k = 0.5f) {
    GameObject* main = s.create("Main Camera");
    main->setTag("MainCamera");
    auto* mc = main->addComponent<Camera>();
    mc->orthographic = true;
    // This size, not one set on the framing camera, is the o in the expected scale 2 × o ÷ H × k.
    mc->orthographicSize = 2;
    Rig r;
    GameObject* cam = s.create("Framing Camera");
    r.camera = cam->addComponent<Camera>();
    // A place no layout would choose for these dancers, so a camera still at 7, 7, 7 shows that
    // the framing left it alone.
    cam->transform().localPosition = {7, 7, 7};
    r.framing = s.create("Framing")->addComponent<ScaleWithCamera>();
    r.framing->camera = r.camera;
    r.framing->scaleInCamera = k;
    int i = 0;
    // One pass appends to all three lists, which keeps index i on the same dancer in each.
    for (auto [at, scale] : placed) {
        Dancer d = dancer(s, "Dancer" + std::to_string(i++), at, scale);
        r.framing->bodyRenderers.emplace_back(d.body);
        r.framing->faceRenderers.emplace_back(d.face);
        r.framing->toScale.emplace_back(d.root);
        r.dancers.push_back(d);
    }
    return r;
}

// The framed height of the test dancer at scale 1: (1 + 0.4) / 2 + |0.5 - 1.3| = 1.5.
constexpr float kH = 1.5f;

} // namespace

TEST(ScaleWithCamera, MakesItsTargetAndShowsItInEveryImage) {
    // 123 is not a tier and must give the 480 size, 439 by 600.
    for (int q : {360, 480, 540, 720, 123}) {
        Engine e;
        // Stored before start, because the target is already made by the time the first frame has
        // run.
        prefs().setInt("CalidadMaxima", q);
        Rig r;
        RawImage *a = nullptr, *b = nullptr;
        e.scenes().registerScene("A", [&](Scene& s) {
            r = rig(s, {{{0, 0, 0}, 1}});
            a = s.create("ImgA")->addComponent<RawImage>();
            b = s.create("ImgB")->addComponent<RawImage>();
            r.framing->rawImages = {a, b};
            r.camera->setEnabled(false);
        });
        e.start("A");
        e.frame();
        const RenderTargetSize want = scaleWithCameraTarget(q, 0.73170733f);
        ASSERT_TRUE(r.framing->render) << q;
        EXPECT_EQ(r.framing->render->width(), want.width) << q;
        EXPECT_EQ(r.framing->render->height(), want.height) << q;
        EXPECT_EQ(r.camera->targetTexture, r.framing->render);
        EXPECT_TRUE(r.camera->enabled()) << "the framing turns its camera on";
        EXPECT_EQ(a->texture, r.framing->render->color());
        EXPECT_EQ(b->texture, r.framing->render->color());
    }
}

TEST(ScaleWithCamera, ScalesEachDancerToItsShareOfTheView) {
    // Scales recorded 1 and 0.9: the second ends 0.9 times its size framed alone.
    Engine e;
    Rig r;
    e.scenes().registerScene("A", [&](Scene& s) { r = rig(s, {{{-1, 0, 0}, 1.0f}, {{1, 0, 0}, 0.9f}}); });
    e.start("A");
    e.frame();
    // 2 × 2 ÷ 1.5 × 0.5 = 1.333, so the second dancer is expected at 1.333 × 0.9 = 1.2.
    const float alone = 2 * 2 / kH * 0.5f; // 2 × o ÷ H × k
    EXPECT_NEAR(r.dancers[0].root->transform().localScale.x, alone, 1e-4f);
    EXPECT_NEAR(r.dancers[1].root->transform().localScale.y, alone * 0.9f, 1e-4f);
    EXPECT_NEAR(r.dancers[1].root->transform().localScale.z, alone * 0.9f, 1e-4f) << "all three axes";
    ASSERT_EQ(r.framing->scaleValues.size(), 2u);
    EXPECT_FLOAT_EQ(r.framing->scaleValues[1], 0.9f) << "recorded before framing";
    // The ratio is taken from the recorded scales, 1 ÷ 0.9 = 1.111. The scales after framing,
    // 1.333 and 1.2, happen to have the same ratio.
    EXPECT_FLOAT_EQ(r.framing->ReScale(0, 1), 1 / 0.9f);
}

TEST(ScaleWithCamera, PointsTheCameraByTheLayoutRule) {
    struct Case {
        std::vector<std::pair<Vec3, float>> placed;
        float x; // where the camera goes
    };
    // Dancer 0 alone has z 1 in the group cases, so a camera z of 11 can only come from that
    // dancer. In the last case the midpoint is (-2 + 4) ÷ 2 = 1, while the mean of all three would
    // be 0.67.
    const Case cases[] = {
        {{{{2, 0, 1}, 1}}, 2},
        {{{{-1, 0, 1}, 1}, {{3, 0, 0}, 1}}, 1},
        // Three: the midpoint of dancers 1 and 2 (dancer 0 stands between them), not the mean of all.
        {{{{0, 0, 1}, 1}, {{-2, 0, 0}, 1}, {{4, 0, 0}, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placed.size());
        Engine e;
        Rig r;
        e.scenes().registerScene("A", [&](Scene& s) { r = rig(s, c.placed); });
        e.start("A");
        e.frame();
        const Vec3 p = r.camera->transform().localPosition;
        EXPECT_NEAR(p.x, c.x, 1e-4f);
        EXPECT_NEAR(p.z, 1 + 10, 1e-4f) << "dancer 0's z plus 10";
        EXPECT_NEAR(p.y, r.framing->GetHeightZero(0), 1e-4f)
            << "dancer 0's y plus its height, measured after scaling";
    }
}

TEST(ScaleWithCamera, WithoutALayoutNothingMovesButTheRoutineKeepsWaking) {
    // Zero and four lie just outside the one to three dancers that have a layout.
    for (int n : {0, 4}) {
        SCOPED_TRACE(n);
        Engine e;
        Rig r;
        std::vector<std::pair<Vec3, float>> placed(static_cast<std::size_t>(n), {Vec3{0, 0, 0}, 1.0f});
        e.scenes().registerScene("A", [&](Scene& s) {
            r = rig(s, placed);
            // The root does have a body and a face, but they are not added to the framing's
            // renderer lists, which stay empty. The root itself is needed so that there is a scale
            // to record and watch.
            if (n == 0)
                r.framing->toScale.emplace_back(
                    dancer(s, "Loose", {0, 0, 0}, 1).root); // a root without renderers
        });
        e.start("A");
        e.frame();
        EXPECT_EQ(r.camera->transform().localPosition, (Vec3{7, 7, 7}));
        for (auto& d : r.dancers) EXPECT_EQ(d.root->transform().localScale, (Vec3{1, 1, 1}));
        // The routine records the scales again each time it wakes: watch for that.
        GameObject* watched = r.framing->toScale.front().get();
        int wakes = 0;
        // Matches the scale the dancers are built with, so the recording made at start is not
        // counted as a wake.
        float lastSeen = 1;
        for (int step = 1; step <= 30 * 60; ++step) { // 60 s of game time
            // A new value every frame makes each later recording differ from the one before it.
            // Only y changes, so the count relies on y being the recorded axis.
            watched->transform().localScale.y = static_cast<float>(step);
            e.frame();
            const float recorded = r.framing->scaleValues.front();
            if (recorded != lastSeen) {
                ++wakes;
                lastSeen = recorded;
            }
        }
        // 60 ÷ 14 = 4.3 and 60 ÷ 10 = 6, hence four to six wakes.
        EXPECT_GE(wakes, 4) << "every 10 to 14 s";
        EXPECT_LE(wakes, 6);
        EXPECT_EQ(r.camera->transform().localPosition, (Vec3{7, 7, 7}));
    }
}

TEST(ScaleWithCameraBoyGirl, FirstLargestIsTheReferenceAndAllMeetThere) {
    struct Case {
        std::vector<float> scales;
        int reference;
    };
    // A tie goes to the lower index: 1.1 appears at 1 and 2, and 1 wins. With all scales at zero
    // the reference is still index 0, not an invalid one.
    const Case cases[] = {{{1, 1}, 0}, {{0.9f, 1.1f, 1.1f}, 1}, {{0, 0}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        Engine e;
        prefs().setInt("CalidadMaxima", 480);
        ScaleWithCameraBoyGirl* f = nullptr;
        Camera* cam = nullptr;
        std::vector<Dancer> ds;
        e.scenes().registerScene("A", [&](Scene& s) {
            GameObject* camObj = s.create("Cam");
            cam = camObj->addComponent<Camera>();
            cam->orthographic = true;
            cam->orthographicSize = 1.5f;
            f = s.create("Framing")->addComponent<ScaleWithCameraBoyGirl>();
            f->camera = cam;
            f->scaleInCamera = 0.8f;
            for (std::size_t i = 0; i < c.scales.size(); ++i) {
                // Candidates start 3 apart in x and 1 apart in z, so their meeting at one spot has
                // to be the framing's doing.
                Dancer d = dancer(s, "Body" + std::to_string(i),
                                  {static_cast<float>(i) * 3, 0, static_cast<float>(i)}, c.scales[i]);
                f->toScale.emplace_back(d.root);
                f->bodyRenderers.emplace_back(d.body);
                f->faceRenderers.emplace_back(d.face);
                ds.push_back(d);
            }
        });
        e.start("A");
        e.frame();
        EXPECT_EQ(f->referenceID, c.reference);
        // Read after the frame, when the framing has already gathered the candidates.
        const Vec3 refPos = ds[static_cast<std::size_t>(c.reference)].root->transform().localPosition;
        for (auto& d : ds)
            EXPECT_EQ(d.root->transform().localPosition, refPos) << "every candidate at the reference's spot";
        const float vr = c.scales[static_cast<std::size_t>(c.reference)];
        for (std::size_t i = 0; i < ds.size(); ++i) {
            // A zero scale would make the ratio below meaningless. Such candidates are checked for
            // position only.
            if (vr <= 0 || c.scales[i] <= 0) continue;
            // The size is that of the framing's own camera here. The reference ends at 2 × 1.5 ÷
            // 1.5 × 0.8 = 1.6, and the 0.9 candidate beside a 1.1 reference at 1.6 × 0.9 ÷ 1.1 =
            // 1.309.
            const float want = 2 * 1.5f / kH * 0.8f / (vr / c.scales[i]);
            EXPECT_NEAR(ds[i].root->transform().localScale.x, want, 1e-4f);
        }
        EXPECT_EQ(f->render->width(), 702);
        EXPECT_EQ(f->render->height(), 960);
        const Vec3 cp = cam->transform().localPosition;
        EXPECT_NEAR(cp.x, refPos.x, 1e-4f);
        EXPECT_NEAR(cp.y, refPos.y + f->RealObjectCubeHeight(c.reference), 1e-4f);
        // The distance is 30 here, against 10 for ScaleWithCamera.
        EXPECT_NEAR(cp.z, refPos.z + 30, 1e-4f);
    }
}

TEST(ScaleWithCameraBoyGirl, DebugLinesNameTheIndexAndValue) {
    for (bool withCamera : {true, false}) {
        Engine e;
        e.scenes().registerScene("A", [&](Scene& s) {
            auto* f = s.create("Framing")->addComponent<ScaleWithCameraBoyGirl>();
            if (withCamera) f->camera = s.create("Cam")->addComponent<Camera>();
            Dancer d = dancer(s, "Body", {}, 1);
            f->toScale.emplace_back(d.root);
            f->bodyRenderers.emplace_back(d.body);
            f->faceRenderers.emplace_back(d.face);
            f->showDebugs = true;
        });
        // Opened before start so that lines written while the scene starts are captured too.
        LogCapture logs;
        e.start("A");
        e.frame();
        if (withCamera) {
            EXPECT_TRUE(logs.contains("camDebug BodyCenterHeight 0 0.5"));
            EXPECT_TRUE(logs.contains("camDebug FaceCenterHeight 0 1.3"));
        } else {
            EXPECT_TRUE(logs.contains("ScaleWithCameraBoyGirl: nothing to frame")) << "logged, nothing moved";
            EXPECT_EQ(e.scenes().activeScene()->find("Body")->transform().localScale, (Vec3{1, 1, 1}));
        }
    }
}

namespace {

struct Box2Extent {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

// Where a world point falls in a perspective frame (−1 to 1 across), the camera at `eye`
// turned by `turn` and looking along its own +Z.
Vec2 inFrame(Vec3 world, Vec3 eye, Quat turn, float fovDegrees, float aspect) {
    const Vec3 v = rotate(turn.inverse(), world - eye);
    const float t = std::tan(radians(fovDegrees) / 2);
    return {v.x / v.z / (t * aspect), v.y / v.z / t};
}

Box2Extent extentOf(const Aabb& b, Vec3 eye, Quat turn, float fov, float aspect) {
    Box2Extent e;
    for (int i = 0; i < 8; ++i) {
        const Vec2 p =
            inFrame({i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z}, eye,
                    turn, fov, aspect);
        e.x0 = std::min(e.x0, p.x), e.x1 = std::max(e.x1, p.x), e.y0 = std::min(e.y0, p.y),
        e.y1 = std::max(e.y1, p.y);
    }
    return e;
}

} // namespace

// The fitted camera holds the box with the margin left on the side that binds, whatever its
// turn and the picture's shape; the rise then sets the feet on the frame's bottom when the
// frame is taller than the dancers, and keeps the heads when it is too short for them.
TEST(FramingFit, TheFittedShotHoldsTheBoxToItsMarginAndTheRiseSetsItOnTheBottom) {
    struct Case {
        const char* name;
        Vec3 euler; // the camera's turn: a half turn about y faces the box from the front
        float aspect;
        bool widthBinds;
    };
    const Case cases[] = {
        {"tall picture, from the front", {0, 180, 0}, 0.46f, true},
        {"wide picture, from the front", {0, 180, 0}, 1.78f, false},
        {"tall picture, from low and aside", {-10, 195, 3}, 0.46f, true},
        {"wide picture, from above and aside", {12, 165, -4}, 1.78f, false},
    };
    const Aabb box{{-0.8f, 0, -0.3f}, {0.8f, 2, 0.3f}};
    constexpr float kFov = 30, kMargin = 0.04f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Quat turn = Quat::euler(c.euler);
        const float d = framing::fitDistance(box, box.center(), turn, kFov, c.aspect, kMargin);
        const Vec3 eye = box.center() - rotate(turn, {0, 0, 1}) * d;
        const Box2Extent e = extentOf(box, eye, turn, kFov, c.aspect);
        const float across = std::max(-e.x0, e.x1), up = std::max(-e.y0, e.y1);
        EXPECT_LE(across, 1 - kMargin + 1e-3f);
        EXPECT_LE(up, 1 - kMargin + 1e-3f);
        EXPECT_NEAR(c.widthBinds ? across : up, 1 - kMargin, 2e-3f) << "no nearer shot would hold it";

        framing::Reach reach;
        reach.step = 0.5;
        reach.at = {box, box}; // one pose held for half a second
        const float rise = framing::riseToFloor(reach, 0, 0.5, eye, turn, kFov, kMargin);
        const Box2Extent r = extentOf(box, eye + rotate(turn, {0, 1, 0}) * rise, turn, kFov, c.aspect);
        EXPECT_LE(r.y1, 1 - kMargin + 1e-3f) << "the heads stay in";
        if (c.widthBinds) {
            EXPECT_NEAR(r.y0, -(1 - kMargin), 2e-3f) << "the room to spare goes above the heads";
        }

        // Pushed in to half, shorter than the dancers, the shot keeps the heads and loses the feet.
        const Vec3 near = box.center() - rotate(turn, {0, 0, 1}) * (d * 0.5f);
        const float push = framing::riseToFloor(reach, 0, 0.5, near, turn, kFov, kMargin);
        const Box2Extent p = extentOf(box, near + rotate(turn, {0, 1, 0}) * push, turn, kFov, c.aspect);
        EXPECT_NEAR(p.y1, 1 - kMargin, 2e-3f);
        EXPECT_LT(p.y0, -1);
    }
}

TEST(FramingFit, ReachOverAStretchIsEverySampleInItAndNothingPastTheEnds) {
    framing::Reach reach;
    reach.step = 0.1;
    for (int i = 0; i < 10; ++i) {
        const float x = static_cast<float>(i);
        reach.at.push_back(Aabb{{x, 0, 0}, {x + 0.5f, 1, 0}});
    }
    const Aabb mid = reach.over(0.2, 0.4);
    EXPECT_FLOAT_EQ(mid.min.x, 2);
    EXPECT_FLOAT_EQ(mid.max.x, 4.5f);
    const Aabb all = reach.over(-5, 50);
    EXPECT_FLOAT_EQ(all.min.x, 0);
    EXPECT_FLOAT_EQ(all.max.x, 9.5f);
    EXPECT_FALSE(framing::Reach{}.over(0, 1).valid()) << "nothing measured, nothing reached";
}
