// The automatic fit in the real face editor, on a real portrait made into the photos people
// pick: the face picture the editor stores is looked at again with the face finder, and must
// have its eyes level, its face centred across, brows about 22% and chin about 90% down it
// (where the heads' face mask expects them), with no part of the editor's backdrop in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/app_host.h"
#include "app/photo_script_commands.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "content/content.h"
#include "content/prefabs_faces.h"
#include "content/ui_kit.h"
#include "faces/face_fit.h"
#include "faces/photo_components.h"
#include "faces/sharp_face.h"
#include "platform/core/bindings.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/render/scene_renderer.h"
#include "platform/vision/face_finder_service.h"
#include "platform/vision/face_photos.h"

using namespace bailo;
using namespace bailo::testing;
namespace fs = std::filesystem;

namespace {

void fitScene(Scene& s) {
    GameObject* cam = s.create("Main Camera");
    cam->setTag("MainCamera");
    cam->addComponent<Camera>()->backgroundColor = Color::black();
    GameObject* canvas = kit::overlayCanvas(s, "Canvas", 0);
    content::buildFaceEditor(canvas)->setActive(true);
}

// The editor in a test scene on a phone-shaped headless screen, with the script commands.
class EditorFit : public ::testing::Test {
protected:
    void SetUp() override {
        // Its own folder per process: two runs of the suite at once must not share photos.
        work = fs::path(::testing::TempDir()) /
               ("photo-fit-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work);
        AppOptions o;
        o.dataDir = (work / "data").string();
        o.adServer = "https://127.0.0.1:9/";
        o.screen = "540x960";
        host = std::make_unique<AppHost>(o, [](Engine& e) {
            content::install(e);
            e.scenes().registerScene("FitPhotoTest", fitScene);
            e.scenes().registerScene("AfterTheEditor", [](Scene& s) { s.create("Nothing"); });
        });
        ASSERT_TRUE(host->ok()) << host->error();
        if (!host->openScreen()) GTEST_SKIP() << "no headless OpenGL";
        runner = std::make_unique<ScriptRunner>(host->engine());
        addUiScriptCommands(*runner, *host);
        addPhotoScriptCommands(*runner, *host);
        ASSERT_TRUE(host->start("FitPhotoTest"));
    }

    void TearDown() override {
        runner.reset();
        host.reset();
        std::error_code ec;
        fs::remove_all(work, ec);
    }

    std::string write(const Image& img, const std::string& name) {
        std::string file = (work / name).string();
        EXPECT_TRUE(writePng(img, file, 1));
        return file;
    }

    // Runs script lines; the test fails on the first that fails.
    void run(const std::string& script) {
        ASSERT_EQ(runner->load(script, "fit"), ScriptRunner::kOk) << runner->message();
        ASSERT_EQ(runner->run(), ScriptRunner::kOk) << runner->message();
    }

    static PhotoFaceFit* fitter() {
        return dynamic_cast<PhotoFaceFit*>(findComponentByClass("PhotoFaceFit"));
    }

    // Frames until the automatic fit of an arriving photo is done.
    static void waitForFit(Engine& e) {
        for (int i = 0; i < 120 && fitter() && fitter()->busy(); ++i) {
            faceFinder().waitIdle();
            imageWorker().waitIdle();
            e.frame();
        }
    }

    // The one face picture the editor stored.
    Image storedFace() {
        EXPECT_TRUE(settleImageWork(120));
        std::vector<fs::path> faces;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(work / "data" / "faces", ec))
            if (e.path().extension() == ".png") faces.push_back(e.path());
        if (faces.size() != 1) return {};
        return decodeImageFile(faces[0].string(), 0, PixelFormat::RGB24);
    }

    fs::path work;
    std::unique_ptr<AppHost> host;
    std::unique_ptr<ScriptRunner> runner;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Pixels of the editor's own backdrop: where the photo does not cover the frame.
int backdropPixels(const Image& face) {
    const Color32 b{43, 27, 74, 255};
    int n = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const Color32 c = face.pixel(x, y);
            n += std::abs(c.r - b.r) + std::abs(c.g - b.g) + std::abs(c.b - b.b) < 12 ? 1 : 0;
        }
    return n;
}

struct Measured {
    float rollDegrees, centreX, browsY, chinY, fill; // fill: brows to chin over the picture's height
};

// The stored face as the finder sees it, in fractions of the picture (y down).
std::optional<Measured> measure(const Image& face) {
    FaceFinder finder;
    const auto found = finder.find(face);
    if (found.empty()) return std::nullopt;
    const FoundFace& f = found.front();
    const float w = static_cast<float>(face.width()), h = static_cast<float>(face.height());
    return Measured{f.rollDegrees, f.centre().x / w, f.brows.y / h, f.chin.y / h,
                    (f.chin - f.brows).length() / h};
}

// Sharpness: the variance of the Laplacian of the picture's grey.
double sharpness(const Image& img) {
    const int w = img.width(), h = img.height();
    auto grey = [&](int x, int y) {
        const Color32 c = img.pixel(x, y);
        return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    };
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const double l =
                grey(x - 1, y) + grey(x + 1, y) + grey(x, y - 1) + grey(x, y + 1) - 4 * grey(x, y);
            sum += l;
            sum2 += l * l;
            ++n;
        }
    if (n == 0) return 0;
    const double mean = sum / n;
    return sum2 / n - mean * mean;
}

} // namespace

