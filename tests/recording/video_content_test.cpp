// What the recorded picture holds: the stage and its cue words, never the screen's controls;
// and every way the picture can fail to reach the recorder ends in the error view, never in
// a video offered as done.
#include <chrono>
#include <cmath>

#include "app/make_job.h"
#include "app/script_runner.h"
#include "platform/device/device.h"
#include "platform/media/video_recorder.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/widgets.h"
#include "recorder_support.h"
#include "stage/music_manager.h"

namespace bailo {
namespace {

using testing_rec::RecorderApp;

// A rectangle in pixels of a picture, top-left origin.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Box clipped(Box b, int width, int height) {
    return {std::clamp(b.x0, 0, width), std::clamp(b.y0, 0, height), std::clamp(b.x1, 0, width),
            std::clamp(b.y1, 0, height)};
}

// A UI object's rectangle on a screen `screenHeight` tall (its rect is y up).
Box boxOf(const char* name, int screenHeight) {
    GameObject* g = findObject(name, false);
    RectTransform* rt = g ? g->getComponent<RectTransform>() : nullptr;
    if (!rt) return {};
    const UiRect r = rt->screenRect();
    return {static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(screenHeight - r.yMax())),
            static_cast<int>(std::ceil(r.xMax())), static_cast<int>(std::ceil(screenHeight - r.y))};
}

// Where the dancers' bodies are on screen: their bounds seen through the main camera.
Box dancersBox(int screenHeight) {
    Camera* cam = Camera::main();
    GameObject* root = findObject("Bailarines", false);
    if (!cam || !root) return {};
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    root->visit([&](const GameObject& g) {
        if (!g.activeInHierarchy()) return false;
        if (const auto* r = g.getComponent<SkinnedMeshRenderer>(); r && r->enabled()) {
            const Aabb b = r->bounds();
            for (int i = 0; i < 8; ++i) {
                const Vec3 corner{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y,
                                  i & 4 ? b.max.z : b.min.z};
                const Vec3 p = cam->worldToScreenPoint(corner);
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
        }
        return true;
    });
    if (x1 < x0) return {};
    return {static_cast<int>(x0), static_cast<int>(screenHeight - y1), static_cast<int>(x1),
            static_cast<int>(screenHeight - y0)};
}

double luma(const Image& img, int x, int y) {
    const Color32 c = img.pixel(x, y);
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// Mean absolute difference of the RGB values inside `b`.
double meanDifference(const Image& a, const Image& b, Box box) {
    double sum = 0;
    long n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const Color32 p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            n += 3;
        }
    return n ? sum / static_cast<double>(n) : 0;
}

// Pixels within a small distance of `ink` inside `b` and outside `skip`: their mean column,
// and how many columns hold any (the width of the words).
bool inked(const Image& img, int x, int y, Color32 ink, Box skip) {
    if (x >= skip.x0 && x < skip.x1 && y >= skip.y0 && y < skip.y1) return false;
    const Color32 p = img.pixel(x, y);
    return std::abs(p.r - ink.r) + std::abs(p.g - ink.g) + std::abs(p.b - ink.b) < 60;
}
double inkCentre(const Image& img, Box b, Color32 ink, Box skip = {}) {
    double sum = 0;
    long n = 0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if (inked(img, x, y, ink, skip)) sum += x, ++n;
    return n ? sum / static_cast<double>(n) : -1;
}
int inkColumns(const Image& img, Box b, Color32 ink, Box skip = {}) {
    int columns = 0;
    for (int x = b.x0; x < b.x1; ++x)
        for (int y = b.y0; y < b.y1; ++y)
            if (inked(img, x, y, ink, skip)) {
                ++columns;
                break;
            }
    return columns;
}

// Mean SSIM of the luma over 8x8 windows inside `b` (1 for identical pictures).
double ssim(const Image& a, const Image& b, Box box) {
    constexpr double c1 = 6.5025, c2 = 58.5225; // (0.01 * 255)^2, (0.03 * 255)^2
    double total = 0;
    int windows = 0;
    for (int wy = box.y0; wy + 8 <= box.y1; wy += 8)
        for (int wx = box.x0; wx + 8 <= box.x1; wx += 8) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int y = wy; y < wy + 8; ++y)
                for (int x = wx; x < wx + 8; ++x) {
                    ma += luma(a, x, y);
                    mb += luma(b, x, y);
                }
            ma /= 64, mb /= 64;
            for (int y = wy; y < wy + 8; ++y)
                for (int x = wx; x < wx + 8; ++x) {
                    const double da = luma(a, x, y) - ma, db = luma(b, x, y) - mb;
                    va += da * da, vb += db * db, cov += da * db;
                }
            va /= 63, vb /= 63, cov /= 63;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? total / windows : 0;
}

