// The video's framing over whole dances: every dance is stepped through its sequence at each
// video shape (portrait with one and with two dancers, landscape with two), and at each step
// the dancers' animated bounds and the floor are projected through the main camera at the
// video's aspect. Nothing is rasterised: the poses and the camera come from the sequence.
//
// Guards against dancers framed small in a tall video (two dancers at a quarter of its
// height over a third of empty floor), faces too small to recognise in a wide one, and camera
// moves that crop a hand, a foot or a head outside a dance's named close-ups.
#include "app/app_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "content/assets/bodies.h"
#include "content/assets/choreography.h"
#include "content/assets/dance_songs.h"
#include "content/assets/stage_set.h"
#include "platform/anim/sequence_player.h"
#include "platform/render/scene_renderer.h"
#include "stage/camera_framing.h"

using namespace bailo;

namespace {

struct Shape {
    const char* name;
    int width, height; // the screen; the video has its shape
    int dancers;
    float minBodyFill; // median share of the video's height each dancer takes
    float minFaceFill; // median share of the video's height each face takes
};

constexpr Shape kShapes[] = {
    {"portrait, one dancer", 540, 1170, 1, 0.60f, 0},
    {"portrait, two dancers", 540, 1170, 2, 0.40f, 0},
    {"landscape, two dancers", 960, 540, 2, 0, 0.10f},
    // The other shapes the app can record: nobody cut and little floor there too.
    {"landscape, one dancer", 960, 540, 1, 0, 0.10f},
    {"portrait, three dancers", 540, 1170, 3, 0, 0},
    {"landscape, three dancers", 960, 540, 3, 0, 0},
};

// Visible floor: the ground from the stage's front to the backdrop, which hides what lies behind it.
constexpr float kFloorY = content::kGroundY, kBackdropZ = content::kBackdropZ, kFloorHalf = 20;
// The floor's share is measured as if the dancers hid none of it.
constexpr float kMaxFloorShare = 0.2f;
// A projected box may pass the frame's edge by this much (normalised units) before a limb
// counts as cut: the boxes of turned bones are a little larger than the limbs they hold.
constexpr float kEdgeSlack = 0.01f;

struct Box2 {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void add(float x, float y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    [[nodiscard]] bool valid() const { return x1 >= x0; }
    [[nodiscard]] float height() const { return y1 - y0; }
};

// The main camera at the video's aspect: world to view space (looking along −Z) and on to
// normalised device coordinates (−1 to 1 across the frame).
struct Lens {
    Mat4 view;
    float tanHalf, aspect;
    [[nodiscard]] Vec2 ndc(Vec3 v) const {
        const float d = std::max(1e-3f, -v.z);
        return {v.x / d / (tanHalf * aspect), v.y / d / tanHalf};
    }
    [[nodiscard]] Box2 project(const Aabb& b) const {
        Box2 out;
        if (!b.valid()) return out;
        for (int i = 0; i < 8; ++i) {
            const Vec3 c{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z};
            const Vec2 p = ndc(view.transformPoint(c));
            out.add(p.x, p.y);
        }
        return out;
    }
};

// Sutherland–Hodgman against one half-plane: keeps the points where f >= 0.
template <typename P, typename F>
std::vector<P> clipPolygon(const std::vector<P>& in, F&& f) {
    std::vector<P> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const P& a = in[i];
        const P& b = in[(i + 1) % in.size()];
        const float fa = f(a), fb = f(b);
        if (fa >= 0) out.push_back(a);
        if ((fa >= 0) != (fb >= 0)) out.push_back(a + (b - a) * (fa / (fa - fb)));
    }
    return out;
}

// The share of the frame the visible floor covers (dancers standing on it are not subtracted).
float floorShare(const Lens& lens) {
    std::vector<Vec3> floor;
    for (Vec3 w : {Vec3{-kFloorHalf, kFloorY, kBackdropZ}, Vec3{kFloorHalf, kFloorY, kBackdropZ},
                   Vec3{kFloorHalf, kFloorY, kFloorHalf}, Vec3{-kFloorHalf, kFloorY, kFloorHalf}})
        floor.push_back(lens.view.transformPoint(w));
    floor = clipPolygon(floor, [](Vec3 v) { return -v.z - 0.05f; });
    std::vector<Vec2> p;
    for (Vec3 v : floor) p.push_back(lens.ndc(v));
    p = clipPolygon(p, [](Vec2 v) { return 1 - v.x; });
    p = clipPolygon(p, [](Vec2 v) { return v.x + 1; });
    p = clipPolygon(p, [](Vec2 v) { return 1 - v.y; });
    p = clipPolygon(p, [](Vec2 v) { return v.y + 1; });
    float area = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % p.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return std::fabs(area) / 2 / 4; // the frame is 2 × 2
}

float median(std::vector<float> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Measures {
    std::vector<float> bodyFill, faceFill; // per dancer and step
    float worstFloor = 0;
    double worstFloorAt = 0;
    int steps = 0, cut = 0, cutInCloseUps = 0;
    std::string firstCut;
};

struct DanceFramingTest : testing_app::AppFixture {
    Measures play(const Shape& shape, int dance) {
        Measures m;
        prefs().setInt("numCharacters", shape.dancers);
        prefs().setInt("personaje1", 1);
        prefs().setInt("personaje2", 2);
        prefs().setInt("baile", dance);
        engine().scenes().loadScene("ESC_" + std::to_string(dance));
        if (!runUntilScene("ESC_" + std::to_string(dance))) return m;
        engine().runFrames(2);
        Scene& s = *engine().scenes().activeScene();
        GameObject* director = s.find("Director");
        SequencePlayer* player = director ? director->getComponent<SequencePlayer>() : nullptr;
        Camera* cam = Camera::main();
        if (!player || !cam) return m;
        player->pause();
        std::vector<GameObject*> bodies;
        GameObject* root = s.find("Bailarines");
        for (int i = 0; root && i < root->childCount(); ++i)
            if (!root->child(i)->isDestroyed()) bodies.push_back(root->child(i));
        EXPECT_EQ(static_cast<int>(bodies.size()), shape.dancers);

        // The video has the screen's shape (to the even pixel).
        const float aspect = static_cast<float>(shape.width) / static_cast<float>(shape.height);
        const auto closeUps = content::dance::closeUps(dance);
        for (double t = 0; t <= player->duration(); t += 0.1) {
            player->setTime(t);
            const Lens lens{cam->viewMatrix(), std::tan(radians(cam->fieldOfView) / 2), aspect};
            const float fl = floorShare(lens);
            if (fl > m.worstFloor) m.worstFloorAt = t;
            m.worstFloor = std::max(m.worstFloor, fl);
            ++m.steps;
            const bool inCloseUp = std::any_of(closeUps.begin(), closeUps.end(), [&](const auto& c) {
                return t >= c.fromSeconds && t <= c.toSeconds;
            });
            for (GameObject* b : bodies) {
                const Box2 box = lens.project(framing::drawnBounds(*b));
                GameObject* face = b->find(content::bones::kFace);
                auto* faceRenderer = face ? face->getComponent<MeshRenderer>() : nullptr;
                const Box2 faceBox = faceRenderer ? lens.project(faceRenderer->bounds()) : Box2{};
                m.bodyFill.push_back(box.height() / 2);
                m.faceFill.push_back(faceBox.valid() ? faceBox.height() / 2 : 0);
                const float out = 1 + kEdgeSlack;
                if (box.x0 < -out || box.x1 > out || box.y0 < -out || box.y1 > out) {
                    (inCloseUp ? m.cutInCloseUps : m.cut) += 1;
                    if (!inCloseUp && m.firstCut.empty()) {
                        char at[160];
                        std::snprintf(at, sizeof at, "%s at %.1f s: x %.2f..%.2f, y %.2f..%.2f",
                                      b->name().c_str(), t, box.x0, box.x1, box.y0, box.y1);
                        m.firstCut = at;
                    }
                }
            }
        }
        return m;
    }
};

} // namespace

TEST_F(DanceFramingTest, EveryDanceFillsTheVideoOfEachShapeWithoutCroppingTheDancers) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        AppOptions o;
        o.screen = std::to_string(shape.width) + "x" + std::to_string(shape.height);
        host.reset();
        bootToSplash(o);
        for (int n = 1; n <= content::dance::kDances; ++n) {
            SCOPED_TRACE("dance " + std::to_string(n));
            const Measures m = play(shape, n);
            ASSERT_GT(m.steps, 100) << "the whole sequence was stepped";
            const float body = median(m.bodyFill), face = median(m.faceFill);
            std::printf("[ figures ] %s, dance %d: dancers %.0f%% of the height, faces %.1f%%, floor at most "
                        "%.0f%% (%.1f s), %d of %d steps cut (%d in close-ups)\n",
                        shape.name, n, body * 100, face * 100, m.worstFloor * 100, m.worstFloorAt, m.cut,
                        m.steps, m.cutInCloseUps);
            EXPECT_GE(body, shape.minBodyFill);
            EXPECT_GE(face, shape.minFaceFill);
            EXPECT_LE(m.worstFloor, kMaxFloorShare);
            EXPECT_EQ(m.cut, 0) << "first: " << m.firstCut;
        }
    }
}
