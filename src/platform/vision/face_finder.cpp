// The only file that sees dlib. It is compiled with optimisation in every build type: the
// detector and the landmark model run tens of times slower without it.
#include "platform/vision/face_finder.h"
#include "platform/vision/landmark_model_check.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <numbers>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/serialize.h>

#include "platform/core/log.h"

namespace bailo {

namespace {

using GreyImage = dlib::array2d<unsigned char>;
using Affine = dlib::point_transform_affine;

constexpr float kStraightMinScore = 0.3f; // false finds score up to about 0.28
constexpr float kTurnedMinScore = 0.05f;  // faces found on turned copies score lower
constexpr float kMinShareOfLargest = 0.3f;
constexpr float kTurnDegrees = 30;
constexpr int kRefinePasses = 3;
constexpr float kRollSettled = 1.5f;       // degrees
constexpr float kTurnedShareOfBest = 0.4f; // of the best score on the same turned copy
constexpr int kMinSide = 16;
constexpr float kSmallFaceInFirstCopy = 100; // pixels: smaller faces suggest others were missed
constexpr float kDetectorSide = 80;          // pixels: the smallest face the detector finds
constexpr float kSmallLargest =
    2 * kDetectorSide;         // pixels: a photo whose largest face is smaller was taken from afar
constexpr double kEnlarge = 2; // the enlarged rung's factor,
constexpr double kMostEnlargedSide = 2200; // unless that makes the copy's long side longer than this
constexpr double kLeastEnlarge = 1.3;      // (an enlargement smaller than this finds little more)
constexpr int kRungs = 8;
constexpr double kUprightChipPerEyes = 4.4; // the upright check's copy, against the eyes' distance
constexpr long kUprightChip = 200;          // pixels

// Where the points sit in an average face within the detector's box (fractions of the box),
// measured on the landmark model's own output for upright faces.
constexpr float kBoxEyeX = 0.25f, kBoxEyeY = 0.23f, kBoxNoseY = 0.51f, kBoxMouthY = 0.72f, kBoxChinY = 1.10f,
                kBoxBrowsY = 0.10f;

[[nodiscard]] Vec2 toVec(dlib::dpoint p) noexcept {
    return {static_cast<float>(p.x()), static_cast<float>(p.y())};
}

[[nodiscard]] float degreesOf(Vec2 from, Vec2 to) noexcept {
    return std::atan2(to.y - from.y, to.x - from.x) * 180.0f / std::numbers::pi_v<float>;
}

GreyImage toGrey(const Image& picture) {
    GreyImage g(picture.height(), picture.width());
    const int bpp = bytesPerPixel(picture.format());
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += bpp)
            g[y][x] = static_cast<unsigned char>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
    }
    return g;
}

// One rung of the search: the image the detector runs on and the way back to the picture.
struct Rung {
    GreyImage image;
    Affine toPicture;
    bool turned = false;
};

Affine scaling(double s) { return Affine(dlib::matrix<double, 2, 2>{s, 0, 0, s}, dlib::dpoint(0, 0)); }

Rung scaledCopy(const GreyImage& full, int longSide) {
    const long w = full.nc(), h = full.nr();
    const double s = static_cast<double>(longSide) / static_cast<double>(std::max(w, h));
    Rung r;
    if (s >= 1) {
        dlib::assign_image(r.image, full);
        r.toPicture = scaling(1);
        return r;
    }
    r.image.set_size(std::max(1L, std::lround(static_cast<double>(h) * s)),
                     std::max(1L, std::lround(static_cast<double>(w) * s)));
    dlib::resize_image(full, r.image);
    r.toPicture = scaling(static_cast<double>(w) / static_cast<double>(r.image.nc()));
    return r;
}

