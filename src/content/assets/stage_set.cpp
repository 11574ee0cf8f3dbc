#include "content/assets/stage_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "content/assets/choreography.h"
#include "content/assets/dance_songs.h"
#include "platform/core/engine.h"
#include "stage/dancers.h"
#include "stage/stage_lights.h"

namespace bailo::content {

namespace {

// Clamps before scaling, so a channel brighter than 1 becomes 255 instead of wrapping round.
Color32 c32(Color c) {
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}
// Alpha is left as it is, so dimming a colour does not make it transparent.
Color scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

std::shared_ptr<Material> lit(const std::string& name, Color c, float toon = 3) {
    auto m = Material::create(ShaderKind::Lit);
    m->name = name;
    m->setMainColor(c.vec4());
    m->setFloat(prop::kToonSteps, toon);
    return m;
}
std::shared_ptr<Material> unlit(const std::string& name, Color c) {
    auto m = Material::create(ShaderKind::Unlit);
    m->name = name;
    m->setMainColor(c.vec4());
    return m;
}

// A beam is an open cone of added light. Seen from outside, its near wall adds the same
// light again over the far wall's whole outline, so a beam that no dancer stands in can be
// drawn as its far wall alone with twice the alpha: the same picture, but for the pool where
// it meets the floor (seen through its open end), which comes out a little brighter, for half
// the blended pixels, the dearest part of the stage on a software rasteriser. The follow spot
// keeps both walls: the dancer inside it hides the far one.
std::shared_ptr<Material> glow(const std::string& name, Color c, float alpha, bool seenFromOutside) {
    auto m = Material::create(ShaderKind::UnlitTransparent);
    m->name = name;
    m->setBlend(BlendMode::Additive);
    m->setCull(seenFromOutside ? CullMode::Front : CullMode::None);
    m->setDepth(true, false);
    // A beam seen from outside with alpha 0.07 is stored with 0.14, to stand for the two walls.
    m->setMainColor({c.r, c.g, c.b, seenFromOutside ? 2 * alpha : alpha});
    return m;
}

// Takes the mesh by value and moves it into a shared constant one, so its name has to be set
// before the move. Position and angles (in degrees) are relative to the parent.
GameObject* piece(Scene& s, GameObject* parent, const std::string& name, Mesh mesh,
                  std::shared_ptr<Material> mat, Vec3 pos = {}, Vec3 euler = {}) {
    GameObject* g = s.create(name, parent);
    auto* r = g->addComponent<MeshRenderer>();
    mesh.name = name;
    r->mesh = std::make_shared<const Mesh>(std::move(mesh));
    r->setSharedMaterial(std::move(mat));
    g->transform().localPosition = pos;
    g->transform().localRotation = Quat::euler(euler);
    return g;
}

// A quad whose colour runs from `top` to `bottom`.
Mesh gradientQuad(Vec2 size, Color top, Color bottom) {
    // Vertices above the quad's middle take the top colour and the rest the bottom one;
    // interpolation across the triangles makes the gradient.
    Mesh q = shapes::quad(size);
    std::vector<Vertex> v = q.vertices();
    for (Vertex& x : v) x.color = c32(x.position.y > 0 ? top : bottom);
    return Mesh(std::move(v), q.indices());
}

// A `size` quad in the XY plane facing +Z, as shapes::quad, without the inside of a
// `segments`-sided polygon of `holeRadius` around `hole`: the ground that a platform standing
// there leaves in sight. Rings of triangles join the polygon to the quad's edge, sorted by
// angle around the hole so that the quad's corners are kept.
Mesh groundAround(Vec2 size, Vec2 hole, float holeRadius, int segments) {
    const Vec2 half = size * 0.5f;
    struct Point {
        float angle;
        Vec2 at;
    };
    const auto angleOf = [&](Vec2 p) {
        const float a = std::atan2(p.y - hole.y, p.x - hole.x);
        return a < 0 ? a + 2 * kPi : a;
    };
    std::vector<Point> inner, outer;
    for (int i = 0; i < segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const Vec2 d{std::cos(a), std::sin(a)};
        inner.push_back({a, hole + d * holeRadius});
        // Where the ray from the hole through this corner meets the quad's edge.
        float t = std::numeric_limits<float>::max();
        if (d.x > 1e-6f) t = std::min(t, (half.x - hole.x) / d.x);
        if (d.x < -1e-6f) t = std::min(t, (-half.x - hole.x) / d.x);
        if (d.y > 1e-6f) t = std::min(t, (half.y - hole.y) / d.y);
        if (d.y < -1e-6f) t = std::min(t, (-half.y - hole.y) / d.y);
        outer.push_back({a, hole + d * t});
    }
    for (const Vec2 c :
         {Vec2{half.x, half.y}, Vec2{-half.x, half.y}, Vec2{-half.x, -half.y}, Vec2{half.x, -half.y}})
        outer.push_back({angleOf(c), c});
    std::stable_sort(outer.begin(), outer.end(),
                     [](const Point& a, const Point& b) { return a.angle < b.angle; });

    std::vector<Vertex> v;
    const auto vertex = [&](Vec2 p) {
        Vertex x;
        x.position = {p.x, p.y, 0};
        x.normal = {0, 0, 1};
        x.uv = {p.x / size.x + 0.5f, p.y / size.y + 0.5f};
        v.push_back(x);
    };
    for (const Point& p : inner) vertex(p.at);
    for (const Point& p : outer) vertex(p.at);
    const auto n = static_cast<std::uint32_t>(inner.size()), m = static_cast<std::uint32_t>(outer.size());
    const auto angleAt = [](const std::vector<Point>& ps, std::uint32_t k) {
        return k < ps.size() ? ps[k].angle : 2 * kPi;
    };
    std::vector<std::uint32_t> idx;
    // Both rings start at angle 0 (the polygon's first corner and the edge point beyond it);
    // each step adds the triangle that reaches the nearer next point, counter-clockwise.
    for (std::uint32_t i = 0, j = 0; i < n || j < m;) {
        if (j < m && (i == n || angleAt(outer, j + 1) <= angleAt(inner, i + 1))) {
            idx.insert(idx.end(), {i % n, n + j, n + (j + 1) % m});
            ++j;
        } else {
            idx.insert(idx.end(), {i % n, n + j % m, (i + 1) % n});
            ++i;
        }
    }
    return Mesh(std::move(v), std::move(idx));
}

// A cone along +Z with its tip at the origin: a light beam that lookAt can aim.
Mesh beam(float length, float radius) {
    MeshBuilder b;
    // The product applies right to left: the upright cone is turned onto the Z axis, then pushed
    // forward by half its length, which brings the tip to the origin. In the other order the push
    // would be turned off the Z axis as well.
    b.add(shapes::cone(radius, length, 16, false),
          Placement{Mat4::translation({0, 0, length * 0.5f}) * Mat4::rotation(Quat::euler(-90, 0, 0))});
    return b.build();
}

} // namespace

// Accepts null. Only children present at the time of the call are changed, so it has to run after
// the tree is complete.
void setLayerRecursive(GameObject* go, int layer) {
    if (!go) return;
    go->setLayer(layer);
    for (int i = 0; i < go->childCount(); ++i) setLayerRecursive(go->child(i), layer);
}

GameObject* buildStageSet(Scene& s, GameObject* parent, const StageSetOptions& o) {
    const dance::DanceLook& look = dance::look(o.dance);
    GameObject* root = s.create("Escenario", parent);
    auto* pulse = root->addComponent<BeatPulse>();
    pulse->player = o.player;
    pulse->bpm = danceBpm(o.dance);
    auto pulsing = [&](const std::string& name, Color c, int every, int phase, float dim = 0.5f) {
        auto m = unlit(name, scaled(c, dim));
        pulse->items.push_back({m, scaled(c, dim).vec4(),
                                Vec4{c.r * (1 - dim), c.g * (1 - dim), c.b * (1 - dim), 0}, every, phase});
        return m;
    };

    // Ground far and wide, so that no clear colour shows below the floor's edge. Under the
    // platform it would never show, and there it would cost as many pixels as the platform:
    // it leaves out a polygon inside the platform's (lying flat, the quad's -y is world +z).
    GameObject* back = s.create("Fondo", root);
    constexpr float kPlatformRadius = 4.2f;
    constexpr Vec3 kPlatformAt{0, -0.05f, 0.2f};
    piece(s, back, "Suelo",
          groundAround({40, 40}, {kPlatformAt.x, -kPlatformAt.z}, kPlatformRadius - 0.1f, 40),
          unlit("Suelo", scaled(look.floor, 0.45f)), {0, kGroundY, 0}, {-90, 0, 0});
    piece(s, back, "Tarima", shapes::cylinder(kPlatformRadius, 0.1f, 40), lit("Tarima", look.floor),
          kPlatformAt);
    piece(s, back, "Borde", shapes::torus(4.2f, 0.05f, 40, 6),
          pulsing("Borde", look.floorAccent, 2, 0, 0.55f), {0, 0.0f, 0.2f});
    // The backdrop reaches below the ground: the low shots of some dances look up at it there.
    piece(s, back, "Telon", gradientQuad({18, 10}, look.backdropTop, look.backdropBottom),
          unlit("Telon", Color::white()), {0, 3.6f, kBackdropZ});

    // Light panels on the backdrop, two colours taking turns on the beat.
    for (int i = 0; i < 6; ++i) {
        const float x = -4.5f + 1.8f * static_cast<float>(i);
        const bool a = i % 2 == 0;
        piece(s, back, "Panel" + std::to_string(i), shapes::box({0.42f, 3.4f, 0.06f}),
              pulsing("Panel" + std::to_string(i), a ? look.panelA : look.panelB, 2, a ? 0 : 1),
              {x, 2.1f, kBackdropZ + 0.1f});
    }

    // Each dance's own pieces.
    switch (o.dance) {
    case 1: // paper lanterns
        for (int i = 0; i < 5; ++i) {
            const Color c = i % 2 ? look.panelB : look.panelA;
            piece(s, root, "Farol" + std::to_string(i), shapes::ellipsoid({0.22f, 0.28f, 0.22f}, 12, 8),
                  pulsing("Farol" + std::to_string(i), c, 4, i, 0.6f),
                  {-2.6f + 1.3f * static_cast<float>(i), 3.5f - 0.25f * static_cast<float>(i % 2), -1.6f});
        }
        break;
    case 2: { // a neon grid on the floor and a frame on the backdrop
        MeshBuilder g;
        for (int i = -3; i <= 3; ++i) {
            g.add(shapes::box({0.03f, 0.01f, 6.0f}),
                  {Mat4::translation({static_cast<float>(i) * 0.9f, 0.005f, 0.2f})});
            g.add(shapes::box({6.0f, 0.01f, 0.03f}),
                  {Mat4::translation({0, 0.005f, 0.2f + static_cast<float>(i) * 0.9f})});
        }
        piece(s, back, "Rejilla", g.build(), pulsing("Rejilla", look.floorAccent, 4, 0, 0.5f));
        MeshBuilder f;
        f.add(shapes::box({7.0f, 0.08f, 0.05f}), {Mat4::translation({0, 4.2f, 0})});
        f.add(shapes::box({7.0f, 0.08f, 0.05f}), {Mat4::translation({0, 0.3f, 0})});
        f.add(shapes::box({0.08f, 3.9f, 0.05f}), {Mat4::translation({-3.5f, 2.25f, 0})});
        f.add(shapes::box({0.08f, 3.9f, 0.05f}), {Mat4::translation({3.5f, 2.25f, 0})});
        piece(s, back, "Marco", f.build(), pulsing("Marco", look.panelB, 2, 1, 0.5f),
              {0, 0, kBackdropZ + 0.15f});
        break;
    }
    case 3: { // papel picado: two strings of little flags
        const Color flags[4] = {look.panelA, look.panelB, look.floorAccent, Color::rgb(80, 140, 255)};
        for (int row = 0; row < 2; ++row) {
            MeshBuilder b[4];
            for (int i = 0; i < 14; ++i) {
                const float x = -4.0f + 0.62f * static_cast<float>(i);
                const float y =
                    3.7f - 0.5f * static_cast<float>(row) - 0.12f * std::sin(static_cast<float>(i) * 0.45f);
                b[(i + row) % 4].add(shapes::quad({0.42f, 0.5f}), {Mat4::translation({x, y, 0})});
            }
            for (int k = 0; k < 4; ++k)
                piece(s, root, "Banderitas" + std::to_string(row) + std::to_string(k), b[k].build(),
                      lit("Banderitas" + std::to_string(k), flags[k], 2),
                      {0, 0, -1.8f + 0.6f * static_cast<float>(row)});
        }
        break;
    }
    case 4: { // a lit tile floor and a mirror ball
        MeshBuilder a, b;
        for (int x = 0; x < 6; ++x)
            for (int z = 0; z < 6; ++z)
                ((x + z) % 2 ? a : b)
                    .add(shapes::box({0.72f, 0.02f, 0.72f}),
                         {Mat4::translation({-1.9f + 0.76f * static_cast<float>(x), 0.01f,
                                             -1.7f + 0.76f * static_cast<float>(z)})});
        piece(s, back, "BaldosasA", a.build(), pulsing("BaldosasA", look.panelA, 2, 0, 0.3f));
        piece(s, back, "BaldosasB", b.build(), pulsing("BaldosasB", look.panelB, 2, 1, 0.3f));
        GameObject* ball = piece(s, root, "BolaDeEspejos", shapes::sphere(0.38f, 14, 9),
                                 lit("Espejos", Color::rgb(220, 225, 240), 5), {0, 3.9f, -0.6f});
        ball->addComponent<Spin>();
        piece(s, root, "Cadena", shapes::cylinder(0.015f, 1.2f, 4, false),
              unlit("Cadena", Color::rgb(90, 90, 100)), {0, 4.9f, -0.6f});
        break;
    }
    case 5: { // neon frames and speakers
        for (int i = 0; i < 2; ++i) {
            MeshBuilder f;
            const float w = 2.6f - 0.9f * static_cast<float>(i), h = 3.2f - 0.9f * static_cast<float>(i);
            f.add(shapes::box({w, 0.07f, 0.04f}), {Mat4::translation({0, h / 2, 0})});
            f.add(shapes::box({w, 0.07f, 0.04f}), {Mat4::translation({0, -h / 2, 0})});
            f.add(shapes::box({0.07f, h, 0.04f}), {Mat4::translation({-w / 2, 0, 0})});
            f.add(shapes::box({0.07f, h, 0.04f}), {Mat4::translation({w / 2, 0, 0})});
            piece(s, back, "Neon" + std::to_string(i), f.build(),
                  pulsing("Neon" + std::to_string(i), i ? look.panelB : look.panelA, 2, i, 0.4f),
                  {0, 2.4f, kBackdropZ + 0.2f});
        }
        for (float x : {-2.6f, 2.6f}) {
            GameObject* spk =
                piece(s, root, x < 0 ? "AltavozIzq" : "AltavozDer", shapes::box({0.8f, 1.4f, 0.6f}),
                      lit("Altavoz", Color::rgb(30, 28, 36)), {x, 0.7f, -1.2f});
            piece(s, spk, "Cono", shapes::cylinder(0.26f, 0.04f, 16),
                  pulsing("Cono", look.panelA, 1, 0, 0.3f), {0, 0.2f, 0.31f}, {90, 0, 0});
        }
        break;
    }
    case 6: { // a checkered floor and stars on the backdrop
        MeshBuilder a;
        for (int x = 0; x < 8; ++x)
            for (int z = 0; z < 8; ++z)
                if ((x + z) % 2)
                    a.add(shapes::box({0.6f, 0.015f, 0.6f}),
                          {Mat4::translation({-2.1f + 0.6f * static_cast<float>(x), 0.008f,
                                              -2.0f + 0.6f * static_cast<float>(z)})});
        piece(s, back, "Damero", a.build(), lit("Damero", look.floorAccent, 2));
        for (int i = 0; i < 4; ++i) {
            MeshBuilder st;
            st.add(shapes::quad({0.5f, 0.5f}));
            st.add(shapes::quad({0.5f, 0.5f}), {Mat4::rotation(Quat::euler(0, 0, 45))});
            piece(s, back, "Estrella" + std::to_string(i), st.build(),
                  pulsing("Estrella" + std::to_string(i), look.panelA, 4, i, 0.5f),
                  {-3.0f + 2.0f * static_cast<float>(i), 4.6f - 0.6f * static_cast<float>(i % 2),
                   kBackdropZ + 0.15f});
        }
        break;
    }
    default: break;
    }

    setLayerRecursive(back, kBackdropLayer);
    if (o.preview) return root;

    // The truss, its lamps and beams, and the follow spot on the lead dancer.
    GameObject* rig = s.create("Luces", root);
    piece(s, rig, "Truss", shapes::box({9.5f, 0.16f, 0.16f}), lit("Truss", Color::rgb(60, 60, 70)),
          {0, 4.6f, -0.8f});
    auto beamMat = glow("Haz", look.beam, 0.07f, true);
    // Aimed behind the dancers, so that no beam crosses the camera.
    const Vec3 aims[3] = {{-1.4f, 0, -0.9f}, {0, 0, -1.1f}, {1.4f, 0, -0.9f}};
    for (int i = 0; i < 3; ++i) {
        const Vec3 lamp{-3.0f + 3.0f * static_cast<float>(i), 4.5f, -0.8f};
        piece(s, rig, "Foco" + std::to_string(i), shapes::sphere(0.14f, 10, 6),
              pulsing("Foco" + std::to_string(i), look.beam, 2, i, 0.6f), lamp);
        GameObject* b =
            piece(s, rig, "Haz" + std::to_string(i), beam((aims[i] - lamp).length(), 0.7f), beamMat, lamp);
        b->transform().localRotation = Quat::lookRotation((aims[i] - lamp).normalized());
    }
    GameObject* spot = piece(s, rig, "Seguidor", beam(5.0f, 0.5f),
                             glow("Seguidor", Color::rgb(255, 250, 230), 0.06f, false), {0.4f, 4.6f, -0.6f});
    spot->addComponent<MirarAPj>();

    // Sparkles that turn to the camera wherever it moves.
    auto spark = pulsing("Destello", Color::white(), 2, 1, 0.15f);
    for (int i = 0; i < 6; ++i) {
        const float x = (i % 2 ? 1.f : -1.f) * (1.9f + 0.5f * static_cast<float>(i / 2));
        GameObject* d =
            piece(s, root, "Destello" + std::to_string(i), shapes::quad({0.16f, 0.16f}), spark,
                  {x, 1.6f + 0.7f * static_cast<float>(i / 2), -1.0f - 0.4f * static_cast<float>(i % 3)});
        auto* f = d->addComponent<FuncionRotacionCamara>();
        f->camera = o.camera;
    }
    return root;
}

// Counts what the enabled renderers draw, so a mesh shared by two of them counts twice. A null
// root gives 0.
int stageSetTriangles(GameObject* setRoot) {
    int n = 0;
    if (!setRoot) return 0;
    setRoot->visit([&](const GameObject& g) {
        // Tests the object's own active flag, not its parents', so a set under an inactive parent
        // is still counted.
        if (g.isDestroyed() || !g.activeSelf()) return false;
        for (auto* r : g.getComponents<MeshRenderer>())
            if (r->enabled() && r->mesh) n += static_cast<int>(r->mesh->triangleCount());
        return true;
    });
    return n;
}

} // namespace bailo::content
