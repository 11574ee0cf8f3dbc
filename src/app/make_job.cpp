#include "app/make_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app_host.h"
#include "app/photo_script_commands.h"
#include "app/progress_reporter.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "content/assets/sample_faces.h"
#include "content/content.h"
#include "faces/face_files.h"
#include "faces/face_fit.h"
#include "faces/photo_components.h"
#include "platform/core/bindings.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/device/part_files.h"
#include "platform/media/image_codec.h"
#include "platform/media/video_probe.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/text/utf8.h"
#include "platform/vision/face_finder.h"
#include "recording/replay_cam.h"
#include "stage/custom_text.h"
#include "stage/singing.h"

namespace bailo {

namespace fs = std::filesystem;

std::string validate(const MakeOptions& m) {
    if (m.dancers != 1 && m.dancers != 2) return "--dancers must be 1 or 2";
    if (m.dance < 1 || m.dance > 6) return "--dance must be 1 to 6";
    if (m.sing != "on" && m.sing != "off") return "--sing must be on or off";
    if (!m.photo.empty()) {
        if (!m.face[0].empty() || !m.face[1].empty())
            return "--photo gives every dancer a face: no --face1 or --face2 with it";
        if (std::string why = inputFileProblem(m.photo); !why.empty())
            return "--photo: " + m.photo + " " + why;
    }
    if (const std::size_t n = text::utf16Length(m.text); n > static_cast<std::size_t>(kTextCharacterLimit))
        return log::cat("--text must be at most ", kTextCharacterLimit, " characters (it has ", n, ")");
    for (int i = 0; i < m.dancers; ++i) {
        std::string n = std::to_string(i + 1);
        if (m.body[i] != "boy" && m.body[i] != "girl") return "--body" + n + " must be boy or girl";
        if (m.costume[i] < 0 || m.costume[i] > 15) return "--costume" + n + " must be 0 to 15";
        if (m.accessory[i] < 0 || m.accessory[i] > 15) return "--accessory" + n + " must be 0 to 15";
        if (m.skin[i] != kNoSkin && (m.skin[i] < 0 || m.skin[i] > 5)) return "--skin" + n + " must be 0 to 5";
        if (m.face[i].empty()) continue;
        if (std::string why = inputFileProblem(m.face[i]); !why.empty())
            return "--face" + n + ": " + m.face[i] + " " + why;
    }
    for (int i = 0; i < m.dancers; ++i)
        if (!m.face[i].empty())
            if (std::string why = photoProblem(m.face[i]); !why.empty())
                return "--face" + std::to_string(i + 1) + ": " + m.face[i] + " is not a usable photo: " + why;
    if (!m.out.empty()) {
        std::error_code ec;
        const fs::path out = fs::absolute(m.out, ec);
        if (fs::is_directory(out, ec)) return "--out: " + m.out + " is a folder";
        // Its folder is made when missing, as the data folder and the gallery are.
        if (std::string why = folderProblem(out.parent_path().string()); !why.empty())
            return "--out: " + m.out + " cannot be written: " + why;
    }
    return {};
}

std::string inputFileProblem(const std::string& path) {
    // A pipe or a device would be read until it ends, which it may never do.
    return inputFileRefusal(path, kPhotoFileKind);
}

std::string folderProblem(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return log::cat("cannot make the folder ", folder, ": ", ec.message());
    // Whether a file can be made there is known only by making one.
    const std::string probe = log::cat(folder, "/.bailoteo-write-check-", ::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::string photoProblem(const std::string& path) {
    // The decoder says why in its log line; the job hands that on.
    std::string reason;
    const int sink = log::addSink([&reason](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error && reason.empty()) reason = std::string(text);
    });
    const bool decoded = !decodeImageFile(path, 256).empty();
    log::removeSink(sink);
    if (decoded) return {};
    return reason.empty() ? "it does not decode" : reason;
}

namespace {
// Makes one script argument of any text: say "hi" becomes "say \"hi\"", and a line break becomes a
// backslash and an n. A raw line break would split the command in two, since the script has one
// command per line.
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

// Where the drawn face lies in each sample photo (fractions, v up): the editor places it by
// this region, without the face finder, as it always has.
constexpr PhotoRegion kSampleFaceRegion[2] = {{0.1299f, 0.1458f, 0.8701f, 0.6875f},
                                              {0.1429f, 0.1458f, 0.8571f, 0.6771f}};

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
    // Its hand-made points go with it, in the photo's fractions, so that the face sings.
    const FacePoints points = mapPoints(content::sampleFacePoints(index), [](Vec2 q) {
        return Vec2{q.x * 720.f / 720.f, (q.y * 720.f + 90.f) / 900.f};
    });
    const PngText text{kPngKeyword, facePointsText(points)};
    const std::vector<std::uint8_t> png = encodePng(photo, 6, std::span<const PngText>(&text, 1));
    std::string error;
    if (png.empty() || !writeFileAtomically(path, std::span<const std::uint8_t>(png), error)) {
        if (!error.empty()) log::error("make: cannot write ", path, ": ", error);
        return {};
    }
    return path;
}

// Once a frame, after the frame's work, on the main thread: the scene on screen and what the
// stage's recorder itself says about the recording, handed to the reporter.
class MakeProgressSystem final : public EngineSystem {
public:
    explicit MakeProgressSystem(std::shared_ptr<ProgressReporter> reporter)
        : reporter_(std::move(reporter)) {}

    void endFrame() override {
        MakeProgress p;
        p.scene = engine().scenes().activeSceneName();
        ReplayCam* cam = cam_.get();
        // Looked for again only now and then: the road's scenes have none.
        if (!cam && ++sinceSearch_ >= 10) {
            sinceSearch_ = 0;
            cam = dynamic_cast<ReplayCam*>(findComponentByClass("ReplayCam"));
            cam_ = cam;
        }
        if (cam && reserved.empty() && !cam->reservedPath().empty()) {
            reserved = cam->reservedPath();
            std::string why;
            std::error_code ec;
            if (!marker.empty() && !writeFileAtomically(marker, fs::absolute(reserved, ec).string(), why))
                log::warn("make: cannot mark the recording as this run's: ", why);
        }
        if (cam) {
            using Phase = ReplayCam::Phase;
            p.length = cam->duration();
            switch (cam->phase()) {
            case Phase::Waiting: break;
            case Phase::Recording:
                p.step = MakeProgress::Step::Recording;
                p.recorded = cam->recordingClock ? cam->recordingClock->now() : 0;
                break;
            case Phase::Finishing: p.step = MakeProgress::Step::Finishing; break;
            case Phase::Ready:
                p.step = MakeProgress::Step::Done;
                recording = cam->ruta;
                break;
            case Phase::Failed: p.step = MakeProgress::Step::Failed; break;
            }
            if (p.step == MakeProgress::Step::Finishing || p.step == MakeProgress::Step::Done)
                p.recorded = p.length;
            danceLength = p.length;
        }
        reporter_->update(p);
    }

    double danceLength = -1; // as the stage's recorder read it; below 0 until then
    std::string recording;   // the finished recording in the data folder; empty until then
    std::string reserved;    // the recording's path from the moment its name is taken
    std::string marker;      // where the run's folder names it (kRecordingMarker)

private:
    std::shared_ptr<ProgressReporter> reporter_;
    Ref<ReplayCam> cam_;
    int sinceSearch_ = 9;
};
} // namespace

std::string makeScript(const MakeOptions& m, const std::string photo[2]) {
    const int n = m.dancers;
    std::ostringstream s;
    // Songs are synthesised when wanted; the job knows its dance from the start, so its song
    // is made during the walk through the menus and the recording has it from the first beat.
    s << "close-ads\n"
      << "set-pref-int firstTime 1\n"
      // Always set: the store keeps an earlier run's choice otherwise.
      << "set-pref-int " << kCarasCantan << " " << (m.sing == "off" ? 0 : 1) << "\n"
      << "wait-scene 1_Splash 60\n"
      << "call MusicManager.PrepareSong " << m.dance - 1 << "\n"
      << "call splashScript.startPressed\n"
      << "wait-scene 2_Select_Num_Jug 10\n"
      << "call LocalizarImagenMultiToogle.SetNumPlayers " << n << "\n"
      << "call numPlayersScript.nextPressed\n"
      << "wait-scene 3_Selector_Gen 10\n"
      << "wait 0.5\n";
    for (int k = 1; k <= n; ++k) {
        const int i = k - 1;
        if (m.body[i] == "girl") s << "tap toggle_pj" << k << "_grp" << n << "_girl\n";
        // The app's own drawn faces are placed by their known region; photos by the face finder.
        const bool sample = m.face[i].empty() && m.photo.empty();
        std::ostringstream how;
        if (sample) {
            const PhotoRegion& r = kSampleFaceRegion[i];
            how << " region " << r.u0 << " " << r.v0 << " " << r.u1 << " " << r.v1;
        } else {
            // A group's dancers are its most prominent faces, from the left.
            how << (m.photo.empty() ? std::string(" largest")
                                    : " left " + std::to_string(k) + " of " + std::to_string(n));
        }
        s << "tap button_pj" << k << "_grp" << n << "\n"
          << "tap GaleriaButton\n"
          << (sample ? "auto-fit off\n" : "") << "pick-photo " << quoted(photo[i]) << "\n"
          << "wait-images\nframes 3\n"
          << "fit-photo " << quoted(photo[i]) << how.str() << "\n"
          << (sample ? "auto-fit on\n" : "") << "tap ConfirmarButton\n"
          << "wait-images\nframes 5\nwait 5.5\n";
        const int p = n == 1 ? 1 : k + 1; // the character position of dancer k in a group of n
        s << "tap Vestir_P" << p << "\n"
          << "call GestorMaterialesV2.SetMaterial " << m.costume[i] << "\n"
          << "call GestorMaterialesV2.SetComplemento " << m.accessory[i] << "\n";
        // A tone is the user's choice only when given: else the face's own skin chose it.
        if (m.skin[i] != kNoSkin) s << "call GestorMaterialesV2.SetPiel " << m.skin[i] << "\n";
        s << "tap AceptarVestuario\n"
          << "expect-pref-int materialCaraInicializada" << k << " 1\n";
    }
    const std::string shots = m.screenshots.empty() ? "" : fs::absolute(m.screenshots).string();
    if (!shots.empty()) s << "frames 2\nscreenshot " << quoted(shots + "/characters.png") << "\n";
    // Always set, empty included: the store keeps an earlier run's text otherwise.
    s << "set-pref-string textToSet " << quoted(m.text) << "\n";
    s << "call ControllerPlayers.NextScene\n"
      << "wait-scene 4_Selector_Bailes 10\n"
      // The recording starts with the stage: its song must be there for the first beat.
      << "wait-song " << m.dance << " 60\n"
      << "call SelectorImgCanvas.SetBaile " << m.dance << "\n"
      << "wait-scene ESC_" << m.dance << " 30\n"
      << "expect-pref-int baile " << m.dance << "\n";
    if (!shots.empty()) s << "wait 10\nscreenshot " << quoted(shots + "/stage.png") << "\n";
    s << "wait-video 120\n"
      << "save-video 60\n";
    // A full-screen ad may open with any scene: none may take a tap meant for the screen.
    std::istringstream lines(s.str());
    std::string out, line;
    while (std::getline(lines, line)) {
        if (line.starts_with("tap ")) out += "wait-no-ad\n";
        out += line + "\n";
        if (line.starts_with("wait-scene ")) out += "wait-no-ad\n";
    }
    return out;
}

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int sig) { gStopSignal = sig; }

