/*
 * Builds the two dancer bodies from code: it models their costume, skin, hair, face and accessory
 * meshes out of simple shapes, registers factories for them under resource paths, and assembles
 * scene objects that use them. One set of joint positions per body feeds both the skinned meshes
 * and the bone objects, so the two agree in the bind pose. Registration has to come before
 * building or counting triangles, because both look meshes and materials up by path. Body and skin
 * are modelled in root space and skinned; face, hair and accessories are modelled around the Head
 * joint and hang from that bone. The idle animation is made once and shared through the engine's
 * state.
 */
#include "content/assets/bodies.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "characters/appearance.h"
#include "content/assets/costumes.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/render/mesh.h"
#include "platform/render/scene_renderer.h"

namespace bailo::content {

namespace {

// Parent index of each bone, -1 for the root. A parent stands before its children, and buildBody
// relies on that when it creates the bones in one pass. The order must stay the same here, in
// kBoneName and in the enum below.
constexpr int kParent[bones::kCount] = {-1, 0, 1, 2, 3, 2, 5, 6, 2, 8, 9, 0, 11, 12, 0, 14, 15};
constexpr const char* kBoneName[bones::kCount] = {
    "Hips",      "Spine", "Chest",     "Neck",      "Head",  "UpperArmL", "LowerArmL", "HandL", "UpperArmR",
    "LowerArmR", "HandR", "UpperLegL", "LowerLegL", "FootL", "UpperLegR", "LowerLegR", "FootR"};
// Left and right limbs repeat in the same order, three entries apart: kUAL is 5 and kUAR 8, kULL
// is 11 and kULR 14. The loops over {0, 3} and the offset in makeBuild depend on this spacing.
enum Bone {
    kHips,
    kSpine,
    kChest,
    kNeck,
    kHead,
    kUAL,
    kLAL,
    kHL,
    kUAR,
    kLAR,
    kHR,
    kULL,
    kLLL,
    kFL,
    kULR,
    kLLR,
    kFR
};

// Everything that differs between the two bodies, in root space (metres, feet at y 0).
struct Build {
    Vec3 joint[bones::kCount];                    // bind-pose joint of each bone
    Vec3 chest, belly;                            // ellipsoid radii
    float upperArm, lowerArm, upperLeg, lowerLeg; // limb radii
    // Applied to the root object's transform only. The joints and radii above are unscaled, so
    // meshes and bind poses must not include it.
    float rootScale;
    bool skirt;
};

// The mesh builders and buildBody each call this, so a joint moved here moves in the mesh, the
// bone and the bind pose together. Proportions set anywhere else would pull the skin away from its
// bones.
Build makeBuild(BodyKind kind) {
    Build b{};
    const bool boy = kind == BodyKind::Boy;
    const float hips = boy ? 0.64f : 0.62f, spine = boy ? 0.74f : 0.71f, chest = boy ? 0.86f : 0.82f;
    const float neck = boy ? 1.04f : 0.99f, head = boy ? 1.10f : 1.05f;
    // Shoulder, elbow and wrist heights fall while x grows slightly, so the bind pose has the arms
    // hanging at the sides. Animation angles therefore start from hanging arms, not from
    // outstretched ones.
    const float sx = boy ? 0.23f : 0.20f, sy = boy ? 1.00f : 0.95f;
    const float ex = boy ? 0.25f : 0.22f, ey = boy ? 0.78f : 0.75f;
    const float wx = boy ? 0.26f : 0.23f, wy = boy ? 0.57f : 0.56f;
    // The leg joint lies 0.04 below the hips joint in both bodies, so the thigh turns about a
    // point inside the lower belly.
    const float lx = boy ? 0.10f : 0.085f, hy = boy ? 0.60f : 0.58f, ky = boy ? 0.34f : 0.33f, ay = 0.08f;
    b.joint[kHips] = {0, hips, 0};
    b.joint[kSpine] = {0, spine, 0};
    b.joint[kChest] = {0, chest, 0};
    b.joint[kNeck] = {0, neck, 0};
    b.joint[kHead] = {0, head, 0};
    // Left is +x. For the boy, side 1 writes kUAL (5) at x 0.23, and side -1 writes entry 5 + 3 =
    // 8, kUAR, at x -0.23.
    for (int side : {1, -1}) {
        const float s = static_cast<float>(side);
        const int o = side > 0 ? 0 : 3; // L bones first, then R
        b.joint[kUAL + o] = {s * sx, sy, 0};
        b.joint[kLAL + o] = {s * ex, ey, 0};
        b.joint[kHL + o] = {s * wx, wy, 0};
        b.joint[kULL + o] = {s * lx, hy, 0};
        b.joint[kLLL + o] = {s * lx, ky, 0};
        b.joint[kFL + o] = {s * lx, ay, 0};
    }
    b.chest = boy ? Vec3{0.21f, 0.19f, 0.15f} : Vec3{0.18f, 0.17f, 0.13f};
    b.belly = boy ? Vec3{0.19f, 0.12f, 0.14f} : Vec3{0.16f, 0.11f, 0.12f};
    b.upperArm = boy ? 0.068f : 0.058f;
    b.lowerArm = boy ? 0.06f : 0.052f;
    b.upperLeg = boy ? 0.088f : 0.072f;
    b.lowerLeg = boy ? 0.076f : 0.064f;
    b.rootScale = boy ? 1.0f : 0.95f;
    b.skirt = !boy;
    return b;
}

// The head, shared by both bodies so that every accessory fits either; head-local space
// (origin at the Head joint).
constexpr Vec3 kHeadCentre{0, 0.28f, 0};
constexpr Vec3 kHeadRadii{0.29f, 0.31f, 0.27f};

constexpr Color32 kWhite{255, 255, 255, 255};

// Collects placed shapes for one mesh. Each shape follows a single bone, so joints bend by parts
// sliding over one another, which is why neighbouring parts overlap. Hair and accessories leave
// the bone at 0, since they are drawn by a plain MeshRenderer.
struct Parts {
    MeshBuilder b;
    void add(const Mesh& m, Vec3 pos, Vec3 eulerDeg = {}, Vec3 scale = {1, 1, 1}, Color32 c = kWhite,
             int bone = 0) {
        b.add(m, Placement{Mat4::trs(pos, Quat::euler(eulerDeg), scale), static_cast<std::uint8_t>(bone), c});
    }
    // A capsule from joint a down to joint b, overlapping both joints a little.
    void limb(Vec3 a, Vec3 bEnd, float r, int bone, int slices = 8) {
        // The extra r is shared by both ends. The boy's thigh is 0.60 - 0.34 = 0.26 long with
        // radius 0.088, giving a height of 0.348. The lower bound of 2r keeps a very short limb
        // from asking for less than its two round caps. No rotation is applied, so this suits only
        // limbs that are nearly vertical in the bind pose; the arms lean by just a few
        // centimetres.
        const float len = length(bEnd - a);
        add(shapes::capsule(r, std::max(len + r, 2 * r), slices, 2), (a + bEnd) * 0.5f, {}, {1, 1, 1}, kWhite,
            bone);
    }
};

// The four submeshes match the four material entries that buildBody assigns to the body. Adding or
// removing one here means changing that count too.
Mesh costumeMesh(BodyKind kind) {
    const Build bd = makeBuild(kind);
    Parts p;
    p.b.beginSubMesh(); // 0: torso
    p.add(shapes::ellipsoid(bd.chest, 12, 7), bd.joint[kChest] + Vec3{0, 0.07f, 0}, {}, {1, 1, 1}, kWhite,
          kChest);
    p.add(shapes::ellipsoid(bd.belly, 10, 6), bd.joint[kHips] + Vec3{0, 0.02f, 0}, {}, {1, 1, 1}, kWhite,
          kHips);
    // The shoulder balls are bound to the chest rather than the arms. They stay put while an arm
    // swings and cover the gap at its top; the factor 1.15 makes them a little wider than the arm.
    for (int o : {0, 3})
        p.add(shapes::sphere(bd.upperArm * 1.15f, 6, 4), bd.joint[kUAL + o], {}, {1, 1, 1}, kWhite, kChest);
    // The skirt belongs to the torso submesh and follows the hips, so it does not bend with the
    // legs. Its z scale of 0.85 flattens it front to back.
    if (bd.skirt)
        p.add(shapes::cone(0.27f, 0.42f, 16, true), bd.joint[kHips] + Vec3{0, -0.12f, 0}, {}, {1, 1, 0.85f},
              kWhite, kHips);
    p.b.beginSubMesh(); // 1: arms
    for (int o : {0, 3}) {
        p.limb(bd.joint[kUAL + o], bd.joint[kLAL + o], bd.upperArm, kUAL + o, 6);
        p.limb(bd.joint[kLAL + o], bd.joint[kHL + o], bd.lowerArm, kLAL + o, 6);
    }
    p.b.beginSubMesh(); // 2: legs
    for (int o : {0, 3}) {
        p.limb(bd.joint[kULL + o], bd.joint[kLLL + o], bd.upperLeg, kULL + o);
        p.limb(bd.joint[kLLL + o], bd.joint[kFL + o], bd.lowerLeg, kLLL + o);
    }
    p.b.beginSubMesh(); // 3: shoes, a darker shade of the costume
    // The shoe is moved 0.04 towards +z, the side the face is on, so that it sticks out in front
    // of the ankle.
    for (int o : {0, 3})
        p.add(shapes::box({0.13f, 0.08f, 0.22f}), bd.joint[kFL + o] + Vec3{0, -0.035f, 0.04f}, {}, {1, 1, 1},
              {95, 90, 105, 255}, kFL + o);
    Mesh m = p.b.build();
    m.name = kind == BodyKind::Boy ? "Chico Body" : "Chica Body";
    return m;
}

// Head, ears, neck and hands share one submesh, because a single skin material covers them all.
// Positions are in root space, hence the joint added to each part.
Mesh skinMesh(BodyKind kind) {
    const Build bd = makeBuild(kind);
    Parts p;
    const Vec3 head = bd.joint[kHead];
    p.add(shapes::ellipsoid(kHeadRadii, 14, 9), head + kHeadCentre, {}, {1, 1, 1}, kWhite, kHead);
    for (float s : {1.f, -1.f})
        p.add(shapes::sphere(0.055f, 6, 4), head + kHeadCentre + Vec3{s * 0.285f, -0.01f, 0}, {},
              {0.6f, 1, 1}, kWhite, kHead);
    p.add(shapes::cylinder(0.07f, 0.14f, 8, false), bd.joint[kNeck] + Vec3{0, 0.05f, 0}, {}, {1, 1, 1},
          kWhite, kNeck);
    // Each hand is its own bone's part, centred 0.05 below the wrist so that its top reaches into
    // the forearm.
    for (int o : {0, 3})
        p.add(shapes::sphere(0.062f, 6, 4), bd.joint[kHL + o] + Vec3{0, -0.05f, 0}, {}, {1, 1.1f, 0.8f},
              kWhite, kHL + o);
    Mesh m = p.b.build();
    m.name = kind == BodyKind::Boy ? "Chico Piel" : "Chica Piel";
    return m;
}

// Positions are relative to the Head joint, with no joint added, because the hair object is a
// child of that bone. The colours are stored in the vertices, which lets both bodies share one
// white hair material.
Mesh hairMesh(BodyKind kind) {
    Parts p;
    if (kind == BodyKind::Boy) {
        const Color32 brown{85, 52, 30, 255};
        // Set back from the forehead so that the face surface stays in front of it.
        p.add(shapes::ellipsoid({0.305f, 0.20f, 0.29f}, 14, 8), {0, 0.44f, -0.08f}, {}, {1, 1, 1}, brown);
        p.add(shapes::ellipsoid({0.30f, 0.26f, 0.16f}, 12, 6), {0, 0.30f, -0.14f}, {}, {1, 1, 1}, brown);
    } else {
        const Color32 auburn{150, 68, 34, 255};
        // Crown and a long fall down the back; kept behind the ears so that the face stays open.
        p.add(shapes::ellipsoid({0.315f, 0.24f, 0.29f}, 12, 7), {0, 0.43f, -0.09f}, {}, {1, 1, 1}, auburn);
        p.add(shapes::ellipsoid({0.30f, 0.34f, 0.15f}, 10, 5), {0, 0.20f, -0.17f}, {}, {1, 1, 1}, auburn);
        for (float s : {1.f, -1.f}) {
            p.add(shapes::sphere(0.11f, 8, 5), {s * 0.31f, 0.32f, -0.10f}, {}, {1, 1.25f, 1}, auburn);
            p.add(shapes::sphere(0.04f, 5, 3), {s * 0.26f, 0.42f, -0.08f}, {}, {1, 1, 1},
                  {240, 80, 140, 255});
        }
    }
    Mesh m = p.b.build();
    m.name = kind == BodyKind::Boy ? "Chico Pelo" : "Chica Pelo";
    return m;
}

// The face: the whole picture on a curved rectangle over the front of the head, its sides
// in the picture's proportions (a 560 x 700 capture is 4:5), so that a face is drawn neither
// wider nor narrower than it is. The face-shaped outline is the face shader's mask; the
// corners outside it are never seen.
Mesh faceMesh() {
    constexpr int kColumns = 7, kRows = 10; // as many triangles as the disc it replaced
    // The half height comes to 0.2625, and 0.21 / 0.2625 is 0.8, the 4:5 of the picture. kLift
    // holds the face 0.02 in front of the skin so that the two surfaces do not fight for the same
    // depth.
    constexpr float kHalfWidth = 0.21f, kHalfHeight = kHalfWidth * 5 / 4, kLift = 0.02f;
    static_assert(kHalfWidth / kHalfHeight > 0.79f && kHalfWidth / kHalfHeight < 0.81f);
    constexpr Vec3 kCentre{0, 0.26f, 0};
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c) {
            // fx and fy run from -1 to 1 over the grid, so the edges fall exactly on the half
            // sizes and the texture coordinates on 0 and 1.
            const float fx = 2 * static_cast<float>(c) / kColumns - 1,
                        fy = 2 * static_cast<float>(r) / kRows - 1;
            const float x = fx * kHalfWidth, y = kCentre.y + fy * kHalfHeight;
            // Position as a fraction of the head's radii. A top corner has x 0.21 and y 0.5225,
            // giving rx 0.72 and ry 0.78; their squares add up to about 1.14, so the root below
            // would be of a negative number without the clamp. The clamp gives depth 0 there, plus
            // the lift.
            const float rx = x / kHeadRadii.x, ry = (y - kHeadCentre.y) / kHeadRadii.y;
            // Past the head's outline (only in the masked-out corners) the surface stays at its rim.
            const float onHead = kHeadRadii.z * std::sqrt(std::max(0.f, 1 - rx * rx - ry * ry));
            Vertex out;
            out.position = {x, y, onHead + kLift};
            // The head's own normal under the face, not the lifted surface's: the face is lit
            // in the same bands as the skin around it, up to its edge.
            out.normal = normalize(Vec3{x / (kHeadRadii.x * kHeadRadii.x),
                                        (y - kHeadCentre.y) / (kHeadRadii.y * kHeadRadii.y),
                                        onHead / (kHeadRadii.z * kHeadRadii.z)});
            out.uv = {0.5f + 0.5f * fx, 0.5f + 0.5f * fy};
            v.push_back(out);
        }
    // Rows hold kColumns + 1 vertices, one more than there are cells: at(1, 0) is 8.
    auto at = [](int r, int c) { return static_cast<std::uint32_t>(r * (kColumns + 1) + c); };
    // Two triangles per cell, both wound the same way round so that they face the same side: 7 x
    // 10 cells make 140 triangles from 88 vertices.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            idx.insert(idx.end(),
                       {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r, c), at(r + 1, c + 1), at(r + 1, c)});
    Mesh m(std::move(v), std::move(idx));
    m.name = "Cara";
    return m;
}

