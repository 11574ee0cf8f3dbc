#include "recording/recording_inputs.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/media/video_recorder.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/widgets.h"

namespace bailo {

RecordingClock::RecordingClock() : start_(engine().time().unscaledTime) {}

double RecordingClock::now() const { return engine().time().unscaledTime - start_; }

// ---- camera input

struct CameraInput::State {
    std::vector<Ref<Camera>> cameras;
    std::vector<Ref<GameObject>> overlays;
    // Each overlay's place in the video, fixed by the first picture (see videoPlacement).
    struct OverlayPlace {
        float heightUnits = 0; // its middle's height above the canvas's bottom, canvas units
        float videoScale = 0;  // video pixels per canvas unit
    };
    std::vector<std::optional<OverlayPlace>> overlayPlaces;
    std::weak_ptr<VideoRecorder> recorder;
    std::shared_ptr<const RecordingClock> clock;
    SizeI size;
    std::shared_ptr<RenderTarget> target; // made with the first picture
    int capture = 0;                      // the render system's capture source, 0 once removed
    bool disposed = false;
    bool warned = false;
    int fps = 30;
    std::int64_t lastSlot = -1; // the video frame of the last picture due
    std::int64_t frames = 0;
    std::int64_t missed = 0;
    // Drawn this frame, to be read back at its end.
    bool drawn = false;
    double drawnAt = 0;
    struct Reading {
        std::uint64_t ticket = 0;
        double time = 0; // media time of the picture
    };
    std::deque<Reading> reading; // oldest first
    Image image;                 // reused every frame: a video frame's worth of pixels
};

namespace {

void miss(CameraInput::State& s, const char* why) {
    ++s.missed;
    if (s.warned) return;
    s.warned = true;
    log::warn("cameraInput: ", why, "; frames are skipped until it is back");
}

bool feeding(const CameraInput::State& s) {
    if (s.disposed) return false;
    const std::shared_ptr<VideoRecorder> recorder = s.recorder.lock();
    return recorder && recorder->recording();
}

// The same width to height within 1% (a video's sides are rounded to even pixels): a screen
// bigger than its tier's video still has the video's shape; a turned window has not.
bool sameShape(SizeI screen, SizeI video) {
    if (screen.width < 1 || screen.height < 1 || video.width < 1 || video.height < 1) return false;
    const double a = static_cast<double>(screen.width) * video.height;
    const double b = static_cast<double>(video.width) * screen.height;
    return std::abs(a - b) <= 0.01 * b;
}

// Inside the frame's render: the video's picture of this frame, when one is due.
// Where a graphic of the screen goes in the video: laid out for the video's own frame, not
// copied from the screen. A cue word may sit aside on screen to leave room for the screen's
// own controls (the LIVE monitor), which the video does not show: in the video it is centred
// across. Its height and size are those of the screen when the recording started, which had
// the video's shape, kept in canvas units: a window resized or turned while it records
// changes the screen's layout and scale, not the video's. Wider than the video, it shrinks.
UiSystem::Placement videoPlacement(const GameObject& g, SizeI video,
                                   std::optional<CameraInput::State::OverlayPlace>& fixed) {
    UiSystem::Placement place;
    const float screenW = static_cast<float>(std::max(1, ui().screenWidth()));
    const float screenH = static_cast<float>(std::max(1, ui().screenHeight()));
    const float vw = static_cast<float>(video.width), vh = static_cast<float>(video.height);
    const auto* rt = g.getComponent<RectTransform>();
    const Canvas* canvas = g.getComponentInParent<Canvas>();
    if (!rt || !canvas || !(canvas->scaleFactor() > 0)) {
        place.scale = std::min(vw / screenW, vh / screenH);
        return place;
    }
    const UiRect r = rt->screenRect(); // screen pixels, y up
    const float screenScale = canvas->scaleFactor();
    if (!fixed)
        fixed = CameraInput::State::OverlayPlace{r.center().y / screenScale,
                                                 screenScale * std::min(vw / screenW, vh / screenH)};
    float k = fixed->videoScale / screenScale;
    if (r.width * k > 0.94f * vw && r.width > 0) k = 0.94f * vw / r.width;
    place.from = {r.center().x, screenH - r.center().y};
    place.scale = k;
    place.to = {vw * 0.5f, vh - fixed->heightUnits * fixed->videoScale};
    return place;
}

void draw(CameraInput::State& s, FrameDrawList& into) {
    if (!feeding(s)) return;
    // A window may draw 60 frames a second for a 30 fps video: a picture for a video frame
    // already taken would be dropped by the recorder, so it is not drawn at all.
    const double t = s.clock->now();
    const std::int64_t slot = t > 0 ? std::llround(t * s.fps) : 0;
    if (slot <= s.lastSlot) return;
    s.lastSlot = slot;
    Camera* camera = nullptr;
    for (const auto& c : s.cameras)
        if (Camera* live = c.get(); live && live->isActiveAndEnabled()) {
            camera = live;
            break;
        }
    if (!camera) return miss(s, "no camera to record");
    if (s.size.width < 2 || s.size.height < 2) return miss(s, "the video has no size to draw into");
    if (!renderSystem().renderer()) return miss(s, "there is no renderer to draw the video with");
    if (!s.target) s.target = RenderTarget::create(s.size.width, s.size.height, true);
    RenderSystem& rs = renderSystem();
    if (rs.drawsFrameNow() && !camera->targetTexture && camera->viewport == RectF{0, 0, 1, 1} &&
        sameShape(rs.screenSize(), s.size)) {
        // The screen is drawn anyway (a window): its cameras' picture, before any control is
        // drawn over it, is copied rather than drawn a second time. A window turned or
        // stretched while it records no longer has the video's shape: its picture would be
        // squeezed into the video, so the camera then draws the video's own.
        rs.addAfterCameras(CopyPass{nullptr, s.target});
    } else {
        into.passes.emplace_back(rs.cameraPass(*camera, s.target, into));
    }
    s.overlayPlaces.resize(s.overlays.size());
    for (std::size_t i = 0; i < s.overlays.size(); ++i)
        if (const GameObject* g = s.overlays[i].get())
            ui().appendGraphics(*g, s.target, into, videoPlacement(*g, s.size, s.overlayPlaces[i]));
    s.drawn = true;
    s.drawnAt = t;
}

void hand(CameraInput::State& s, Renderer& renderer, const CameraInput::State::Reading& r) {
    if (!renderer.takeRead(r.ticket, s.image) || s.image.empty())
        return miss(s, "the frame could not be read back");
    s.warned = false;
    ++s.frames;
    if (std::shared_ptr<VideoRecorder> recorder = s.recorder.lock())
        // Bottom-up is OpenGL's own order: no flip here, the recorder reads the rows reversed.
        recorder->pushVideoFrame(s.image.data(), s.image.width(), s.image.height(), s.image.stride(), true,
                                 r.time);
}

// At the end of the frame: starts reading this frame's picture and hands on the last one,
// whose copy has had a whole frame to complete.
void collect(CameraInput::State& s) {
    Renderer* renderer = renderSystem().renderer();
    if (s.drawn) {
        s.drawn = false;
        const std::uint64_t ticket =
            renderer ? renderer->beginRead(s.target.get(), {0, 0, s.size.width, s.size.height},
                                           PixelFormat::RGBA32, RowOrder::BottomUp)
                     : 0;
        if (ticket == 0)
            miss(s, "the frame could not be read back");
        else
            s.reading.push_back({ticket, s.drawnAt});
    }
    while (renderer && s.reading.size() > 1) {
        const CameraInput::State::Reading r = s.reading.front();
        s.reading.pop_front();
        hand(s, *renderer, r);
    }
}

void drain(CameraInput::State& s) {
    Renderer* renderer = Engine::current() ? renderSystem().renderer() : nullptr;
    while (renderer && !s.reading.empty()) {
        const CameraInput::State::Reading r = s.reading.front();
        s.reading.pop_front();
        hand(s, *renderer, r);
    }
    s.reading.clear();
}

Routine feed(std::shared_ptr<CameraInput::State> s) {
    while (!s->disposed) {
        co_await EndOfFrame{};
        if (s->disposed) break;
        collect(*s);
    }
}

} // namespace

CameraInput::CameraInput(Component& owner, std::vector<Ref<Camera>> cameras,
                         const std::shared_ptr<VideoRecorder>& recorder,
                         std::shared_ptr<const RecordingClock> clock, int fps, SizeI videoSize,
                         std::vector<Ref<GameObject>> overlays)
    : state_(std::make_shared<State>()) {
    state_->cameras = std::move(cameras);
    state_->overlays = std::move(overlays);
    state_->fps = fps > 0 ? fps : 30;
    state_->recorder = recorder;
    state_->clock = std::move(clock);
    state_->size = videoSize;
    if (videoSize.width < 2 || videoSize.height < 2)
        log::error("cameraInput: a ", videoSize.width, "x", videoSize.height,
                   " video has no picture to draw; no frame will be recorded");
    std::weak_ptr<State> weak = state_;
    state_->capture = renderSystem().addCapture([weak](FrameDrawList& into) {
        if (std::shared_ptr<State> s = weak.lock()) draw(*s, into);
    });
    owner.startRoutine(feed(state_));
}

CameraInput::~CameraInput() { dispose(); }

void CameraInput::dispose() noexcept {
    State& s = *state_;
    if (s.disposed) return;
    s.disposed = true;
    if (!Engine::current()) return;
    if (s.capture) renderSystem().removeCapture(s.capture);
    s.capture = 0;
    // A picture drawn this frame but not yet read: its frame has not been shown either.
    s.drawn = false;
    drain(s);
}

std::int64_t CameraInput::framesRead() const noexcept { return state_->frames; }
std::int64_t CameraInput::framesMissed() const noexcept { return state_->missed; }
std::shared_ptr<const RenderTarget> CameraInput::target() const noexcept { return state_->target; }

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
