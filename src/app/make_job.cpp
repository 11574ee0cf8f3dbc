#include "app/make_job.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/app_host.h"
#include "app/photo_script_commands.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "content/assets/sample_faces.h"
#include "content/content.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/media/image_codec.h"
#include "platform/media/video_probe.h"

namespace bailo {

namespace fs = std::filesystem;

std::string validate(const MakeOptions& m) {
    if (m.dancers != 1 && m.dancers != 2) return "--dancers must be 1 or 2";
    if (m.dance < 1 || m.dance > 6) return "--dance must be 1 to 6";
    for (int i = 0; i < m.dancers; ++i) {
        std::string n = std::to_string(i + 1);
        if (m.body[i] != "boy" && m.body[i] != "girl") return "--body" + n + " must be boy or girl";
        if (m.costume[i] < 0 || m.costume[i] > 15) return "--costume" + n + " must be 0 to 15";
        if (m.accessory[i] < 0 || m.accessory[i] > 15) return "--accessory" + n + " must be 0 to 15";
        if (m.skin[i] < 0 || m.skin[i] > 5) return "--skin" + n + " must be 0 to 5";
        if (!m.face[i].empty() && !fs::is_regular_file(m.face[i]))
            return "--face" + n + ": no such file " + m.face[i];
    }
    return {};
}

namespace {
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A sample face as a photo: the drawn face on a soft backdrop, as a camera would frame it.
std::string writeSamplePhoto(int index, const std::string& dir) {
    Image face = content::sampleFace(index, 720);
    Image photo(720, 900, PixelFormat::RGB24);
    photo.fill({158, 201, 232, 255});
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            Color32 f = face.pixel(x, y), b = photo.pixel(x, y + 90);
            float a = static_cast<float>(f.a) / 255.0f;
            auto mix = [a](std::uint8_t s, std::uint8_t d) {
                return static_cast<std::uint8_t>(static_cast<float>(s) * a + static_cast<float>(d) * (1 - a));
            };
            photo.setPixel(x, y + 90, {mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b), 255});
        }
    std::string path = (fs::path(dir) / ("sample-face-" + std::to_string(index + 1) + ".png")).string();
    return writePng(photo, path) ? path : std::string();
}
} // namespace

std::string makeScript(const MakeOptions& m, const std::string photo[2]) {
    const int n = m.dancers;
    std::ostringstream s;
    s << "set-pref-int firstTime 1\n"
      << "wait-scene 1_Splash 30\n"
      << "call splashScript.startPressed\n"
      << "wait-scene 2_Select_Num_Jug 10\n"
      << "call LocalizarImagenMultiToogle.SetNumPlayers " << n << "\n"
      << "call numPlayersScript.nextPressed\n"
      << "wait-scene 3_Selector_Gen 10\n"
      << "wait 0.5\n";
    for (int k = 1; k <= n; ++k) {
        const int i = k - 1;
        if (m.body[i] == "girl") s << "tap toggle_pj" << k << "_grp" << n << "_girl\n";
        s << "tap button_pj" << k << "_grp" << n << "\n"
          << "tap GaleriaButton\n"
          << "pick-photo " << quoted(photo[i]) << "\n"
          << "wait-images\nframes 3\n"
          << "tap ConfirmarButton\n"
          << "wait-images\nframes 5\nwait 5.5\n";
        const int p = n == 1 ? 1 : k + 1; // the character position of dancer k in a group of n
        s << "tap Vestir_P" << p << "\n"
          << "call GestorMaterialesV2.SetMaterial " << m.costume[i] << "\n"
          << "call GestorMaterialesV2.SetComplemento " << m.accessory[i] << "\n"
          << "call GestorMaterialesV2.SetPiel " << m.skin[i] << "\n"
          << "tap AceptarVestuario\n"
          << "expect-pref-int materialCaraInicializada" << k << " 1\n";
    }
    if (!m.text.empty()) s << "set-pref-string textToSet " << quoted(m.text) << "\n";
    s << "call ControllerPlayers.NextScene\n"
      << "wait-scene 4_Selector_Bailes 10\n"
      << "call SelectorImgCanvas.SetBaile " << m.dance << "\n"
      << "wait-scene ESC_" << m.dance << " 30\n"
      << "expect-pref-int baile " << m.dance << "\n"
      << "wait-log \"ReplayCam: recording ready: \" 120\n"
      << "call ReplayCam.Guardar\n"
      << "wait-log \"Gallery: saved \" 60\n";
    return s.str();
}

