// The finder off the frame loop: answers come back only through the main-thread queue, never
// to a service that is gone, a release really drops the models, and a picture searched before
// is answered without them.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/main_queue.h"
#include "platform/vision/face_finder_service.h"
#include "platform/vision/face_photos.h"

using namespace bailo;
using namespace bailo::testing;

TEST(FaceFinderService, AnswersOnTheMainQueueAndReleasesItsModels) {
    // Remembered answers live outside any one service. One left by another test would answer the
    // search without loading models, and the holdsModels() check below would fail.
    forgetRememberedFaces();
    auto queue = std::make_shared<MainQueue>();
    FaceFinderService service{MainQueueHandle(queue)};
    std::vector<std::string> calls;
    // The callback appends to a local without a lock. That works because it runs inside
    // runPending(), on this thread, and not where the search ran.
    service.find(astronaut(), [&](std::vector<FoundFace> faces) {
        calls.push_back("faces " + std::to_string(faces.size()));
    });
    // This holds however quickly the search ends only if an answer still waiting in the queue
    // counts as outstanding.
    EXPECT_EQ(service.outstanding(), 1);
    service.waitIdle();
    EXPECT_TRUE(calls.empty()) << "the answer must wait for the main loop";
    EXPECT_TRUE(service.holdsModels());
    queue->runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"faces 1"});
    EXPECT_EQ(service.outstanding(), 0);

    service.release();
    // The models are checked only once the service is idle, as release() may return before they
    // are dropped.
    service.waitIdle();
    EXPECT_FALSE(service.holdsModels());
    // The next search builds them again.
    service.find(canvas(64, 64), [&](std::vector<FoundFace> faces) {
        calls.push_back("faces " + std::to_string(faces.size()));
    });
    service.waitIdle();
    queue->runPending();
    EXPECT_EQ(calls.back(), "faces 0");
    EXPECT_TRUE(service.holdsModels());

    // The editor searches a photo again when it is placed again: the answer is the first one,
    // and the models released since are not loaded for it.
    service.release();
    service.waitIdle();
    // The previous entry in calls is "faces 0", so a last entry of "faces 1" can only come from
    // this search.
    service.find(astronaut(), [&](std::vector<FoundFace> faces) {
        calls.push_back("faces " + std::to_string(faces.size()));
    });
    service.waitIdle();
    queue->runPending();
    EXPECT_EQ(calls.back(), "faces 1");
    EXPECT_FALSE(service.holdsModels());
}

namespace {
// Copies the colours unchanged and gives each pixel the same alpha. The result is RGBA32 whatever
// the source format, so it differs from an RGB24 source in layout as well as in alpha.
Image withAlpha(const Image& rgb, std::uint8_t alpha) {
    Image out(rgb.width(), rgb.height(), PixelFormat::RGBA32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            Color32 c = rgb.pixel(x, y);
            c.a = alpha;
            out.setPixel(x, y, c);
        }
    return out;
}

// The box's x serves as a marker: the tests read it back to tell which remembered answer they were
// given.
FoundFace markedFace(float x) {
    FoundFace f;
    f.box = {x, 10, 50, 50};
    f.confidence = 0.9f;
    return f;
}
} // namespace

TEST(FaceFinderService, APictureSearchedBeforeIsAnsweredWithoutTheModels) {
    forgetRememberedFaces();
    const Image photo = astronaut();
    const FaceFinderSettings settings;
    // An answer no search would give, so that where it came from shows.
    rememberFaces(photo, settings, {markedFace(7)});

    auto queue = std::make_shared<MainQueue>();
    FaceFinderService service{MainQueueHandle(queue)};
    std::vector<FoundFace> got;
    service.find(withAlpha(photo, 255), [&](std::vector<FoundFace> faces) { got = std::move(faces); });
    service.waitIdle();
    queue->runPending();
    ASSERT_EQ(got.size(), 1u) << "the RGBA copy of a remembered RGB picture is the same picture";
    EXPECT_EQ(got[0].box.x, 7);
    // A real search would have loaded the models, so this and the marker 7 together show that the
    // answer came from memory.
    EXPECT_FALSE(service.holdsModels());
}

