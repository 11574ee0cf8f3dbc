// A headless app (real content, off-screen OpenGL) with a small dance scene of its own:
// the placeholder stage for a chosen length, an optional tone through the mixer, and the
// recorder prefab. Workers (encoder, gallery copy, playback check) run on wall time, so
// waits for them pump frames against a wall-clock limit.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/app_host.h"
#include "content/content.h"
#include "content/prefabs_rate_us.h"
#include "content/prefabs_recording.h"
#include "content/scenes/scene_helpers.h"
#include "content/ui_kit.h"
#include "media_test_support.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/sound_source.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui_system.h"
#include "recording/replay_cam.h"
#include "test_patience.h"

namespace bailo::testing_rec {

struct DanceSetup {
    double seconds = 1.0;
    bool tone = true;
    bool player = true;
};

inline AudioClipPtr sineClip(double hz = 440, double seconds = 2) {
    const int frames = static_cast<int>(48000 * seconds);
    std::vector<float> s(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        s[static_cast<std::size_t>(i) * 2] = s[static_cast<std::size_t>(i) * 2 + 1] =
            0.3f * static_cast<float>(std::sin(2 * 3.14159265358979 * hz * i / 48000.0));
    return AudioClip::create("tone", 48000, 2, std::move(s));
}

class RecorderApp : public ::testing::Test {
protected:
    test::TempDir dir;
    DanceSetup setup;
    std::unique_ptr<AppHost> host;

    void SetUp() override { log::setStderr(true, true); }
    void TearDown() override {
        host.reset();
        log::setStderr(true, false);
    }

    [[nodiscard]] std::string dataDir() const { return dir.file("data"); }
    [[nodiscard]] std::string galleryDir() const { return dir.file("gallery"); }

    // The app on a screen of that size, in an empty scene; visit() opens the dance.
    void boot(const std::string& screen = "120x160", int quality = 540, int landscape = 0,
              bool window = false) {
        AppOptions o;
        o.window = window;
        o.dataDir = dataDir();
        o.galleryDir = galleryDir();
        o.screen = screen;
        o.now = "2026-06-01T12:00:00";
        host = std::make_unique<AppHost>(o, content::install);
        ASSERT_TRUE(host->ok()) << host->error();
        ASSERT_TRUE(host->openScreen())
            << (window ? "no window (is there a display?)" : "no headless OpenGL");
        engine().scenes().registerScene("RecTest", [this](Scene& s) { build(s); });
        engine().scenes().registerScene("Elsewhere", [](Scene& s) { content::scenes::mainCamera(s); });
        prefs().setInt("CalidadMaxima", quality);
        prefs().setInt("Landscape", landscape);
        ASSERT_TRUE(host->start("Elsewhere"));
    }

    void build(Scene& s) {
        content::scenes::mainCamera(s, Color::rgb(20, 12, 40));
        GameObject* c = kit::canvas(s, "Canvas", 0, Color::clear());
        content::spawnAnalytics(s);
        if (setup.tone) {
            auto* tone = s.create("Tone")->addComponent<SoundSource>();
            tone->setClip(sineClip());
            tone->setLoop(true);
            tone->playOnAwake = true;
        }
        SequencePlayer* player = setup.player ? content::addPlaceholderDance(s, setup.seconds) : nullptr;
        content::addRecorder(s, c, player);
    }

    Engine& engine() { return host->engine(); }

    // Loads the dance scene; its recording starts with the next frame.
    ReplayCam* visit() {
        engine().scenes().loadScene("RecTest");
        engine().frame();
        return cam();
    }
    static ReplayCam* cam() { return dynamic_cast<ReplayCam*>(findComponentByClass("ReplayCam", true)); }

    // Frames (with a short sleep, so the workers get the cores) until `done`.
    bool pump(const std::function<bool()>& done, double wallSeconds = 60) {
        const auto until = std::chrono::steady_clock::now() +
                           bailo::test::patient(std::chrono::duration<double>(wallSeconds));
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            engine().frame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }
    // Until the recording is ready or has failed.
    bool settle() {
        return pump([] {
            ReplayCam* rc = cam();
            return !rc || rc->phase() == ReplayCam::Phase::Ready || rc->phase() == ReplayCam::Phase::Failed;
        });
    }
    // Game seconds from now, frame by frame.
    void runFor(double seconds) {
        const double end = engine().time().time + seconds - 1e-9;
        while (engine().time().time < end) engine().frame();
    }

    static bool shown(const char* name) {
        GameObject* g = findObject(name, true);
        return g && g->activeInHierarchy();
    }

    // Recordings (finished or not) in a folder.
    static std::vector<std::string> videosIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            const std::string n = e.path().filename();
            if (n.find(".mp4") != std::string::npos) names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What ffprobe says of a file, the parts the tests look at.
struct Probe {
    std::string videoCodec, audioCodec;
    int width = 0, height = 0;
    std::string frameRate;
    double duration = 0;
    long long frames = 0;
};

inline Probe probe(const std::string& path) {
    Probe p;
    const std::string text = test::ffprobeJson(path, true);
    if (text.empty()) return p;
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return p;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") == "video") {
            p.videoCodec = s.value("codec_name", "");
            p.width = s.value("width", 0);
            p.height = s.value("height", 0);
            p.frameRate = s.value("r_frame_rate", "");
            p.frames = std::stoll(s.value("nb_read_frames", "0"));
        } else if (s.value("codec_type", "") == "audio") {
            p.audioCodec = s.value("codec_name", "");
        }
    }
    if (j.contains("format")) p.duration = std::stod(j["format"].value("duration", "0"));
    return p;
}

inline bool indexInFront(const std::string& path) {
    const auto boxes = test::topLevelBoxes(path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    return moov != boxes.end() && mdat != boxes.end() && moov < mdat;
}

// RMS of the decoded sound between two times.
inline double soundLevel(const std::string& path, double from, double to) {
    int rate = 48000;
    const std::vector<float> s = test::decodeAudio(path, &rate);
    const auto a = static_cast<std::size_t>(from * rate);
    const auto b = std::min(s.size(), static_cast<std::size_t>(to * rate));
    if (b <= a) return 0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

} // namespace bailo::testing_rec
