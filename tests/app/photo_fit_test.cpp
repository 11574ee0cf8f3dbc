// Fitting a photo behind the face frame: where the face probably is, the zoom and move that
// put it in the frame with the frame covered, and the whole fit through the real editor's
// gestures, checked on the face picture it stores.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "app/app_host.h"
#include "app/photo_fit.h"
#include "app/photo_script_commands.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "content/content.h"
#include "content/prefabs_faces.h"
#include "content/ui_kit.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/render/scene_renderer.h"

using namespace bailo;

namespace {

constexpr Color32 kWall{90, 120, 170, 255}, kSkin{224, 172, 140, 255}, kDarkSkin{141, 96, 66, 255},
    kHair{45, 30, 20, 255}, kShirt{40, 150, 70, 255};

// A drawn portrait: hair, a face with eyes and mouth, a neck and a shirt, the face's middle
// at (cx, cy) and its half-width rx, in fractions of the photo (rows from the top).
struct Portrait {
    float cx, cy, rx;
    Color32 skin = kSkin;
};

void ellipse(Image& img, float cx, float cy, float rx, float ry, Color32 c) {
    for (int y = std::max(0, static_cast<int>(cy - ry));
         y < std::min(img.height(), static_cast<int>(cy + ry) + 1); ++y)
        for (int x = std::max(0, static_cast<int>(cx - rx));
             x < std::min(img.width(), static_cast<int>(cx + rx) + 1); ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - cx) / rx,
                        dy = (static_cast<float>(y) + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1) img.setPixel(x, y, c);
        }
}

void box(Image& img, float x0, float y0, float x1, float y1, Color32 c) {
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(img.height(), static_cast<int>(y1)); ++y)
        for (int x = std::max(0, static_cast<int>(x0)); x < std::min(img.width(), static_cast<int>(x1)); ++x)
            img.setPixel(x, y, c);
}

// The face's own box in pixels: rx wide each way, 1.25 times that up and down.
void draw(Image& img, const Portrait& p) {
    const float w = static_cast<float>(img.width());
    const float cx = p.cx * w, cy = p.cy * static_cast<float>(img.height()), rx = p.rx * w, ry = rx * 1.25f;
    box(img, cx - rx * 1.8f, cy + ry * 1.5f, cx + rx * 1.8f, cy + ry * 4, kShirt);
    box(img, cx - rx * 0.45f, cy + ry * 0.5f, cx + rx * 0.45f, cy + ry * 1.6f, p.skin); // the neck
    ellipse(img, cx, cy - ry * 0.25f, rx * 1.12f, ry * 1.0f, kHair);
    ellipse(img, cx, cy, rx, ry, p.skin);
    ellipse(img, cx - rx * 0.38f, cy - ry * 0.15f, rx * 0.12f, rx * 0.09f, kHair);
    ellipse(img, cx + rx * 0.38f, cy - ry * 0.15f, rx * 0.12f, rx * 0.09f, kHair);
    ellipse(img, cx, cy + ry * 0.45f, rx * 0.3f, rx * 0.08f, {170, 50, 60, 255});
}

Image photo(int w, int h, std::initializer_list<Portrait> faces, Color32 wall = kWall) {
    Image img(w, h, PixelFormat::RGB24);
    img.fill(wall);
    for (const Portrait& p : faces) draw(img, p);
    return img;
}

// The off-centre portrait of the fixture: its face's middle a quarter in from the left and
// a third down, in a 800 x 1000 photo.
const Portrait kOffCentre{0.28f, 0.32f, 0.12f};

} // namespace