// A point on the head's midline at angle phi (degrees, 90 at the top) and the euler angles
// that stand a +Y part on the surface there.
Vec3 midline(float phiDeg, float out = 0) {
    // Angles below 90 lie on the face side (+z), angles above 90 on the back. For 55 degrees and
    // out 0.03 the point is y = 0.28 + 0.34 x 0.819 = 0.56 and z = 0.30 x 0.574 = 0.17.
    const float phi = radians(phiDeg);
    return kHeadCentre + Vec3{0, (kHeadRadii.y + out) * std::sin(phi), (kHeadRadii.z + out) * std::cos(phi)};
}
// Leans a part by its distance from the top: 35 degrees forwards at 55, none at 90, 65 degrees
// backwards at 155. This follows the angle, not the exact surface normal, which is close enough as
// the head's height and depth differ little.
Vec3 standOn(float phiDeg) { return {90 - phiDeg, 0, 0}; }

// Ring around the head at height y (head-local), squashed to the head's depth.
void headband(Parts& p, float y, float minor, Color32 c, float grow = 0.01f) {
    // The head's half width at height y, widened by grow. For y 0.46, dy is 0.58 and the radius
    // 0.29 x 0.814 + 0.01 = 0.246; the z scale of 0.27 / 0.29 then brings the depth to 0.229. The
    // clamp covers heights above the crown at 0.59, where only grow remains.
    const float dy = (y - kHeadCentre.y) / kHeadRadii.y;
    const float rx = kHeadRadii.x * std::sqrt(std::max(0.f, 1 - dy * dy)) + grow;
    p.add(shapes::torus(rx, minor, 16, 4), {0, y, 0}, {}, {1, 1, kHeadRadii.z / kHeadRadii.x}, c);
}