int runMake(AppOptions options, const MakeOptions& m) {
    if (std::string err = validate(m); !err.empty()) {
        std::fprintf(stderr, "bailoteo make: %s\n", err.c_str());
        return 2;
    }
    const bool tty = ::isatty(STDERR_FILENO) != 0;
    options.quiet = true;
    log::setStderr(true, true); // warnings and errors only: the job prints its own progress
    AppHost host(options, content::install);
    if (!host.ok()) {
        std::fprintf(stderr, "bailoteo make: %s\n", host.error().c_str());
        return 2;
    }
    std::string dir = device().dataDir + "/make";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string photo[2];
    for (int i = 0; i < m.dancers; ++i) {
        photo[i] = m.face[i].empty() ? writeSamplePhoto(i, dir) : fs::absolute(m.face[i]).string();
        if (photo[i].empty()) {
            std::fprintf(stderr, "bailoteo make: cannot write a sample face into %s\n", dir.c_str());
            return 1;
        }
    }
    if (!host.openScreen()) {
        std::fprintf(stderr, "bailoteo make: no OpenGL: a video cannot be rendered\n");
        return 1;
    }
    ScriptRunner runner(host.engine());
    addUiScriptCommands(runner, host);
    addPhotoScriptCommands(runner, host);
    if (runner.load(makeScript(m, photo), "make") != ScriptRunner::kOk) {
        std::fprintf(stderr, "bailoteo make: %s\n", runner.message().c_str());
        return 1;
    }
    std::fprintf(stderr, tty ? "\rbailoteo make: dancing ESC_%d…" : "bailoteo make: dancing ESC_%d\n",
                 m.dance);
    if (!host.start(content::kFirstScene) || runner.run() != ScriptRunner::kOk) {
        std::fprintf(stderr, "%sbailoteo make: %s\n", tty ? "\n" : "", runner.message().c_str());
        return 1;
    }
    // The newest video in the gallery is the one just saved.
    fs::path newest;
    fs::file_time_type when{};
    for (const auto& e : fs::directory_iterator(device().galleryDir, ec))
        if (e.path().extension() == ".mp4" && (newest.empty() || e.last_write_time() > when)) {
            newest = e.path();
            when = e.last_write_time();
        }
    if (newest.empty()) {
        std::fprintf(stderr, "\nbailoteo make: no video arrived in %s\n", device().galleryDir.c_str());
        return 1;
    }
    VideoInfo info = probeVideo(newest.string());
    if (!info.ok || info.videoCodec != "h264" || info.audioCodec != "aac" || info.durationSeconds < 5 ||
        !info.indexAtFront) {
        std::fprintf(stderr, "\nbailoteo make: %s is not a complete video (%s)\n", newest.c_str(),
                     info.error.c_str());
        return 1;
    }
    std::string result = newest.string();
    if (!m.out.empty()) {
        fs::copy_file(newest, m.out, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "\nbailoteo make: cannot copy the video to %s: %s\n", m.out.c_str(),
                         ec.message().c_str());
            return 1;
        }
        result = fs::absolute(m.out).string();
    }
    std::fprintf(stderr, "%sbailoteo make: %dx%d, %.1f s, H.264 + AAC\n", tty ? "\n" : "", info.width,
                 info.height, info.durationSeconds);
    std::printf("%s\n", result.c_str());
    return 0;
}

} // namespace bailo