TEST(PhotoFit, TheLikelyFaceIsFoundOrRefused) {
    struct Case {
        const char* name;
        Image img;
        std::optional<Portrait> want; // the face expected, or none
    };
    const Case cases[] = {
        {"off-centre face with hair, eyes, mouth, a neck and a shirt", photo(800, 1000, {kOffCentre}),
         kOffCentre},
        {"a landscape photo, face to the right", photo(1200, 800, {{0.7f, 0.45f, 0.08f}}),
         Portrait{0.7f, 0.45f, 0.08f}},
        {"darker skin", photo(800, 1000, {{0.5f, 0.4f, 0.15f, kDarkSkin}}), Portrait{0.5f, 0.4f, 0.15f}},
        {"a face in the middle wins over a smaller one in a corner",
         photo(1000, 1000, {{0.15f, 0.15f, 0.07f}, {0.55f, 0.5f, 0.12f}}), Portrait{0.55f, 0.5f, 0.12f}},
        {"no skin anywhere", photo(800, 1000, {}), std::nullopt},
        {"a skin-toned wall is no face", photo(800, 1000, {}, kSkin), std::nullopt},
        {"a face too far away to be the subject", photo(1000, 1000, {{0.5f, 0.5f, 0.012f}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PhotoRegion> got = estimateFace(c.img);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        const float aspect = static_cast<float>(c.img.width()) / static_cast<float>(c.img.height());
        const float u = c.want->cx, v = 1 - c.want->cy, halfW = c.want->rx,
                    halfH = c.want->rx * 1.25f * aspect;
        // The face's middle, within a small share of the photo; the neck is not counted in.
        EXPECT_NEAR(got->center().x, u, 0.02f);
        EXPECT_NEAR(got->center().y, v, 0.03f);
        EXPECT_NEAR(got->width(), 2 * halfW, 0.2f * 2 * halfW);
        EXPECT_GT(got->height(), 2 * halfH * 0.85f);
        EXPECT_LT(got->height(), 2 * halfH * 1.25f); // a face is never taller than 1.4 times its width
    }
}

TEST(PhotoFit, TheZoomAndMoveCentreTheFaceAndCoverTheFrame) {
    const RectF frame{70, 400, 280, 350}; // the editor's frame on a 540-wide screen
    struct Case {
        const char* name;
        RectF photo;
        std::optional<PhotoRegion> face;
        bool centred;  // the face can be centred with the frame covered
        float fillsOf; // the face's height over the frame's, when centred (0: not checked)
    };
    const Case cases[] = {
        {"off-centre face, small in the photo",
         {-20, 300, 500, 625},
         PhotoRegion{0.16f, 0.52f, 0.40f, 0.80f},
         true,
         fit::kFillHeight},
        {"a close-up bigger than the frame: cover is all it needs",
         {-200, 100, 900, 1125},
         PhotoRegion{0.05f, 0.05f, 0.95f, 0.95f},
         true,
         0},
        {"a face at the photo's very edge gives way to cover",
         {0, 300, 500, 625},
         PhotoRegion{0.0f, 0.4f, 0.04f, 0.5f},
         false,
         0},
        {"no face: the photo's middle, just covering", {100, 500, 200, 250}, std::nullopt, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float k = fit::zoom(c.photo, frame, c.face);
        // The editor scales the photo about its middle.
        const Vec2 mid = c.photo.center();
        RectF p{mid.x - c.photo.width * k / 2, mid.y - c.photo.height * k / 2, c.photo.width * k,
                c.photo.height * k};
        const Vec2 d = fit::move(p, frame, c.face);
        p.x += d.x;
        p.y += d.y;
        EXPECT_TRUE(fit::covers(p, frame, 0.01f));
        const PhotoRegion f = c.face.value_or(PhotoRegion{});
        const Vec2 faceAt{p.x + f.center().x * p.width, p.y + f.center().y * p.height};
        if (c.centred) {
            EXPECT_NEAR(faceAt.x, frame.center().x, 0.01f);
            EXPECT_NEAR(faceAt.y, frame.center().y, 0.01f);
        } else {
            EXPECT_GT((faceAt - frame.center()).length(), 1.0f);
        }
        if (c.fillsOf > 0) { EXPECT_NEAR(f.height() * p.height / frame.height, c.fillsOf, 0.01f); }
        if (!c.face) {
            EXPECT_FLOAT_EQ(k, std::max(frame.width / c.photo.width, frame.height / c.photo.height));
        }
    }
}

namespace {

void fitScene(Scene& s) {
    GameObject* cam = s.create("Main Camera");
    cam->setTag("MainCamera");
    cam->addComponent<Camera>()->backgroundColor = Color::black();
    GameObject* canvas = kit::overlayCanvas(s, "Canvas", 0);
    content::buildFaceEditor(canvas)->setActive(true);
}

bool near(Color32 a, Color32 b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

} // namespace

// The off-centre portrait picked in the real editor and fitted with its gestures: the face
// picture it stores has the face in the middle, filling it, and no backdrop around it.
TEST(PhotoFit, TheEditorsGesturesFitAnOffCentreFace) {
    namespace fs = std::filesystem;
    const fs::path work = fs::path(::testing::TempDir()) / "photo-fit";
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string file = (work / "portrait.png").string();
    ASSERT_TRUE(writePng(photo(800, 1000, {kOffCentre}), file));

    AppOptions o;
    o.dataDir = (work / "data").string();
    o.adServer = "https://127.0.0.1:9/";
    o.screen = "540x960";
    AppHost host(o, [](Engine& e) {
        content::install(e);
        e.scenes().registerScene("FitPhotoTest", fitScene);
    });
    ASSERT_TRUE(host.ok()) << host.error();
    if (!host.openScreen()) GTEST_SKIP() << "no headless OpenGL";
    ScriptRunner runner(host.engine());
    addUiScriptCommands(runner, host);
    addPhotoScriptCommands(runner, host);
    const std::string script = "wait-scene FitPhotoTest\n"
                               "tap GaleriaButton\n"
                               "pick-photo \"" +
                               file +
                               "\"\n"
                               "wait-images\nframes 3\n"
                               "fit-photo \"" +
                               file +
                               "\"\n"
                               "tap ConfirmarButton\n"
                               "frames 2\nwait-images\n";
    ASSERT_EQ(runner.load(script, "fit"), ScriptRunner::kOk) << runner.message();
    ASSERT_TRUE(host.start("FitPhotoTest"));
    ASSERT_EQ(runner.run(), ScriptRunner::kOk) << runner.message();
    ASSERT_TRUE(settleImageWork(120));
    EXPECT_TRUE(runner.logs().contains("fit-photo: "));

    std::vector<fs::path> faces;
    for (const auto& e : fs::directory_iterator(work / "data" / "faces"))
        if (e.path().extension() == ".png") faces.push_back(e.path());
    ASSERT_EQ(faces.size(), 1u);
    const Image face = decodeImageFile(faces[0].string(), 0, PixelFormat::RGB24);
    ASSERT_FALSE(face.empty());

    // The skin of the face (not the neck, which is narrower) and anything not from the photo.
    int x0 = face.width(), x1 = -1, y0 = face.height(), y1 = -1, foreign = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const Color32 c = face.pixel(x, y);
            if (near(c, kSkin, 20)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            } else if (!near(c, kWall, 30) && !near(c, kHair, 30) && !near(c, {170, 50, 60, 255}, 30) &&
                       !near(c, kShirt, 30)) {
                ++foreign; // backdrop or placeholder: the photo does not cover the frame
            }
        }
    ASSERT_GE(x1, 0) << "no face in the stored picture";
    const float w = static_cast<float>(face.width()), h = static_cast<float>(face.height());
    // Edges between colours blend a little; anything more is the editor's own backdrop.
    EXPECT_LT(foreign, static_cast<int>(0.02f * w * h));
    // The face's own width sits in the middle (the neck hangs below, so only the top is its).
    EXPECT_NEAR((x0 + x1 + 1) / 2.0f, w / 2, 0.04f * w);
    EXPECT_GT(static_cast<float>(x1 - x0 + 1), 0.45f * w);
    EXPECT_LE(x1 - x0 + 1, face.width());
    EXPECT_GT(y0, 0) << "the top of the face is cut off";
    EXPECT_LT(static_cast<float>(y0), 0.2f * h);
}