// The index is zero-based and its order must match kThemeNames in buildBody, which names the
// object holding each mesh. An index outside 0 to 15 gives a mesh with no parts. Coordinates are
// relative to the Head joint, and colours sit in the vertices because all accessories share one
// opaque material.
Mesh accessoryMesh(int index, bool& hasGlass) {
    hasGlass = false;
    Parts p;
    const Color32 black{30, 30, 34, 255}, gold{240, 190, 60, 255}, white{245, 245, 245, 255},
        red{215, 35, 45, 255};
    switch (index) {
    case 0: { // dinosaur crest
        const float phis[] = {55, 80, 105, 130, 155};
        const float sizes[] = {0.8f, 1.0f, 1.15f, 1.0f, 0.8f};
        for (int i = 0; i < 5; ++i)
            p.add(shapes::cone(0.06f * sizes[i], 0.16f * sizes[i], 8), midline(phis[i], 0.03f),
                  standOn(phis[i]), {0.5f, 1, 1},
                  i % 2 ? Color32{70, 160, 55, 255} : Color32{120, 200, 70, 255});
        break;
    }
    case 1: // sailor cap
        p.add(shapes::cylinder(0.22f, 0.09f, 16), {0, 0.57f, -0.01f}, {-8, 0, 0}, {1, 1, 1}, white);
        p.add(shapes::cylinder(0.225f, 0.035f, 16), {0, 0.53f, -0.005f}, {-8, 0, 0}, {1, 1, 1},
              {30, 50, 120, 255});
        p.add(shapes::sphere(0.035f, 6, 4), {0, 0.625f, -0.02f}, {}, {1, 1, 1}, {30, 50, 120, 255});
        break;
    case 2: // wizard hat
        p.add(shapes::cylinder(0.40f, 0.025f, 20), {0, 0.51f, -0.02f}, {-8, 0, 0}, {1, 1, 1},
              {90, 40, 150, 255});
        p.add(shapes::cone(0.24f, 0.52f, 16), {0, 0.78f, -0.06f}, {-12, 0, 0}, {1, 1, 1},
              {100, 45, 165, 255});
        // With only five slices the cylinder becomes a flat pentagon; the 78 degrees about x turn
        // its face to the front.
        p.add(shapes::cylinder(0.06f, 0.02f, 5), {0, 0.70f, 0.14f}, {78, 0, 0}, {1, 1, 1},
              {255, 215, 60, 255});
        break;
    case 3: // ninja headband with its plate and tails
        headband(p, 0.46f, 0.045f, black);
        p.add(shapes::box({0.16f, 0.07f, 0.02f}), {0, 0.46f, 0.245f}, {-35, 0, 0}, {1, 1, 1},
              {160, 165, 175, 255});
        for (float s : {1.f, -1.f})
            p.add(shapes::box({0.045f, 0.22f, 0.02f}), {s * 0.05f, 0.36f, -0.24f}, {0, 0, s * 15}, {1, 1, 1},
                  red);
        break;
    case 4: // space helmet: a glass bubble, a collar and an antenna
        p.add(shapes::torus(0.25f, 0.06f, 16, 4), {0, -0.07f, 0}, {}, {1, 1, 1}, white);
        p.add(shapes::cylinder(0.012f, 0.14f, 6, false), {0.2f, 0.69f, 0}, {0, 0, -15}, {1, 1, 1},
              {150, 150, 160, 255});
        p.add(shapes::sphere(0.03f, 6, 4), {0.22f, 0.76f, 0}, {}, {1, 1, 1}, {255, 130, 30, 255});
        // All opaque parts have to be added before this call. What follows becomes the second
        // submesh, the one buildBody pairs with the glass material; a solid part added later would
        // turn transparent.
        p.b.beginSubMesh();
        p.add(shapes::sphere(0.42f, 12, 8), kHeadCentre + Vec3{0, 0.02f, 0.02f}, {}, {1, 1, 1}, kWhite);
        hasGlass = true;
        break;
    case 5: // zombie bandages
        headband(p, 0.47f, 0.032f, {225, 215, 190, 255});
        // Turning the ring 90 degrees about z stands it upright in the plane x = 0, so it passes
        // over the crown and down front and back instead of going round like the band above.
        p.add(shapes::torus(0.31f, 0.03f, 16, 4), kHeadCentre, {0, 0, 90}, {1, 1.02f, 1},
              {210, 200, 175, 255});
        p.add(shapes::box({0.02f, 0.09f, 0.02f}), {0.18f, 0.52f, 0.12f}, {0, 0, 30}, {1, 1, 1},
              {130, 40, 40, 255});
        break;
    case 6: // diving goggles up on the forehead and a snorkel
        headband(p, 0.50f, 0.015f, black, 0.005f);
        for (float s : {1.f, -1.f}) {
            // A torus lies flat by default. The 80 degrees about x make the rim, and the lens
            // below it, face forwards and slightly up.
            p.add(shapes::torus(0.058f, 0.018f, 10, 4), {s * 0.075f, 0.50f, 0.20f}, {80, 0, 0}, {1, 1, 1},
                  {40, 120, 210, 255});
            p.add(shapes::cylinder(0.055f, 0.01f, 12), {s * 0.075f, 0.50f, 0.20f}, {80, 0, 0}, {1, 1, 1},
                  {170, 220, 250, 255});
        }
        p.add(shapes::cylinder(0.022f, 0.36f, 8), {0.31f, 0.36f, 0.02f}, {}, {1, 1, 1}, {255, 140, 30, 255});
        p.add(shapes::sphere(0.03f, 6, 4), {0.31f, 0.55f, 0.02f}, {}, {1, 1, 1}, {255, 140, 30, 255});
        break;
    case 7: // winged hero band with a star
        headband(p, 0.46f, 0.025f, gold);
        p.add(shapes::cylinder(0.085f, 0.015f, 16), {0, 0.47f, 0.235f}, {60, 0, 0}, {1, 1, 1}, red);
        p.add(shapes::cylinder(0.065f, 0.02f, 5), {0, 0.472f, 0.245f}, {60, 0, 0}, {1, 1, 1},
              {255, 215, 40, 255});
        for (float s : {1.f, -1.f})
            p.add(shapes::ellipsoid({0.03f, 0.09f, 0.05f}, 6, 4), {s * 0.30f, 0.48f, -0.02f},
                  {-20, 0, s * -25}, {1, 1, 1}, white);
        break;
    case 8: // sombrero
        p.add(shapes::cylinder(0.56f, 0.03f, 20), {0, 0.50f, 0}, {-6, 0, 0}, {1, 1, 1}, black);
        p.add(shapes::cylinder(0.20f, 0.24f, 16), {0, 0.62f, -0.01f}, {-6, 0, 0}, {1, 1, 1}, black);
        p.add(shapes::torus(0.205f, 0.02f, 16, 4), {0, 0.535f, -0.005f}, {-6, 0, 0}, {1, 1, 1}, gold);
        p.add(shapes::torus(0.55f, 0.022f, 20, 3), {0, 0.51f, 0}, {-6, 0, 0}, {1, 1, 1}, gold);
        break;
    case 9: { // hippie headband with a flower
        headband(p, 0.44f, 0.025f, {240, 140, 40, 255});
        const Vec3 c{0.22f, 0.45f, 0.15f};
        p.add(shapes::sphere(0.035f, 6, 4), c + Vec3{0, 0, 0.02f}, {}, {1, 1, 1}, {255, 220, 60, 255});
        for (int i = 0; i < 5; ++i) {
            // Five petals 72 degrees apart in the x-y plane, facing forwards; the yellow centre
            // sits 0.02 in front of them.
            const float a = 2 * kPi * static_cast<float>(i) / 5;
            p.add(shapes::sphere(0.035f, 6, 4), c + Vec3{0.05f * std::cos(a), 0.05f * std::sin(a), 0}, {},
                  {1, 1, 0.6f}, {240, 90, 170, 255});
        }
        break;
    }
    case 10: // unicorn horn with two blossoms
        p.add(shapes::cone(0.055f, 0.26f, 10), {0, 0.62f, 0.12f}, {30, 0, 0}, {1, 1, 1},
              {250, 215, 110, 255});
        p.add(shapes::torus(0.05f, 0.012f, 10, 4), {0, 0.52f, 0.08f}, {30, 0, 0}, {1, 1, 1},
              {250, 190, 220, 255});
        for (float s : {1.f, -1.f})
            p.add(shapes::sphere(0.045f, 6, 4), {s * 0.12f, 0.56f, 0.08f}, {}, {1, 1, 1},
                  {245, 140, 200, 255});
        break;
    case 11: { // rocker's mohawk
        const float phis[] = {60, 80, 100, 120, 140, 160};
        for (int i = 0; i < 6; ++i)
            p.add(shapes::box({0.035f, 0.20f, 0.07f}), midline(phis[i], 0.06f), standOn(phis[i]), {1, 1, 1},
                  i % 2 ? red : Color32{255, 60, 60, 255});
        break;
    }
    case 12: // plumber's cap
        p.add(shapes::ellipsoid({0.305f, 0.17f, 0.29f}, 14, 6), {0, 0.50f, -0.01f}, {}, {1, 1, 1}, red);
        p.add(shapes::box({0.30f, 0.02f, 0.16f}), {0, 0.47f, 0.30f}, {12, 0, 0}, {1, 1, 1}, red);
        p.add(shapes::cylinder(0.06f, 0.01f, 12), {0, 0.57f, 0.235f}, {60, 0, 0}, {1, 1, 1}, white);
        break;
    case 13: { // catrina's flower crown
        headband(p, 0.47f, 0.02f, {60, 140, 60, 255});
        const Color32 petals[] = {
            {255, 140, 0, 255}, {220, 30, 60, 255}, {150, 60, 200, 255}, {255, 210, 50, 255}};
        // The same sum as in headband, but with 0.02 of growth instead of 0.01, so the flowers sit
        // a little outside the green band. No clamp is needed: 0.47 is below the crown, and r
        // comes to about 0.249.
        const float dy = (0.47f - kHeadCentre.y) / kHeadRadii.y,
                    r = kHeadRadii.x * std::sqrt(1 - dy * dy) + 0.02f;
        for (int i = 0; i < 8; ++i) {
            // The first flower sits at 90 degrees, the middle of the forehead, and the others
            // follow 45 degrees apart. With four colours over eight flowers, equal colours end up
            // opposite each other.
            const float a = 2 * kPi * static_cast<float>(i) / 8 + kPi / 2;
            p.add(shapes::sphere(0.055f, 6, 3),
                  {r * std::cos(a), 0.49f, r * (kHeadRadii.z / kHeadRadii.x) * std::sin(a)}, {}, {1, 1, 1},
                  petals[i % 4]);
        }
        break;
    }
    case 14: { // nemes headdress
        const Color32 blue{30, 60, 160, 255};
        p.add(shapes::ellipsoid({0.32f, 0.20f, 0.31f}, 14, 6), {0, 0.50f, -0.03f}, {}, {1, 1, 1}, gold);
        headband(p, 0.43f, 0.03f, blue, 0.02f);
        for (float s : {1.f, -1.f}) {
            p.add(shapes::box({0.07f, 0.32f, 0.14f}), {s * 0.30f, 0.17f, -0.04f}, {0, 0, s * 6}, {1, 1, 1},
                  gold);
            p.add(shapes::box({0.075f, 0.04f, 0.145f}), {s * 0.30f, 0.12f, -0.04f}, {0, 0, s * 6}, {1, 1, 1},
                  blue);
            p.add(shapes::box({0.075f, 0.04f, 0.145f}), {s * 0.30f, 0.22f, -0.04f}, {0, 0, s * 6}, {1, 1, 1},
                  blue);
        }
        p.add(shapes::cylinder(0.022f, 0.09f, 6), {0, 0.52f, 0.26f}, {20, 0, 0}, {1, 1, 1}, gold);
        break;
    }
    case 15: // pirate tricorn with a skull
        p.add(shapes::ellipsoid({0.45f, 0.07f, 0.34f}, 16, 6), {0, 0.52f, -0.01f}, {-5, 0, 0}, {1, 1, 1},
              black);
        p.add(shapes::ellipsoid({0.27f, 0.17f, 0.25f}, 14, 6), {0, 0.60f, -0.02f}, {-5, 0, 0}, {1, 1, 1},
              black);
        p.add(shapes::sphere(0.045f, 8, 5), {0, 0.62f, 0.23f}, {}, {1, 1, 0.6f}, white);
        for (float s : {1.f, -1.f})
            p.add(shapes::box({0.11f, 0.02f, 0.01f}), {0, 0.57f, 0.24f}, {0, 0, s * 30}, {1, 1, 1}, white);
        break;
    default: break;
    }
    Mesh m = p.b.build();
    m.name = "Complemento " + std::to_string(index);
    return m;
}

