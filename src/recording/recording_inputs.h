// What feeds a recording: one clock for pictures and sound, the camera input that draws
// the main camera into the video's own picture and reads it back, and the audio input that hears what the scene's
// audio listener hears. Both inputs hold the recorder weakly: they feed it while it exists
// and until they are disposed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/render/scene_renderer.h"

namespace bailo {

class VideoRecorder;

// Where the scene's sound is heard. The engine has one mix; this marks the point that
// hears it (the main camera, as a rule), and a recording takes its sound from the mix
// only while its listener exists and is enabled, silence otherwise.
class AudioListener : public Component {
    BAILO_COMPONENT(AudioListener)
};

// Seconds since the recording started, on the engine's unscaled clock: the fixed frame
// step in a headless run (which is then the game time) and wall time in a window. The
// mixer advances by exactly the same per-frame amounts, so pictures stamped here and
// sound timed by its sample count stay in step, even over a stalled frame in a window.
class RecordingClock {
public:
    RecordingClock();
    [[nodiscard]] double now() const;

private:
    double start_;
};

// Draws the recorded camera into a target of the video's own size, once per video frame,
// with the graphics that belong to the performance (the cue words) over it, and hands each
// picture to the recorder a frame later: its read-back overlaps the next frame's drawing.
// Nothing else of the screen (buttons, monitor, panels, toasts, ads) reaches the video.
class CameraInput {
public:
    // Starts feeding with the next frame drawn; its read-backs are collected at the end of
    // each frame by a routine of `owner` (it ends with it). `fps` is the video's rate: at most
    // one picture is drawn and read per video frame. `overlays` are UI objects drawn over
    // the camera's picture, scaled from the screen to the video.
    CameraInput(Component& owner, std::vector<Ref<Camera>> cameras,
                const std::shared_ptr<VideoRecorder>& recorder, std::shared_ptr<const RecordingClock> clock,
                int fps, SizeI videoSize, std::vector<Ref<GameObject>> overlays = {});
    ~CameraInput();
    CameraInput(const CameraInput&) = delete;
    CameraInput& operator=(const CameraInput&) = delete;

    // Stops feeding and hands the recorder the pictures still being read back; safe to call
    // more than once.
    void dispose() noexcept;
    [[nodiscard]] std::int64_t framesRead() const noexcept;
    // Video frames that were due but could not be drawn or read back (no camera, no target,
    // no renderer, a failed read): a recording that misses any is not complete.
    [[nodiscard]] std::int64_t framesMissed() const noexcept;
    // The recording's own picture, once made (tests look at it).
    [[nodiscard]] std::shared_ptr<const RenderTarget> target() const noexcept;

    struct State;

private:
    std::shared_ptr<State> state_;
};

class AudioInput {
public:
    AudioInput(Ref<AudioListener> listener, const std::shared_ptr<VideoRecorder>& recorder,
               std::shared_ptr<const RecordingClock> clock);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    void dispose();
    [[nodiscard]] std::int64_t framesHeard() const noexcept; // sample frames handed on, silence included

    struct State;

private:
    std::shared_ptr<State> state_;
    int tap_ = 0;
};

} // namespace bailo