// Each made photo goes through the editor as a person's would: picked, fitted, confirmed.
TEST_F(EditorFit, TheStoredFaceIsLevelCentredAndSizedForTheMask) {
    const Image original = astronaut();
    ASSERT_FALSE(original.empty()) << astronautPath();
    FaceFinder finder;
    const auto faces = finder.find(original);
    ASSERT_EQ(faces.size(), 1u);
    const Vec2 c = faces.front().centre();
    struct Case {
        const char* name;
        int w, h;
        Affine2 m;
        bool centred; // a face at the edge gives way to covering the frame
    };
    const Case cases[] = {
        {"as it is", 512, 512, Affine2{}, true},
        {"turned 23 degrees", 700, 800, Affine2::turnScale(c, 23, 1, {350, 350}), true},
        {"turned -21 degrees", 700, 800, Affine2::turnScale(c, -21, 1, {350, 350}), true},
        {"turned 45 degrees", 800, 800, Affine2::turnScale(c, 45, 1, {400, 400}), true},
        {"turned -45 degrees", 800, 800, Affine2::turnScale(c, -45, 1, {400, 400}), true},
        {"lying on its side, with no orientation tag", 900, 700, Affine2::turnScale(c, 90, 1, {450, 350}),
         true},
        {"shrunk, off-centre in a larger picture", 1080, 810, Affine2::turnScale(c, 0, 0.75f, {760, 300}),
         true},
        {"enlarged 4x", 1080, 1080, Affine2::turnScale(c, 0, 4, {540, 540}), true},
        {"at the picture's edge", 600, 800, Affine2::turnScale(c, 0, 1, {58, 400}), false},
        {"a very large photo (4000 x 3000), read at the editor's 1080 pixels", 4000, 3000,
         Affine2::turnScale(c, -8, 5, {2300, 1300}), true},
    };
    int index = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(work / "data" / "faces");
        const MadePhoto p = transformed(original, k.w, k.h, k.m);
        const std::string file = write(p.image, "photo" + std::to_string(index++) + ".png");
        run("tap GaleriaButton\npick-photo " + quoted(file) + "\nwait-images\nframes 3\nfit-photo " +
            quoted(file) + "\ntap ConfirmarButton\nframes 2\nwait-images\n");
        const Image face = storedFace();
        ASSERT_FALSE(face.empty());
        EXPECT_LT(backdropPixels(face), face.width() * face.height() / 100)
            << "the photo does not cover the frame";
        const auto got = measure(face);
        ASSERT_TRUE(got.has_value()) << "no face in the stored picture";
        EXPECT_LT(std::fabs(got->rollDegrees), 3.0f);
        if (k.centred) {
            EXPECT_NEAR(got->centreX, 0.5f, 0.05f);
            // Where the heads' face mask wants them: a forehead above, the chin never cut.
            EXPECT_NEAR(got->browsY, 0.225f, 0.035f);
            EXPECT_NEAR(got->chinY, 0.90f, 0.03f);
            EXPECT_LE(got->chinY, 0.925f);
            EXPECT_GT(got->fill, 0.6f);
            EXPECT_LT(got->fill, 0.75f);
        }
        // The editor again, for the next photo.
        auto* editor = findComponentByClass("PhotoFaceFit", true);
        ASSERT_NE(editor, nullptr);
        editor->gameObject().setActive(true);
    }
}

