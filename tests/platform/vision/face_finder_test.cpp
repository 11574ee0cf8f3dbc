// The face finder on a real portrait, as it is and as people's photos come: the eyes it finds
// in a made photo must be the original's eyes carried through the known transform.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "media_test_support.h"
#include "platform/vision/face_finder.h"
#include "platform/vision/face_photos.h"

using namespace bailo;
using namespace bailo::testing;

namespace {

struct Reference {
    Image photo;
    FoundFace face;
};

// One finder for the suite, built once (the detector and the model take most of a second) and
// gone with it, and the untouched portrait's face as the finder sees it.
class FaceFinderTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        finder_ = std::make_unique<FaceFinder>();
        reference_ = std::make_unique<Reference>(Reference{astronaut(), {}});
        const auto faces = finder_->find(reference_->photo);
        if (faces.size() == 1) reference_->face = faces.front();
    }
    static void TearDownTestSuite() {
        finder_.reset();
        reference_.reset();
    }

protected:
    static FaceFinder& finder() { return *finder_; }
    static const Reference& reference() { return *reference_; }

private:
    static inline std::unique_ptr<FaceFinder> finder_;
    static inline std::unique_ptr<Reference> reference_;
};

} // namespace

TEST_F(FaceFinderTest, FindsTheUntouchedPortraitWithLandmarks) {
    const Reference& r = reference();
    ASSERT_FALSE(r.photo.empty()) << astronautPath();
    ASSERT_TRUE(finder().hasLandmarks()) << "the landmark model of libdlib-data is missing";
    const FoundFace& f = r.face;
    ASSERT_TRUE(f.landmarks);
    EXPECT_GT(f.confidence, 0.3f);
    // The face of this portrait: eyes about 43 px apart, level within a few degrees, the mouth
    // and chin below them in that order.
    EXPECT_NEAR(f.eyeDistance(), 43, 6);
    EXPECT_LT(std::fabs(f.rollDegrees), 5);
    EXPECT_GT(f.mouth.y, f.nose.y);
    EXPECT_GT(f.chin.y, f.mouth.y);
    EXPECT_LT(f.brows.y, f.eyesMiddle().y);
    EXPECT_TRUE(plausibleFace(f));
}

TEST_F(FaceFinderTest, FindsTheSameEyesInTransformedPhotos) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    const Vec2 c = r.face.centre();
    struct Case {
        const char* name;
        int w, h;
        Affine2 m;
        float eyeTolerance; // of the eyes' distance
    };
    const Case cases[] = {
        {"turned 22 degrees", 700, 700, Affine2::turnScale(c, 22, 1, {350, 300}), 0.15f},
        {"turned -25 degrees", 700, 700, Affine2::turnScale(c, -25, 1, {350, 300}), 0.15f},
        {"shrunk and off-centre in a larger picture", 1080, 1080, Affine2::turnScale(c, 0, 0.7f, {700, 330}),
         0.2f},
        {"enlarged 4x (the decoder's 1080 pixels of it)", 1080, 1080, Affine2::turnScale(c, 0, 4, {540, 540}),
         0.12f},
        {"at the picture's edge", 600, 800, Affine2::turnScale(c, 0, 1, {60, 400}), 0.15f},
        {"turned 60 degrees: found on a turned copy", 800, 800, Affine2::turnScale(c, 60, 1.3f, {400, 400}),
         0.25f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const MadePhoto p = transformed(r.photo, k.w, k.h, k.m);
        const auto faces = finder().find(p.image);
        ASSERT_EQ(faces.size(), 1u);
        const FoundFace& f = faces.front();
        Vec2 l = k.m(r.face.leftEye), rr = k.m(r.face.rightEye);
        if (l.x > rr.x) std::swap(l, rr);
        const float eyes = (rr - l).length();
        EXPECT_LT((f.leftEye - l).length(), k.eyeTolerance * eyes);
        EXPECT_LT((f.rightEye - rr).length(), k.eyeTolerance * eyes);
        const float wantRoll = std::atan2(rr.y - l.y, rr.x - l.x) * 57.29578f;
        EXPECT_NEAR(f.rollDegrees, wantRoll, 3.0f);
        // Every one of the model's points is carried back from the copy it was measured on:
        // each lands where the original's same point goes under the transform.
        ASSERT_TRUE(f.landmarks);
        std::vector<float> misses;
        for (int i = 0; i < kLandmarkCount; ++i)
            misses.push_back((f.points[i] - k.m(r.face.points[i])).length());
        std::sort(misses.begin(), misses.end());
        EXPECT_LT(misses[misses.size() / 2], k.eyeTolerance * eyes) << "median point";
        EXPECT_LT(misses.back(), 0.6f * eyes) << "worst point";
        EXPECT_LT((f.points[landmark::kChin] - f.chin).length(), 0.01f * eyes);
    }
}