TEST(FaceFinderService, OnlyTheSamePixelsAndSettingsShareAnAnswer) {
    forgetRememberedFaces();
    const Image photo = astronaut();
    const FaceFinderSettings settings;
    rememberFaces(photo, settings, {markedFace(7)});

    Image onePixel = photo;
    Color32 c = onePixel.pixel(300, 200);
    // Flipping the lowest bit changes green by exactly one and cannot wrap: 0 becomes 1, 255
    // becomes 254.
    c.g = static_cast<std::uint8_t>(c.g ^ 1);
    onePixel.setPixel(300, 200, c);
    // The pixels kept are identical to the photo's, so only the width and the missing column tell
    // the two apart.
    Image cropped(photo.width() - 1, photo.height(), PixelFormat::RGB24);
    for (int y = 0; y < cropped.height(); ++y)
        for (int x = 0; x < cropped.width(); ++x) cropped.setPixel(x, y, photo.pixel(x, y));
    FaceFinderSettings noModel;
    noModel.landmarkModel.clear();
    FaceFinderSettings otherLadder;
    otherLadder.firstSize = 320;
    FaceFinderSettings everyRung;
    everyRung.allRungs = true;

    struct Case {
        const char* what;
        Image picture;
        FaceFinderSettings settings;
        bool known;
    };
    const Case cases[] = {
        {"the same picture", photo, settings, true},
        {"transparent alpha (the search reads colour only)", withAlpha(photo, 0), settings, true},
        {"one pixel's green one step away", onePixel, settings, false},
        {"a column narrower", cropped, settings, false},
        {"without the landmark model", photo, noModel, false},
        {"another first rung", photo, otherLadder, false},
        {"every rung run", photo, everyRung, false},
        {"an empty picture", Image{}, settings, false},
    };
    for (const Case& k : cases) {
        const auto answer = rememberedFaces(k.picture, k.settings);
        EXPECT_EQ(answer.has_value(), k.known) << k.what;
        // The test on answer keeps a failed lookup from dereferencing an empty optional; the line
        // above has already reported the mismatch.
        if (answer && k.known) { EXPECT_EQ(answer->front().box.x, 7) << k.what; }
    }

    // Searched again, a picture's answer is the newer one; only the last eight are kept.
    rememberFaces(photo, settings, {markedFace(8)});
    EXPECT_EQ(rememberedFaces(photo, settings)->front().box.x, 8);
    // Widths 32 to 39 make eight different pictures, which push the photo out as the ninth newest.
    // The 32-wide one is then the oldest still kept.
    for (int i = 0; i < 8; ++i) rememberFaces(canvas(32 + i, 32), settings, {});
    EXPECT_FALSE(rememberedFaces(photo, settings).has_value());
    // These pictures were remembered with no faces. An empty list is still an answer, distinct
    // from the empty optional that means never searched.
    EXPECT_TRUE(rememberedFaces(canvas(32, 32), settings).has_value());
    forgetRememberedFaces();
    EXPECT_FALSE(rememberedFaces(canvas(32, 32), settings).has_value());
}

TEST(FaceFinderService, AnAnswerForAServiceThatIsGoneIsDropped) {
    auto queue = std::make_shared<MainQueue>();
    bool called = false;
    {
        FaceFinderService service{MainQueueHandle(queue)};
        service.find(canvas(64, 64), [&](std::vector<FoundFace>) { called = true; });
        // Waiting here puts the answer in the queue before the closing brace destroys the service.
        service.waitIdle();
    }
    // The queued entry outlives the service and still counts as run, but it must not reach the
    // callback.
    EXPECT_EQ(queue->runPending(), 1);
    EXPECT_FALSE(called);
}

TEST(FaceFinderService, AQueueThatIsGoneTakesNoAnswer) {
    auto queue = std::make_shared<MainQueue>();
    FaceFinderService service{MainQueueHandle(queue)};
    // Ends the queue while the service still has its handle, which works only if the handle does
    // not own the queue.
    queue.reset();
    service.find(canvas(64, 64), [](std::vector<FoundFace>) { FAIL() << "no queue to run it"; });
    service.waitIdle();
    // The count must return to zero even though the callback never ran.
    EXPECT_EQ(service.outstanding(), 0);
}
