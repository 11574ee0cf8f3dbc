// The face editor end to end: the app (its content, headless screen and script runner, as
// `bailoteo script` runs them) with a small test-only scene, "FaceEditorTest", that places the
// editor and the gallery prefabs over a camera looking at one dancer's face (tagged "Prota1",
// showing slot 1's face material). It writes a test photo, runs tests/e2e/face_edit.script in
// a work folder, and then checks what the script cannot: the one face file in
// `<data>/faces/`, its pixels against where the photo was fitted, and the same face on the
// dancer in the script's screenshot.
//
//   face_edit_e2e SCRIPT WORK_DIR
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/app_host.h"
#include "app/photo_script_commands.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "characters/character_slots.h"
#include "characters/material_master.h"
#include "content/content.h"
#include "content/prefabs.h"
#include "content/prefabs_faces.h"
#include "content/ui_kit.h"
#include "faces/img_to_material.h"
#include "platform/core/log.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/render/mesh.h"
#include "platform/ui/ui_system.h"

using namespace bailo;

namespace {

constexpr Color32 kTopLeft{230, 40, 40, 255}, kTopRight{40, 200, 60, 255}, kBottomLeft{40, 60, 220, 255},
    kBottomRight{240, 220, 40, 255};

int fail(const std::string& why) {
    std::fprintf(stderr, "face_edit_e2e: %s\n", why.c_str());
    return 1;
}

// The test photo: four coloured quarters, so that where its middle lands is easy to find.
Image quarters(int w, int h) {
    Image img(w, h, PixelFormat::RGB24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         y < h / 2 ? (x < w / 2 ? kTopLeft : kTopRight)
                                   : (x < w / 2 ? kBottomLeft : kBottomRight));
    return img;
}

void buildScene(Scene& s) {
    GameObject* cam = s.create("Main Camera");
    cam->setTag("MainCamera");
    auto* camera = cam->addComponent<Camera>();
    camera->backgroundColor = Color::black();
    cam->transform().localPosition = {0, 1, -10};
    content::spawnDialogController(s);
    // Face holders with unlit materials, so that the dancer's face shows its pixels as they are.
    for (int k = 1; k <= 2; ++k) {
        GameObject* h = s.create(k == 1 ? "MaterialMaster" : "MaterialMaster2");
        auto mat = Material::create(ShaderKind::Unlit);
        mat->setCull(CullMode::None);
        mat->setMainColor({1, 1, 1, 1});
        h->addComponent<MeshRenderer>()->setSharedMaterial(mat);
        if (k == 1)
            h->addComponent<MaterialMaster>();
        else
            h->addComponent<MaterialMaster2>();
        if (k == 1) {
            GameObject* face = s.create("Cara1");
            face->setTag("Prota1");
            face->transform().localPosition = {0, 1, 0};
            face->transform().localRotation = Quat::angleAxis(180, {0, 1, 0}); // its front toward the camera
            auto* r = face->addComponent<MeshRenderer>();
            r->mesh = std::make_shared<const Mesh>(shapes::quad({4, 4}));
            r->setSharedMaterial(mat);
        }
    }
    GameObject* canvas = kit::overlayCanvas(s, "Canvas", 0);
    Button* next = kit::button(canvas, "NextButton", "NEXT", kit::at(0.5f, 0, 0, 150, 500, 150));
    next->gameObject().addComponent<CheckCaras>()->target = next;
    // The control that shows the gallery (it lists the folder when shown).
    auto gallery = std::make_shared<Ref<GameObject>>();
    kit::button(canvas, "CarasButton", "FACES", kit::at(0.5f, 1, 0, -150, 500, 150), [gallery] {
        if (GameObject* g = gallery->get()) g->setActive(true);
    });
    *gallery = content::buildFaceGallery(canvas);
    GameObject* editor = content::buildFaceEditor(canvas);
    editor->setActive(true);
}

// Where the dancer's face quad lands on the screen: its uv (0, 0) and (1, 1) corners.
struct Quad {
    Vec2 uv00, uv11; // screen pixels, y up
};
Quad faceQuadOnScreen() {
    Camera* cam = Camera::main();
    const Mat4 m = findObject("Cara1", true)->transform().localToWorld();
    const Vec3 a = cam->worldToScreenPoint(m.transformPoint({-2, -2, 0})),
               b = cam->worldToScreenPoint(m.transformPoint({2, 2, 0}));
    return {{a.x, a.y}, {b.x, b.y}};
}

bool near(Color32 a, Color32 b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

int checkResults(AppHost& host, const std::string& work) {
    if (!settleImageWork(120)) return fail("image work did not settle");
    const std::string faces = host.options().dataDir + "/faces/";
    std::vector<std::string> pngs;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(faces, ec))
        if (e.path().extension() == ".png") pngs.push_back(e.path().string());
    if (pngs.size() != 1)
        return fail("expected one face file in " + faces + ", found " + std::to_string(pngs.size()));
    const std::string name = std::filesystem::path(pngs[0]).filename().string();
    if (name.rfind("2026-06-01 12-00-", 0) != 0) return fail("the face file is named '" + name + "'");
    Image face = decodeImageFile(pngs[0], 0, PixelFormat::RGB24);

    // Its size is the crop frame's on the screen.
    GameObject* frameGo = findObject("Canvas/FaceEditor/RectCara", true);
    if (!frameGo) return fail("no crop frame");
    const CaptureRect r = imgToMaterial::captureRect(frameGo->getComponent<RectTransform>()->worldCorners());
    if (face.width() != r.width || face.height() != r.height)
        return fail("the face is " + std::to_string(face.width()) + "x" + std::to_string(face.height()) +
                    ", the frame " + std::to_string(r.width) + "x" + std::to_string(r.height));

    // The photo's middle, where its quarters meet, is where the drags left it: 38 right and
    // 28 down of the frame's middle. The movement that gets a pan recognised (4 pixels) is not
    // applied: one step of (6, -4) of the first drag, two steps of (-2, 1) of the second.
    GameObject* photo = findObject("Canvas/FaceEditor/PassThroughFoto", true);
    const Vec3 centre = photo->transform().position();
    const float mx = centre.x - static_cast<float>(r.left), myUp = centre.y - static_cast<float>(r.bottom);
    const float frameMidX = static_cast<float>(r.width) / 2, frameMidY = static_cast<float>(r.height) / 2;
    if (std::fabs((mx - frameMidX) - 38) > 0.01f || std::fabs((myUp - frameMidY) + 28) > 0.01f)
        return fail("the photo's middle is at " + std::to_string(mx - frameMidX) + ", " +
                    std::to_string(myUp - frameMidY) +
                    " from the frame's; the drags should have left it at 38, -28");
    if (std::fabs(photo->transform().localScale.x - 1.3f) > 0.1f)
        return fail("the pinch did not scale the photo to about 1.3");
    const int bx = static_cast<int>(std::lround(mx)),
              by = face.height() - static_cast<int>(std::lround(myUp)); // row from the top
    const struct {
        int dx, dy;
        Color32 c;
    } around[] = {{-6, -6, kTopLeft}, {6, -6, kTopRight}, {-6, 6, kBottomLeft}, {6, 6, kBottomRight}};
    for (const auto& a : around)
        if (!near(face.pixel(bx + a.dx, by + a.dy), a.c, 24))
            return fail(
                "the face file does not show the photo's quarters meeting where the photo was fitted");

    // The same face on the dancer: each point of the face quad shows the face pixel it maps to.
    Image shot = decodeImageFile(work + "/face-on-dancer.png", 0, PixelFormat::RGB24);
    if (shot.empty()) return fail("no screenshot of the dancer");
    const Quad q = faceQuadOnScreen();
    int checked = 0, matched = 0;
    for (float v = 0.1f; v < 0.95f; v += 0.1f)
        for (float u = 0.1f; u < 0.95f; u += 0.1f) {
            const int fx = static_cast<int>(u * static_cast<float>(face.width()));
            const int fyUp = static_cast<int>(v * static_cast<float>(face.height()));
            auto facePx = [&](int x, int yUp) {
                return face.pixel(std::clamp(x, 0, face.width() - 1),
                                  face.height() - 1 - std::clamp(yUp, 0, face.height() - 1));
            };
            const Color32 want = facePx(fx, fyUp);
            // Skip points next to a colour edge: filtering blends them.
            if (!near(facePx(fx + 3, fyUp), want, 8) || !near(facePx(fx - 3, fyUp), want, 8) ||
                !near(facePx(fx, fyUp + 3), want, 8) || !near(facePx(fx, fyUp - 3), want, 8))
                continue;
            const float sx = q.uv00.x + (q.uv11.x - q.uv00.x) * u,
                        syUp = q.uv00.y + (q.uv11.y - q.uv00.y) * v;
            const Color32 got = shot.pixel(static_cast<int>(sx), shot.height() - 1 - static_cast<int>(syUp));
            ++checked;
            matched += near(got, want, 40) ? 1 : 0;
        }
    if (checked < 40 || matched < checked * 9 / 10)
        return fail("the dancer's face shows the face at " + std::to_string(matched) + " of " +
                    std::to_string(checked) + " points");
    std::fprintf(stderr,
                 "face_edit_e2e: %s holds %dx%d pixels, and the dancer shows them (%d of %d points)\n",
                 pngs[0].c_str(), face.width(), face.height(), matched, checked);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: face_edit_e2e SCRIPT WORK_DIR");
    const std::string script = std::filesystem::absolute(argv[1]).string();
    const std::string work = std::filesystem::absolute(argv[2]).string();
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    if (::chdir(work.c_str()) != 0) return fail("cannot enter " + work);
    if (!writePng(quarters(800, 1000), work + "/photo.png")) return fail("cannot write the test photo");
    std::ofstream(work + "/broken.png") << "this is no picture";

    std::ifstream in(script, std::ios::binary);
    if (!in) return fail("cannot read " + script);
    std::stringstream text;
    text << in.rdbuf();

    log::setStderr(true, true);
    AppOptions options;
    options.dataDir = work + "/data";
    options.now = "2026-06-01T12:00:00";
    options.adServer = "https://127.0.0.1:9/"; // a closed port: the test stays on loopback
    options.screen = "540x960";
    options.lang = "en";
    AppHost host(options, [](Engine& e) {
        content::install(e);
        e.scenes().registerScene("FaceEditorTest", buildScene);
    });
    if (!host.ok()) return fail(host.error());
    if (!host.openScreen()) return fail("no headless OpenGL screen");
    ScriptRunner runner(host.engine());
    addUiScriptCommands(runner, host);
    addPhotoScriptCommands(runner, host);
    if (int rc = runner.load(text.str(), script); rc != ScriptRunner::kOk) return fail(runner.message()) + 1;
    if (!host.start("FaceEditorTest")) return fail("the test scene did not start");
    if (int rc = runner.run(); rc != ScriptRunner::kOk) return fail(runner.message());
    return checkResults(host, work);
}
