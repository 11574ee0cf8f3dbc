// A singing face as the face shader draws it, frame by frame through a whole dance, in the
// face picture's own space: the dark mouth follows the sung notes and is shut in rests,
// the eyes change only while they blink (at least every 8 s), and nothing between the eyes
// and the mouth ever moves. With the app's drawn face and with a real photo. Plays whole
// songs: plain build only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>

#include "characters/face_points.h"
#include "content/assets/dance_songs.h"
#include "content/assets/sample_faces.h"
#include "platform/media/image_codec.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/vision/face_finder.h"
#include "stage/singing.h"

using namespace bailo;

namespace {

// Draws one face quad with the headless renderer, first at rest and then once per frame of a
// dance, and counts pixels that differ from the rest picture or match the mouth's dark red. Both
// face sources hand over a picture of the same size with points as fractions of it, so the same
// boxes work for either. The pose lives in the material: it is set before each draw, and the rest
// picture has to be drawn before the first pose. Counts are gathered over the whole song and
// judged after the loop.
constexpr int kW = 200, kH = 250; // a 4:5 face picture, as the editor takes it
constexpr double kFps = 30;

struct Face {
    std::string name;
    Image picture; // kW x kH
    // Fractions of the picture from 0 to 1 with y growing downwards; box() turns them into pixels.
    FacePoints points;
};

// The drawn face, its top 10% clear of the picture's edge, on a plain backdrop.
Face drawnFace() {
    const Image f = content::sampleFace(0, kW);
    Image pic(kW, kH, PixelFormat::RGBA32);
    pic.fill({158, 201, 232, 255});
    // (250 - 200) / 2 leaves 25 rows free above the square face and 25 below it.
    const int top = (kH - kW) / 2;
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kW; ++x) {
            const Color32 s = f.pixel(x, y), d = pic.pixel(x, y + top);
            // The face is blended over the backdrop by its alpha: at 0 the backdrop's colour
            // stays, at 255 the face replaces it. The result is written opaque, so the picture has
            // no transparent pixels of its own.
            const float a = static_cast<float>(s.a) / 255.f;
            auto mix = [a](std::uint8_t p, std::uint8_t q) {
                return static_cast<std::uint8_t>(std::lround(p * a + q * (1 - a)));
            };
            pic.setPixel(x, y + top, {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), 255});
        }
    // The points move with the face: x is unchanged because the face is as wide as the picture,
    // while y is squeezed and shifted. The face's top edge, 0, becomes 25 / 250 = 0.1 and its
    // bottom edge, 1, becomes 225 / 250 = 0.9.
    const FacePoints p = mapPoints(content::sampleFacePoints(0), [](Vec2 q) {
        return Vec2{q.x, (q.y * kW + (kH - kW) / 2.f) / kH};
    });
    return {"drawn face", pic, p};
}

// The portrait, cut around the face the finder measures and scaled to the picture.
std::optional<Face> photoFace() {
    const char* source = std::getenv("BAILO_SOURCE_DIR");
    const std::string file = std::string(source ? source : ".") + "/tests/data/faces/astronaut.jpg";
    // Without the model there is no photo face, and the test goes on with the drawn one; the same
    // empty result stands for no face found, no landmarks or implausible points.
    if (!std::filesystem::exists(kDefaultLandmarkModel)) return std::nullopt;
    const Image photo = decodeImageFile(file, 0, PixelFormat::RGBA32);
    FaceFinder finder;
    const auto found = finder.find(photo);
    if (found.empty() || !found.front().landmarks) return std::nullopt;
    const FoundFace& ff = found.front();
    // Brows near the top, chin near the bottom, as the fit leaves a face.
    const float side = (ff.chin.y - ff.brows.y) / 0.68f;
    // The brows land at 0.225 of the height and the chin at 0.225 + 0.68 = 0.905. The crop is 0.8
    // of its height wide, so sx and sy both come to side / 250 and the face is not stretched.
    const float x0 = ff.centre().x - side * 0.4f, y0 = ff.brows.y - side * 0.225f;
    const float sx = side * 0.8f / kW, sy = side / kH;
    Image pic(kW, kH, PixelFormat::RGBA32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Takes the nearest photo pixel at each target pixel's centre. Clamping repeats the
            // photo's border where the crop reaches beyond it.
            const int px = std::clamp(static_cast<int>(x0 + (x + 0.5f) * sx), 0, photo.width() - 1);
            const int py = std::clamp(static_cast<int>(y0 + (y + 0.5f) * sy), 0, photo.height() - 1);
            pic.setPixel(x, y, photo.pixel(px, py));
        }
    const FacePoints p =
        mapPoints(fromLandmarks68(std::span<const Vec2, kLandmarkCount>(ff.points)), [&](Vec2 q) {
            // The inverse of the crop above: sx * kW is its width in photo pixels and sy * kH its
            // height, so the points stay on the features they were measured on.
            return Vec2{(q.x - x0) / (sx * kW), (q.y - y0) / (sy * kH)};
        });
    if (!plausible(p)) return std::nullopt;
    return Face{"photo", pic, p};
}

