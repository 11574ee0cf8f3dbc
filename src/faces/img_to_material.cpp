/*
 * Turns what lies inside the crop frame into the face of the active slot. TakeScreenshot hides the
 * guide lines and starts a routine that waits for the frame to end, converts the frame's corners
 * to a pixel rectangle clipped to the screen, and reads it as an image. Mask and skin colour come
 * from that image, and the feature points are mapped into its rectangle. The face is then
 * assigned, this object hidden and the picture handed to a worker for storing. capturing_ covers
 * only the wait and refuses a second confirmation meanwhile.
 */
#include "faces/img_to_material.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/keys.h"
#include "faces/face_assignment.h"
#include "faces/face_files.h"
#include "faces/face_fit.h"
#include "faces/skin_measure.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/media/photo_sources.h"
#include "platform/prefs/prefs.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui_system.h"

namespace bailo {

namespace {

// Toward zero, and safe for corners that are not finite or far off any screen.
int truncToInt(float v) noexcept {
    // Casting NaN, infinity or an out-of-range float to int is undefined; with the limit, the
    // difference of two results also stays within an int.
    if (!std::isfinite(v)) return 0;
    constexpr float kLimit = 1e8f;
    return static_cast<int>(std::fmax(-kLimit, std::fmin(kLimit, v)));
}

// Halves to even, as the estimate's sample coordinates are rounded.
int roundHalfEven(float v) noexcept { return static_cast<int>(std::nearbyint(v)); }

constexpr float kLevels[7] = {2.3f, 2.1f, 1.9f, 1.7f, 1.5f, 1.3f, 1.1f};
constexpr const char* kMaskPath = "4_ImageEdit/Mascaras/";

} // namespace

// Reads corners 0 (bottom left), 1 (top left) and 3 (bottom right), so it describes an upright
// frame. The size is the difference of truncated edges: from x 10.7 to 110.2 gives left 10 and
// width 100, where truncating the 99.5 between them would give 99.
CaptureRect imgToMaterial::captureRect(const std::array<Vec3, 4>& c) noexcept {
    CaptureRect r;
    r.left = truncToInt(c[0].x);
    r.bottom = truncToInt(c[0].y);
    r.width = truncToInt(c[3].x) - r.left;
    r.height = truncToInt(c[1].y) - r.bottom;
    return r;
}

// Intersects the rectangle with the screen. Left -20 and width 300 become left 0 and width 280; a
// rectangle wholly outside gets a zero size, never a negative one, which the caller detects with
// empty().
CaptureRect imgToMaterial::clipToScreen(CaptureRect r, int screenWidth, int screenHeight) noexcept {
    const long x0 = std::max<long>(r.left, 0), y0 = std::max<long>(r.bottom, 0);
    const long x1 = std::min<long>(static_cast<long>(r.left) + r.width, screenWidth);
    const long y1 = std::min<long>(static_cast<long>(r.bottom) + r.height, screenHeight);
    CaptureRect out;
    out.left = static_cast<int>(x0);
    out.bottom = static_cast<int>(y0);
    out.width = static_cast<int>(std::max<long>(0, x1 - x0));
    out.height = static_cast<int>(std::max<long>(0, y1 - y0));
    return out;
}

// Index of the level closest to a sum of red, green and blue. A sum of 1.75 is 0.05 from 1.7 and
// gives 3; sums above 2.3 give 0 and those below 1.1 give 6. On an exact tie the strict comparison
// keeps the earlier, brighter level.
int imgToMaterial::nearestLevel(float sum) noexcept {
    int best = 0;
    float bestDiff = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 7; ++i) {
        const float d = std::fabs(sum - kLevels[i]);
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best;
}

void imgToMaterial::onDisable() {
    // Hidden between the confirmation and the end of its frame: the capture routine is gone
    // with it, so the lines it hid come back and the next confirmation is not refused.
    if (!capturing_) return;
    capturing_ = false;
    if (GameObject* lines = lineasAjuste.get()) lines->setActive(true);
}

void imgToMaterial::TakeScreenshot() {
    if (capturing_) {
        log::info("imgToMaterial: a capture is already under way");
        return;
    }
    capturing_ = true;
    if (GameObject* lines = lineasAjuste.get()) lines->setActive(false);
    startRoutine(TakeSnapshot());
}

Routine imgToMaterial::TakeSnapshot() {
    // The guide lines were hidden before this frame was drawn: read the finished frame.
    co_await EndOfFrame{};
    // Cleared before anything can fail, so no exit below leaves later confirmations refused. From
    // here onDisable no longer restores the lines, so each exit has to call showLines itself.
    capturing_ = false;
    auto showLines = [this] {
        if (GameObject* lines = lineasAjuste.get()) lines->setActive(true);
    };
    RectTransform* frame = rectT.get();
    if (!frame) {
        log::error("imgToMaterial: there is no crop frame; no face was taken");
        showLines();
        co_return;
    }
    const CaptureRect wanted = captureRect(frame->worldCorners());
    const SizeI screen = renderSystem().screenSize();
    const CaptureRect r = clipToScreen(wanted, screen.width, screen.height);
    if (!(r == wanted))
        log::warn("imgToMaterial: the crop frame (", wanted.left, ", ", wanted.bottom, ", ", wanted.width,
                  " x ", wanted.height, ") reaches past the ", screen.width, " x ", screen.height,
                  " screen; only its part on the screen is taken");
    if (r.empty()) {
        log::error("imgToMaterial: the crop frame is not on the screen; no face was taken");
        showLines();
        co_return;
    }
    Image face = readFace(r, screen);
    // The size must match exactly, because the skin spots and feature points are placed in the
    // picture using r.
    if (face.empty() || face.width() != r.width || face.height() != r.height) {
        log::error("imgToMaterial: the screen could not be read back; no face was taken");
        showLines();
        co_return;
    }
    auto texture = Texture::fromImage(face, TextureOptions{TextureFilter::Linear, TextureWrap::Clamp, false});
    snapshotTexture = texture;
    // Must come before measureSkinOf: it sets colorCara, which that method falls back on.
    mascara = colorToTexture(face);
    pielCara = measureSkinOf(face, r);

    std::optional<FacePoints> points;
    if (PhotoFaceFit* fitter = faceFit.get())
        if (const auto onScreen = fitter->pointsOnScreen()) points = inCapture(*onScreen, r);
    if (!points) log::info("imgToMaterial: the face has no measured points; it will keep still");

    const int slot = prefs().getInt(keys::kPjActivo, 1);
    // Any slot but 1 and 2 goes on with a null renderer; assignFace's answer then decides whether
    // the skin is matched.
    Renderer3D* slotRenderer = slot == 1 ? caraMaterial.get() : slot == 2 ? caraMaterial2.get() : nullptr;
    if (faces::assignFace(slot, texture, slotRenderer, true, points))
        faces::matchSkin(slot, slotRenderer, pielCara);
    else
        log::info("imgToMaterial: slot ", slot, " takes no face; the face is only stored");

    showLines();
    // Nothing after this may wait, since the routine ends with its object's hiding and the face
    // would not be stored.
    gameObject().setActive(false);
    SaveTextureAsPNG(face, points);
    faces::refreshNextButtons();
}

// Chooses sampling spots from the best knowledge available: all landmarks, else the two eyes, else
// the place where the fit puts eyes. The result always holds a value, as colorCara replaces a
// failed measurement.
std::optional<skin::FaceSkin> imgToMaterial::measureSkinOf(const Image& face, const CaptureRect& r) const {
    faces::SkinSpots spots;
    const auto* fitter = gameObject().getComponent<PhotoFaceFit>();
    const std::optional<FoundFace> found = fitter ? fitter->currentFaceOnScreen() : std::nullopt;
    // Screen pixels (y up) to the face picture's (y down from its top row).
    const auto inFace = [&r](Vec2 s) {
        // With bottom 200 and height 400, the top edge is at 600, so screen y 550 becomes row 50.
        return Vec2{s.x - static_cast<float>(r.left), static_cast<float>(r.bottom + r.height) - s.y};
    };
    const char* from = "the landmarks";
    if (found && found->landmarks) {
        std::array<Vec2, kLandmarkCount> points{};
        for (std::size_t i = 0; i < points.size(); ++i) points[i] = inFace(found->points[i]);
        spots = faces::skinSpots(points);
    } else if (found) {
        spots = faces::skinSpots(inFace(found->leftEye), inFace(found->rightEye));
        from = "the eyes";
    } else {
        const auto eyes = faces::fittedEyes(face.width(), face.height());
        spots = faces::skinSpots(eyes[0], eyes[1]);
        from = "where the fit puts a face";
    }
    auto measured = faces::measureSkin(face, spots);
    if (!measured) {
        log::info("imgToMaterial: too little skin at ", from, "; the skin-tone estimate's colour stands in");
        measured = skin::FaceSkin{colorCara, 1};
    }
    return measured;
}

Image imgToMaterial::readFace(const CaptureRect& r, SizeI screen) const {
    // Read-backs count rows from the top edge.
    const RectI area{r.left, screen.height - r.bottom - r.height, r.width, r.height};
    std::vector<GameObject*> layers;
    for (const Ref<GameObject>& l : photoLayers)
        if (GameObject* g = l.get()) layers.push_back(g);
    // Drawing only the photo's layers keeps whatever else overlaps the frame out of the face.
    // Without a renderer or layers, or when the read-back is empty, the screen itself is read.
    if (Renderer* renderer = renderSystem().renderer(); renderer && !layers.empty()) {
        auto target = RenderTarget::create(r.width, r.height, false);
        FrameDrawList photoOnly;
        photoOnly.passes.emplace_back(ui().layerPass(layers, area, target));
        renderer->render(photoOnly);
        // The target is exactly the crop's size, so it is read from its own origin and not from
        // the screen position.
        Image img = renderer->readPixels(target.get(), {0, 0, r.width, r.height}, PixelFormat::RGB24,
                                         RowOrder::TopDown);
        if (!img.empty()) return img;
        log::warn("imgToMaterial: the photo could not be drawn on its own; the face is read from the screen");
    }
    return renderSystem().readScreen(area, PixelFormat::RGB24, RowOrder::TopDown);
}

// Maps screen points to fractions of the crop, y down. For left 100, bottom 200 and size 400 x
// 500, the point (300, 575) becomes (0.5, 0.25). An empty crop would divide by zero, and
// implausible points count as none.
std::optional<FacePoints> imgToMaterial::inCapture(const FacePoints& onScreen, const CaptureRect& r) {
    if (r.empty()) return std::nullopt;
    const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
    const float left = static_cast<float>(r.left), top = static_cast<float>(r.bottom) + h;
    FacePoints p = mapPoints(onScreen, [&](Vec2 s) { return Vec2{(s.x - left) / w, (top - s.y) / h}; });
    if (!plausible(p)) return std::nullopt;
    return p;
}

void imgToMaterial::SaveTextureAsPNG(const Image& image, std::optional<FacePoints> points) {
    const std::string folder = faces::facesFolder();
    const std::string name = faces::faceFileName(engine().wallClock().localNow());
    // The work captures its inputs by value and neither function uses this, so storing does not
    // depend on the component or the routine's locals still existing.
    imageWorker().run<faces::StoreReport>(
        [folder, name, image, points] { return faces::storeFace(folder, name, image, points); },
        [](faces::StoreReport r) {
            for (const std::string& l : r.lines) log::info(l);
            for (const std::string& e : r.errors) log::error(e);
            for (const std::string& w : r.warnings) log::warn(w);
            if (r.saved) log::info(r.bytes / 1024, "Kb was saved as: ", r.path);
        },
        true);
}

std::shared_ptr<Texture> imgToMaterial::colorToTexture(const Image& face) {
    const int w = face.width(), h = face.height();
    if (w <= 0 || h <= 0) return nullptr;
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    // Two rows of three points. In a 256 x 256 face the upper row lies 162 up, at x 102, 128 and
    // 142, which is image row 93; the lower lies 97 up, image row 158.
    const Vec2 samples[6] = {{W / 2.5f, H / 1.58f},  {W * 0.5f, H / 1.58f},  {W / 1.8f, H / 1.58f},
                             {W / 2.83f, H / 2.64f}, {W / 1.61f, H / 2.64f}, {W * 0.5f, H / 2.64f}};
    float r = 0, g = 0, b = 0;
    for (const Vec2& s : samples) {
        // Rounding can reach the size itself in a tiny picture: with height 1, 1 / 1.58 rounds to
        // 1, and the clamp brings it back to 0.
        const int x = std::clamp(roundHalfEven(s.x), 0, w - 1);
        const int y = std::clamp(roundHalfEven(s.y), 0, h - 1);
        // The sample points count y from the bottom; image rows run from the top.
        const Color32 p = face.pixel(x, h - 1 - y);
        r += static_cast<float>(p.r) / 255.f;
        g += static_cast<float>(p.g) / 255.f;
        b += static_cast<float>(p.b) / 255.f;
    }
    colorCara = {r / 6, g / 6, b / 6, 1};
    const float sum = colorCara.r + colorCara.g + colorCara.b;
    const int i = nearestLevel(sum);
    log::info("El valor mas cercano a ", sum, " es: ", i);
    // Levels count from 0 but mask names from 1, so a sum near 1.9, index 2, loads mask 3.
    return resources().texture(kMaskPath + std::to_string(i + 1));
}

} // namespace bailo