// SIGINT and SIGTERM ask the job to stop: the frame loop ends at the next frame and the job
// removes what it had half made. A second signal ends the process at once.
struct StopSignals {
    struct sigaction oldInt = {};
    struct sigaction oldTerm = {};
    StopSignals() {
        gStopSignal = 0;
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(SIGINT, &sa, &oldInt);
        ::sigaction(SIGTERM, &sa, &oldTerm);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

class StopOnSignal final : public EngineSystem {
public:
    void beginFrame() override {
        if (gStopSignal != 0 && !engine().quitRequested()) engine().requestQuit();
    }
};

// What the job itself makes and must not leave behind: its sample photos and (once the
// gallery holds the video, or the job was stopped) the recording in the data folder. Removed
// when the job ends, after the app has shut down, whatever the outcome. The run's folder names
// the recording as soon as its name is taken (kRecordingMarker), so that a run killed outright
// can be cleared by the next one: only what a dead run marked as its own, never the app's own
// recordings of the data folder.
constexpr const char* kRecordingMarker = "recording";

struct WorkingFiles {
    std::string folder;    // this run's own: runs sharing a data folder never share it
    std::string recording; // this run's recording, from the moment its name is taken
    std::string saved;     // the gallery's whole copy; empty until there is one
    bool stopped = false;  // by a signal: the recording is not wanted
    // Removes what is due; returns what could not be removed (empty: nothing is left).
    std::vector<std::string> clear() {
        std::vector<std::string> left;
        std::error_code ec;
        if (!folder.empty()) {
            fs::remove_all(folder, ec);
            if (fs::exists(fs::symlink_status(folder, ec))) left.push_back(folder);
            fs::remove(fs::path(folder).parent_path(), ec); // only when no other run uses it
        }
        // With the gallery in the data folder the saver finds the recording already there: the
        // working copy is then the video itself.
        std::error_code eq;
        const bool isTheVideo = !saved.empty() && fs::equivalent(recording, saved, eq);
        if ((stopped || !saved.empty()) && !recording.empty() && !isTheVideo)
            for (const std::string& f : {recording, recording + ".part"}) {
                fs::remove(f, ec);
                if (fs::exists(fs::symlink_status(f, ec))) left.push_back(f);
            }
        folder.clear();
        recording.clear();
        return left;
    }
    ~WorkingFiles() { (void)clear(); }
};

// The folders of runs that were killed outright (SIGKILL, a crash) and could not clear up:
// their process is gone. What such a run marked as its recording goes with its folder, once
// it is sure to be that run's: a recording's name, directly in the data folder, a plain file
// no live process writes.
void clearDeadRuns(const std::string& dataDir) {
    std::error_code ec;
    const fs::path data = fs::weakly_canonical(dataDir, ec);
    for (const auto& e : fs::directory_iterator(dataDir + "/make", ec)) {
        const std::string name = e.path().filename().string();
        const long pid = name.starts_with("run-") ? std::strtol(name.c_str() + 4, nullptr, 10) : 0;
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::string marked, why;
        if (readInputFile((e.path() / kRecordingMarker).string(), FileKind{"recording marker", 4096}, marked,
                          why)) {
            const fs::path rec(marked);
            std::error_code rec_ec;
            for (const fs::path& f : {rec, fs::path(marked + ".part")}) {
                const auto st = fs::symlink_status(f, rec_ec);
                if (rec.is_absolute() && isRecordingName(rec.filename().string()) &&
                    fs::weakly_canonical(rec.parent_path(), rec_ec) == data && fs::is_regular_file(st) &&
                    !heldByLiveWriter(f.string()) && fs::remove(f, rec_ec))
                    log::info("make: removed ", f.string(), ", left by run ", pid);
            }
        }
        std::error_code rec;
        fs::remove_all(e.path(), rec);
    }
}

// Copies through an AtomicFile beside `to`, renamed over it only once complete: the old file
// stays whole until the new one is. One a killed copy left is cleared by the next copy to the
// same file, and nothing else of the user's folder is touched.
std::string copyAtomically(const fs::path& from, const fs::path& to) {
    removeAbandonedParts(to.parent_path().string(), log::cat(".", to.filename().string(), "."));
    std::string why;
    AtomicFile out = AtomicFile::begin(to.string(), why);
    if (!out.open()) return why;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return log::cat("cannot read ", from.string(), ": ", std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = log::cat("cannot read ", from.string(), ": ", std::strerror(errno));
            ok = false;
        }
        if (n <= 0 || !(ok = out.write(buffer.data(), static_cast<std::size_t>(n), why))) break;
    }
    ::close(in);
    if (ok && out.commit(Publish::Replace, why)) return {};
    return why;
}

// What the job returns when a signal stopped it; the clean-up then says what it left.
constexpr int kStopped = -1;
int stoppedBy(int) { return kStopped; }

// While only a worker has anything to do (the encoder writing the file's end, the gallery
// copy), headless frames would race through game time and take the cores it needs.
void yieldToWorkers() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// What the stage's recorder says, not what it logs: the job waits for its state.
ReplayCam* stageRecorder() { return dynamic_cast<ReplayCam*>(findComponentByClass("ReplayCam")); }

// Fewer pixels than this between the eyes, even in the file, and a face looks soft on the head.
constexpr float kSoftFaceEyes = 30;

// The file's pixels per pixel of the picture the editor decodes from it.
float fileScale(const Image& picture, const std::string& file) {
    const ImageSize stored = imageFileSize(file);
    return stored.width > 0 && picture.width() > 0
               ? std::max(1.0f, static_cast<float>(stored.width) / static_cast<float>(picture.width()))
               : 1.0f;
}

// A face as a person finds it in the file: where (the file's pixels), how large, how sure.
std::string describeFace(const FoundFace& f, float k) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "the face at %.0f, %.0f (eyes %.0f px apart, score %.2f)",
                  f.eyesMiddle().x * k, f.eyesMiddle().y * k, f.eyeDistance() * k,
                  std::max(f.confidence, f.uprightScore));
    return buf;
}

