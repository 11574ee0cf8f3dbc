// A photo face on a dancing body, judged in the rendered stage as a person would judge it:
// the face must read as one skin with the head it lies on (median CIE76 dE under 10), for a
// real portrait, a dim copy of it and a copy under warm indoor light. The frame is read, not
// the code: a run with a plain magenta "face" shows where the face is drawn, and a run whose
// "face" is a plain picture of the dancer's own tone, drawn uncorrected, shows the head's skin
// continued under the very same light and bands of the stage, pixel for pixel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "app/app_host.h"
#include "app/make_job.h"
#include "app/photo_script_commands.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "characters/appearance.h"
#include "characters/skin_tone.h"
#include "content/content.h"
#include "platform/media/image_codec.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "platform/vision/face_photos.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {

struct StageShot {
    Image frame;
    std::string error;
    int tone = -1; // the dancer's tone on the stage
};

// make's own walk through the app for one dancer, up to the stage's picture ten seconds into
// the dance (the video is not needed).
StageShot stageWith(const fs::path& work, const std::string& photo, int tone, bool sample,
                    bool correct = true) {
    fs::remove_all(work);
    fs::create_directories(work / "shots");
    AppOptions o;
    o.dataDir = (work / "data").string();
    o.galleryDir = (work / "gallery").string();
    o.adServer = "https://127.0.0.1:9/";
    o.screen = "540x1170";
    o.quiet = true;
    AppHost host(o, content::install);
    if (!host.ok()) return {{}, host.error()};
    if (!host.openScreen()) return {{}, "no headless OpenGL"};
    renderSystem().drawEveryFrame = false;
    ScriptRunner runner(host.engine());
    addUiScriptCommands(runner, host);
    addPhotoScriptCommands(runner, host);
    MakeOptions m;
    m.dancers = 1;
    m.skin[0] = tone;
    m.screenshots = (work / "shots").string();
    if (!sample) m.face[0] = photo;
    const std::string photos[2] = {photo, photo};
    std::string script = makeScript(m, photos);
    script = script.substr(0, script.find("wait-video"));
    if (!correct) script = std::string("set-pref-int ") + skin::kCorrectionKey + " 0\n" + script;
    if (runner.load(script, "stage") != ScriptRunner::kOk) return {{}, runner.message()};
    if (!host.start(content::kFirstScene) || runner.run() != ScriptRunner::kOk) return {{}, runner.message()};
    return {decodeImageFile((work / "shots" / "stage.png").string(), 0, PixelFormat::RGB24), "",
            prefs().getInt("personaje_Pj1Gpr1_Piel", -1)};
}

struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    [[nodiscard]] bool empty() const { return x1 < x0; }
};

skin::Lab lab(Color32 c) { return skin::toLab(Color::rgb(c.r, c.g, c.b)); }

skin::Lab medianLab(std::vector<skin::Lab> v) {
    auto mid = [&](auto field) {
        std::vector<float> f;
        for (const auto& l : v) f.push_back(field(l));
        std::nth_element(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2), f.end());
        return f[f.size() / 2];
    };
    return {mid([](const skin::Lab& l) { return l.L; }), mid([](const skin::Lab& l) { return l.a; }),
            mid([](const skin::Lab& l) { return l.b; })};
}

Image tinted(const Image& src, float r, float g, float b) {
    Image out = src;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const Color32 c = src.pixel(x, y);
            auto f = [](std::uint8_t v, float k) {
                return static_cast<std::uint8_t>(std::clamp(std::lround(v * k), 0L, 255L));
            };
            out.setPixel(x, y, {f(c.r, r), f(c.g, g), f(c.b, b), 255});
        }
    return out;
}

} // namespace

