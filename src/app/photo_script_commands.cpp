#include "app/photo_script_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/app_host.h"
#include "app/photo_fit.h"
#include "faces/img_to_material.h"
#include "faces/photo_components.h"
#include "platform/core/bindings.h"
#include "platform/core/log.h"
#include "platform/input/gesture_script.h"
#include "platform/input/input.h"
#include "platform/media/photo_sources.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_system.h"

namespace bailo {

namespace {

// Paths in scripts are read from the folder the run started in, like `screenshot`'s.
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

constexpr int kSettleFrames = 60;
constexpr float kLongestDrag = 250; // pixels

std::string settle() {
    return settleImageWork(kSettleFrames)
               ? ""
               : "photo work still going after " + std::to_string(kSettleFrames) + " frames";
}

// The photo as the editor draws it, on the screen (y up): its rectangle narrowed to the
// picture's proportions as UiImage draws it, through the photo's scale and place. Empty when
// the photo is turned, since fractions of it then no longer run along the screen's axes.
std::optional<RectF> drawnPhoto(UiImage& img) {
    RectTransform* rt = img.rectTransform();
    if (!rt || !img.sprite) return std::nullopt;
    ui().layoutAll();
    RectF r = rt->rect();
    const RectF s = img.sprite->rect;
    if (img.preserveAspect && s.width > 0 && s.height > 0 && r.width > 0 && r.height > 0) {
        const float aspect = s.width / s.height;
        if (r.width / r.height > aspect) {
            const float w = r.height * aspect;
            r.x += (r.width - w) * rt->pivot.x;
            r.width = w;
        } else {
            const float h = r.width / aspect;
            r.y += (r.height - h) * rt->pivot.y;
            r.height = h;
        }
    }
    const Mat4 m = img.transform().localToWorld();
    const Vec3 a = m.transformPoint({r.x, r.y, 0}), b = m.transformPoint({r.xMax(), r.yMax(), 0}),
               c = m.transformPoint({r.x, r.yMax(), 0});
    if (!(b.x > a.x) || !(b.y > a.y) || std::fabs(c.x - a.x) > 0.5f) return std::nullopt;
    return RectF{a.x, a.y, b.x - a.x, b.y - a.y};
}

void playGesture(ScriptRunner& r, GestureScript script) {
    input().play(std::move(script));
    r.runFramesUntil([] { return !input().scriptPlaying(); }, 30);
    r.engine().frame(); // the frame in which the lift is seen
}

// One finger from `from` by `delta`. It first moves a few pixels the same way: the movement
// that gets a pan recognised is not applied to the photo, so it is spent before the real one.
GestureScript fingerDrag(Vec2 from, Vec2 delta) {
    using T = RawInputEvent::Type;
    auto touch = [](T type, Vec2 at) {
        RawInputEvent e;
        e.type = type;
        e.position = at;
        return e;
    };
    const float len = delta.length();
    const Vec2 start = from + delta / len * 6.0f;
    const int steps = std::clamp(static_cast<int>(len / 12), 4, 40);
    std::vector<GestureScript::Frame> frames{{touch(T::TouchDown, from)}, {touch(T::TouchMove, start)}};
    for (int i = 1; i <= steps; ++i)
        frames.push_back(
            {touch(T::TouchMove, start + delta * (static_cast<float>(i) / static_cast<float>(steps)))});
    frames.push_back({touch(T::TouchUp, start + delta)});
    return GestureScript(std::move(frames));
}

// Two fingers spreading (150 pixels apart at first) or closing (300 apart), so that they
// stay on the screen, until their spread is `factor` times the first. Like the drag, they
// first spread or close a little more than a pinch needs to be recognised.
GestureScript fingerPinch(Vec2 centre, float factor) {
    const float lead = factor > 1 ? 1.04f : 1 / 1.04f;
    const float from = factor > 1 ? 150.0f : 300.0f;
    GestureScript s = GestureScript::twoFingers(centre, from * lead, factor, 0, {}, 12);
    // The first two frames of a pinch at the lead-in's spread: down there, then moved to it.
    GestureScript start = GestureScript::twoFingers(centre, from, lead, 0, {}, 1);
    std::vector<GestureScript::Frame> frames(start.frames().begin(), start.frames().end() - 1);
    frames.insert(frames.end(), s.frames().begin() + 1, s.frames().end());
    return GestureScript(std::move(frames));
}

std::string describe(const std::optional<PhotoRegion>& f) {
    if (!f) return "no likely face: the photo's middle";
    char buf[96];
    std::snprintf(buf, sizeof buf, "a likely face at u %.2f-%.2f, v %.2f-%.2f", f->u0, f->u1, f->v0, f->v1);
    return buf;
}

// Fits the photo shown in the face editor to its frame with the editor's own gestures, the
// way a person would: pinches until the photo has the size planned for it, then drags until
// the face sits in the frame. Each step is measured again, so what the gestures do not apply
// exactly is made up by the next one.
std::string fitPhoto(ScriptRunner& r, const std::string& file) {
    auto* plugin = dynamic_cast<OpenGalleryPlugin*>(findComponentByClass("OpenGalleryPlugin"));
    auto* capture = plugin ? plugin->gameObject().getComponent<imgToMaterial>() : nullptr;
    UiImage* img = plugin ? plugin->imgNueva.get() : nullptr;
    RectTransform* frameRt = capture ? capture->rectT.get() : nullptr;
    if (!img || !frameRt || !plugin->gameObject().activeInHierarchy()) return "the face editor is not open";

    // The photo is looked at small: the face estimate needs no more.
    // Shared with the worker's answer, which may come after this command has given up on it.
    auto decoded = std::make_shared<std::optional<Image>>();
    decodeImageFileAsync(absolute(file), 192, [decoded](Image i) { *decoded = std::move(i); });
    // Only the worker has work to do: frames that raced on would spend the game-time bound
    // in a moment on a busy machine (several runs side by side) before the decode is done.
    r.runFramesUntil(
        [&] {
            if (decoded->has_value()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return false;
        },
        60);
    if (!decoded->has_value()) return "the photo " + file + " took too long to read";
    const Image small = std::move(**decoded);
    if (small.empty()) return "cannot read the photo " + file;
    const SizeI shown{plugin->texture ? plugin->texture->width() : 0,
                      plugin->texture ? plugin->texture->height() : 0};
    if (shown.width <= 0 ||
        std::fabs(static_cast<float>(shown.width) / static_cast<float>(shown.height) -
                  static_cast<float>(small.width()) / static_cast<float>(small.height())) > 0.02f)
        return "the editor does not show " + file + " (pick it first)";
    const std::optional<PhotoRegion> face = estimateFace(small);

    std::optional<RectF> photo = drawnPhoto(*img);
    if (!photo) return "the photo is turned; only an unturned photo is fitted";
    const RectF frame = frameRt->screenRect();
    const float zoom = fit::zoom(*photo, frame, face);
    const float wantWidth = photo->width * zoom;
    const Vec2 fingers = frame.center();
    int pinches = 0, drags = 0;
    for (int i = 0; i < 8; ++i) {
        const float f = std::clamp(wantWidth / photo->width, 0.5f, 2.0f);
        if (std::fabs(f - 1) < 0.005f) break;
        playGesture(r, fingerPinch(fingers, f));
        ++pinches;
        photo = drawnPhoto(*img);
        if (!photo) return "the photo turned while being pinched";
    }
    for (int i = 0; i < 24; ++i) {
        Vec2 d = fit::move(*photo, frame, face);
        if (d.length() < 1) break;
        // A finger's reach on the screen: a long way is several drags.
        if (d.length() > kLongestDrag) d = d * (kLongestDrag / d.length());
        playGesture(r, fingerDrag(fingers, d));
        ++drags;
        photo = drawnPhoto(*img);
        if (!photo) return "the photo turned while being dragged";
    }
    const float reached = photo->width / wantWidth;
    const Vec2 left = fit::move(*photo, frame, face);
    log::info("fit-photo: ", file, ": ", describe(face), "; zoomed ", zoom, " times (reached ", reached,
              " of it) in ", pinches, " pinches, ", drags, " drags; ", left.length(),
              " pixels from its place");
    if (std::fabs(reached - 1) > 0.03f) return "the pinches did not zoom the photo as planned";
    if (left.length() > 3) return "the drags did not bring the photo to its place";
    if (!fit::covers(*photo, frame, 1.0f)) return "the photo does not cover the face frame";
    return {};
}

} // namespace

void applyPhotoOptions(const AppOptions& options) {
    if (!options.cameraPhoto.empty()) photoCamera().setPhoto(absolute(options.cameraPhoto));
}

void addPhotoScriptCommands(ScriptRunner& runner, AppHost& host) {
    applyPhotoOptions(host.options());
    runner.addCommand("pick-photo",
                      {1, 1, "FILE|none", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                           if (!galleryPicker().waiting())
                               return "the photo picker is not open (nothing asked for a photo)";
                           galleryPicker().answer(l.args[0] == "none" ? std::string() : absolute(l.args[0]));
                           return settle();
                       }});
    runner.addCommand("camera-photo", {1, 1, "FILE", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                           photoCamera().setPhoto(absolute(l.args[0]));
                                           return {};
                                       }});
    runner.addCommand("fit-photo", {1, 1, "FILE", [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                                        return fitPhoto(r, l.args[0]);
                                    }});
    runner.addCommand("wait-images",
                      {0, 0, "", [](ScriptRunner&, const ScriptLine&) -> std::string { return settle(); }});
}

} // namespace bailo