// A box of the picture in pixels, from fractions.
struct Box {
    // x1 and y1 are exclusive, so a box with equal ends holds no pixels.
    int x0, y0, x1, y1;
};
// Rounds outwards, so that a partly covered pixel belongs to the box, then clamps to the picture:
// 0.333 to 0.501 across becomes columns 66 to 101.
Box box(float u0, float t0, float u1, float t1) {
    return {std::clamp(static_cast<int>(u0 * kW), 0, kW), std::clamp(static_cast<int>(t0 * kH), 0, kH),
            std::clamp(static_cast<int>(std::ceil(u1 * kW)), 0, kW),
            std::clamp(static_cast<int>(std::ceil(t1 * kH)), 0, kH)};
}

int differing(const Image& a, const Image& b, Box r, int tolerance = 6) {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const Color32 p = a.pixel(x, y), q = b.pixel(x, y);
            // The three channel differences are summed before the comparison: 2 + 2 + 2 = 6 passes
            // as equal at the default tolerance, 3 + 2 + 2 = 7 counts.
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > tolerance) ++n;
        }
    return n;
}

// Pixels of the mouth's inside: dark and red, as no face's skin, lips or teeth are.
int darkMouth(const Image& img, Box r) {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const Color32 p = img.pixel(x, y);
            // Closeness to one colour, not mere darkness: (60, 20, 25) is 26 away and counts,
            // while pure black is 79 away and does not.
            if (std::abs(p.r - 51) + std::abs(p.g - 13) + std::abs(p.b - 15) < 30) ++n;
        }
    return n;
}

// Pearson's coefficient, from -1 to 1, so pixel counts can be compared with a 0 or 1 series. Both
// series need the same length and some variation: a constant one gives 0 / 0, and the NaN fails
// the caller's check.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n,
                 mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

class SingingFrames : public ::testing::Test {
protected:
    // One renderer serves the whole suite, and the test asserts that it exists before drawing.
    static void SetUpTestSuite() { renderer_ = createHeadlessRenderer(kW, kH); }
    static void TearDownTestSuite() { renderer_.reset(); }

    // The face straight on, lit as its own colour, filling the picture: the picture's own space.
    static Image draw(const std::shared_ptr<Material>& m) {
        FrameDrawList frame;
        CameraPass pass;
        // One world unit is one pixel, so the quad scaled to kW by kH covers the frame and pixel
        // coordinates match those of the face picture.
        pass.projection = Mat4::ortho(0, kW, 0, kH, -100, 100);
        pass.clearColor = {0, 0, 1, 1};
        pass.light = {{0, 0, -1}, {1, 1, 1}, {0, 0, 0}};
        pass.items.push_back(
            {quad_, m, Mat4::translation({kW / 2.f, kH / 2.f, 0}) * Mat4::scale({kW, kH, 1})});
        frame.passes.emplace_back(std::move(pass));
        renderer_->render(frame);
        return renderer_->readPixels(nullptr, {0, 0, kW, kH});
    }

    static inline std::unique_ptr<Renderer> renderer_;
    static inline const std::shared_ptr<const Mesh> quad_ = std::make_shared<Mesh>(shapes::quad());
};

} // namespace