// The stage of the first dance on a screen of a 360 tier at its video's own size (pixels line
// up one to one), recording, at a moment of the dance with its cue words up.
class StageRecording : public RecorderApp {
protected:
    ReplayCam* rc = nullptr;
    const Label* cue = nullptr;

    void openStage(bool everyFrame) {
        boot("360x780", 360);
        engine().scenes().loadScene("0_Inicio");
        ASSERT_TRUE(pump([&] { return engine().scenes().activeSceneName() == "1_Splash"; }));
        MusicManager* mm = MusicManager::Instance();
        ASSERT_NE(mm, nullptr);
        ASSERT_TRUE(pump([&] { return !mm->b.empty() && mm->b[0] && mm->b[0]->clip(); }));
        prefs().setInt("CalidadMaxima", 360);
        prefs().setInt("baile", 1);
        renderSystem().drawEveryFrame = everyFrame;
        engine().scenes().loadScene("ESC_1");
        engine().frame();
        rc = cam();
        ASSERT_NE(rc, nullptr);
        ASSERT_TRUE(rc->videoOverlays.size() == 1 && rc->videoOverlays[0])
            << "the cue words go into the video";
        cue = rc->videoOverlays[0]->getComponent<Label>();
        ASSERT_NE(cue, nullptr);
        ASSERT_TRUE(pump([&] {
            return rc->phase() == ReplayCam::Phase::Recording && rc->recordingClock->now() >= 0.6 &&
                   !cue->text.empty();
        }));
    }
    void TearDown() override {
        if (host) renderSystem().drawEveryFrame = true;
        RecorderApp::TearDown();
    }
};

using VideoIsTheStage = RecorderApp;

// Both ways the picture is made: drawn on its own while the screen is left undrawn (`make`),
// and copied from the screen's cameras before the controls are drawn over them (a window).
class VideoOfTheStage : public StageRecording, public ::testing::WithParamInterface<bool> {};