// The picture (at the first copy's size) turned about its middle.
Rung turnedCopy(const Rung& first, float degrees) {
    const double w = static_cast<double>(first.image.nc()), h = static_cast<double>(first.image.nr());
    const dlib::chip_details chip(dlib::centered_drect(dlib::dpoint(w / 2, h / 2), w, h),
                                  dlib::chip_dims(first.image.nr(), first.image.nc()),
                                  degrees * std::numbers::pi / 180);
    Rung r;
    dlib::extract_image_chip(first.image, chip, r.image);
    r.toPicture = first.toPicture * dlib::inv(dlib::get_mapping_to_chip(chip));
    r.turned = true;
    return r;
}

// The first copy turned by a quarter `quarters` times (clockwise as seen), pixel for pixel.
Rung quarterTurned(const Rung& first, int quarters) {
    const long w = first.image.nc(), h = first.image.nr();
    const bool across = quarters % 2 == 1;
    Rung r;
    r.image.set_size(across ? w : h, across ? h : w);
    // Where each pixel of the turned copy comes from in the first one.
    const double wl = static_cast<double>(w - 1), hl = static_cast<double>(h - 1);
    dlib::matrix<double, 2, 2> a;
    dlib::dpoint b;
    switch (quarters) {
    case 1:
        a = 0, 1, -1, 0;
        b = dlib::dpoint(0, hl);
        break;
    case 2:
        a = -1, 0, 0, -1;
        b = dlib::dpoint(wl, hl);
        break;
    default:
        a = 0, -1, 1, 0;
        b = dlib::dpoint(wl, 0);
        break;
    }
    const Affine fromTurned(a, b);
    for (long y = 0; y < r.image.nr(); ++y)
        for (long x = 0; x < r.image.nc(); ++x) {
            const dlib::dpoint p = fromTurned(dlib::dpoint(static_cast<double>(x), static_cast<double>(y)));
            r.image[y][x] = first.image[std::lround(p.y())][std::lround(p.x())];
        }
    r.toPicture = first.toPicture * fromTurned;
    r.turned = true;
    return r;
}

// The whole picture enlarged, for faces too small for the detector at the picture's own size
// (people at the back of a group, a face in the corner of a large photo).
Rung enlarged(const GreyImage& full, double factor) {
    Rung r;
    r.image.set_size(std::lround(static_cast<double>(full.nr()) * factor),
                     std::lround(static_cast<double>(full.nc()) * factor));
    dlib::resize_image(full, r.image);
    r.toPicture = scaling(static_cast<double>(full.nc()) / static_cast<double>(r.image.nc()));
    return r;
}

RectF boundsOf(const Affine& t, const dlib::rectangle& box) {
    const dlib::dpoint corners[4] = {
        t(dlib::dpoint(box.left(), box.top())), t(dlib::dpoint(box.right(), box.top())),
        t(dlib::dpoint(box.left(), box.bottom())), t(dlib::dpoint(box.right(), box.bottom()))};
    double x0 = corners[0].x(), x1 = x0, y0 = corners[0].y(), y1 = y0;
    for (const auto& c : corners) {
        x0 = std::min(x0, c.x());
        x1 = std::max(x1, c.x());
        y0 = std::min(y0, c.y());
        y1 = std::max(y1, c.y());
    }
    return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
            static_cast<float>(y1 - y0)};
}

dlib::dpoint mean(const dlib::full_object_detection& s, unsigned long from, unsigned long to) {
    dlib::dpoint sum(0, 0);
    for (unsigned long i = from; i <= to; ++i) sum += dlib::dpoint(s.part(i));
    return sum / static_cast<double>(to - from + 1);
}

// The 68-point layout: jaw 0-16 (chin 8), brows 17-26, nose 27-35 (tip 30), the picture's left
// eye 36-41, its right eye 42-47, mouth 48-67.
void fromShape(FoundFace& f, const dlib::full_object_detection& s, const Affine& t) {
    f.leftEye = toVec(t(mean(s, 36, 41)));
    f.rightEye = toVec(t(mean(s, 42, 47)));
    f.nose = toVec(t(dlib::dpoint(s.part(30))));
    f.mouth = toVec(t(mean(s, 48, 59)));
    f.chin = toVec(t(dlib::dpoint(s.part(8))));
    f.brows = toVec(t(mean(s, 17, 26)));
    for (unsigned long i = 0; i < kLandmarkCount; ++i) f.points[i] = toVec(t(dlib::dpoint(s.part(i))));
    f.rollDegrees = degreesOf(f.leftEye, f.rightEye);
    f.landmarks = true;
}