TEST_F(FaceFinderTest, AGroupOfThreeIsThreeFaces) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    const Vec2 c = r.face.centre();
    MadePhoto group{canvas(1080, 600), {}};
    const Vec2 at[3] = {{200, 280}, {540, 300}, {880, 270}};
    for (Vec2 p : at)
        paste(group.image, r.photo, Affine2::turnScale(c, 0, 1.4f, p), headAround(c, r.face.eyeDistance()));
    const auto faces = finder().find(group.image);
    ASSERT_EQ(faces.size(), 3u);
    for (Vec2 p : at) {
        int near = 0;
        for (const FoundFace& f : faces) near += (f.centre() - p).length() < 20 ? 1 : 0;
        EXPECT_EQ(near, 1) << "no single face at " << p.x << ", " << p.y;
    }
}

TEST_F(FaceFinderTest, FindsNothingWhereThereIsNoFace) {
    struct Case {
        const char* name;
        Image image;
    };
    Image noise(640, 480, PixelFormat::RGB24);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto v = static_cast<std::uint8_t>(seed >> 24);
            noise.setPixel(x, y, {v, static_cast<std::uint8_t>(v / 2 + 60), 90, 255});
        }
    Case cases[] = {
        {"a plain wall", canvas(800, 600, {224, 172, 140, 255})},
        {"noise", std::move(noise)},
        {"the empty picture", Image{}},
        {"a picture 1 pixel tall", canvas(1080, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(finder().find(k.image).empty());
    }
}

// Without the model file the finder still places the eyes, from the detector's box.
TEST_F(FaceFinderTest, WithoutTheModelTheEyesComeFromTheBox) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    FaceFinderSettings s;
    s.landmarkModel = "/nonexistent/landmarks.dat";
    FaceFinder boxOnly(s);
    const auto faces = boxOnly.find(r.photo);
    ASSERT_EQ(faces.size(), 1u);
    const FoundFace& f = faces.front();
    EXPECT_FALSE(f.landmarks);
    EXPECT_FALSE(boxOnly.hasLandmarks());
    for (const Vec2& p : f.points) EXPECT_EQ(p.length(), 0.0f) << "a point made up from the box";
    const float eyes = r.face.eyeDistance();
    EXPECT_LT((f.leftEye - r.face.leftEye).length(), 0.2f * eyes);
    EXPECT_LT((f.rightEye - r.face.rightEye).length(), 0.2f * eyes);
    EXPECT_LT((f.centre() - r.face.centre()).length(), 0.2f * eyes);
    EXPECT_NEAR(f.eyeDistance(), eyes, 0.15f * eyes);
}

TEST_F(FaceFinderTest, ImplausibleProportionsAreNoFace) {
    FoundFace f;
    f.box = {0, 0, 100, 100};
    f.leftEye = {30, 40};
    f.rightEye = {70, 40};
    f.mouth = {50, 80};
    EXPECT_TRUE(plausibleFace(f));
    struct Case {
        const char* name;
        Vec2 mouth;
        Vec2 rightEye;
    };
    const Case cases[] = {
        {"the mouth above the eyes", {50, 10}, {70, 40}},
        {"the mouth far to one side", {80, 75}, {70, 40}},
        {"the eyes nearly on one point", {50, 80}, {33, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FoundFace g = f;
        g.mouth = k.mouth;
        g.rightEye = k.rightEye;
        EXPECT_FALSE(plausibleFace(g));
    }
}

namespace {

// The portrait as a 16-bit PNG, in colour or grey: files that dlib's own loader turns into
// noise or white.
std::vector<std::uint8_t> png16(const Image& rgb, bool grey) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgb.width()), static_cast<png_uint_32>(rgb.height()), 16,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = grey ? 1 : 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rgb.width() * channels * 2));
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const Color32 c = rgb.pixel(x, y);
            const std::uint8_t v[3] = {c.r, c.g, c.b};
            const std::uint8_t g = static_cast<std::uint8_t>((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
            for (int k = 0; k < channels; ++k) {
                const std::uint8_t s = grey ? g : v[k];
                // Big-endian: the picture's 8 bits high, some noise in the low byte.
                const std::size_t at = (static_cast<std::size_t>(x) * static_cast<std::size_t>(channels) +
                                        static_cast<std::size_t>(k)) *
                                       2;
                row[at] = s;
                row[at + 1] = static_cast<std::uint8_t>(s ^ 0x5a);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The portrait stored turned a quarter, with the EXIF orientation that turns it back.
Image storedSideways(const Image& upright) {
    Image s(upright.height(), upright.width(), PixelFormat::RGB24);
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x)
            s.setPixel(upright.height() - 1 - y, x, upright.pixel(x, y));
    return s; // orientation 8: the viewer turns it a quarter counter-clockwise
}

} // namespace

// Whatever the file, the finder is handed the upright 8-bit picture the app's decoder makes.
TEST_F(FaceFinderTest, SeesTheUprightPictureWhateverTheFile) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool face;
    };
    Case cases[] = {
        {"16-bit RGB PNG", png16(r.photo, false), true},
        {"16-bit grey PNG", png16(r.photo, true), true},
        {"JPEG stored sideways with its EXIF orientation", test::encodeJpeg(storedSideways(r.photo), 92, 8),
         true},
        {"a 1 x 32768 strip", encodePng(canvas(1, 32768)), false},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.bytes.empty());
        const std::string file = dir.file("photo");
        test::writeFile(file, k.bytes);
        const Image picture = decodeImageFile(file, DecodeOptions{PixelFormat::RGB24, 1080, true});
        const auto faces = finder().find(picture);
        if (!k.face) {
            EXPECT_TRUE(faces.empty());
            continue;
        }
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_LT(std::fabs(faces.front().rollDegrees), 5.0f);
        EXPECT_LT((faces.front().centre() - r.face.centre()).length(), 0.2f * r.face.eyeDistance());
    }
}