TEST_P(VideoOfTheStage, AFrameShowsTheStageUnderTheControlsAndAgreesWithTheScreenOnTheDancers) {
    const bool everyFrame = GetParam();
    openStage(everyFrame);
    if (HasFatalFailure()) return;
    ASSERT_EQ(renderSystem().screenSize(), (SizeI{360, 780}));
    EXPECT_EQ(renderSystem().frameDrawn(), everyFrame) << "undrawn until someone looks at it";
    const Image screen = renderSystem().readScreen({0, 0, 360, 780}, PixelFormat::RGB24);
    ASSERT_FALSE(screen.empty());
    const double at = rc->recordingClock->now();
    const Box controls[] = {boxOf("BackButton", 780), boxOf("HomeButton", 780), boxOf("Monitor", 780)};
    const Box dancers = clipped(dancersBox(780), 360, 780);
    const Box words = clipped(boxOf("Letrero", 780), 360, 780);
    runFor(0.5);
    rc->StopRecordingAsync();
    ASSERT_TRUE(settle());
    ASSERT_EQ(cam()->phase(), ReplayCam::Phase::Ready);

    const std::vector<Image> frames = test::decodeVideo(cam()->ruta);
    const auto index = static_cast<std::size_t>(std::llround(at * 30));
    ASSERT_LT(index, frames.size());
    const Image& video = frames[index];
    ASSERT_EQ(video.width(), 360);
    ASSERT_EQ(video.height(), 780);
    // Encoding noise between a frame and its own screenshot is about 3 levels (SSIM near 1
    // where they agree); a control over the stage is 60 to 90 levels off it.
    for (const Box& c : controls) {
        const Box b = clipped(c, 360, 780);
        ASSERT_FALSE(b.empty());
        EXPECT_GT(meanDifference(video, screen, b), 25.0)
            << "the video shows the stage under the control at " << b.x0 << "," << b.y0;
    }
    ASSERT_FALSE(dancers.empty());
    EXPECT_GT(ssim(video, screen, dancers), 0.9) << "the dancers, as on screen";
    EXPECT_LT(meanDifference(video, screen, dancers), 8.0);
    ASSERT_FALSE(words.empty());
    // The cue words sit aside on screen, beside the LIVE monitor; the video has no monitor
    // and shows them centred, at the same height and size.
    const auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f);
    };
    const Color32 ink{byte(cue->color.r), byte(cue->color.g), byte(cue->color.b), 255};
    const Box band{0, words.y0, 360, words.y1};
    const Box monitor = clipped(boxOf("Monitor", 780), 360, 780); // the screen's, of the same colour
    const double onScreen = inkCentre(screen, band, ink, monitor), inVideo = inkCentre(video, band, ink);
    std::printf("[figures] cue words' middle: %.1f px on screen, %.1f px in the video (of 360)\n", onScreen,
                inVideo);
    EXPECT_GT(onScreen, 200.0) << "the screen's cue words moved: this test no longer shows the fault";
    EXPECT_NEAR(inVideo, 180.0, 6.0) << "the cue words are not centred in the video";
    EXPECT_GT(inkColumns(video, band, ink), inkColumns(screen, band, ink, monitor) * 0.8)
        << "the cue words are smaller in the video than on a screen of its size";
}

INSTANTIATE_TEST_SUITE_P(DrawnOnItsOwnOrCopied, VideoOfTheStage, ::testing::Values(false, true),
                         [](const auto& param) {
                             return param.param ? "CopiedFromTheScreen" : "DrawnOnItsOwn";
                         });

// A window turned while it records: the video keeps its size and its picture its proportions.
// The frames on either side of the turn differ only by a frame of the dance; the screen's
// landscape picture squeezed into the portrait video would be another picture altogether.
TEST_F(StageRecording, AWindowTurnedWhileItRecordsKeepsThePictureInProportion) {
    openStage(true);
    if (HasFatalFailure()) return;
    const Box dancers = clipped(dancersBox(780), 360, 780);
    ASSERT_FALSE(dancers.empty());
    const Box words = clipped(boxOf("Letrero", 780), 360, 780);
    engine().frame();
    const double before = rc->recordingClock->now();
    renderSystem().renderer()->setScreenSize({780, 360});
    device().setScreen(780, 360, 0);
    ui().setScreenSize(780, 360);
    engine().frame();
    const double after = rc->recordingClock->now();
    runFor(0.5);
    rc->StopRecordingAsync();
    ASSERT_TRUE(settle());
    ASSERT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
    const std::vector<Image> frames = test::decodeVideo(cam()->ruta);
    const auto a = static_cast<std::size_t>(std::llround(before * 30));
    const auto b = static_cast<std::size_t>(std::llround(after * 30));
    ASSERT_LT(b, frames.size());
    ASSERT_GT(a, 0u);
    ASSERT_EQ(frames[b].width(), 360);
    ASSERT_EQ(frames[b].height(), 780);
    const double motion = ssim(frames[a - 1], frames[a], dancers);
    const double turn = ssim(frames[a], frames[b], dancers);
    std::printf("[figures] dancers' SSIM: a frame of the dance %.3f, across the turn %.3f\n", motion, turn);
    EXPECT_GT(turn, 0.8) << "the picture changed shape with the window";

    // The cue words stay as they were laid out for the video, neither squashed into the
    // turned screen's proportions nor moved to its landscape place.
    const auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f);
    };
    const Color32 ink{byte(cue->color.r), byte(cue->color.g), byte(cue->color.b), 255};
    const Box band{0, words.y0, 360, words.y1};
    const int widthBefore = inkColumns(frames[a], band, ink), widthAfter = inkColumns(frames[b], band, ink);
    std::printf("[figures] cue words' width in the video: %d px before the turn, %d after\n", widthBefore,
                widthAfter);
    ASSERT_GT(widthBefore, 40) << "no cue words in the video to look at";
    EXPECT_NEAR(widthAfter, widthBefore, widthBefore * 0.1) << "the cue words changed size with the window";
    EXPECT_NEAR(inkCentre(frames[b], band, ink), inkCentre(frames[a], band, ink), 6.0)
        << "the cue words moved with the window";
}