// Kept in the engine's state instead of a static variable, so the cached controller belongs to the
// engine it was made under.
struct IdleCache {
    std::shared_ptr<AnimatorController> controller;
};

} // namespace

// Registration and lookup both build their paths here, so they cannot drift apart. Boy with "Piel"
// gives "Modelos/Personajes/Chico/Piel".
std::string bodyMeshPath(BodyKind kind, const char* part) {
    return std::string(kind == BodyKind::Boy ? "Modelos/Personajes/Chico/" : "Modelos/Personajes/Chica/") +
           part;
}

// Zero-based and padded to two digits: 7 gives "07", 15 gives "15". The buffer holds any int, sign
// included.
std::string accessoryMeshPath(int index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", index);
    return std::string("Modelos/Personajes/Complementos/") + digits;
}

// The first call builds the controller and later calls return the same one, so a change made to it
// would reach every body that idles.
std::shared_ptr<const AnimatorController> idleController() {
    auto& c = engine().state<IdleCache>();
    if (c.controller) return c.controller;
    auto clip = std::make_shared<AnimationClip>("Idle", 2.4f, true);
    const Interpolation s = Interpolation::Smooth;
    // The last key repeats the first, so the pose does not jump when the clip starts over. The
    // head tilts against the spine, -3 while the spine is at 2, which keeps it nearly level.
    clip->eulerKey(bones::kSpine, 0, {0, 0, 2}, s)
        .eulerKey(bones::kSpine, 1.2f, {0, 0, -2}, s)
        .eulerKey(bones::kSpine, 2.4f, {0, 0, 2}, s);
    clip->eulerKey(bones::kHead, 0, {0, 0, -3}, s)
        .eulerKey(bones::kHead, 1.2f, {2, 0, 3}, s)
        .eulerKey(bones::kHead, 2.4f, {0, 0, -3}, s);
    // Both arms shift by +4 degrees at the half-way key. The left one opens from 8 to 12 while the
    // right one closes from -12 to -8, so they sway to the same side.
    clip->eulerKey(bones::kUpperArmL, 0, {0, 0, 8}, s)
        .eulerKey(bones::kUpperArmL, 1.2f, {0, 0, 12}, s)
        .eulerKey(bones::kUpperArmL, 2.4f, {0, 0, 8}, s);
    clip->eulerKey(bones::kUpperArmR, 0, {0, 0, -12}, s)
        .eulerKey(bones::kUpperArmR, 1.2f, {0, 0, -8}, s)
        .eulerKey(bones::kUpperArmR, 2.4f, {0, 0, -12}, s);
    // A single key is enough for the forearms, as their slight bend does not change during the
    // clip.
    clip->eulerKey(bones::kLowerArmL, 0, {-10, 0, 0}).eulerKey(bones::kLowerArmR, 0, {-10, 0, 0});
    auto ctl = std::make_shared<AnimatorController>("Idle");
    ctl->layer(0).addState("Idle", clip);
    c.controller = ctl;
    return ctl;
}

