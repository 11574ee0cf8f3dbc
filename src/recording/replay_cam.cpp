#include "recording/replay_cam.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "ads/publi_controller.h"
#include "analytics/my_analytic.h"
#include "base/app_settings.h"
#include "base/keys.h"
#include "platform/audio/mixer.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/core/job_worker.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/device/gallery_saver.h"
#include "platform/device/part_files.h"
#include "platform/device/services.h"
#include "platform/device/share_sheet.h"
#include "platform/media/movie_player.h"
#include "platform/media/video_probe.h"
#include "platform/media/video_recorder.h"
#include "platform/prefs/prefs.h"
#include "recording/camera_render.h"
#include "recording/recording_rules.h"
#include "recording/toast.h"
#include "ui/notice.h"

namespace bailo {

namespace fs = std::filesystem;

namespace {

// Recorders whose scene went away while they were finishing. They stay here until their
// result arrives, so that the file is still completed and the main thread never waits for
// an encoder writing its index.
struct FinishingRecorders {
    std::map<std::uint64_t, std::shared_ptr<VideoRecorder>> kept;
    // Raised before use, so the first ticket is 1. It lives in the engine's state, not in a
    // component, so recordings of successive scenes never share a key in the map.
    std::uint64_t lastTicket = 0;
};

[[nodiscard]] std::unique_ptr<VideoRecorder> makeRecorder() {
    auto& backend = engine().state<ReplayCam::Backend>();
    // A factory placed in the engine's Backend state wins over the FFmpeg recorder.
    if (backend.makeRecorder) return backend.makeRecorder();
    return VideoRecorder::createFfmpeg(engine().mainQueueHandle());
}

// Reads a finished file back before it is offered (one check per dance visit). Checks
// queued when the app ends still run, as a file being judged is read, never written.
struct RecordingChecks {
    JobWorker<std::function<void()>> worker{[](std::function<void()>& check) { check(); },
                                            {.name = "bailo-rec-check", .onStop = OnStop::Drain}};
};

// A video's length against its recording clock: both tracks are timed by that clock, so
// only the last video frame and the encoder's audio padding separate them.
constexpr double kLengthTolerance = 0.3;

constexpr std::int64_t kVideoBitRate = 5'909'760; // 960 x 540 x 11.4
constexpr double kKeyFrameSeconds = 3;
// Seconds allowed after the planned end of the recording before ComprobarFallo judges it.
constexpr double kFailureCheckDelay = 6;

} // namespace

ReplayCam::ReplayCam() = default;
ReplayCam::~ReplayCam() = default;

std::string ReplayCam::fileNameFor(const LocalDateTime& t) {
    std::ostringstream name;
    // The fill character stays set for the whole stream, but setw holds for one value only and is
    // repeated before each: month 3 becomes 03 and millisecond 7 becomes 007. Fixed widths make
    // the names sort by time.
    name << "recording_" << std::setfill('0') << std::setw(4) << t.year << '_' << std::setw(2) << t.month
         << '_' << std::setw(2) << t.day << '_' << std::setw(2) << t.hour << '_' << std::setw(2) << t.minute
         << '_' << std::setw(2) << t.second << '_' << std::setw(3) << t.millisecond << ".mp4";
    return name.str();
}

std::string ReplayCam::reserveFileName(const std::string& folder, const std::string& gallery, LocalDateTime t,
                                       PartFileLock& lock) {
    constexpr int kTries = 100000; // a hundred seconds' worth of names
    for (int i = 0; i < kTries; ++i) {
        const std::string name = fileNameFor(t);
        std::string path = (fs::path(folder) / name).string();
        std::error_code ec;
        const bool taken =
            fs::exists(path, ec) || (!gallery.empty() && fs::exists(fs::path(gallery) / name, ec));
        int err = 0;
        if (!taken) {
            lock = PartFileLock::create(path + ".part", &err);
            if (lock.held()) return path;
        }
        if (!taken && err != EEXIST && err != EAGAIN) {
            log::error("ReplayCam: cannot create ", path, ".part: ", std::strerror(err));
            return {};
        }
        if (err == EAGAIN) continue; // the same name again: it was cleared under us
        if (++t.millisecond == 1000) {
            t.millisecond = 0;
            LocalDateTime whole = t;
            whole.millisecond = 0;
            t = fromUnixSeconds(toUnixSeconds(whole) + 1);
            t.millisecond = 0;
        }
    }
    log::error("ReplayCam: no free recording name in ", folder);
    return {};
}

void ReplayCam::start() {
    platformServices().setKeepScreenAwake(true);
    // Comes first because it finds the player and sets duration_, which the test below and both
    // timers rely on. Likewise computeFrameSize must run before StartRecording, which copies the
    // size into the recorder's settings.
    muteSequenceAudio();
    if (GameObject* e = vistaError.get()) e->setActive(false);
    computeFrameSize();
    if (PubliController* p = PubliController::publiController()) p->OcultarBanners();
    if (!sequencePlayer) {
        // Nothing says how long to record: show the error view rather than a video of no dance.
        log::error("ReplayCam on '", gameObject().name(),
                   "': no sequence player in the scene; nothing is recorded");
        phase_ = Phase::Failed;
        startRoutine(ComprobarFallo(kFailureCheckDelay));
        return;
    }
    if (stopAsked_) {
        log::info("ReplayCam: asked to stop before the recording started; nothing is recorded");
        phase_ = Phase::Failed;
    } else {
        StartRecording();
    }
    // Both timers start even if the recording could not: StopIn then only logs, and ComprobarFallo
    // brings up the error view. For a 30 second dance they fire at 30 and 36 seconds.
    startRoutine(StopIn(duration_));
    startRoutine(ComprobarFallo(duration_ + kFailureCheckDelay));
}

void ReplayCam::muteSequenceAudio() {
    if (!sequencePlayer)
        if (Scene* scene = gameObject().scene())
            scene->visit([&](const GameObject& g) {
                // The scene is searched only when no player was assigned, and the first one met is
                // kept.
                if (!sequencePlayer) sequencePlayer = g.getComponent<SequencePlayer>();
                return !sequencePlayer;
            });
    SequencePlayer* player = sequencePlayer.get();
    if (!player) return;
    duration_ = player->duration();
    if (const auto& seq = player->sequence()) {
        for (const auto& track : seq->tracks())
            if (track->kind() == TrackKind::Audio) track->muted = true;
        // Done once, after the loop, so that the graph is built with every audio track's flag
        // already set.
        player->rebuildGraph();
    }
}

void ReplayCam::computeFrameSize() {
    const DeviceInfo& d = device();
    // A 1080x2340 portrait screen at the default tier 360 is doubled to 2160x4680, then scaled to
    // 360 wide and 4680 x 360 / 2160 = 780 high. checkRecording later demands exactly this size of
    // the file.
    const PixelSize size =
        videoFrameSize(d.screenWidth, d.screenHeight, prefs().getInt(keys::kLandscape, 0) == 1,
                       prefs().getInt(keys::kCalidadMaxima, 360));
    videoWidth = size.width;
    videoHeight = size.height;
}

void ReplayCam::StartRecording() {
    if (phase_ != Phase::Waiting) {
        log::warn("ReplayCam: StartRecording while ",
                  phase_ == Phase::Recording ? "recording" : "already done", "; ignored");
        return;
    }
    if (videoWidth < 2 || videoHeight < 2) {
        const DeviceInfo& d = device();
        log::error("ReplayCam: a ", d.screenWidth, "x", d.screenHeight, " screen gives a ", videoWidth, "x",
                   videoHeight, " video; nothing is recorded");
        phase_ = Phase::Failed;
        return;
    }
    recordingClock = std::make_shared<RecordingClock>();
    RecorderSettings s;
    s.width = videoWidth;
    s.height = videoHeight;
    s.fps = 30;
    s.audioSampleRate = Mixer::kSampleRate;
    s.audioChannels = Mixer::kChannels;
    s.videoBitRate = kVideoBitRate;
    s.keyFrameSeconds = kKeyFrameSeconds;
    s.preset = x264PresetFor({videoWidth, videoHeight});
    s.comment = runId(); // runs sharing a gallery can tell their videos apart by content

    const std::string folder = device().dataDir;
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (folder.empty() || ec)
        log::error("ReplayCam: the data folder '", folder, "' cannot be made: ", ec.message());
    const std::string path =
        reserveFileName(folder, device().galleryDir, engine().wallClock().localNow(), partLock_);
    if (path.empty()) {
        phase_ = Phase::Failed;
        return;
    }
    reserved_ = path;

    std::unique_ptr<VideoRecorder> recorder;
    try {
        recorder = makeRecorder();
    } catch (const std::exception& e) { log::error("ReplayCam: cannot make a recorder: ", e.what()); }
    if (!recorder || !recorder->start(path, s)) {
        // The recorder has logged why; the failure check shows the error view in time.
        log::error("ReplayCam: cannot record ", path);
        ::unlink((path + ".part").c_str());
        partLock_.release();
        phase_ = Phase::Failed;
        return;
    }
    videoRecorder = std::move(recorder);
    std::vector<Ref<Camera>> cameras{Ref<Camera>(Camera::main())};
    cameraInput = std::make_unique<CameraInput>(*this, std::move(cameras), videoRecorder, recordingClock,
                                                s.fps, SizeI{videoWidth, videoHeight}, videoOverlays);
    audioInput = std::make_unique<AudioInput>(sceneAudioListener, videoRecorder, recordingClock);
    phase_ = Phase::Recording;
    log::info("ReplayCam: recording ", path, " (", videoWidth, "x", videoHeight, ", ", duration_, " s)");
}

Routine ReplayCam::StopIn(double seconds) {
    co_await WaitSeconds{seconds};
    StopRecordingAsync();
}

void ReplayCam::StopRecordingAsync() {
    switch (phase_) {
    case Phase::Waiting:
        // The start will see it and record nothing.
        stopAsked_ = true;
        return;
    case Phase::Recording: break;
    case Phase::Finishing:
    case Phase::Ready: log::info("ReplayCam: the recording is already stopped"); return;
    case Phase::Failed: log::info("ReplayCam: no recording to stop"); return;
    }
    if (audioInput) audioInput->dispose();
    log::info("audioInput dispose");
    if (cameraInput) cameraInput->dispose();
    log::info("cameraInput dispose");
    if (const std::int64_t missed = cameraInput ? cameraInput->framesMissed() : 0; missed > 0) {
        // The recorder would fill the gaps with the pictures around them: a video that looks
        // whole but is not the dance. It is dropped, never offered; the failure check follows.
        log::error("ReplayCam: ", missed, " of the video's frames could not be drawn or read back (",
                   cameraInput->framesRead(), " were); the recording is dropped");
        videoRecorder->cancel();
        phase_ = Phase::Failed;
        return;
    }
    recorded_ = recordingClock ? recordingClock->now() : 0;
    phase_ = Phase::Finishing;
    auto& finishing = engine().state<FinishingRecorders>();
    const std::uint64_t ticket = ++finishing.lastTicket;
    ticket_ = ticket;
    Ref<ReplayCam> self(this);
    // The lock goes with the finish, which may outlive this scene.
    auto lock = std::make_shared<PartFileLock>(std::move(partLock_));
    videoRecorder->finishAsync([self, ticket, lock](RecordingResult result) {
        lock->release(); // the recorder has renamed or removed the ".part"
        // Frees a recorder kept for a scene that has gone; its worker has already finished.
        engine().state<FinishingRecorders>().kept.erase(ticket);
        if (ReplayCam* rc = self.get())
            rc->finished(result);
        else if (result.ok)
            log::info("ReplayCam: ", result.path, " was finished after its scene closed");
    });
}

void ReplayCam::finished(const RecordingResult& result) {
    if (!result.ok || result.path.empty()) {
        phase_ = Phase::Failed;
        log::error("ReplayCam: the recording failed: ", result.ok ? "no file was named" : result.error);
        return;
    }
    // Still Finishing until the file has been read back, so the failure check waits for it too.
    Ref<ReplayCam> self(this);
    const MainQueueHandle queue = engine().mainQueueHandle();
    const std::string path = result.path;
    const int width = videoWidth;
    const int height = videoHeight;
    const double recorded = recorded_;
    const bool queued =
        engine().state<RecordingChecks>().worker.push([self, queue, path, width, height, recorded] {
            const std::string problem = finishedVideoProblem(path, width, height, recorded, kLengthTolerance);
            queue.post([self, path, problem] {
                if (ReplayCam* rc = self.get()) rc->checked(path, problem);
            });
        });
    if (!queued) {
        phase_ = Phase::Failed;
        log::error("ReplayCam: cannot check ", path, ": no worker to read it back");
    }
}

void ReplayCam::checked(const std::string& path, const std::string& problem) {
    if (phase_ != Phase::Finishing) return;
    std::error_code ec;
    // The file is looked up once more because it may have been removed between the worker's check
    // and this frame.
    if (!problem.empty() || !fs::is_regular_file(path, ec)) {
        // Never offered: a file that does not read back whole is not a finished recording.
        phase_ = Phase::Failed;
        log::error("ReplayCam: ", path,
                   " is not a finished recording: ", problem.empty() ? "it is gone" : problem);
        return;
    }
    // Set only after every check has passed, before the panel with its actions is shown. The
    // active panel is also what ComprobarFallo takes as proof of success.
    ruta = path;
    phase_ = Phase::Ready;
    log::info("ReplayCam: recording ready: ", ruta);
    if (GameObject* p = panel.get()) p->setActive(true);
}

Routine ReplayCam::ComprobarFallo(double seconds) {
    co_await WaitSeconds{seconds};
    if (!engine().clock().realTime() && phase_ == Phase::Finishing) {
        // Headless frames run faster than the wall clock the encoder works on, so six
        // seconds of game time may pass before a sound file is finished: judge on its result.
        Ref<ReplayCam> self(this);
        // Also true once the component is gone, so the wait cannot hang on a phase nobody will
        // change.
        auto settled = [self] { return !self || self->phase_ != Phase::Finishing; };
        co_await WaitUntil{settled};
    }
    GameObject* p = panel.get();
    // Asks about the hierarchy, not the panel's own flag: a panel under an inactive parent, or
    // none at all, counts as a failure and leads to the error view.
    if (p && p->activeInHierarchy()) co_return;
    log::error("Fallo");
    if (GameObject* e = vistaError.get()) e->setActive(true);
}

void ReplayCam::Guardar() {
    const int baile = prefs().getInt(keys::kBaile, 1);
    if (MyAnalytic* a = MyAnalytic::instance()) a->SaveScene(baile);
    if (ruta.empty()) log::warn("ReplayCam: save asked before a recording is ready");
    std::string album = engine().state<AppSettings>().productName;
    if (album.empty()) album = "Bailoteo";
    Ref<ReplayCam> self(this);
    gallerySaver().saveVideo(
        ruta, album, fs::path(ruta).filename().string(), [self](bool ok, const std::string& path) {
            ReplayCam* rc = self.get();
            if (!rc) return;
            ++rc->gallerySave_.completed;
            rc->gallerySave_.ok = ok;
            if (ok) {
                // The same video saved again is found in the gallery: that is a save too.
                rc->gallerySave_.path = path;
                rc->OkActionSave();
                return;
            }
            // Saved or not, the user is told and the count goes on; a failure is never
            // announced as "saved".
            log::error("ReplayCam: the video was not saved to the gallery; the user is told");
            showNotice("No se ha podido guardar el vídeo en la galería.",
                       "The video could not be saved to the gallery.");
            rc->afterSaveOrShare();
        });
}

void ReplayCam::Compartir() {
    const int baile = prefs().getInt(keys::kBaile, 1);
    if (MyAnalytic* a = MyAnalytic::instance()) a->ShareScene(baile);
    if (ruta.empty()) log::warn("ReplayCam: share asked before a recording is ready");
    ShareRequest request;
    request.files.push_back(ruta);
    Ref<ReplayCam> self(this);
    shareSheet().share(std::move(request), [self](const ShareOutcome& outcome) {
        ReplayCam* rc = self.get();
        if (!rc) return;
        // Nothing took the video (no program to hand it to): said, not silently dropped.
        if (outcome.result == "NotShared" && outcome.target.empty())
            showNotice("No se ha podido compartir el vídeo: no hay ningún programa con el que compartirlo.",
                       "The video could not be shared: there is no program to share it with.");
        // A cancelled share counts as a completed one.
        rc->afterSaveOrShare();
    });
}

void ReplayCam::Preview() {
    log::info("Saved recording to: ", ruta);
    moviePlayer().play(ruta, [](const MovieInfo& info, bool shown) {
        if (shown) return;
        if (!info.ok)
            showNotice("No se puede reproducir el vídeo.", "The video cannot be played.");
        else
            showNotice("No hay ningún reproductor de vídeo con el que verlo.",
                       "There is no video player to watch it with.");
    });
}

void ReplayCam::moreapps() {
    if (PubliController* p = PubliController::publiController()) p->cargarInter(1);
}

void ReplayCam::OkActionSave() {
    if (GameObject* p = popupSave.get()) p->setActive(true);
    // Each call counts as one completed save, including one that arrives through the name binding.
    afterSaveOrShare();
}

void ReplayCam::afterSaveOrShare() {
    Prefs& p = prefs();
    // With the defaults of 5 and 0, the first four calls give counts 1 to 4 and request the
    // interstitial. The fifth reaches 5, shows the rate-us panel, resets the count and raises the
    // threshold to 6. Later thresholds run 7, 8, then alternate between 7 and 8. A stored rated
    // flag of 1 keeps it at interstitials.
    const RateStep step = rateOrInterstitial(p.getInt(keys::kNumToAsk, 5), p.getInt(keys::kNumTimesShared, 0),
                                             p.getInt(keys::kIsRated, 0));
    if (!step.showRateUs) {
        if (PubliController* ads = PubliController::publiController()) ads->mostrarInter(2);
        // Stored even when there is no ad controller, so the way to the rate-us panel does not
        // depend on ads.
        p.setInt(keys::kNumTimesShared, step.numTimesShared);
        p.save();
        return;
    }
    p.setInt(keys::kNumTimesShared, 0);
    p.setInt(keys::kNumToAsk, step.numToAsk);
    // Saved before the panel is looked for, so the new threshold holds even in a scene without
    // one.
    p.save();
    if (GameObject* r = rateUsPanel.get())
        r->setActive(true);
    else
        log::warn("ReplayCam: the rate-us panel is due but the scene has none");
}

void ReplayCam::onDestroy() {
    // Disposing twice is harmless, so this needs no look at the phase; it must precede the cancel
    // below so that nothing feeds a cancelled recorder.
    if (audioInput) audioInput->dispose();
    if (cameraInput) cameraInput->dispose();
    if (!videoRecorder) return;
    if (phase_ == Phase::Recording) {
        // Left in the middle of the dance: the partial file is dropped, never offered.
        log::info("ReplayCam: the scene closed during the recording; it is dropped");
        videoRecorder->cancel();
    } else if (phase_ == Phase::Finishing) {
        // An encoder still writing needs its recorder after this component is gone. The map's
        // shared reference provides that until the finish callback erases it by ticket.
        engine().state<FinishingRecorders>().kept[ticket_] = videoRecorder;
    }
}

void registerRecordingBindings() {
    Bindings& b = bindings();
    b.add<ReplayCam>("Guardar", &ReplayCam::Guardar);
    b.add<ReplayCam>("Compartir", &ReplayCam::Compartir);
    b.add<ReplayCam>("Preview", &ReplayCam::Preview);
    b.add<ReplayCam>("moreapps", &ReplayCam::moreapps);
    b.add<ReplayCam>("OkActionSave", &ReplayCam::OkActionSave);
    b.add<ReplayCam>("StartRecording", &ReplayCam::StartRecording);
    b.add<ReplayCam>("StopRecordingAsync", &ReplayCam::StopRecordingAsync);
    b.add<RenderTextureController>("StartRendering", &RenderTextureController::StartRendering);
    // showToast is overloaded, so the cast is needed to pick the version taking a string; its
    // plain address would be ambiguous.
    b.add<toastMessage>("showToast",
                        static_cast<void (toastMessage::*)(std::string)>(&toastMessage::showToast));
}

} // namespace bailo