void fromBox(FoundFace& f, const dlib::rectangle& b, const Affine& t) {
    const double x = static_cast<double>(b.left()), y = static_cast<double>(b.top());
    const double w = static_cast<double>(b.width()), h = static_cast<double>(b.height());
    auto at = [&](double fx, double fy) { return toVec(t(dlib::dpoint(x + fx * w, y + fy * h))); };
    f.leftEye = at(kBoxEyeX, kBoxEyeY);
    f.rightEye = at(1 - kBoxEyeX, kBoxEyeY);
    f.nose = at(0.5, kBoxNoseY);
    f.mouth = at(0.5, kBoxMouthY);
    f.chin = at(0.5, kBoxChinY);
    f.brows = at(0.5, kBoxBrowsY);
    f.points = {};
    f.rollDegrees = degreesOf(f.leftEye, f.rightEye);
    f.landmarks = false;
}

float overlap(const RectF& a, const RectF& b) noexcept {
    const float w = std::min(a.xMax(), b.xMax()) - std::max(a.x, b.x);
    const float h = std::min(a.yMax(), b.yMax()) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) return 0;
    const float inter = w * h;
    return inter / (a.width * a.height + b.width * b.height - inter);
}

} // namespace

bool plausibleFace(const FoundFace& f) noexcept {
    const float eyes = f.eyeDistance();
    const float boxSide = std::sqrt(std::max(0.0f, f.box.width * f.box.height));
    if (!(eyes > 0) || !(boxSide > 0)) return false;
    const float share = eyes / boxSide;
    if (share < 0.2f || share > 0.75f) return false;
    // The mouth below the eyes, seen in the face's own upright frame.
    const Vec2 across = (f.rightEye - f.leftEye) / eyes;
    const Vec2 down{-across.y, across.x};
    const Vec2 toMouth = f.mouth - f.eyesMiddle();
    const float below = toMouth.x * down.x + toMouth.y * down.y;
    const float aside = toMouth.x * across.x + toMouth.y * across.y;
    return below > 0.6f * eyes && below < 1.8f * eyes && std::fabs(aside) < 0.5f * eyes;
}

struct FaceFinder::Impl {
    FaceFinderSettings settings;
    bool loaded = false;
    dlib::frontal_face_detector detector;
    dlib::shape_predictor model;
    bool hasModel = false;