// Registers factories, not finished objects. Costumes are registered here as well, since buildBody
// asks for costume and skin materials by path.
void registerCharacterAssets() {
    registerCostumes();
    Resources& res = resources();
    for (BodyKind kind : {BodyKind::Boy, BodyKind::Girl}) {
        // kind is captured by value because the factory outlives this loop; a reference would
        // dangle.
        res.registerMesh(bodyMeshPath(kind, "Body"),
                         [kind] { return std::make_shared<const Mesh>(costumeMesh(kind)); });
        res.registerMesh(bodyMeshPath(kind, "Piel"),
                         [kind] { return std::make_shared<const Mesh>(skinMesh(kind)); });
        res.registerMesh(bodyMeshPath(kind, "Pelo"),
                         [kind] { return std::make_shared<const Mesh>(hairMesh(kind)); });
    }
    res.registerMesh(kFaceMesh, [] { return std::make_shared<const Mesh>(faceMesh()); });
    for (int i = 0; i < appearance::kCostumes; ++i)
        res.registerMesh(accessoryMeshPath(i), [i] {
            bool glass = false;
            return std::make_shared<const Mesh>(accessoryMesh(i, glass));
        });
    // The factory keeps the pointer, not a copy of the text, so path must be a string that lives
    // as long as the registration, such as the constants passed below. White leaves the colouring
    // to the vertex colours of the hair and accessories.
    auto lit = [](const char* path, Vec4 color) {
        resources().registerMaterial(path, [path, color] {
            auto m = Material::create(ShaderKind::Lit);
            m->name = path;
            m->setMainColor(color);
            m->setFloat(prop::kToonSteps, 3);
            return m;
        });
    };
    lit(kHairMaterial, {1, 1, 1, 1});
    lit(kAccessoryMaterial, {1, 1, 1, 1});
    res.registerMaterial(kFaceBase, [] {
        auto m = Material::create(ShaderKind::Face);
        m->name = kFaceBase;
        m->setMainColor({1.0f, 0.87f, 0.77f, 1});
        // The same number of toon steps as the lit materials above. Together with the head normals
        // in faceMesh this keeps the shading bands alike; change them together.
        m->setFloat(prop::kToonSteps, 3);
        return m;
    });
    res.registerMaterial(kGlassMaterial, [] {
        auto m = Material::create(ShaderKind::UnlitTransparent);
        m->name = kGlassMaterial;
        m->setMainColor({0.75f, 0.92f, 1.0f, 0.22f});
        return m;
    });
}