TEST_F(SingingFrames, TheMouthFollowsTheNotesAndTheEyesMoveOnlyToBlink) {
    ASSERT_NE(renderer_, nullptr) << "no headless GL context";
    std::vector<Face> faces{drawnFace()};
    if (auto p = photoFace())
        faces.push_back(std::move(*p));
    else
        std::printf("the landmark model or the photo's face is missing: the drawn face alone\n");

    const int dances[] = {1, 4};
    for (const Face& face : faces)
        for (int dance : dances) {
            SCOPED_TRACE(face.name + ", dance " + std::to_string(dance));
            auto mat = Material::create(ShaderKind::Face);
            mat->setMainTexture(Texture::fromImage(face.picture));
            putFacePoints(*mat, face.points);
            ASSERT_TRUE(hasFacePoints(*mat));
            // The baseline for every later comparison, drawn after the points are in the material
            // and before any pose is set.
            const Image rest = draw(mat);

            const FacePoints& p = face.points;
            const Vec2 mouth = p.mouthMiddle();
            // The mouth opens downwards, so the box reaches much further below its middle than
            // above. With a nose-to-chin distance of 0.4, gap is 0.1 and the box ends 0.13 below,
            // about 32 rows.
            const float half = (p.mouthRight.x - p.mouthLeft.x) * 0.5f, gap = 0.25f * p.noseToChin();
            const Box mouthBox = box(mouth.x - half, mouth.y - 0.01f, mouth.x + half, mouth.y + gap * 1.3f);
            auto eyeBox = [](const FacePoints::Eye& e) {
                // Outer and inner corners swap sides between the two eyes, hence min and max.
                const float h = e.bottom.y - e.top.y, l = std::min(e.outer.x, e.inner.x),
                            r = std::max(e.outer.x, e.inner.x);
                return box(l - 0.1f * (r - l), e.top.y - 0.4f * h, r + 0.1f * (r - l), e.bottom.y + 0.3f * h);
            };
            const Box eyes[2] = {eyeBox(p.eyeLeft), eyeBox(p.eyeRight)};
            const float eyesBottom = std::max(p.eyeLeft.bottom.y, p.eyeRight.bottom.y);
            // Starts 10 rows below the lower eye and stops 5 rows above the mouth's middle, to
            // keep blinks and the moving lips out of the still region.
            const Box middle = box(p.jawLeft.x, eyesBottom + 0.04f, p.jawRight.x, mouth.y - 0.02f);

            const SongScore score = content::danceScore(dance);
            const SingingCurve curve = SingingCurve::fromScore(score);
            const BlinkSchedule blinks(7, 1);
            std::vector<double> dark, sounding;
            std::vector<double> blinkSeen;
            int restOpen = 0, restFrames = 0, eyesStillWrong = 0, middleMoved = 0;
            const int frames = static_cast<int>(score.lengthSeconds() * kFps);
            for (int i = 0; i < frames; ++i) {
                // Computed from the frame number rather than summed, so rounding does not build up
                // over a song.
                const double t = i / kFps;
                setFacePose(*mat, curve.opening(t), blinks.closed(t), curve.browLift(t));
                const Image img = draw(mat);
                const int d = darkMouth(img, mouthBox);
                bool on = false, nearNote = false;
                // A frame within 0.05 s of a note, one and a half frames, is neither a rest nor
                // necessarily sounding, which gives the mouth time to open and close. For a note
                // from 1.0 to 1.5 s, rests end at 0.95 and begin again after 1.55.
                for (const SungNote& n : curve.notes()) {
                    on = on || (t >= n.start && t < n.end);
                    nearNote = nearNote || (t >= n.start - 0.05 && t < n.end + 0.05);
                }
                dark.push_back(d);
                sounding.push_back(on ? 1 : 0);
                if (!nearNote) {
                    ++restFrames;
                    restOpen += d > 2;
                }
                const bool eyesChanged = differing(img, rest, eyes[0]) + differing(img, rest, eyes[1]) > 3;
                if (eyesChanged) {
                    if (blinks.closed(t) == 0) ++eyesStillWrong;
                    // Frames within 0.3 s of a blink's first changed frame belong to that blink,
                    // so each entry is a blink's start.
                    if (blinkSeen.empty() || t - blinkSeen.back() > 0.3) blinkSeen.push_back(t);
                }
                // Stricter than for the eyes: a single pixel off by more than 3 marks the frame as
                // moved.
                middleMoved += differing(img, rest, middle, 3) > 0;
            }
            EXPECT_EQ(darkMouth(rest, mouthBox), 0) << "a shut mouth shows no inside";
            const double r = correlation(dark, sounding);
            std::printf(
                "%s, dance %d: dark mouth against the sung notes r = %.2f over %d frames; %d blinks\n",
                face.name.c_str(), dance, r, frames, static_cast<int>(blinkSeen.size()));
            EXPECT_GT(r, 0.5);
            EXPECT_GT(*std::max_element(dark.begin(), dark.end()), 20) << "the mouth opens visibly";
            ASSERT_GT(restFrames, 10);
            // Integer division: 500 rest frames allow 10 open ones, and fewer than 50 allow none.
            EXPECT_LE(restOpen, restFrames / 50) << "open in rests";
            EXPECT_EQ(eyesStillWrong, 0) << "the eyes changed outside a blink";
            EXPECT_EQ(middleMoved, 0) << "the face between the eyes and the mouth wobbles";
            // Must stop the test here, since front() and back() need an entry. The checks below
            // cover the wait before the first blink, between blinks and after the last.
            ASSERT_FALSE(blinkSeen.empty());
            EXPECT_LE(blinkSeen.front(), 8.0);
            for (std::size_t k = 1; k < blinkSeen.size(); ++k)
                EXPECT_LE(blinkSeen[k] - blinkSeen[k - 1], 8.0);
            EXPECT_LE(score.lengthSeconds() - blinkSeen.back(), 8.0);
        }
}
