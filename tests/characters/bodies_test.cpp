// The body models: the documented bone paths and tagged parts that the managers and the
// stage's clips rely on, the accessory order that must match the theme table, the triangle
// budget, and a skin that follows its bones.
#include <gtest/gtest.h>

#include "characters/appearance.h"
#include "content/assets/bodies.h"
#include "platform/core/engine.h"
#include "platform/render/scene_renderer.h"

using namespace bailo;
using namespace bailo::content;

namespace {
// Builds the boy and girl bodies with buildBody in an otherwise empty scene and measures the
// result: object paths, bone order, materials, triangle counts, skinned bounds and face
// coordinates. SetUp registers the character assets and the scene before it starts the engine, and
// scene() then returns the scene the bodies are put into. The tests run no frames of their own, so
// a body is examined as it was built or as the test itself has posed it.
struct Bodies : ::testing::Test {
    Engine engine;
    void SetUp() override {
        registerCharacterAssets();
        engine.scenes().registerScene("Empty", [](Scene&) {});
        engine.start("Empty");
    }
    Scene& scene() { return *engine.scenes().activeScene(); }
};
} // namespace

TEST_F(Bodies, BothBodiesHaveTheDocumentedPartsAndAccessoryOrder) {
    for (BodyKind kind : {BodyKind::Boy, BodyKind::Girl}) {
        SCOPED_TRACE(kind == BodyKind::Boy ? "boy" : "girl");
        GameObject* body = buildBody(scene(), kind, nullptr, {.faceTag = "Prota2"});
        for (const char* path : bones::kPaths) EXPECT_NE(body->find(path), nullptr) << path;
        auto* costume = appearance::bodyRendererOf(body);
        auto* skin = appearance::skinRendererOf(body);
        ASSERT_NE(costume, nullptr);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(costume->mesh->subMeshes().size(), 4u);
        EXPECT_EQ(costume->materials.size(), 4u);
        EXPECT_EQ(costume->materials[0]->name, appearance::costumePath(kind == BodyKind::Boy, 1));
        ASSERT_EQ(costume->bones.size(), static_cast<std::size_t>(bones::kCount));
        // Compared index by index, not as a set: entry i of the renderer's bone list has to be the
        // very object found at kPaths[i].
        for (int i = 0; i < bones::kCount; ++i)
            EXPECT_EQ(costume->bones[static_cast<std::size_t>(i)].get(),
                      body->find(bones::kPaths[static_cast<std::size_t>(i)]));
        EXPECT_EQ(body->find(bones::kFace)->tag(), "Prota2");

        const auto accessories = appearance::accessoriesOf(body);
        ASSERT_EQ(accessories.size(), static_cast<std::size_t>(appearance::kCostumes));
        // The count and the names at both ends are pinned; the names in between are not compared.
        const char* firstAndLast[2] = {"Complemento_Dinosaurio", "Complemento_Pirata"};
        EXPECT_EQ(accessories.front()->name(), firstAndLast[0]);
        EXPECT_EQ(accessories.back()->name(), firstAndLast[1]);
        for (auto& a : accessories) {
            EXPECT_FALSE(a->activeSelf()) << a->name();
            EXPECT_EQ(a->parent(), body->find(bones::kAccessories));
        }
        // Accessory numbers count from 0 here, while costume paths count from 1. Both bounds are
        // exclusive, so 1001 to 2199 triangles pass.
        for (int a = 0; a < appearance::kCostumes; ++a) {
            const int tris = bodyTriangleCount(kind, a);
            EXPECT_LT(tris, 2200) << "accessory " << a;
            EXPECT_GT(tris, 1000) << "accessory " << a;
        }
    }
}

TEST_F(Bodies, TheSkinFollowsAnAnimatedBone) {
    GameObject* body = buildBody(scene(), BodyKind::Boy, nullptr, {.idle = false});
    auto* costume = appearance::bodyRendererOf(body);
    const Aabb rest = costume->bounds();
    // Left arm straight out sideways: the costume now reaches well past the shoulder on +X.
    body->find(bones::kUpperArmL)->transform().setLocalEulerAngles({0, 0, 90});
    // Both boxes are held by value, so asking for the bounds again after the bone has turned
    // leaves rest as the unposed reference.
    const Aabb raised = costume->bounds();
    EXPECT_GT(raised.max.x, rest.max.x + 0.3f);
    EXPECT_NEAR(raised.min.x, rest.min.x, 0.02f) << "the right side did not move";
    const Vec3 hand = body->find(bones::kHandL)->transform().position();
    EXPECT_GT(hand.x, 0.6f);
    EXPECT_NEAR(hand.y, 1.0f, 0.05f) << "at shoulder height";
}

TEST_F(Bodies, TheGirlIsSmallerAndSharesTheHead) {
    GameObject* boy = buildBody(scene(), BodyKind::Boy);
    GameObject* girl = buildBody(scene(), BodyKind::Girl);
    EXPECT_LT(girl->transform().localScale.x, boy->transform().localScale.x);
    // The smaller scale on the root has to carry down to the bones, so the head is compared by its
    // resulting position and not by its own scale.
    EXPECT_LT(girl->find(bones::kHead)->transform().position().y,
              boy->find(bones::kHead)->transform().position().y);
    auto* boyFace = boy->find(bones::kFace)->getComponent<MeshRenderer>();
    auto* girlFace = girl->find(bones::kFace)->getComponent<MeshRenderer>();
    EXPECT_EQ(boyFace->mesh, girlFace->mesh) << "one face surface for both, so a photo fits either";
    // The face surface's uv covers the photo once.
    const Aabb uv = [&] {
        Aabb b;
        // Each uv goes into x and y with z at 0, so the corners of the box are the smallest and
        // largest coordinates in use.
        for (const Vertex& v : boyFace->mesh->vertices()) b.extend(Vec3{v.uv.x, v.uv.y, 0});
        return b;
    }();
    EXPECT_NEAR(uv.min.x, 0, 1e-4f);
    EXPECT_NEAR(uv.max.x, 1, 1e-4f);
    EXPECT_NEAR(uv.min.y, 0, 1e-4f);
    EXPECT_NEAR(uv.max.y, 1, 1e-4f);
}