// Warns (only) when the face has fewer pixels than a sharp face needs, even in the file.
void warnIfSoft(const FoundFace& f, float k, const std::string& file, const std::string& who) {
    const float eyes = f.eyeDistance() * k;
    if (eyes < kSoftFaceEyes)
        std::fprintf(
            stderr,
            "bailoteo make: warning: %s in %s is small (%.0f px between the eyes in the file) and will "
            "look soft on %s\n",
            describeFace(f, k).c_str(), file.c_str(), eyes, who.c_str());
}

// Reads every photo given before anything starts, as the editor will (at most its size,
// 8-bit RGBA, upright: the very pixels the editor searches): one the app cannot read is refused now rather than half-way. Each photo is
// searched for faces here too, as the editor will search it: a group photo without one is
// refused (no wrong face is ever made a dancer's), a dancer's own photo without one is
// placed by its middle with a warning, and the faces a group gives its dancers are named.
std::string checkPhotos(MakeOptions& m, const FaceFinderSettings& settings) {
    std::optional<FaceFinder> finder;
    for (int which = 0; which < 3; ++which) {
        const std::string* file = which < 2 ? &m.face[which] : &m.photo;
        if (file->empty()) continue;
        const Image picture = decodeImageFile(
            *file, DecodeOptions{PixelFormat::RGBA32, OpenGalleryPlugin::kMaxPhotoSize, true});
        if (picture.empty()) return "cannot read the photo " + *file + " (a PNG or JPEG image is needed)";
        if (picture.width() < 16 || picture.height() < 16)
            return "the photo " + *file + " is too narrow for a face (" + std::to_string(picture.width()) +
                   " x " + std::to_string(picture.height()) + " once fitted to the editor)";
        if (!finder) finder.emplace(settings);
        const std::vector<FoundFace> faces = finder->find(picture);
        // The editor searches the same picture again: it gets this answer, and the finder's
        // models are not loaded a second time beside the stage.
        rememberFaces(picture, settings, faces);
        const float k = fileScale(picture, *file);
        if (which < 2) {
            const std::string who = "dancer " + std::to_string(which + 1);
            if (faces.empty()) {
                std::fprintf(stderr,
                             "bailoteo make: warning: no person's face found in %s (--face%d): %s gets the "
                             "photo's middle\n",
                             file->c_str(), which + 1, who.c_str());
                continue;
            }
            warnIfSoft(faces.front(), k, *file, who);
            continue;
        }
        if (faces.empty())
            return "no person's face found in " + *file +
                   " (a face seen from the front is needed: animals, drawings and faces turned away are not "
                   "taken)";
        const int dancers = std::min(m.dancers, static_cast<int>(faces.size()));
        const std::vector<FoundFace> chosen = fit::dancers(faces, dancers);
        std::fprintf(stderr, "bailoteo make: %zu face%s found in %s; %s, from the left:\n", faces.size(),
                     faces.size() == 1 ? "" : "s", file->c_str(),
                     faces.size() == chosen.size()
                         ? (dancers == 1 ? "the dancer gets it" : "the dancers get them")
                         : (dancers == 1 ? "the dancer gets the most prominent (largest, surest)"
                                         : "the dancers get the most prominent (largest, surest)"));
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            std::fprintf(stderr, "bailoteo make:   dancer %zu: %s\n", i + 1,
                         describeFace(chosen[i], k).c_str());
            warnIfSoft(chosen[i], k, *file, "dancer " + std::to_string(i + 1));
        }
        for (const FoundFace& f : faces) {
            bool taken = false;
            for (const FoundFace& c : chosen) taken = taken || c.box == f.box;
            if (!taken) std::fprintf(stderr, "bailoteo make:   left out: %s\n", describeFace(f, k).c_str());
        }
        m.dancers = dancers;
    }
    finder.reset();
    returnFreedMemory();
    return {};
}
} // namespace

