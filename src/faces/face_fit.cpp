/*
 * Works out how a photo must be placed, scaled and turned so that a face sits well in a frame, and
 * applies that to the UI. In fit, measure() takes the photo's drawn rectangle with scale and turn
 * removed, face(), middle() or region() gives a placement from it, and apply() writes it back.
 * PhotoFaceFit drives this: it sends a picture to the face finder, and the answer comes through a
 * callback that picks a face and fits it. Picture rows count down from the top while screen y
 * counts up, so conversions flip y.
 */
#include "faces/face_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "faces/manipulators.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/face_mask.h"
#include "platform/ui/ui_system.h"
#include "platform/vision/face_finder_service.h"
#include "ui/language.h"

namespace bailo {

namespace fit {

namespace {

constexpr float kRegionFillHeight = 0.85f;
constexpr float kRegionFillWidth = 0.9f;
constexpr float kRegionMaxExtraZoom = 1.5f;
constexpr float kCoverMargin = 0.25f; // pixels inside the photo's edge, so rounding never shows a seam

[[nodiscard]] Vec2 rotate(Vec2 d, float degrees) noexcept {
    const float r = degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {d.x * c - d.y * s, d.x * s + d.y * c};
}

// Where a point drawn at `screen` (unscaled, unturned) goes at a placement.
[[nodiscard]] Vec2 place(const PhotoFrame& f, const Placement& p, Vec2 screen) noexcept {
    return p.position + rotate(screen - f.origin, p.degrees) * p.scale;
}

// The placement that puts the point drawn at `screen` at `target` (the frame's centre unless
// given).
[[nodiscard]] Placement centring(const PhotoFrame& f, Vec2 screen, float scale, float degrees,
                                 std::optional<Vec2> target = std::nullopt) noexcept {
    Placement p;
    p.scale = scale;
    p.degrees = degrees;
    // This is place() solved for the position. With the origin at (100, 100), screen at (150,
    // 100), scale 2, no turn and target (300, 300), position is (200, 300), and place() then gives
    // (200, 300) + (100, 0), the target.
    p.position = target.value_or(f.frame.center()) - rotate(screen - f.origin, degrees) * scale;
    return p;
}

[[nodiscard]] bool usable(const PhotoFrame& f) noexcept {
    return f.picture.width > 0 && f.picture.height > 0 && f.drawn.width > 0 && f.drawn.height > 0 &&
           f.frame.width > 0 && f.frame.height > 0;
}

} // namespace

// Row 0 is the photo's top edge: in a picture 1000 pixels high drawn 500 high from y 200, row 0
// lands at 700 and row 1000 at 200 before placement. The picture's sides must not be zero.
Vec2 toScreen(const PhotoFrame& f, const Placement& p, Vec2 q) noexcept {
    const Vec2 drawn{f.drawn.x + q.x / static_cast<float>(f.picture.width) * f.drawn.width,
                     f.drawn.y + (1 - q.y / static_cast<float>(f.picture.height)) * f.drawn.height};
    return place(f, p, drawn);
}

// Measures each corner of the frame from the photo's centre along the photo's own turned axes,
// where the photo is a plain rectangle. Both shapes are convex, so four corners inside mean the
// whole frame is inside. A positive slack lets corners lie that far outside.
bool covers(const PhotoFrame& f, const Placement& p, float slack) noexcept {
    const Vec2 u = rotate({1, 0}, p.degrees), v = rotate({0, 1}, p.degrees);
    const Vec2 c = place(f, p, f.drawn.center());
    const float hw = f.drawn.width * p.scale * 0.5f + slack, hh = f.drawn.height * p.scale * 0.5f + slack;
    const RectF& r = f.frame;
    for (Vec2 corner : {Vec2{r.x, r.y}, Vec2{r.xMax(), r.y}, Vec2{r.x, r.yMax()}, Vec2{r.xMax(), r.yMax()}})
        if (std::fabs(dot(corner - c, u)) > hw || std::fabs(dot(corner - c, v)) > hh) return false;
    return true;
}

// Makes the photo fill the frame while keeping its turn: the scale only grows, and then the photo
// shifts as far as it must. An unusable frame or a scale that is not positive gives the placement
// back as it came.
Placement keepCovered(const PhotoFrame& f, Placement p) noexcept {
    if (!usable(f) || !(p.scale > 0)) return p;
    const Vec2 u = rotate({1, 0}, p.degrees), v = rotate({0, 1}, p.degrees);
    const RectF& r = f.frame;
    const Vec2 corners[4] = {{r.x, r.y}, {r.xMax(), r.y}, {r.x, r.yMax()}, {r.xMax(), r.yMax()}};
    // Finds how far the frame reaches along one of the photo's axes. A turn makes this longer: a
    // 100 by 100 frame at 45 degrees spans about 141 on both axes, so a turned photo must be
    // larger.
    auto spread = [&](Vec2 axis, float& lo, float& hi) {
        lo = std::numeric_limits<float>::max();
        hi = std::numeric_limits<float>::lowest();
        for (Vec2 c : corners) {
            lo = std::min(lo, dot(c, axis));
            hi = std::max(hi, dot(c, axis));
        }
    };
    float ulo = 0, uhi = 0, vlo = 0, vhi = 0;
    spread(u, ulo, uhi);
    spread(v, vlo, vhi);
    // Too small to cover the frame at this turn: grow about the frame's centre, so that what
    // sits there stays there.
    const float need = std::max((uhi - ulo + 2 * kCoverMargin) / f.drawn.width,
                                (vhi - vlo + 2 * kCoverMargin) / f.drawn.height);
    // The margin is counted at both ends, so once the scale reaches need, the shift below has room
    // to succeed. A 300 wide frame over a photo drawn 200 wide, unturned, needs 300.5 / 200, about
    // 1.5.
    if (p.scale < need) {
        const Vec2 mid = r.center();
        p.position = mid + (p.position - mid) * (need / p.scale);
        p.scale = need;
    }
    const Vec2 c = place(f, p, f.drawn.center());
    const float hw = f.drawn.width * p.scale * 0.5f - kCoverMargin,
                hh = f.drawn.height * p.scale * 0.5f - kCoverMargin;
    const float cu = dot(c, u), cv = dot(c, v);
    // The photo's centre along each of its axes may lie anywhere that keeps every corner in.
    const float wantU = std::clamp(cu, uhi - hw, std::max(uhi - hw, ulo + hw));
    // For a frame from 0 to 300 and a half size of 200, the centre may lie from 100 to 200, so a
    // centre at 250 moves to 200. When the scale is exactly need the bounds meet and rounding
    // could cross them; std::max prevents that, as std::clamp is undefined for crossed bounds.
    const float wantV = std::clamp(cv, vhi - hh, std::max(vhi - hh, vlo + hh));
    p.position = p.position + u * (wantU - cu) + v * (wantV - cv);
    return p;
}

// Levels the eyes by turning the photo against their roll, sizes the face to kFill of the frame's
// height, and puts its middle at the mask's height. keepCovered() comes last, so a face near the
// photo's edge ends up off that place rather than leaving the frame uncovered.
Placement face(const PhotoFrame& f, const FoundFace& found) noexcept {
    if (!usable(f)) return {};
    const Placement unmoved{f.origin, 1, 0};
    const Vec2 l = toScreen(f, unmoved, found.leftEye), r = toScreen(f, unmoved, found.rightEye);
    const float roll = std::atan2(r.y - l.y, r.x - l.x) * 180.0f / std::numbers::pi_v<float>;
    // Picture pixels to screen pixels at scale 1.
    const float k = f.drawn.height / static_cast<float>(f.picture.height);
    // Both lengths estimate brows to chin in picture pixels. With 200 from the eyes, the chin's
    // estimate is taken only above 250; smaller differences leave the eyes in charge.
    const float fromEyes = found.eyeDistance() * kBrowsToChinPerEyes;
    const float fromChin = (found.chin - found.eyesMiddle()).length() * kBrowsToChinPerEyesToChin;
    // A face turned aside brings the eyes closer without shortening the face: then the chin
    // tells the size better.
    const float height = fromChin > fromEyes * 1.25f ? fromChin : fromEyes;
    if (!(height > 0)) return middle(f);
    float scale = kFill * f.frame.height / (height * k);
    // Upright, the face's points lie along the frame's height: t is their share of it, down
    // from the frame's top, when the middle of brows and chin sits where the mask wants it.
    const Vec2 brows = toScreen(f, unmoved, found.brows), chin = toScreen(f, unmoved, found.chin);
    const Vec2 aim = (brows + chin) * 0.5f;
    const float aimT = (face_mask::kBrowsT + face_mask::kChinT) * 0.5f;
    const float h = f.frame.height;
    auto shareDown = [&](Vec2 point, float s) { return aimT - rotate(point - aim, -roll).y * s / h; };
    // Distances from the aim grow with the scale, so allowed distance over actual distance is the
    // factor to shrink by. If the aim were at 0.6, the chin at 1.0 and the limit 0.9, the scale
    // would drop to 0.75 of itself.
    const float chinT = shareDown(chin, scale), browsT = shareDown(brows, scale);
    // A long face (or a chin the finder put low) is made smaller about the aim, not cut.
    if (chinT > face_mask::kChinNeverBelowT - 0.01f)
        scale *= (face_mask::kChinNeverBelowT - 0.01f - aimT) / (chinT - aimT);
    if (browsT < face_mask::kBrowsNeverAboveT + 0.01f)
        scale = std::min(scale, scale * (aimT - face_mask::kBrowsNeverAboveT - 0.01f) / (aimT - browsT));
    const Vec2 target{f.frame.center().x, f.frame.yMax() - aimT * h};
    return keepCovered(f, centring(f, aim, scale, -roll, target));
}

Placement middle(const PhotoFrame& f) noexcept {
    if (!usable(f)) return {};
    // The larger ratio fills the frame both ways: a 300 by 400 frame over a photo drawn 200 by 400
    // takes 1.5, not 1, and the photo's extra height is cut.
    const float cover = std::max(f.frame.width / f.drawn.width, f.frame.height / f.drawn.height);
    return keepCovered(f, centring(f, f.drawn.center(), cover, 0));
}

Placement region(const PhotoFrame& f, const PhotoRegion& face) noexcept {
    if (!usable(f)) return {};
    const RectF& photo = f.drawn;
    const RectF& frame = f.frame;
    const float cover = std::max(frame.width / photo.width, frame.height / photo.height);
    if (!(face.width() > 0) || !(face.height() > 0)) return middle(f);
    // The smaller scale keeps the region within both shares: a region drawn 100 by 100 in a 300 by
    // 400 frame could take 3.4 by height but 2.7 by width, so 2.7 is used.
    const float fill = std::min(kRegionFillHeight * frame.height / (face.height() * photo.height),
                                kRegionFillWidth * frame.width / (face.width() * photo.width));
    float k = std::max(cover, fill);
    // With the face centred, each side of the photo must still reach the frame's edge.
    const Vec2 c = face.center();
    // The scale at which the photo, seen from the region's centre, reaches the frame's edge on one
    // side: for a 300 wide frame and photo with the centre at 0.25, 150 / 75 = 2. A centre on the
    // photo's very edge can never be centred, so it asks for infinity.
    auto reach = [](float half, float part, float size) {
        return part > 1e-4f ? half / (part * size) : std::numeric_limits<float>::infinity();
    };
    const float centred = std::max(
        {reach(frame.width / 2, c.x, photo.width), reach(frame.width / 2, 1 - c.x, photo.width),
         reach(frame.height / 2, c.y, photo.height), reach(frame.height / 2, 1 - c.y, photo.height)});
    // Zooming in to centre the region is capped: with k 1 and centred 2, k becomes 1.5, and
    // keepCovered() then leaves the region off centre.
    if (centred > k) k = std::min(centred, k * kRegionMaxExtraZoom);
    const Vec2 at{photo.x + c.x * photo.width, photo.y + c.y * photo.height};
    return keepCovered(f, centring(f, at, k, 0));
}

std::vector<FoundFace> byNearestMiddle(std::vector<FoundFace> faces, SizeI picture) {
    const Vec2 mid{static_cast<float>(picture.width) * 0.5f, static_cast<float>(picture.height) * 0.5f};
    std::stable_sort(faces.begin(), faces.end(), [&](const FoundFace& a, const FoundFace& b) {
        return (a.centre() - mid).length() < (b.centre() - mid).length();
    });
    return faces;
}

std::vector<FoundFace> byLeftToRight(std::vector<FoundFace> faces) {
    std::stable_sort(faces.begin(), faces.end(),
                     [](const FoundFace& a, const FoundFace& b) { return a.centre().x < b.centre().x; });
    return faces;
}

float prominence(const FoundFace& f) noexcept {
    // Scores of real faces run from about 0.3 (dim, turned aside, half hidden) to 2 and more;
    // past 1 a face is plainly one, and size alone decides.
    const float sure = std::max(f.confidence, f.uprightScore);
    // The weight runs from 0.4 at a score of 0.3 or less to 1 at a score of 1 or more. A face with
    // eyes 100 pixels apart and score 0.65 gets 10000 * 0.7 = 7000 and still beats a sure one at
    // 80, with 6400.
    const float weight = 0.4f + 0.6f * std::clamp((sure - 0.3f) / 0.7f, 0.0f, 1.0f);
    const float eyes = f.eyeDistance();
    return eyes * eyes * weight;
}

// Picks by prominence first and orders by place afterwards, so small or doubtful faces drop out
// before positions are counted. A negative n keeps all faces.
std::vector<FoundFace> dancers(std::vector<FoundFace> faces, int n) {
    std::stable_sort(faces.begin(), faces.end(),
                     [](const FoundFace& a, const FoundFace& b) { return prominence(a) > prominence(b); });
    if (n >= 0 && faces.size() > static_cast<std::size_t>(n)) faces.resize(static_cast<std::size_t>(n));
    return byLeftToRight(std::move(faces));
}

// Leaves the photo with scale 1 and no turn, even when the sizes then prove unusable, so a caller
// follows it with apply(). The position is not reset and need not be: placements use only offsets
// from origin.
std::optional<PhotoFrame> measure(UiImage& photo, RectTransform& frame, SizeI picture) {
    RectTransform* rt = photo.rectTransform();
    if (!rt || picture.width <= 0 || picture.height <= 0) return std::nullopt;
    // Measured unscaled and unturned: the placement is worked out from there.
    Transform& t = photo.transform();
    t.localScale = {1, 1, 1};
    t.localRotation = Quat{};
    ui().layoutAll();
    RectF r = rt->rect();
    if (photo.preserveAspect)
        r = fitAspect(r, rt->pivot, static_cast<float>(picture.width) / static_cast<float>(picture.height));
    const Mat4 m = t.localToWorld();
    const Vec3 a = m.transformPoint({r.x, r.y, 0}), b = m.transformPoint({r.xMax(), r.yMax(), 0});
    const Vec3 o = m.transformPoint({0, 0, 0});
    PhotoFrame f;
    f.picture = picture;
    f.drawn = {a.x, a.y, b.x - a.x, b.y - a.y};
    f.origin = {o.x, o.y};
    f.frame = frame.screenRect();
    if (!usable(f)) return std::nullopt;
    return f;
}

std::optional<Vec2> pictureToScreen(UiImage& photo, SizeI picture, Vec2 q) {
    RectTransform* rt = photo.rectTransform();
    if (!rt || picture.width <= 0 || picture.height <= 0) return std::nullopt;
    // The picture's rectangle as measure() finds it, but under the transform as it is now.
    RectF r = rt->rect();
    if (photo.preserveAspect)
        r = fitAspect(r, rt->pivot, static_cast<float>(picture.width) / static_cast<float>(picture.height));
    if (!(r.width > 0 && r.height > 0)) return std::nullopt;
    const Vec3 local{r.x + q.x / static_cast<float>(picture.width) * r.width,
                     r.y + (1 - q.y / static_cast<float>(picture.height)) * r.height, 0};
    const Vec3 w = photo.transform().localToWorld().transformPoint(local);
    return Vec2{w.x, w.y};
}

std::optional<FacePoints> pointsOf(const FoundFace& face) {
    if (!face.landmarks) return std::nullopt;
    return fromLandmarks68(std::span<const Vec2, kLandmarkCount>(face.points));
}

void apply(UiImage& photo, const Placement& p) {
    Transform& t = photo.transform();
    t.localScale = {p.scale, p.scale, 1};
    t.localRotation = Quat::angleAxis(p.degrees, {0, 0, 1});
    manip::setWorldPosition(photo.gameObject(), {p.position.x, p.position.y, t.position().z});
    ui().layoutAll();
}

} // namespace fit

// ---- PhotoFaceFit ----

void PhotoFaceFit::update() {
    if (noticeLeft_ <= 0) return;
    noticeLeft_ -= engine().time().deltaTime;
    if (noticeLeft_ <= 0)
        if (GameObject* box = noticeObject()) box->setActive(false);
}

void PhotoFaceFit::onDestroy() {
    // No more photos come once the editor is gone: its models' memory goes back to the stage.
    releaseFaceFinder();
}

GameObject* PhotoFaceFit::noticeObject() const {
    if (GameObject* box = noticeBox.get()) return box;
    Label* l = notice.get();
    return l ? &l->gameObject() : nullptr;
}

void PhotoFaceFit::showNotice(const std::string& text) {
    Label* l = notice.get();
    if (!l) return;
    l->text = text;
    if (GameObject* box = noticeObject()) box->setActive(true);
    noticeLeft_ = kNoticeSeconds;
}

// Made on first use and kept on the same object. The callback holds a Ref instead of a plain this,
// so a notice that comes after this component is gone is dropped.
SharpFaceLayer& PhotoFaceFit::sharp() {
    auto* layer = gameObject().getComponent<SharpFaceLayer>();
    if (!layer) {
        layer = gameObject().addComponent<SharpFaceLayer>();
        layer->photo = photo;
        Ref<PhotoFaceFit> self(this);
        layer->notify = [self](const std::string& text) {
            if (PhotoFaceFit* s = self.get()) s->showNotice(text);
        };
    }
    return *layer;
}

// Looks for the layer without making one, unlike sharp(). pending_ counts unanswered searches,
// superseded ones included.
bool PhotoFaceFit::busy() const noexcept {
    const auto* layer = gameObject().getComponent<SharpFaceLayer>();
    return pending_ != 0 || (layer && layer->busy());
}

void PhotoFaceFit::photoShown(const std::string& file, std::shared_ptr<Texture> shown) {
    sharp().photoShown(file, std::move(shown));
}

void PhotoFaceFit::photoArrived(const Image& picture) {
    // Points belong to the photo they were measured on.
    points_.reset();
    picture_ = {picture.width(), picture.height()};
    if (autoFit) fitPicture(picture, Choice::NearestMiddle, 0, true);
}

// What the user's gestures change, and layout does not: the photo's own scale, turn and
// anchored place.
Mat4 PhotoFaceFit::photoMatrix() const {
    UiImage* img = photo.get();
    if (!img) return {};
    const Transform& t = img->transform();
    const RectTransform* rt = img->rectTransform();
    const Vec2 at = rt ? rt->anchoredPosition : Vec2{t.localPosition.x, t.localPosition.y};
    return Mat4::trs({at.x, at.y, 0}, t.localRotation, t.localScale);
}

void PhotoFaceFit::fitPicture(const Image& picture, Choice choice, int index, bool keepHandWork, int among) {
    picture_ = {picture.width(), picture.height()};
    faces_.clear();
    points_.reset();
    current_ = 0;
    // A newer call makes older answers stale. Counting from zero, two calls give request_ 2 and
    // pending_ 2; the answer to the first only lowers pending_, and the answer to the second is
    // the one used.
    const std::uint64_t request = ++request_;
    ++pending_;
    askedAt_ = photoMatrix();
    Ref<PhotoFaceFit> self(this);
    faceFinder().find(picture,
                      [self, request, choice, index, keepHandWork, among](std::vector<FoundFace> faces) {
                          PhotoFaceFit* s = self.get();
                          if (!s) return;
                          --s->pending_;
                          if (request == s->request_)
                              s->onFaces(std::move(faces), choice, index, keepHandWork, among);
                      });
}

std::optional<FacePoints> PhotoFaceFit::pointsOnScreen() const {
    UiImage* img = photo.get();
    if (!points_ || !img) return std::nullopt;
    bool ok = true;
    FacePoints out = mapPoints(*points_, [&](Vec2 q) {
        const auto s = fit::pictureToScreen(*img, picture_, q);
        ok = ok && s.has_value();
        return s.value_or(Vec2{});
    });
    if (!ok) return std::nullopt;
    return out;
}

bool PhotoFaceFit::fitRegion(const PhotoRegion& r, std::optional<FacePoints> points) {
    ++request_; // a search still running for this photo no longer places it
    sharp().clear();
    faces_.clear();
    current_ = 0;
    points_ = points;
    if (GameObject* n = nextFace.get()) n->setActive(false);
    UiImage* img = photo.get();
    RectTransform* fr = frame.get();
    if (!img || !fr || !img->sprite || !img->sprite->texture) return false;
    picture_ = {img->sprite->texture->width(), img->sprite->texture->height()};
    if (points_) {
        const Vec2 size{static_cast<float>(picture_.width), static_cast<float>(picture_.height)};
        // Fractions become picture pixels, the unit pointsOnScreen() expects: 0.5 across an 800
        // wide photo is 400.
        points_ = mapPoints(*points_, [size](Vec2 q) { return Vec2{q.x * size.x, q.y * size.y}; });
    }
    const auto f = fit::measure(*img, *fr, picture_);
    if (!f) return false;
    fit::apply(*img, fit::region(*f, r));
    char buf[128];
    std::snprintf(buf, sizeof buf, "the drawn face at u %.2f-%.2f, v %.2f-%.2f", r.u0, r.u1, r.v0, r.v1);
    lastFit_ = buf;
    return true;
}

void PhotoFaceFit::onFaces(std::vector<FoundFace> faces, Choice choice, int index, bool keepHandWork,
                           int among) {
    current_ = 0;
    if (choice == Choice::Index) {
        // An index counts from left to right, among the most prominent faces only when a number is
        // given, so the finder's order does not decide which face it means.
        faces_ = among > 0 ? fit::dancers(std::move(faces), among) : fit::byLeftToRight(std::move(faces));
        // An index past the end takes the last face, 5 of 3 giving 2; with no faces the inner max
        // makes the range 0 to 0.
        current_ = std::clamp(index, 0, std::max(0, static_cast<int>(faces_.size()) - 1));
    } else {
        // The finder gives the largest first; stepping goes from the middle outwards.
        const FoundFace largest = faces.empty() ? FoundFace{} : faces.front();
        faces_ = fit::byNearestMiddle(std::move(faces), picture_);
        if (choice == Choice::Largest)
            for (std::size_t i = 0; i < faces_.size(); ++i)
                if (faces_[i].box == largest.box) current_ = static_cast<int>(i);
    }
    if (GameObject* n = nextFace.get()) n->setActive(faces_.size() > 1);
    // Set before the check for hand work, so a photo left where the user put it still has its
    // face's points.
    if (!faces_.empty()) points_ = fit::pointsOf(faces_[static_cast<std::size_t>(current_)]);
    if (keepHandWork) {
        const Mat4 now = photoMatrix();
        float moved = 0;
        // The largest change in the sixteen matrix cells decides, and the tolerance lets rounding
        // pass as no movement. Returning here also skips the notice when no face was found.
        for (int i = 0; i < 16; ++i) moved = std::max(moved, std::fabs(now.m[i] - askedAt_.m[i]));
        if (moved > 0.01f) {
            lastFit_ = "the photo was placed by hand first: left where it is";
            log::info("Face fit: ", lastFit_);
            return;
        }
    }
    if (faces_.empty()) {
        sharp().clear();
        UiImage* img = photo.get();
        RectTransform* fr = frame.get();
        if (img && fr)
            if (const auto f = fit::measure(*img, *fr, picture_)) fit::apply(*img, fit::middle(*f));
        lastFit_ = "no face found: the photo's middle";
        log::info("Face fit: ", lastFit_);
        showNotice(byLanguage("No se ha encontrado ninguna cara: coloca la foto a mano",
                              "No face found: place the photo by hand"));
        return;
    }
    fitCurrent();
}

void PhotoFaceFit::fitCurrent() {
    UiImage* img = photo.get();
    RectTransform* fr = frame.get();
    if (!img || !fr || faces_.empty()) return;
    const auto f = fit::measure(*img, *fr, picture_);
    if (!f) return;
    const FoundFace& face = faces_[static_cast<std::size_t>(current_)];
    const fit::Placement p = fit::face(*f, face);
    fit::apply(*img, p);
    // How many of the capture's pixels one of the picture's spans there: past 2, the face's
    // own detail is decoded again from the file.
    const float drawnEyes =
        (fit::toScreen(*f, p, face.rightEye) - fit::toScreen(*f, p, face.leftEye)).length();
    // Eyes 40 pixels apart in the picture and 120 apart on screen give 3; a face without an eye
    // distance gives 0 instead of a division by zero.
    const float enlargement = face.eyeDistance() > 0 ? drawnEyes / face.eyeDistance() : 0;
    sharp().faceFitted(face, picture_, enlargement, std::hypot(f->frame.width, f->frame.height));
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "face %d of %zu (eyes %.0f px apart, turned %.1f degrees%s); scaled %.3f, turned %.1f",
                  current_ + 1, faces_.size(), face.eyeDistance(), face.rollDegrees,
                  face.landmarks ? "" : ", from the box alone", p.scale, p.degrees);
    lastFit_ = buf;
    log::info("Face fit: ", lastFit_);
}