    void load() {
        if (loaded) return;
        detector = dlib::get_frontal_face_detector();
        loaded = true;
        const std::string& path = settings.landmarkModel;
        if (path.empty()) return;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            log::warn("Face finder: no landmark model at ", path,
                      "; faces are placed from the detector's box alone, less exactly");
            return;
        }
        std::string why;
        hasModel = loadCheckedLandmarkModel(path, model, why, 68); // landmark_model_check.h
        if (!hasModel)
            log::warn("Face finder: the landmark model ", path, " is refused: ", why,
                      "; faces are placed from the detector's box alone");
    }

    struct Upright {
        FoundFace face;
        float chipRoll = 1e9f; // the roll the model saw on the turned copy
    };

    // A copy of the face turned so that a face of roll `rollDeg` would be upright, and the
    // face's points measured on it by the model.
    Upright measureUpright(const FoundFace& f, const GreyImage& full, float rollDeg) {
        const Vec2 c = f.centre();
        // The detector's box is about twice the eyes' distance, whatever the box found on a
        // turned copy (whose bounds grow with the turn) says.
        const double side = std::max(2.0 * static_cast<double>(f.eyeDistance()), 16.0);
        // Small faces are enlarged: the model places points better on a face of some size.
        const double size = std::clamp(side * 1.8, 160.0, 400.0);
        const float r = rollDeg * std::numbers::pi_v<float> / 180.0f;
        const Vec2 along{std::cos(r) * 10, std::sin(r) * 10};
        // Whichever sign of the chip's angle levels a line at that roll.
        dlib::chip_details chip;
        float best = 1e9f;
        for (double sign : {1.0, -1.0}) {
            const dlib::chip_details d(
                dlib::centered_drect(dlib::dpoint(c.x, c.y), side * 1.8, side * 1.8),
                dlib::chip_dims(static_cast<unsigned long>(size), static_cast<unsigned long>(size)),
                sign * static_cast<double>(r));
            const Affine m = dlib::get_mapping_to_chip(d);
            const Vec2 a = c - along, b = c + along;
            const float left =
                std::fabs(degreesOf(toVec(m(dlib::dpoint(a.x, a.y))), toVec(m(dlib::dpoint(b.x, b.y)))));
            if (left < best) {
                best = left;
                chip = d;
            }
        }
        GreyImage upright;
        dlib::extract_image_chip(full, chip, upright);
        const Affine toChip = dlib::get_mapping_to_chip(chip);
        const double boxSide = side * size / (side * 1.8);
        const dlib::dpoint mid = toChip(dlib::dpoint(c.x, c.y));
        // The detector's box is centred a little below the face's centre point.
        const dlib::rectangle box(
            dlib::centered_rect(dlib::point(std::lround(mid.x()), std::lround(mid.y() + boxSide * 0.03)),
                                static_cast<unsigned long>(boxSide), static_cast<unsigned long>(boxSide)));
        const dlib::full_object_detection shape = model(upright, box);
        Upright out{f, 0};
        const Vec2 l = toVec(mean(shape, 36, 41)), rr = toVec(mean(shape, 42, 47));
        out.chipRoll = degreesOf(l, rr);
        fromShape(out.face, shape, dlib::inv(toChip));
        return out;
    }

    // The model, trained on upright faces, underestimates a large roll (a face turned 40
    // degrees may come out at 10): the face is measured again on copies turned by the roll
    // found and by 30 degrees either side of it, and the copy on which it looks most upright
    // wins; then copies turned by the roll found so far, for as long as each shows the face
    // more upright than the one before (a pass that does not is a misjudgement, not believed).
    void refine(FoundFace& f, const GreyImage& full) {
        Upright best{f, 1e9f};
        bool any = false;
        for (float turn : {0.0f, kTurnDegrees, -kTurnDegrees}) {
            Upright u = measureUpright(f, full, f.rollDegrees + turn);
            if (!plausibleFace(u.face)) continue;
            if (!any || std::fabs(u.chipRoll) < std::fabs(best.chipRoll)) best = u;
            any = true;
        }
        if (!any) return;
        FoundFace g = best.face;
        float upright = std::fabs(best.chipRoll);
        for (int pass = 0; pass < kRefinePasses && upright > kRollSettled; ++pass) {
            const Upright u = measureUpright(g, full, g.rollDegrees);
            // Only a copy on which the face looks more upright is believed.
            if (!plausibleFace(u.face) || std::fabs(u.chipRoll) >= upright) break;
            upright = std::fabs(u.chipRoll);
            g = u.face;
        }
        f = g;
    }

    // The detector's score for the face shown to it upright and at a size it sees best: on a
    // copy turned by the face's roll, its box about 100 pixels. A person's face scores there as
    // faces do on a straight photo; an animal's or a pattern's, found on a turned copy where
    // scores run low, does not.
    float uprightScore(const FoundFace& f, const GreyImage& full) {
        const double eyes = std::max(static_cast<double>(f.eyeDistance()), 4.0);
        const double side = eyes * kUprightChipPerEyes;
        const dlib::chip_details chip(
            dlib::centered_drect(dlib::dpoint(f.centre().x, f.centre().y), side, side),
            dlib::chip_dims(kUprightChip, kUprightChip),
            static_cast<double>(f.rollDegrees) * std::numbers::pi / 180);
        GreyImage upright;
        dlib::extract_image_chip(full, chip, upright);
        std::vector<dlib::rect_detection> dets;
        detector(upright, dets, -0.5);
        const dlib::dpoint mid(kUprightChip / 2.0, kUprightChip / 2.0);
        float best = -1;
        for (const auto& d : dets)
            if ((dlib::center(dlib::drectangle(d.rect)) - mid).length() < 0.25 * kUprightChip)
                best = std::max(best, static_cast<float>(d.detection_confidence));
        return best;
    }

    std::vector<FoundFace> detect(const Rung& rung, int rungIndex) {
        std::vector<dlib::rect_detection> dets;
        detector(rung.image, dets, 0.0);
        std::vector<FoundFace> out;
        // On a turned copy real faces score low too, so a find is also judged against the best.
        double best = 0;
        for (const auto& d : dets) best = std::max(best, d.detection_confidence);
        for (const auto& d : dets) {
            const float score = static_cast<float>(d.detection_confidence);
            if (score < (rung.turned ? kTurnedMinScore : kStraightMinScore)) continue;
            if (rung.turned && d.detection_confidence < kTurnedShareOfBest * best) continue;
            FoundFace f;
            f.confidence = score;
            f.rung = rungIndex;
            f.box = boundsOf(rung.toPicture, d.rect);
            if (hasModel) {
                fromShape(f, model(rung.image, d.rect), rung.toPicture);
                if (!plausibleFace(f)) continue;
            } else {
                fromBox(f, d.rect, rung.toPicture);
            }
            out.push_back(f);
        }
        return out;
    }

    std::vector<FoundFace> find(const Image& picture, FaceSearchStats* stats) {
        const auto started = std::chrono::steady_clock::now();
        std::vector<FoundFace> faces;
        int tried = 0;
        if (!picture.empty() && picture.width() >= kMinSide && picture.height() >= kMinSide) {
            load();
            const GreyImage full = toGrey(picture);
            const Rung first = scaledCopy(full, settings.firstSize);
            const bool firstIsFull = first.image.nc() == full.nc();
            const long longSide = std::max(full.nc(), full.nr());
            const double enlarge = std::min(kEnlarge, kMostEnlargedSide / static_cast<double>(longSide));
            // Built when reached: each later rung costs more than the one before.
            auto rung = [&](int i) -> Rung {
                switch (i) {
                case 0: return Rung{};
                case 1: return scaledCopy(full, static_cast<int>(longSide));
                case 2: return enlarged(full, enlarge);
                case 3: return turnedCopy(first, kTurnDegrees);
                case 4: return turnedCopy(first, -kTurnDegrees);
                default: return quarterTurned(first, i - 4);
                }
            };
            // The picture's pixels per pixel of the first copy.
            const float firstScale = static_cast<float>(first.toPicture.get_m()(0, 0));
            for (int i = 0; i < kRungs; ++i) {
                if (i == 1 && firstIsFull) continue;
                if (i == 2 && enlarge < kLeastEnlarge) continue;
                const float largest = faces.empty() ? 0 : faces.front().box.width;
                bool more = faces.empty();
                // A small face in the first copy: others may be too small for it.
                if (i == 1) more = more || largest / firstScale < kSmallFaceInFirstCopy;
                // In a group, or a photo taken from afar (its largest face small), faces still
                // kept beside the largest may be too small for the detector at the picture's
                // own size. A portrait's one large face needs no more.
                if (i == 2)
                    more = more || ((faces.size() > 1 || largest < kSmallLargest) &&
                                    kMinShareOfLargest * largest < kDetectorSide);
                if (!more && !settings.allRungs) continue;
                ++tried;
                std::vector<FoundFace> found = i == 0 ? detect(first, 0) : detect(rung(i), i);
                if (!more) continue; // measuring the whole ladder: these finds are not used
                for (FoundFace& f : found) {
                    bool seen = false;
                    for (const FoundFace& g : faces) seen = seen || overlap(f.box, g.box) > 0.3f;
                    if (!seen) faces.push_back(f);
                }
                std::sort(faces.begin(), faces.end(), [](const FoundFace& a, const FoundFace& b) {
                    return a.box.width * a.box.height > b.box.width * b.box.height;
                });
            }
            if (!faces.empty()) {
                const float largest = faces.front().box.width;
                std::erase_if(faces,
                              [&](const FoundFace& f) { return f.box.width < kMinShareOfLargest * largest; });
            }
            if (hasModel)
                for (FoundFace& f : faces) refine(f, full);
            // Finds of the turned copies are believed only when the face, turned upright, is
            // one the detector is sure of.
            std::erase_if(faces, [&](FoundFace& f) {
                f.uprightScore = uprightScore(f, full);
                const bool turned = f.rung >= 3;
                if (!turned || f.uprightScore >= kStraightMinScore) return false;
                log::info("Face finder: a find on a turned copy scores ", f.uprightScore,
                          " upright; not a face");
                return true;
            });
        }
        if (stats) {
            stats->rungsTried = tried;
            stats->seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        return faces;
    }
};