// Two runs sharing a gallery: the newest file there may be the other run's.
TEST_F(VideoIsTheStage, TheJobIsHandedTheVideoItSavedNotTheNewestInTheGallery) {
    boot();
    std::filesystem::create_directories(galleryDir());
    const std::string other = galleryDir() + "/recording_2099_01_01_00_00_00_000.mp4";
    test::writeFile(other, {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    std::filesystem::last_write_time(other,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    ScriptRunner runner(engine());
    auto saved = std::make_shared<std::string>();
    addVideoCommands(runner, saved);
    engine().scenes().loadScene("RecTest");
    ASSERT_EQ(runner.load("wait-video 30\nsave-video 30\n", "job"), ScriptRunner::kOk) << runner.message();
    ASSERT_EQ(runner.run(), ScriptRunner::kOk) << runner.message();
    ASSERT_NE(cam(), nullptr);
    EXPECT_EQ(*saved, galleryDir() + "/" + std::filesystem::path(cam()->ruta).filename().string());
    EXPECT_TRUE(std::filesystem::is_regular_file(*saved));
    EXPECT_EQ(cam()->gallerySave().completed, 1);
}

TEST_F(VideoIsTheStage, TheJobFailsAtOnceWhenTheRecordingFails) {
    boot();
    engine().state<ReplayCam::Backend>().makeRecorder = [] {
        return VideoRecorder::createInMemory(bailo::engine().mainQueueHandle(), {true, false});
    };
    ScriptRunner runner(engine());
    auto saved = std::make_shared<std::string>();
    addVideoCommands(runner, saved);
    engine().scenes().loadScene("RecTest");
    ASSERT_EQ(runner.load("wait-video 30\nsave-video 30\n", "job"), ScriptRunner::kOk);
    EXPECT_EQ(runner.run(), ScriptRunner::kFailed);
    EXPECT_NE(runner.message().find("could not be recorded"), std::string::npos) << runner.message();
    EXPECT_LT(engine().time().time, 5.0) << "no wait for a video that will not come";
    EXPECT_TRUE(saved->empty());
}

// ---- faults between the camera and the recorder

// The real renderer, except that read-backs fail after a number of good ones.
class FailingReads final : public Renderer {
public:
    FailingReads(Renderer& real, int good) : real_(real), good_(good) {}
    void render(const FrameDrawList& f) override { real_.render(f); }
    Image readPixels(const RenderTarget* t, RectI r, PixelFormat f, RowOrder o) override {
        return real_.readPixels(t, r, f, o);
    }
    bool readPixelsInto(const RenderTarget* t, RectI r, PixelFormat f, RowOrder o, Image& out) override {
        return real_.readPixelsInto(t, r, f, o, out);
    }
    std::uint64_t beginRead(const RenderTarget* t, RectI r, PixelFormat f, RowOrder o) override {
        return real_.beginRead(t, r, f, o);
    }
    bool takeRead(std::uint64_t ticket, Image& out) override {
        Image got;
        const bool ok = real_.takeRead(ticket, got);
        if (good_-- > 0 && ok) {
            out = std::move(got);
            return true;
        }
        return false;
    }
    SizeI screenSize() const noexcept override { return real_.screenSize(); }
    void setScreenSize(SizeI s) override { real_.setScreenSize(s); }
    RenderStats stats() const noexcept override { return real_.stats(); }
    const RendererInfo& info() const noexcept override { return real_.info(); }
    void collectGarbage() override { real_.collectGarbage(); }

private:
    Renderer& real_;
    int good_;
};

// The real encoder, fed only the first half second: a well-formed file, too short.
class StopsHalfWay final : public VideoRecorder {
public:
    explicit StopsHalfWay(MainQueueHandle queue) : inner_(VideoRecorder::createFfmpeg(std::move(queue))) {}
    bool start(const std::string& path, const RecorderSettings& s) override {
        rate_ = s.audioSampleRate;
        return inner_->start(path, s);
    }
    bool recording() const noexcept override { return inner_->recording(); }
    void pushVideoFrame(const std::uint8_t* p, int w, int h, int stride, bool up, double t) override {
        if (t < 0.5) inner_->pushVideoFrame(p, w, h, stride, up, t);
    }
    void pushAudio(const float* s, int n) override {
        if (samples_ < rate_ / 2) inner_->pushAudio(s, n);
        samples_ += n;
    }
    void finishAsync(Done done) override { inner_->finishAsync(std::move(done)); }
    void cancel() override { inner_->cancel(); }

private:
    std::unique_ptr<VideoRecorder> inner_;
    int rate_ = 48000;
    std::int64_t samples_ = 0;
};

TEST_F(VideoIsTheStage, APictureThatCannotReachTheRecorderEndsInTheErrorView) {
    struct Case {
        const char* name;
        std::function<void()> spoil; // before the dance scene starts
        const char* logged;          // the line that says why
    };
    std::unique_ptr<FailingReads> failing;
    const Case cases[] = {
        {"no main camera",
         [] {
             if (Camera* c = Camera::main()) c->setEnabled(false);
         },
         "cameraInput: no camera to record"},
        {"a zero-sized screen",
         [] {
             device().screenWidth = 0;
             device().screenHeight = 0;
         },
         "screen gives a 0x0 video; nothing is recorded"},
        {"a read-back that fails half way",
         [&failing] {
             failing = std::make_unique<FailingReads>(*renderSystem().renderer(), 10);
             renderSystem().setRenderer(failing.get());
         },
         "cameraInput: the frame could not be read back"},
        {"a recorder that stops half way",
         [] {
             bailo::engine().state<ReplayCam::Backend>().makeRecorder = [] {
                 return std::make_unique<StopsHalfWay>(bailo::engine().mainQueueHandle());
             };
         },
         "is not a finished recording: it lasts"},
    };
    boot();
    Renderer* real = renderSystem().renderer();
    const DeviceInfo device0 = device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        engine().scenes().loadScene("RecTest");
        engine().frame();
        c.spoil();
        ASSERT_TRUE(pump([] { return shown("VistaError"); })) << "the failure check shows the error view";
        ReplayCam* rc = cam();
        ASSERT_NE(rc, nullptr);
        EXPECT_EQ(rc->phase(), ReplayCam::Phase::Failed);
        EXPECT_TRUE(rc->ruta.empty()) << "no video is offered";
        EXPECT_FALSE(shown("ResultPanel"));
        EXPECT_TRUE(logs.contains(c.logged));
        EXPECT_TRUE(logs.contains("Fallo"));
        renderSystem().setRenderer(real);
        device() = device0;
        engine().state<ReplayCam::Backend>().makeRecorder = nullptr;
        engine().scenes().loadScene("Elsewhere");
        engine().frame();
    }
    // Each fault was the scene's alone: the next visit records.
    visit();
    ASSERT_TRUE(settle());
    EXPECT_EQ(cam()->phase(), ReplayCam::Phase::Ready);
}

} // namespace
} // namespace bailo