namespace {
[[nodiscard]] float angleBetween(float a, float b) noexcept {
    return std::fabs(std::remainder(a - b, 360.0f));
}
} // namespace

// However the photo is turned, the face's own roll comes out (so the fit can level it), with
// the eyes kept apart: the one on an upright face's left comes first, upside down or not.
TEST_F(FaceFinderTest, MeasuresTheRollAtAnyTurn) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    const Vec2 c = r.face.centre();
    for (float turn : {25.0f, -25.0f, 45.0f, -45.0f, 90.0f, -90.0f, 180.0f}) {
        SCOPED_TRACE(::testing::Message() << "turned " << turn << " degrees");
        const Affine2 m = Affine2::turnScale(c, turn, 1, {280, 280});
        const MadePhoto p = transformed(r.photo, 560, 560, m);
        const auto faces = finder().find(p.image);
        ASSERT_EQ(faces.size(), 1u);
        const FoundFace& f = faces.front();
        const float want = r.face.rollDegrees + turn;
        EXPECT_LT(angleBetween(f.rollDegrees, want), 3.0f) << "measured " << f.rollDegrees;
        const float eyes = r.face.eyeDistance();
        EXPECT_LT((f.leftEye - m(r.face.leftEye)).length(), 0.2f * eyes);
        EXPECT_LT((f.rightEye - m(r.face.rightEye)).length(), 0.2f * eyes);
    }
}

// An animal's face is no person's: scikit-image's cat, as it is and as a phone photo of it.
TEST_F(FaceFinderTest, AnAnimalIsNoFace) {
    const Image cat = decodeImageFile(facePhotoPath("chelsea.jpg"), 0, PixelFormat::RGB24);
    ASSERT_FALSE(cat.empty());
    const Vec2 mid{static_cast<float>(cat.width()) / 2, static_cast<float>(cat.height()) / 2};
    for (float scale : {1.0f, 2.4f}) {
        SCOPED_TRACE(::testing::Message() << "enlarged " << scale << "x");
        const MadePhoto p = transformed(cat, static_cast<int>(static_cast<float>(cat.width()) * scale),
                                        static_cast<int>(static_cast<float>(cat.height()) * scale),
                                        Affine2::turnScale(mid, 0, scale, mid * scale));
        EXPECT_TRUE(finder().find(p.image).empty());
    }
}

// Six people at a table: three further back and smaller, three in front, as the 1080-pixel
// decode of a group photo gives them (faces with 20-30 px between the eyes).
TEST_F(FaceFinderTest, ATableOfSixIsSixFaces) {
    const Reference& r = reference();
    ASSERT_TRUE(r.face.landmarks);
    const Vec2 c = r.face.centre();
    Image table = canvas(1080, 720, {96, 80, 70, 255});
    struct Seat {
        Vec2 at;
        float scale;
    };
    const Seat seats[6] = {{{250, 250}, 0.5f},  {{540, 240}, 0.48f}, {{830, 255}, 0.5f},
                           {{160, 480}, 0.68f}, {{540, 500}, 0.7f},  {{920, 470}, 0.66f}};
    for (const Seat& s : seats)
        paste(table, r.photo, Affine2::turnScale(c, 0, s.scale, s.at), headAround(c, r.face.eyeDistance()));
    const auto faces = finder().find(table);
    EXPECT_EQ(faces.size(), 6u);
    for (const Seat& s : seats) {
        int near = 0;
        for (const FoundFace& f : faces) near += (f.centre() - s.at).length() < 10 ? 1 : 0;
        EXPECT_EQ(near, 1) << "no single face at " << s.at.x << ", " << s.at.y;
    }
}
