// The dance scene's recorder. When the scene starts it records what the main camera shows
// and what the scene's audio listener hears, for exactly the length of the stage's dance
// sequence, finishes the MP4 file and shows the result panel; from there the video can be
// saved to the gallery, shared or watched. Every completed save or share is counted, and
// at the stored count the rate-us panel is shown instead of an interstitial. Six seconds
// after the dance should have ended, the error view is shown if no finished video is
// there. Main thread only; encoding, the gallery copy and the playback check run on workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/anim/sequence_player.h"
#include "platform/core/game_object.h"
#include "platform/core/wall_clock.h"
#include "platform/device/part_files.h"
#include "recording/recording_inputs.h"

namespace bailo {

class VideoRecorder;
struct RecordingResult;

class ReplayCam : public Component {
    BAILO_COMPONENT(ReplayCam)
public:
    Ref<GameObject> panel;      // the result panel, shown when the file is finished
    Ref<GameObject> vistaError; // the error view of the failure check
    Ref<GameObject> rateUsPanel;
    Ref<GameObject> popupSave; // confirms a save
    Ref<AudioListener> sceneAudioListener;
    // The stage's sequence player; when the scene leaves it empty, the first one found in
    // the scene is used.
    Ref<SequencePlayer> sequencePlayer;

    std::int32_t videoWidth = 0;
    std::int32_t videoHeight = 0;
    std::string ruta; // the finished MP4; empty until then
    std::shared_ptr<VideoRecorder> videoRecorder;
    std::shared_ptr<RecordingClock> recordingClock;
    std::unique_ptr<CameraInput> cameraInput;
    std::unique_ptr<AudioInput> audioInput;
    // UI objects of the performance drawn into the video over the camera's picture (the
    // dance's cue words); the rest of the screen never is.
    std::vector<Ref<GameObject>> videoOverlays;

    // How recorders are made: FFmpeg unless a test or another build sets it
    // (engine().state<ReplayCam::Backend>()).
    struct Backend {
        std::function<std::unique_ptr<VideoRecorder>()> makeRecorder;
    };

    enum class Phase : std::uint8_t { Waiting, Recording, Finishing, Ready, Failed };
    [[nodiscard]] Phase phase() const noexcept { return phase_; }
    // Where this recording is written, known once its name is taken (empty before): the file
    // itself once finished, its ".part" meanwhile.
    [[nodiscard]] const std::string& reservedPath() const noexcept { return reserved_; }
    // The dance's length as read when the scene started (seconds).
    [[nodiscard]] double duration() const noexcept { return duration_; }
    // The last gallery save that came back: how many have, and where the last successful
    // one put the video (empty until one succeeded). Whoever asked for a save waits on these.
    struct GallerySave {
        int completed = 0;
        bool ok = false;
        std::string path;
    };
    [[nodiscard]] const GallerySave& gallerySave() const noexcept { return gallerySave_; }

    ReplayCam();
    ~ReplayCam() override;

    void start() override;
    void onDestroy() override;

    // Bound to the result panel's controls.
    void Guardar();
    void Compartir();
    void Preview();
    void moreapps();

    // The steps.
    void StartRecording();
    Routine StopIn(double seconds);
    void StopRecordingAsync();
    Routine ComprobarFallo(double seconds);
    void OkActionSave();

    // The file name of a recording started at that moment:
    // "recording_" + yyyy_MM_dd_HH_mm_ss_fff + ".mp4".
    [[nodiscard]] static std::string fileNameFor(const LocalDateTime& t);
    // The first name from `t` on, a millisecond at a time, that is free in `folder` and in
    // `gallery` (name order stays age order): its ".part" is created and locked in `lock`
    // for the writer. Empty when none is free (logged).
    [[nodiscard]] static std::string reserveFileName(const std::string& folder, const std::string& gallery,
                                                     LocalDateTime t, PartFileLock& lock);

private:
    void muteSequenceAudio();
    void computeFrameSize();
    void finished(const RecordingResult& result);
    void checked(const std::string& path, const std::string& problem);
    // After a completed save or share: the interstitial, or at the stored count the rate-us panel.
    void afterSaveOrShare();

    Phase phase_ = Phase::Waiting;
    double duration_ = 0;
    bool stopAsked_ = false;
    std::uint64_t ticket_ = 0; // of the finish under way
    double recorded_ = 0;      // seconds on the recording clock when it was stopped
    GallerySave gallerySave_;
    PartFileLock partLock_; // on the recording's ".part" while it is written
    std::string reserved_;  // the recording's path from the moment its name is taken
};

// Bindable operations of the recording subsystem's components.
void registerRecordingBindings();

} // namespace bailo