// Returns the root object, with the bones and the two skinned meshes below it. An empty name in
// the options falls back to "Chico" or "Chica".
GameObject* buildBody(Scene& scene, BodyKind kind, GameObject* parent, const BodyOptions& options) {
    const Build bd = makeBuild(kind);
    const bool boy = kind == BodyKind::Boy;
    Resources& res = resources();
    return engine().instantiate([&] {
        GameObject* root =
            scene.create(options.name.empty() ? (boy ? "Chico" : "Chica") : options.name, parent);
        // The whole body is scaled here, bones and meshes alike. The girl's head joint at 1.05
        // ends up about 1.0 above her feet.
        root->transform().localScale = Vec3{1, 1, 1} * bd.rootScale;
        GameObject* bone[bones::kCount] = {};
        for (int i = 0; i < bones::kCount; ++i) {
            GameObject* up = kParent[i] < 0 ? root : bone[kParent[i]];
            bone[i] = up->createChild(kBoneName[i]);
            // Joints are given in root space, so a child's local position is the difference from
            // its parent. The boy's left forearm gets (0.25 - 0.23, 0.78 - 1.00) = (0.02, -0.22).
            bone[i]->transform().localPosition =
                kParent[i] < 0 ? bd.joint[i] : bd.joint[i] - bd.joint[kParent[i]];
        }
        std::vector<Ref<GameObject>> boneRefs(bone, bone + bones::kCount);
        std::vector<Mat4> bind;
        // The inverse of each bone's bind transform. A plain negative translation is enough
        // because bones start unrotated; a bind pose with rotations would need the full inverse.
        // The root scale stays out, as these matrices are relative to the root.
        for (int i = 0; i < bones::kCount; ++i) bind.push_back(Mat4::translation(-bd.joint[i]));

        GameObject* head = bone[kHead];
        auto* face = head->createChild("Cara");
        if (!options.faceTag.empty()) face->setTag(options.faceTag);
        auto* faceRenderer = face->addComponent<MeshRenderer>();
        faceRenderer->mesh = res.mesh(kFaceMesh);
        faceRenderer->setSharedMaterial(res.material(kFaceBase));
        auto* hair = head->createChild("Pelo")->addComponent<MeshRenderer>();
        hair->mesh = res.mesh(bodyMeshPath(kind, "Pelo"));
        hair->setSharedMaterial(res.material(kHairMaterial));
        GameObject* accessories = head->createChild("Complementos");
        static constexpr const char* kThemeNames[16] = {
            "Dinosaurio", "Marinero", "Mago",     "Ninja",   "Espacial",  "Zombie",  "Marino",  "Superheroe",
            "Mariachi",   "Hippie",   "Fantasia", "Rockero", "Fontanero", "Catrina", "Egipcio", "Pirata"};
        // All accessories are created for every body and start inactive, so a new body wears none
        // until one is activated. The "Complemento" tag and the order of creation are the same for
        // both bodies.
        for (int i = 0; i < appearance::kCostumes; ++i) {
            GameObject* a = accessories->createChild(std::string("Complemento_") + kThemeNames[i]);
            a->setTag("Complemento");
            auto* r = a->addComponent<MeshRenderer>();
            r->mesh = res.mesh(accessoryMeshPath(i));
            r->materials = {res.material(kAccessoryMaterial)};
            // The glass entry is added only when the mesh has a second submesh, which is the case
            // for the space helmet. The null test covers a mesh that could not be found.
            if (r->mesh && r->mesh->subMeshes().size() > 1)
                r->materials.push_back(res.material(kGlassMaterial));
            a->setActive(false);
        }

        auto* bodyObj = root->createChild("Body");
        bodyObj->setTag("Body");
        auto* body = bodyObj->addComponent<SkinnedMeshRenderer>();
        body->mesh = res.mesh(bodyMeshPath(kind, "Body"));
        body->bones = boneRefs;
        body->bindPoses = bind;
        // One costume material repeated for torso, arms, legs and shoes. options.costume counts
        // from 0 but costumePath from 1, so costume 0 asks for number 1.
        body->materials.assign(4, res.material(appearance::costumePath(boy, options.costume + 1)));

        auto* skinObj = root->createChild("Piel");
        skinObj->setTag("Piel");
        auto* skin = skinObj->addComponent<SkinnedMeshRenderer>();
        skin->mesh = res.mesh(bodyMeshPath(kind, "Piel"));
        skin->bones = boneRefs;
        skin->bindPoses = bind;
        // A material passed in the options takes precedence; without one the body uses the
        // registered base skin.
        skin->setSharedMaterial(options.skin ? options.skin : res.material(kBaseSkin));

        // The Animator is added even when no idle is wanted, so the root can still be animated by
        // other means.
        auto* anim = root->addComponent<Animator>();
        if (options.idle) anim->setController(idleController());
        return root;
    });
}

// Counts one body wearing a single accessory, although buildBody creates all of them. A mesh that
// is not found adds nothing, so an accessory index without a mesh gives the count of the bare
// body.
int bodyTriangleCount(BodyKind kind, int accessory) {
    Resources& res = resources();
    std::size_t n = 0;
    for (const char* part : {"Body", "Piel", "Pelo"})
        if (auto m = res.mesh(bodyMeshPath(kind, part))) n += m->triangleCount();
    if (auto m = res.mesh(kFaceMesh)) n += m->triangleCount();
    if (auto m = res.mesh(accessoryMeshPath(accessory))) n += m->triangleCount();
    return static_cast<int>(n);
}

} // namespace bailo::content