TEST(FaceSkinOnStage, FaceAndHeadReadAsOneSkin) {
    const fs::path work = fs::path(::testing::TempDir()) / ("face-skin-stage-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const Image portrait = bailo::testing::astronaut();
    ASSERT_FALSE(portrait.empty()) << bailo::testing::astronautPath();
    Image magenta(560, 700, PixelFormat::RGB24);
    magenta.fill({255, 0, 255, 255});
    const std::string magentaFile = (work / "magenta.png").string();
    ASSERT_TRUE(writePng(magenta, magentaFile, 1));

    // Where the face is drawn.
    const StageShot face = stageWith(work / "locate", magentaFile, 0, true);
    if (face.error == "no headless OpenGL") GTEST_SKIP() << face.error;
    ASSERT_TRUE(face.error.empty()) << face.error;
    const int w = face.frame.width(), h = face.frame.height();
    // Pixel index; the frame is far from any size where int arithmetic would overflow.
    auto at = [w](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    };
    std::vector<bool> magentaAt(at(0, h)), isFace(magentaAt.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Color32 c = face.frame.pixel(x, y);
            magentaAt[at(x, y)] = c.r > c.g + 60 && c.b > c.g + 60;
        }
    // The face is the largest magenta patch (the video's small live picture shows one too).
    Box box;
    {
        std::vector<int> label(magentaAt.size(), -1), sizes;
        for (std::size_t start = 0; start < magentaAt.size(); ++start) {
            if (!magentaAt[start] || label[start] >= 0) continue;
            const int id = static_cast<int>(sizes.size());
            sizes.push_back(0);
            std::vector<std::size_t> todo{start};
            label[start] = id;
            while (!todo.empty()) {
                const std::size_t i = todo.back();
                todo.pop_back();
                ++sizes.back();
                const int x = static_cast<int>(i % static_cast<std::size_t>(w)),
                          y = static_cast<int>(i / static_cast<std::size_t>(w));
                for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    if (x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h) continue;
                    const auto j = at(x + dx, y + dy);
                    if (magentaAt[j] && label[j] < 0) {
                        label[j] = id;
                        todo.push_back(j);
                    }
                }
            }
        }
        ASSERT_FALSE(sizes.empty()) << "no face drawn on the stage";
        const int largest = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        for (std::size_t i = 0; i < label.size(); ++i)
            if (label[i] == largest) {
                isFace[i] = true;
                box.add(static_cast<int>(i % static_cast<std::size_t>(w)),
                        static_cast<int>(i / static_cast<std::size_t>(w)));
            }
    }
    const int bw = box.x1 - box.x0 + 1, bh = box.y1 - box.y0 + 1;
    ASSERT_GT(bw, 12) << "the face is too small to measure";
    // The face's middle: cheeks and nose, between the eyes' and the mouth's rows.
    auto middleOf = [&](const Image& frame) {
        std::vector<skin::Lab> out;
        for (int y = box.y0 + bh * 40 / 100; y <= box.y0 + bh * 62 / 100; ++y)
            for (int x = box.x0 + bw * 25 / 100; x <= box.x0 + bw * 75 / 100; ++x)
                if (isFace[at(x, y)]) out.push_back(lab(frame.pixel(x, y)));
        return medianLab(out);
    };

    struct Case {
        const char* name;
        Image photo;
    };
    const Case cases[] = {
        {"the portrait", portrait},
        {"a dim copy of it (a third of the light)", tinted(portrait, 0.35f, 0.35f, 0.35f)},
        {"a copy under warm indoor light", tinted(portrait, 0.95f, 0.72f, 0.48f)},
    };
    std::map<int, skin::Lab> headSkin; // by tone: the head's skin where the face's middle is
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (work / ("photo" + std::to_string(index++) + ".png")).string();
        ASSERT_TRUE(writePng(c.photo, file, 1));
        const StageShot shot = stageWith(work / ("run" + std::to_string(index)), file, kNoSkin, false);
        ASSERT_TRUE(shot.error.empty()) << shot.error;
        ASSERT_GE(shot.tone, 0) << "no tone was chosen";
        if (!headSkin.contains(shot.tone)) {
            const Color t =
                appearance::toneColor(appearance::kSkinTones[static_cast<std::size_t>(shot.tone)]);
            auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
            Image plain(560, 700, PixelFormat::RGB24);
            plain.fill({byte(t.r), byte(t.g), byte(t.b), 255});
            const std::string plainFile = (work / ("tone" + std::to_string(shot.tone) + ".png")).string();
            ASSERT_TRUE(writePng(plain, plainFile, 1));
            const StageShot skinShot = stageWith(work / "skin", plainFile, shot.tone, true, false);
            ASSERT_TRUE(skinShot.error.empty()) << skinShot.error;
            headSkin[shot.tone] = middleOf(skinShot.frame);
        }
        const skin::Lab f = middleOf(shot.frame), s = headSkin[shot.tone];
        std::fprintf(stderr, "face against head skin: dE %.1f (%s, tone %d)\n",
                     static_cast<double>(skin::deltaE(f, s)), c.name, shot.tone);
        EXPECT_LT(skin::deltaE(f, s), 10)
            << "tone " << shot.tone << ": face L* " << f.L << " a* " << f.a << " b* " << f.b << ", skin L* "
            << s.L << " a* " << s.a << " b* " << s.b;
    }
    std::error_code ec;
    if (!::testing::Test::HasFailure()) fs::remove_all(work, ec); // kept to be looked at
}
