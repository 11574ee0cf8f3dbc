#include "recording/recording_inputs.h"

#include <cmath>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/media/video_recorder.h"

namespace bailo {

RecordingClock::RecordingClock() : start_(engine().time().unscaledTime) {}

double RecordingClock::now() const { return engine().time().unscaledTime - start_; }

// ---- camera input

struct CameraInput::State {
    std::vector<Ref<Camera>> cameras;
    std::weak_ptr<VideoRecorder> recorder;
    std::shared_ptr<const RecordingClock> clock;
    Image image; // reused every frame: a screen's worth of pixels
    bool disposed = false;
    bool warned = false;
    std::int64_t frames = 0;
    int fps = 30;
    std::int64_t lastSlot = -1; // the video frame of the last picture read
};

namespace {

void warnOnce(CameraInput::State& s, const char* why) {
    if (s.warned) return;
    s.warned = true;
    log::warn("cameraInput: ", why, "; frames are skipped until it is back");
}

void capture(CameraInput::State& s) {
    std::shared_ptr<VideoRecorder> recorder = s.recorder.lock();
    if (!recorder || !recorder->recording()) return;
    // A window may draw 60 frames a second for a 30 fps video: a picture for a video frame
    // already taken would be dropped by the recorder, so it is not read back at all.
    const double t = s.clock->now();
    const std::int64_t slot = t > 0 ? std::llround(t * s.fps) : 0;
    if (slot <= s.lastSlot) return;
    Camera* camera = nullptr;
    for (const auto& c : s.cameras)
        if (Camera* live = c.get(); live && live->isActiveAndEnabled()) {
            camera = live;
            break;
        }
    if (!camera) return warnOnce(s, "no camera to record");
    Renderer* renderer = renderSystem().renderer();
    if (!renderer) return warnOnce(s, "there is no screen to read back");
    // A camera drawing into a target is read there; one drawing on screen is the screen,
    // as the user saw it.
    const RenderTarget* target = camera->targetTexture.get();
    const SizeI size = target ? SizeI{target->width(), target->height()} : renderer->screenSize();
    if (size.width <= 0 || size.height <= 0) return warnOnce(s, "the camera's picture is empty");
    // Bottom-up is OpenGL's own order: no flip here, the recorder reads the rows reversed.
    if (!renderer->readPixelsInto(target, {0, 0, size.width, size.height}, PixelFormat::RGBA32,
                                  RowOrder::BottomUp, s.image) ||
        s.image.empty())
        return warnOnce(s, "the frame could not be read back");
    s.warned = false;
    recorder->pushVideoFrame(s.image.data(), s.image.width(), s.image.height(), s.image.stride(), true, t);
    s.lastSlot = slot;
    ++s.frames;
}

// Frames are read once drawing is over and before the window shows them.
Routine feed(std::shared_ptr<CameraInput::State> s) {
    while (!s->disposed) {
        co_await EndOfFrame{};
        if (s->disposed) break;
        capture(*s);
    }
}

} // namespace

CameraInput::CameraInput(Component& owner, std::vector<Ref<Camera>> cameras,
                         const std::shared_ptr<VideoRecorder>& recorder,
                         std::shared_ptr<const RecordingClock> clock, int fps)
    : state_(std::make_shared<State>()) {
    state_->cameras = std::move(cameras);
    state_->fps = fps > 0 ? fps : 30;
    state_->recorder = recorder;
    state_->clock = std::move(clock);
    owner.startRoutine(feed(state_));
}

CameraInput::~CameraInput() { dispose(); }

void CameraInput::dispose() noexcept { state_->disposed = true; }

std::int64_t CameraInput::framesRead() const noexcept { return state_->frames; }

// ---- audio input

struct AudioInput::State {
    Ref<AudioListener> listener;
    std::weak_ptr<VideoRecorder> recorder;
    std::shared_ptr<const RecordingClock> clock;
    std::vector<float> silence;
    bool disposed = false;
    bool deaf = false; // the listener was missing at the last block
    std::int64_t frames = 0;
};

AudioInput::AudioInput(Ref<AudioListener> listener, const std::shared_ptr<VideoRecorder>& recorder,
                       std::shared_ptr<const RecordingClock> clock)
    : state_(std::make_shared<State>()) {
    state_->listener = std::move(listener);
    state_->recorder = recorder;
    state_->clock = std::move(clock);
    tap_ = audio().mixer().addTap([s = state_](const float* interleaved, int frames) {
        if (s->disposed || frames <= 0) return;
        std::shared_ptr<VideoRecorder> target = s->recorder.lock();
        if (!target || !target->recording()) return;
        const AudioListener* l = s->listener.get();
        const bool hears = l && l->isActiveAndEnabled();
        if (hears != !s->deaf) {
            s->deaf = !hears;
            if (s->deaf) log::warn("audioInput: the audio listener is gone or disabled; recording silence");
        }
        if (hears) {
            target->pushAudio(interleaved, frames);
        } else {
            // Silence keeps the sound as long as the pictures.
            s->silence.assign(static_cast<std::size_t>(frames) * Mixer::kChannels, 0.0f);
            target->pushAudio(s->silence.data(), frames);
        }
        s->frames += frames;
    });
}

AudioInput::~AudioInput() { dispose(); }

void AudioInput::dispose() {
    if (state_->disposed) return;
    state_->disposed = true;
    if (tap_ != 0 && Engine::current()) audio().mixer().removeTap(tap_);
    tap_ = 0;
    if (state_->frames > 0)
        log::info("audioInput: ", static_cast<double>(state_->frames) / Mixer::kSampleRate,
                  " s of sound for ", state_->clock->now(), " s of recording clock");
}

std::int64_t AudioInput::framesHeard() const noexcept { return state_->frames; }

} // namespace bailo