FaceFinder::FaceFinder(FaceFinderSettings settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
}

FaceFinder::~FaceFinder() = default;

void FaceFinder::load() { impl_->load(); }
bool FaceFinder::loaded() const noexcept { return impl_->loaded; }
bool FaceFinder::hasLandmarks() const noexcept { return impl_->hasModel; }

std::vector<FoundFace> FaceFinder::find(const Image& picture, FaceSearchStats* stats) {
    try {
        return impl_->find(picture, stats);
    } catch (const std::exception& e) {
        log::error("Face finder: the search failed: ", e.what());
        return {};
    }
}

namespace {

struct PictureKey {
    int width = 0, height = 0;
    std::uint64_t hash = 0;
    FaceFinderSettings settings;
    bool operator==(const PictureKey& o) const {
        return width == o.width && height == o.height && hash == o.hash &&
               settings.landmarkModel == o.settings.landmarkModel &&
               settings.firstSize == o.settings.firstSize && settings.allRungs == o.settings.allRungs;
    }
};

// FNV-1a over the colour of every pixel, alpha left out as the search leaves it out: 64 bits
// make two different photos of one run answering for each other out of the question.
PictureKey keyOf(const Image& picture, const FaceFinderSettings& settings) {
    PictureKey k{picture.width(), picture.height(), 14695981039346656037ull, settings};
    const int bpp = bytesPerPixel(picture.format());
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += bpp)
            for (int c = 0; c < 3; ++c) k.hash = (k.hash ^ p[c]) * 1099511628211ull;
    }
    return k;
}

