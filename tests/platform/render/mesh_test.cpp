/*
 * Checks generated shapes, merged meshes and bounds by measuring their geometry instead of
 * comparing vertex lists. Three helpers walk the index buffer a triangle at a time and return a
 * number: the enclosed volume, the count of triangles wound against their normals and the count of
 * badly shared edges. The parameterised test compares these with an analytic volume and with zero
 * for each closed shape, and later tests reuse some of them on a quad and on a body merged from
 * parts. The last two tests cover bounds under a pose and how a Mesh repairs bad input.
 */
#include "platform/core/log.h"
#include "platform/render/mesh.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

namespace bailo {
namespace {

// Signed volume by the divergence theorem: positive only when every face winds
// counter-clockwise seen from outside, and close to the true volume only when the surface
// is closed with no missing triangles.
double signedVolume(const Mesh& m) {
    // Each triangle spans a tetrahedron with the origin whose signed volume is a·(b×c)/6. Parts
    // outside the surface cancel out, so the origin need not lie inside the mesh.
    double v = 0;
    const auto& vs = m.vertices();
    const auto& is = m.indices();
    for (std::size_t t = 0; t < is.size(); t += 3)
        v += dot(vs[is[t]].position, cross(vs[is[t + 1]].position, vs[is[t + 2]].position));
    return v / 6.0;
}

// Every triangle's geometric normal agrees with its vertex normals (winding vs normals).
int trianglesAgainstTheirNormals(const Mesh& m) {
    int bad = 0;
    const auto& vs = m.vertices();
    const auto& is = m.indices();
    for (std::size_t t = 0; t < is.size(); t += 3) {
        const Vertex &a = vs[is[t]], &b = vs[is[t + 1]], &c = vs[is[t + 2]];
        // The direction of this cross product follows the winding, and its length is twice the
        // triangle's area.
        const Vec3 face = cross(b.position - a.position, c.position - a.position);
        // Zero counts as bad too, so a triangle collapsed to a line or a point is reported along
        // with a flipped one.
        if (dot(face, a.normal + b.normal + c.normal) <= 0) ++bad;
    }
    return bad;
}

// Each edge, with seam vertices merged by position, is shared by exactly two triangles.
int openEdges(const Mesh& m) {
    // Rounds to steps of 1e-4, so 0.5 becomes 5000. Vertices doubled for a different uv or normal
    // get the same key, and a texture seam does not look like a hole.
    const auto key = [](Vec3 p) {
        return std::tuple<long, long, long>(std::lround(p.x * 1e4f), std::lround(p.y * 1e4f),
                                            std::lround(p.z * 1e4f));
    };
    using Key = std::tuple<long, long, long>;
    std::map<std::pair<Key, Key>, int> edges;
    const auto& vs = m.vertices();
    const auto& is = m.indices();
    for (std::size_t t = 0; t < is.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            // The modulo closes the loop: the edges are corners 0-1, 1-2 and 2-0.
            Key a = key(vs[is[t + e]].position), b = key(vs[is[t + (e + 1) % 3]].position);
            // Neighbouring triangles walk a shared edge in opposite directions; sorting the ends
            // makes both count under one key.
            if (b < a) std::swap(a, b);
            ++edges[{a, b}];
        }
    int open = 0;
    // A count of 1 is the rim of a hole, and 3 or more means that surfaces meet along one edge.
    for (const auto& [edge, count] : edges) open += count != 2;
    return open;
}

float axisOf(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

void expectNearBox(const Aabb& b, Vec3 min, Vec3 max) {
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(axisOf(b.min, axis), axisOf(min, axis), 1e-4f) << "min axis " << axis;
        EXPECT_NEAR(axisOf(b.max, axis), axisOf(max, axis), 1e-4f) << "max axis " << axis;
    }
}

// The mesh is made through a function so that it is built inside the running test and not while
// the suite is being registered.
struct ShapeCase {
    const char* name;
    std::function<Mesh()> make;
    double volume;    // analytic
    double tolerance; // relative, for the faceting
    Vec3 size;        // bounds
    // Turns on the check of normals against the centre. The torus has to leave it off, because
    // normals on the inner side of its ring point towards the middle.
    bool convex;
};
// gtest would otherwise print the raw bytes, padding included (uninitialised under valgrind).
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, AreClosedOutwardFacingAndSized) {
    const ShapeCase& c = GetParam();
    const Mesh m = c.make();
    // Fatal, like the next check, because the first submesh is read right after.
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(m.subMeshes().size(), 1u);
    EXPECT_EQ(m.subMeshes()[0].indexCount, m.indices().size());
    // The tolerance is relative: the sphere may miss 4.18879 by 2%, about 0.084, since flat facets
    // cut inside the curved surface.
    EXPECT_NEAR(signedVolume(m), c.volume, c.volume * c.tolerance);
    EXPECT_EQ(trianglesAgainstTheirNormals(m), 0);
    EXPECT_EQ(openEdges(m), 0);
    const Vec3 size = m.bounds().size();
    EXPECT_NEAR(size.x, c.size.x, 1e-3f);
    EXPECT_NEAR(size.y, c.size.y, 1e-3f);
    EXPECT_NEAR(size.z, c.size.z, 1e-3f);
    if (c.convex) {
        // In a convex shape each outward normal points away from an inside point, so its dot
        // product with the offset from the centre is positive.
        const Vec3 mid = m.bounds().center();
        int inward = 0;
        for (const Vertex& v : m.vertices()) inward += dot(v.normal, v.position - mid) <= 0;
        EXPECT_EQ(inward, 0);
    }
    for (const Vertex& v : m.vertices()) {
        EXPECT_NEAR(length(v.normal), 1, 1e-4f);
        EXPECT_TRUE(v.uv.x >= 0 && v.uv.x <= 1 && v.uv.y >= 0 && v.uv.y <= 1);
    }
}

// The volumes follow from the arguments. The capsule's height of 3 includes its caps: a cylinder
// of length 2 gives 1.5708 and the two half spheres 0.5236, together 2.0944. The torus gives
// 2π²·2·0.5² = 9.8696 and is 2·(2 + 0.5) = 5 wide.
INSTANTIATE_TEST_SUITE_P(
    All, Shapes,
    ::testing::Values(
        ShapeCase{"box",
                  [] {
                      return shapes::box({1, 2, 3});
                  },
                  6.0,
                  1e-5,
                  {1, 2, 3},
                  true},
        ShapeCase{"sphere", [] { return shapes::sphere(1, 48, 32); }, 4.18879, 0.02, {2, 2, 2}, true},
        ShapeCase{"ellipsoid",
                  [] {
                      // These are half sizes, while box takes full ones, hence bounds of {2, 4,
                      // 1}. Their product is 1, so the volume equals that of the unit sphere.
                      return shapes::ellipsoid({1, 2, 0.5f}, 48, 32);
                  },
                  4.18879,
                  0.02,
                  {2, 4, 1},
                  true},
        ShapeCase{"cylinder", [] { return shapes::cylinder(0.5f, 2, 64); }, 1.5708, 0.01, {1, 2, 1}, true},
        ShapeCase{"capsule", [] { return shapes::capsule(0.5f, 3, 64, 16); }, 2.0944, 0.01, {1, 3, 1}, true},
        ShapeCase{"cone", [] { return shapes::cone(1, 3, 64); }, 3.14159, 0.01, {2, 3, 2}, true},
        ShapeCase{"torus", [] { return shapes::torus(2, 0.5f, 64, 32); }, 9.8696, 0.01, {5, 1, 5}, false}),
    [](const ::testing::TestParamInfo<ShapeCase>& shape) { return std::string(shape.param.name); });

TEST(Shapes, QuadFacesPlusZWithUprightUv) {
    const Mesh q = shapes::quad({2, 1});
    EXPECT_EQ(q.triangleCount(), 2u);
    EXPECT_EQ(trianglesAgainstTheirNormals(q), 0);
    for (const Vertex& v : q.vertices()) {
        EXPECT_EQ(v.normal, (Vec3{0, 0, 1}));
        // OpenGL texture space: (0,0) at the bottom-left corner.
        EXPECT_FLOAT_EQ(v.uv.x, v.position.x > 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(v.uv.y, v.position.y > 0 ? 1.0f : 0.0f);
    }
}

TEST(Shapes, RoundShapesFaceFrontAtHalfU) {
    // A face texture put on a head sphere: its middle is at +Z and u grows to the viewer's right.
    const Mesh s = shapes::sphere(1, 24, 16);
    for (const Vertex& v : s.vertices()) {
        // Looks at the equator only, where x and z depend on u alone.
        if (std::fabs(v.uv.y - 0.5f) > 1e-4f) continue;
        if (std::fabs(v.uv.x - 0.5f) < 1e-4f) {
            EXPECT_NEAR(v.position.z, 1, 1e-4f);
            EXPECT_NEAR(v.position.x, 0, 1e-4f);
        }
        // This is the quarter from the front to the side, where x must be positive; the next line
        // checks the mirrored quarter.
        if (v.uv.x > 0.5f + 1e-4f && v.uv.x < 0.75f) { EXPECT_GT(v.position.x, 0); }
        if (v.uv.x < 0.5f - 1e-4f && v.uv.x > 0.25f) { EXPECT_LT(v.position.x, 0); }
    }
}

TEST(MeshBuilder, MergesPartsWithBonesTransformsAndSubMeshes) {
    MeshBuilder b;
    const Mesh ball = shapes::sphere(0.5f, 16, 8);
    // Parts added from here on belong to this submesh until the next call begins another.
    const std::uint32_t head = b.beginSubMesh();
    b.add(ball, {Mat4::translation({0, 2, 0}), 1, Color32{255, 0, 0, 255}});
    const std::uint32_t arms = b.beginSubMesh();
    // The scale applies first and thins the capsule; the translation then moves it to x = 1
    // without being scaled.
    const Mat4 arm = Mat4::translation({1, 1, 0}) * Mat4::scale({0.5f, 1, 0.5f});
    b.add(shapes::capsule(0.2f, 1, 12, 4), {arm, 2});
    // The mirrored arm must still face outwards.
    b.add(shapes::capsule(0.2f, 1, 12, 4), {Mat4::scale({-1, 1, 1}) * arm, 3});
    const Mesh body = b.build();

    // build() leaves the builder empty.
    EXPECT_EQ(b.vertexCount(), 0u);
    ASSERT_EQ(body.subMeshes().size(), 2u);
    EXPECT_EQ(head, 0u);
    EXPECT_EQ(arms, 1u);
    EXPECT_EQ(body.subMeshes()[0].firstIndex, 0u);
    EXPECT_EQ(body.subMeshes()[0].indexCount, ball.indices().size());
    EXPECT_EQ(body.subMeshes()[1].firstIndex, ball.indices().size());
    EXPECT_EQ(body.subMeshes()[0].indexCount + body.subMeshes()[1].indexCount, body.indices().size());
    // A mirror reverses the winding, so the third part would be counted here if its triangles kept
    // their order.
    EXPECT_EQ(trianglesAgainstTheirNormals(body), 0);
    EXPECT_GT(signedVolume(body), 0);

    // One entry for each bone index up to the highest used, which is 3.
    ASSERT_EQ(body.boneBounds().size(), 4u);
    EXPECT_FALSE(body.boneBounds()[0].valid()); // no vertex follows bone 0
    expectNearBox(body.boneBounds()[1], {-0.5f, 1.5f, -0.5f}, {0.5f, 2.5f, 0.5f});
    EXPECT_NEAR(body.boneBounds()[2].center().x, 1, 1e-4f);
    EXPECT_NEAR(body.boneBounds()[3].center().x, -1, 1e-4f);
    for (const Vertex& v : body.vertices())
        EXPECT_EQ(v.color, v.bone == 1 ? (Color32{255, 0, 0, 255}) : (Color32{255, 255, 255, 255}));
}

TEST(MeshBuilder, NormalsFollowNonUniformScale) {
    MeshBuilder b;
    b.add(shapes::sphere(1, 32, 16), {Mat4::scale({3, 1, 1})});
    const Mesh m = b.build();
    // Where a squashed sphere is steep the normal leans towards x much less than the position does.
    for (const Vertex& v : m.vertices()) {
        // The surface is x²/9 + y² + z² = 1 and its gradient gives the normal. At (2.12, 0.71, 0)
        // that is (0.24, 0.71, 0) before normalising, much steeper than the position.
        const Vec3 exact = normalize(Vec3{v.position.x / 9, v.position.y, v.position.z});
        EXPECT_GT(dot(v.normal, exact), 0.9999f);
    }
}

TEST(Bounds, SkinnedBoundsFollowThePoseAndContainEveryVertex) {
    MeshBuilder b;
    b.add(shapes::box({1, 1, 1}), {Mat4::translation({-1, 0, 0}), 0});
    b.add(shapes::box({1, 1, 1}), {Mat4::translation({1, 0, 0}), 1});
    const Mesh m = b.build();
    const Mat4 model = Mat4::translation({0, 0, -5});
    // Bone 0 stays put. Bone 1 turns its box by 30 degrees about the model's origin, not the box's
    // centre, and then lifts it by 2.
    const Mat4 pose[2] = {Mat4::identity(),
                          Mat4::trs({0, 2, 0}, Quat::fromAxisAngle({0, 0, 1}, radians(30)))};

    const Aabb still = skinnedWorldBounds(m, model, {});
    expectNearBox(still, {-1.5f, -0.5f, -5.5f}, {1.5f, 0.5f, -4.5f});
    const Aabb posed = skinnedWorldBounds(m, model, pose);
    Aabb exact;
    // The tightest box, from each vertex moved by its own bone. The function under test may return
    // a looser one but must not cut into this.
    for (const Vertex& v : m.vertices()) exact.extend(transformPoint(model * pose[v.bone], v.position));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_LE(axisOf(posed.min, axis), axisOf(exact.min, axis) + 1e-4f);
        EXPECT_GE(axisOf(posed.max, axis), axisOf(exact.max, axis) - 1e-4f);
    }
    EXPECT_GT(posed.max.y, 2.4f); // the second box went up by 2
    // Fewer matrices than bones: the rest follow the model alone, as the renderer does.
    const Aabb partial = skinnedWorldBounds(m, model, std::span<const Mat4>(pose, 1));
    // The one matrix passed is the identity and bone 1 falls back to the model, so the result
    // equals the unposed box.
    expectNearBox(partial, still.min, still.max);
}

TEST(Mesh, BadInputIsDroppedAndLogged) {
    LogCapture logs;
    std::vector<Vertex> v(3);
    v[1].position = {1, 0, 0};
    v[2].position = {0, 1, 0};
    // Seven indices leave one over after two triangles, vertex 7 does not exist among three, and
    // the second range asks for 99 indices where 3 remain.
    const Mesh m(v, {0, 1, 2, 0, 1, 7, 2}, {{0, 3}, {3, 99}});
    EXPECT_EQ(m.indices().size(), 6u);            // partial triangle cut
    EXPECT_EQ(m.indices()[5], 0u);                // reference to vertex 7 emptied
    EXPECT_EQ(m.subMeshes()[1], (SubMesh{3, 3})); // range clamped to the buffer
    EXPECT_TRUE(logs.contains("whole triangles"));
    EXPECT_TRUE(logs.contains("missing vertices"));
    EXPECT_TRUE(logs.contains("clamped"));

    Mesh copy = m;
    EXPECT_NE(copy.id(), m.id()); // a copy has its own GPU copy
    const std::uint64_t before = copy.version();
    copy.assign(v, {0, 1, 2});
    EXPECT_GT(copy.version(), before);
}

} // namespace
} // namespace bailo
