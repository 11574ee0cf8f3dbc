#include "platform/core/log.h"
#include "platform/render/math.h"

#include <gtest/gtest.h>

namespace bailo {
namespace {

void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void expectIdentity(const Mat4& m, float eps = 1e-4f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.at(r, c), r == c ? 1.0f : 0.0f, eps) << "at " << r << "," << c;
}

TEST(Math, InverseUndoesTransforms) {
    const Mat4 cases[] = {
        Mat4::trs({1, 2, 3}, Quat::fromEulerDegrees({10, 20, 30}), {1, 1, 1}),
        Mat4::trs({-5, 0, 2}, Quat::fromAxisAngle({1, 1, 0}, 1.3f), {0.5f, 2, 3}),
        Mat4::trs({0, 0, 0}, Quat{}, {-1, 1, 1}), // mirror
        Mat4::perspective(radians(60), 0.5f, 0.1f, 100),
        Mat4::lookAt({3, 4, 5}, {0, 1, 0}),
    };
    for (const Mat4& m : cases) {
        expectIdentity(inverse(m) * m);
        expectIdentity(m * inverse(m));
    }
}

TEST(Math, SingularInverseWarnsAndGivesIdentity) {
    LogCapture logs;
    expectIdentity(inverse(Mat4::scale({1, 0, 1})));
    EXPECT_TRUE(logs.contains("singular"));
}

TEST(Math, TrsScalesThenRotatesThenTranslates) {
    const Quat yaw90 = Quat::fromAxisAngle({0, 1, 0}, radians(90));
    const Mat4 m = Mat4::trs({10, 0, 0}, yaw90, {2, 1, 1});
    // (1,0,0) scaled to (2,0,0), turned about +Y to (0,0,-2), moved to (10,0,-2).
    expectNear(transformPoint(m, {1, 0, 0}), {10, 0, -2});
    EXPECT_EQ(m, Mat4::translation({10, 0, 0}) * Mat4::rotation(yaw90) * Mat4::scale({2, 1, 1}));
    EXPECT_LT(determinant3(Mat4::scale({-1, 1, 1})), 0);
}

TEST(Math, QuaternionRotationsMatchTheirMatrices) {
    struct Case {
        Quat q;
        Vec3 in, out;
    };
    const Case cases[] = {
        {Quat::fromAxisAngle({0, 0, 1}, radians(90)), {1, 0, 0}, {0, 1, 0}}, // counter-clockwise about +Z
        {Quat::fromAxisAngle({1, 0, 0}, radians(90)), {0, 1, 0}, {0, 0, 1}},
        {Quat::fromEulerDegrees({0, 90, 0}), {0, 0, 1}, {1, 0, 0}}, // yaw turns forward to +X
        // Pitch is applied before yaw: +Y pitches to +Z, then yaws to +X.
        {Quat::fromEulerDegrees({90, 90, 0}), {0, 1, 0}, {1, 0, 0}},
        {Quat::lookRotation({1, 0, 0}), {0, 0, 1}, {1, 0, 0}},
        {Quat::lookRotation({0, 1, 0}), {0, 0, 1}, {0, 1, 0}}, // forward parallel to up
    };
    for (const Case& c : cases) {
        expectNear(rotate(c.q, c.in), c.out);
        expectNear(transformDirection(Mat4::rotation(c.q), c.in), c.out);
    }
}

TEST(Math, SlerpTakesTheShortWay) {
    const Quat a{};
    const Quat b = Quat::fromAxisAngle({0, 1, 0}, radians(90));
    const Quat half = slerp(a, b, 0.5f);
    expectNear(rotate(half, {0, 0, 1}), rotate(Quat::fromAxisAngle({0, 1, 0}, radians(45)), {0, 0, 1}));
    // -b is the same rotation; interpolating towards it must not go the long way round.
    const Quat negB{-b.x, -b.y, -b.z, -b.w};
    expectNear(rotate(slerp(a, negB, 0.5f), {0, 0, 1}), rotate(half, {0, 0, 1}));
    expectNear(rotate(slerp(a, b, 1.0f), {1, 0, 0}), rotate(b, {1, 0, 0}));
}

TEST(Math, ProjectionsMapToNdc) {
    const Mat4 p = Mat4::perspective(radians(90), 2.0f, 1.0f, 10.0f);
    EXPECT_NEAR(projectPoint(p, {0, 0, -1}).z, -1, 1e-5f);
    EXPECT_NEAR(projectPoint(p, {0, 0, -10}).z, 1, 1e-5f);
    expectNear(projectPoint(p, {2, 1, -1}), {1, 1, -1}); // fov 90 and aspect 2 put it on the corner

    const Mat4 o = Mat4::ortho(0, 64, 0, 32, -1, 1);
    expectNear(projectPoint(o, {0, 0, 0}), {-1, -1, 0});
    expectNear(projectPoint(o, {64, 32, 0}), {1, 1, 0});

    const Mat4 v = Mat4::lookAt({0, 0, 5}, {0, 0, 0});
    expectNear(transformPoint(v, {0, 0, 0}), {0, 0, -5}); // straight ahead is -Z
    const Mat4 side = Mat4::lookAt({5, 0, 0}, {0, 0, 0});
    expectNear(transformPoint(side, {0, 0, -1}), {1, 0, -5}); // -Z world lies to the camera's right
}

} // namespace
} // namespace bailo