std::optional<FoundFace> PhotoFaceFit::currentFaceOnScreen() const {
    UiImage* img = photo.get();
    if (!img || faces_.empty() || busy() || !img->sprite || !img->sprite->texture) return std::nullopt;
    if (img->sprite->texture->width() != picture_.width || img->sprite->texture->height() != picture_.height)
        return std::nullopt; // another photo came since
    RectTransform* rt = img->rectTransform();
    if (!rt) return std::nullopt;
    // As fit::measure finds the drawn picture, but at the photo's transform as it is now.
    RectF r = rt->rect();
    if (img->preserveAspect)
        r = fitAspect(r, rt->pivot, static_cast<float>(picture_.width) / static_cast<float>(picture_.height));
    const Mat4 m = img->transform().localToWorld();
    const float pw = static_cast<float>(picture_.width), ph = static_cast<float>(picture_.height);
    auto toScreen = [&](Vec2 q) {
        const Vec3 s = m.transformPoint({r.x + q.x / pw * r.width, r.y + (1 - q.y / ph) * r.height, 0});
        return Vec2{s.x, s.y};
    };
    // A copy is converted, so faces_ stays in picture pixels for the next fit. The box and
    // rollDegrees are not converted and still refer to the picture.
    FoundFace f = faces_[static_cast<std::size_t>(current_)];
    for (Vec2* q : {&f.leftEye, &f.rightEye, &f.nose, &f.mouth, &f.chin, &f.brows}) *q = toScreen(*q);
    if (f.landmarks)
        for (Vec2& q : f.points) q = toScreen(q);
    return f;
}

// Wraps round: with three faces, 0, 1, 2 and back to 0. The points change with the face, and the
// photo is placed anew even if the user moved it.
void PhotoFaceFit::NextFace() {
    if (faces_.size() < 2 || busy()) return;
    current_ = (current_ + 1) % static_cast<int>(faces_.size());
    points_ = fit::pointsOf(faces_[static_cast<std::size_t>(current_)]);
    fitCurrent();
}

} // namespace bailo