constexpr std::size_t kRememberedPictures = 8;

struct Remembered {
    std::mutex mutex;
    std::deque<std::pair<PictureKey, std::vector<FoundFace>>> answers; // newest last
};

Remembered& remembered() {
    static Remembered r;
    return r;
}

} // namespace

void rememberFaces(const Image& picture, const FaceFinderSettings& settings,
                   const std::vector<FoundFace>& faces) {
    if (picture.empty()) return;
    PictureKey key = keyOf(picture, settings);
    Remembered& r = remembered();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.answers, [&](const auto& a) { return a.first == key; });
    r.answers.emplace_back(std::move(key), faces);
    while (r.answers.size() > kRememberedPictures) r.answers.pop_front();
}

std::optional<std::vector<FoundFace>> rememberedFaces(const Image& picture,
                                                      const FaceFinderSettings& settings) {
    Remembered& r = remembered();
    {
        std::lock_guard lock(r.mutex);
        if (r.answers.empty() || picture.empty()) return std::nullopt;
    }
    const PictureKey key = keyOf(picture, settings);
    std::lock_guard lock(r.mutex);
    for (const auto& a : r.answers)
        if (a.first == key) return a.second;
    return std::nullopt;
}

void forgetRememberedFaces() {
    Remembered& r = remembered();
    std::lock_guard lock(r.mutex);
    r.answers.clear();
}

void returnFreedMemory() noexcept { ::malloc_trim(0); }

} // namespace bailo