// A person picks the photo and touches nothing: the fit comes by itself, and a group photo
// offers its other faces through the next-face control.
TEST_F(EditorFit, AGroupPhotoStartsInTheMiddleAndStepsToTheNextFace) {
    const Image original = astronaut();
    FaceFinder finder;
    const auto faces = finder.find(original);
    ASSERT_EQ(faces.size(), 1u);
    const Vec2 c = faces.front().centre();
    MadePhoto group{canvas(1080, 600), {}};
    const Vec2 at[3] = {{200, 280}, {560, 300}, {880, 270}};
    for (Vec2 p : at)
        paste(group.image, original, Affine2::turnScale(c, 0, 1.4f, p),
              headAround(c, faces.front().eyeDistance()));
    const std::string file = write(group.image, "group.png");
    run("tap GaleriaButton\npick-photo " + quoted(file) + "\nwait-images\n");
    waitForFit(host->engine());
    PhotoFaceFit* fit = fitter();
    ASSERT_NE(fit, nullptr);
    ASSERT_EQ(fit->faces().size(), 3u);
    EXPECT_NEAR(fit->faces()[static_cast<std::size_t>(fit->current())].centre().x, 560, 20)
        << "the face nearest the middle comes first";
    run("frames 2\ntap SiguienteCaraButton\nframes 2\n");
    EXPECT_NE(std::lround(fit->faces()[static_cast<std::size_t>(fit->current())].centre().x), 560);
    // The next face is the one the stored picture shows: fitted like the first.
    run("tap ConfirmarButton\nframes 2\nwait-images\n");
    const auto got = measure(storedFace());
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(got->centreX, 0.5f, 0.05f);
    EXPECT_LT(std::fabs(got->rollDegrees), 3.0f);
}

TEST_F(EditorFit, NoFaceCentresThePhotoAndSaysSo) {
    const std::string file = write(canvas(900, 700, {200, 180, 90, 255}), "wall.png");
    run("tap GaleriaButton\npick-photo " + quoted(file) + "\nwait-images\n");
    waitForFit(host->engine());
    PhotoFaceFit* fit = fitter();
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->faces().empty());
    EXPECT_EQ(fit->lastFit(), "no face found: the photo's middle");
    ASSERT_NE(fit->notice.get(), nullptr);
    EXPECT_TRUE(fit->notice->gameObject().activeInHierarchy());
    EXPECT_FALSE(fit->notice->text.empty());
    EXPECT_FALSE(fit->nextFace->activeSelf());
    run("tap ConfirmarButton\nframes 2\nwait-images\n");
    const Image face = storedFace();
    ASSERT_FALSE(face.empty());
    EXPECT_LT(backdropPixels(face), face.width() * face.height() / 100);
    // Nothing of the editor's own (the notice still showing, the guides) is in the face.
    int wall = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const Color32 c = face.pixel(x, y);
            wall += std::abs(c.r - 200) + std::abs(c.g - 180) + std::abs(c.b - 90) < 12 ? 1 : 0;
        }
    EXPECT_GT(wall, face.width() * face.height() * 99 / 100);
}

// The detector and the model hold tens of megabytes: gone once the editor's scene closes, so
// that the stage has the room.
TEST_F(EditorFit, TheFinderIsReleasedWhenTheEditorCloses) {
    const std::string file = write(astronaut(), "portrait.png");
    run("tap GaleriaButton\npick-photo " + quoted(file) + "\nwait-images\n");
    waitForFit(host->engine());
    ASSERT_NE(fitter(), nullptr);
    EXPECT_EQ(fitter()->faces().size(), 1u);
    EXPECT_TRUE(faceFinder().holdsModels());
    host->engine().scenes().loadScene("AfterTheEditor");
    host->engine().runFrames(3);
    faceFinder().waitIdle();
    EXPECT_FALSE(faceFinder().holdsModels());
}

// A person who starts pinching before the finder answers keeps what they did.
TEST_F(EditorFit, APhotoPlacedByHandMeanwhileIsLeftAlone) {
    const Image portrait = astronaut();
    const std::string file = write(portrait, "portrait.png");
    run("auto-fit off\ntap GaleriaButton\npick-photo " + quoted(file) + "\nwait-images\nauto-fit on\n");
    PhotoFaceFit* fit = fitter();
    ASSERT_NE(fit, nullptr);
    const Image shown = decodeImageFile(file, OpenGalleryPlugin::kMaxPhotoSize);
    fit->fitPicture(shown, PhotoFaceFit::Choice::NearestMiddle, 0, true);
    Transform& t = fit->photo->transform();
    t.localScale = t.localScale * 1.3f; // the pinch, in the frames before the answer
    const Vec3 pinched = t.localScale;
    waitForFit(host->engine());
    EXPECT_EQ(fit->faces().size(), 1u);
    EXPECT_EQ(fit->lastFit(), "the photo was placed by hand first: left where it is");
    EXPECT_EQ(t.localScale, pinched);
    // The same photo fitted on purpose (fit-photo, or the next face) is placed.
    run("fit-photo " + quoted(file) + "\n");
    EXPECT_NE(t.localScale, pinched);
}