void addVideoCommands(ScriptRunner& runner, std::shared_ptr<std::string> saved) {
    runner.addCommand("wait-video",
                      {1, 1, "SECONDS", [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                           using Phase = ReplayCam::Phase;
                           const double seconds = std::stod(l.args[0]);
                           auto settled = [] {
                               const ReplayCam* rc = stageRecorder();
                               if (rc && rc->phase() == Phase::Finishing) yieldToWorkers();
                               return rc && (rc->phase() == Phase::Ready || rc->phase() == Phase::Failed);
                           };
                           auto finishing = [] {
                               const ReplayCam* rc = stageRecorder();
                               return rc && rc->phase() == Phase::Finishing;
                           };
                           // The dance is recorded in game time; the file's end is the encoder's
                           // and the read-back's work, which a loaded machine slows in wall time
                           // while headless frames race on: that part gets its own wall-clock bound.
                           r.runFramesUntil([&] { return finishing() || settled(); }, seconds);
                           if (finishing()) r.runFramesUntilWall(settled, seconds);
                           if (!settled()) {
                               const ReplayCam* rc = stageRecorder();
                               return std::string("the dance's video was not finished within ") + l.args[0] +
                                      " s (" +
                                      (!rc                               ? "no recorder on the stage"
                                       : rc->phase() == Phase::Finishing ? "the encoder is still finishing it"
                                       : rc->phase() == Phase::Recording ? "still recording"
                                                                         : "the recording has not begun") +
                                      ")";
                           }
                           if (stageRecorder()->phase() == Phase::Failed)
                               return "the dance's video could not be recorded (see the log above)";
                           return {};
                       }});
    runner.addCommand("save-video",
                      {1, 1, "SECONDS", [saved](ScriptRunner& r, const ScriptLine& l) -> std::string {
                           ReplayCam* rc = stageRecorder();
                           if (!rc || rc->phase() != ReplayCam::Phase::Ready)
                               return "no finished video to save";
                           const int before = rc->gallerySave().completed;
                           Ref<ReplayCam> cam(rc);
                           rc->Guardar();
                           auto answered = [cam, before] {
                               const bool done = !cam || cam->gallerySave().completed > before;
                               if (!done) yieldToWorkers();
                               return done;
                           };
                           // Only the gallery's worker has anything to do: a copy and its fsyncs,
                           // bounded on the wall clock, not in frames it would outrun.
                           if (!r.runFramesUntilWall(answered, std::stod(l.args[0])))
                               return "the gallery did not answer within " + l.args[0] + " s";
                           if (!cam) return "the dance scene closed during the save";
                           if (!cam->gallerySave().ok) return "the video could not be saved into the gallery";
                           *saved = cam->gallerySave().path;
                           return {};
                       }});
}

namespace {
int makeVideo(AppOptions& options, MakeOptions& m, WorkingFiles& files) {
    log::setStderr(false); // the decoder's reason comes back in the job's own line
    const std::string invalid = validate(m);
    log::setStderr(true, true); // warnings and errors only: the job prints its own progress
    if (!invalid.empty()) {
        std::fprintf(stderr, "bailoteo make: %s\n", invalid.c_str());
        return 2;
    }
    if (std::string err = checkPhotos(m, faceFinderSettings(options)); !err.empty()) {
        std::fprintf(stderr, "bailoteo make: %s\n", err.c_str());
        return 2;
    }
    StopSignals signals;
    // A copy to --out that a killed run left is cleared now, not only when this run's own copy
    // begins: a run stopped before then would otherwise leave it, and say nothing is left.
    if (!m.out.empty()) {
        std::error_code ec;
        const fs::path out = fs::absolute(m.out, ec);
        removeAbandonedParts(out.parent_path().string(), log::cat(".", out.filename().string(), "."));
    }
    const bool tty = ::isatty(STDERR_FILENO) != 0;
    options.quiet = true;
    useVideoSizedScreen(options);
    AppHost host(options, content::install);
    if (!host.ok()) {
        std::fprintf(stderr, "bailoteo make: %s\n", host.error().c_str());
        return 2;
    }
    // Known now, not after a whole dance: where the video and the pictures asked for must go.
    std::vector<std::pair<const char*, std::string>> folders = {{"the data folder", device().dataDir},
                                                                {"the gallery folder", device().galleryDir}};
    if (!m.screenshots.empty()) folders.emplace_back("--screenshots: the folder", m.screenshots);
    if (!options.framesDir.empty()) folders.emplace_back("--frames-dir: the folder", options.framesDir);
    for (const auto& [what, folder] : folders)
        if (std::string why = folderProblem(folder); !why.empty()) {
            std::fprintf(stderr, "bailoteo make: %s %s cannot be written: %s\n", what, folder.c_str(),
                         why.c_str());
            return 2;
        }
    std::error_code ec;
    clearDeadRuns(device().dataDir);
    files.folder = log::cat(device().dataDir, "/make/run-", ::getpid());
    fs::create_directories(files.folder, ec);
    std::string photo[2];
    for (int i = 0; i < m.dancers; ++i) {
        const std::string& given = m.photo.empty() ? m.face[i] : m.photo;
        photo[i] = given.empty() ? writeSamplePhoto(i, files.folder) : fs::absolute(given).string();
        if (photo[i].empty()) {
            std::fprintf(stderr, "bailoteo make: cannot write a sample face into %s\n", files.folder.c_str());
            return 1;
        }
    }
    if (gStopSignal != 0) return stoppedBy(gStopSignal);
    if (!host.openScreen()) {
        std::fprintf(stderr, "bailoteo make: no OpenGL: a video cannot be rendered\n");
        return 1;
    }
    ScriptRunner runner(host.engine());
    addUiScriptCommands(runner, host);
    addPhotoScriptCommands(runner, host);
    auto saved = std::make_shared<std::string>();
    addVideoCommands(runner, saved);
    // Nobody watches this screen: only the video's own picture is drawn every frame, the
    // rest only when something reads the screen (a face capture, a screenshot, a PNG frame).
    renderSystem().drawEveryFrame = false;
    std::shared_ptr<MakeBenchReport> bench;
    if (m.bench.any()) {
        bench = installMakeBench(host.engine(), m.bench);
        addBenchCommands(runner, bench);
    }
    if (runner.load(benchScript(m.bench, makeScript(m, photo)), "make") != ScriptRunner::kOk) {
        std::fprintf(stderr, "bailoteo make: %s\n", runner.message().c_str());
        return 1;
    }
    // Progress goes to stderr with everything else the job says, so that stdout holds only
    // the video's path (`video=$(bailoteo make)`); it is a redrawn bar when stderr is a terminal.
    auto reporter =
        std::make_shared<ProgressReporter>(tty, terminalColumns(STDERR_FILENO), [](std::string_view t) {
            std::fwrite(t.data(), 1, t.size(), stderr);
            std::fflush(stderr);
        });
    auto progress = std::make_shared<MakeProgressSystem>(reporter);
    progress->marker = (fs::path(files.folder) / kRecordingMarker).string();
    host.engine().addSystem(progress);
    host.engine().addSystem(std::make_shared<StopOnSignal>());
    // On a terminal the log's warnings and errors go above the bar instead of into it.
    int logSink = -1;
    if (tty) {
        log::setStderr(false);
        logSink = log::addSink([reporter](LogLevel level, std::string_view text) {
            if (level != LogLevel::Info)
                reporter->note(std::string("[") + logLevelName(level) + "] " + std::string(text));
        });
    }
    const bool ran = host.start(content::kFirstScene) && runner.run() == ScriptRunner::kOk;
    files.recording = progress->reserved;
    files.saved = *saved; // whole once the saver said so, whatever happens next
    reporter->finish();
    if (tty) {
        log::removeSink(logSink);
        log::setStderr(true, true);
    }
    if (gStopSignal != 0) return stoppedBy(gStopSignal);
    if (!ran) {
        // A failure nobody named still gets a line of its own, never a bare prefix.
        const std::string why = !runner.message().empty()
                                    ? runner.message()
                                    : "the app did not start its first scene '" +
                                          std::string(content::kFirstScene) + "' (see the log above)";
        std::fprintf(stderr, "bailoteo make: %s\n", why.c_str());
        return 1;
    }
    if (host.engine().quitRequested() && saved->empty()) {
        std::fprintf(stderr,
                     "bailoteo make: the app closed itself in scene '%s' before the video was saved\n",
                     host.engine().scenes().activeSceneName().c_str());
        return 1;
    }
    if (bench) printBenchReport(*bench);
    if (bench && !bench->error.empty()) return 1;
    if (m.bench.noEncode) return bench->finished ? 0 : 1;
    // The video this run made, as the gallery saver wrote it: never another run's.
    const fs::path video = *saved;
    if (video.empty()) {
        std::fprintf(stderr, "bailoteo make: no video arrived in %s\n", device().galleryDir.c_str());
        return 1;
    }
    VideoInfo info = probeVideo(video.string());
    if (!info.ok || info.videoCodec != "h264" || info.audioCodec != "aac" || info.durationSeconds < 5 ||
        !info.indexAtFront) {
        std::fprintf(stderr, "bailoteo make: %s is not a complete video (%s)\n", video.c_str(),
                     info.error.c_str());
        return 1;
    }
    // The whole dance: as long as the stage's sequence, within a few video frames.
    if (progress->danceLength > 0 && std::fabs(info.durationSeconds - progress->danceLength) > 0.25) {
        std::fprintf(stderr, "bailoteo make: %s lasts %.2f s, the dance %.2f s\n", video.c_str(),
                     info.durationSeconds, progress->danceLength);
        return 1;
    }
    std::string result = video.string();
    if (!m.out.empty()) {
        const fs::path out = fs::absolute(m.out, ec);
        if (std::string why = copyAtomically(video, out); !why.empty()) {
            std::fprintf(stderr, "bailoteo make: cannot copy the video to %s: %s\n", m.out.c_str(),
                         why.c_str());
            return 1;
        }
        result = out.string();
    }
    if (gStopSignal != 0) return stoppedBy(gStopSignal);
    std::fprintf(stderr, "bailoteo make: %dx%d, %.1f s, H.264 + AAC\n", info.width, info.height,
                 info.durationSeconds);
    std::printf("%s\n", result.c_str());
    return 0;
}
} // namespace

int runMake(AppOptions options, MakeOptions m) {
    WorkingFiles files; // outlives the host: removed after the app has let go of them
    const int code = makeVideo(options, m, files);
    const int sig = gStopSignal;
    files.stopped = code == kStopped;
    const std::vector<std::string> left = files.clear();
    std::string leftText;
    for (const std::string& f : left) leftText += (leftText.empty() ? "" : ", ") + f;
    if (code == kStopped) {
        const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        if (left.empty())
            std::fprintf(stderr, "bailoteo make: stopped by %s; nothing half made is left\n", name);
        else
            std::fprintf(stderr, "bailoteo make: stopped by %s; could not remove %s\n", name,
                         leftText.c_str());
        return 128 + sig;
    }
    if (!left.empty()) std::fprintf(stderr, "bailoteo make: could not remove %s\n", leftText.c_str());
    return code;
}

} // namespace bailo