// A face small in the corner of a 4000 x 3000 photo (about 90 px between the eyes in the file,
// 25 after the editor's 1080-pixel decode) keeps the file's detail: the stored face is about
// as sharp as the same face cut out of the photo and picked alone.
TEST_F(EditorFit, ASmallFaceInALargePhotoKeepsTheFilesDetail) {
    const Image original = astronaut();
    FaceFinder finder;
    const auto faces = finder.find(original);
    ASSERT_EQ(faces.size(), 1u);
    const FoundFace& f = faces.front();
    const float scale = 90 / f.eyeDistance();
    const Vec2 at{560, 520};
    const MadePhoto big = transformed(original, 4000, 3000, Affine2::turnScale(f.centre(), 0, scale, at));
    // The same face alone: the photo's 1000 x 1000 pixels around it, which the editor decodes whole.
    Image alone(1000, 1000, PixelFormat::RGB24);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) alone.setPixel(x, y, big.image.pixel(x + 60, y + 20));
    const std::string bigFile = write(big.image, "large.png");
    const std::string aloneFile = write(alone, "alone.png");
    double measured[2] = {};
    int index = 0;
    for (const std::string& file : {bigFile, aloneFile}) {
        SCOPED_TRACE(file);
        fs::remove_all(work / "data" / "faces");
        run("tap GaleriaButton\npick-photo " + quoted(file) + "\nwait-images\nframes 3\nfit-photo " +
            quoted(file) + "\n");
        auto* layer = dynamic_cast<SharpFaceLayer*>(findComponentByClass("SharpFaceLayer"));
        ASSERT_NE(layer, nullptr);
        if (file == bigFile) {
            EXPECT_NE(layer->layer(), nullptr) << "no sharp region over the small face";
            // Small on the screen, but not in the file: no word of a soft face.
            const Label* notice = fitter()->notice.get();
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->text.find("soft"), std::string::npos);
            EXPECT_EQ(notice->text.find("borrosa"), std::string::npos);
            // The region holds the file's own pixels, not the shown picture's quarter of them.
            if (layer->layer()) {
                EXPECT_GT(layer->detail().width,
                          3 * static_cast<int>((layer->region().x1 - layer->region().x0) * 1080));
            }
        } else {
            EXPECT_EQ(layer->layer(), nullptr) << "a photo shown whole needs no second decode";
        }
        run("tap ConfirmarButton\nframes 2\nwait-images\n");
        const Image face = storedFace();
        ASSERT_FALSE(face.empty());
        const auto got = measure(face);
        ASSERT_TRUE(got.has_value()) << "no face in the stored picture";
        EXPECT_NEAR(got->centreX, 0.5f, 0.05f) << "the sharp region is not where the face is drawn";
        EXPECT_NEAR(got->browsY, 0.225f, 0.05f) << "the sharp region is not at the fit's height";
        measured[index++] = sharpness(face);
        auto* editor = findComponentByClass("PhotoFaceFit", true);
        ASSERT_NE(editor, nullptr);
        editor->gameObject().setActive(true);
    }
    std::printf("sharpness: the small face %.1f, the same face alone %.1f\n", measured[0], measured[1]);
    EXPECT_GT(measured[0], measured[1] / 2);
    // The layer belongs to its photo: RESET (the placeholder back) takes it away.
    run("tap GaleriaButton\npick-photo " + quoted(bigFile) + "\nwait-images\nframes 3\nfit-photo " +
        quoted(bigFile) + "\n");
    auto* layer = dynamic_cast<SharpFaceLayer*>(findComponentByClass("SharpFaceLayer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer->layer(), nullptr);
    run("tap ResetButton\nframes 2\n");
    EXPECT_EQ(layer->layer(), nullptr) << "the sharp region stays over the placeholder";
}

// A face with too few pixels even in the file cannot be made sharp: the editor says so, and
// still fits it (the user may confirm it).
TEST_F(EditorFit, AFaceTooSmallEvenInTheFileSaysItWillLookSoft) {
    const Image original = astronaut();
    FaceFinder finder;
    const auto faces = finder.find(original);
    ASSERT_EQ(faces.size(), 1u);
    const float scale = 24 / faces.front().eyeDistance(); // 24 px between the eyes
    const MadePhoto p =
        transformed(original, 1000, 800, Affine2::turnScale(faces.front().centre(), 0, scale, {500, 380}));
    const std::string file = write(p.image, "tiny.png");
    run("tap GaleriaButton\npick-photo " + quoted(file) + "\nwait-images\nframes 3\nfit-photo " +
        quoted(file) + "\n");
    PhotoFaceFit* fit = fitter();
    ASSERT_NE(fit, nullptr);
    ASSERT_EQ(fit->faces().size(), 1u);
    ASSERT_NE(fit->notice.get(), nullptr);
    EXPECT_TRUE(fit->notice->gameObject().activeInHierarchy());
    EXPECT_TRUE(fit->notice->text.find("soft") != std::string::npos ||
                fit->notice->text.find("borrosa") != std::string::npos)
        << fit->notice->text;
    run("tap ConfirmarButton\nframes 2\nwait-images\n");
    EXPECT_FALSE(storedFace().empty());
}
