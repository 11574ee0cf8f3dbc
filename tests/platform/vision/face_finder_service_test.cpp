// The finder off the frame loop: answers come back only through the main-thread queue, never
// to a service that is gone, and a release really drops the models.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/main_queue.h"
#include "platform/vision/face_finder_service.h"
#include "platform/vision/face_photos.h"

using namespace bailo;
using namespace bailo::testing;

TEST(FaceFinderService, AnswersOnTheMainQueueAndReleasesItsModels) {
    auto queue = std::make_shared<MainQueue>();
    FaceFinderService service{MainQueueHandle(queue)};
    std::vector<std::string> calls;
    service.find(astronaut(), [&](std::vector<FoundFace> faces) {
        calls.push_back("faces " + std::to_string(faces.size()));
    });
    EXPECT_EQ(service.outstanding(), 1);
    service.waitIdle();
    EXPECT_TRUE(calls.empty()) << "the answer must wait for the main loop";
    EXPECT_TRUE(service.holdsModels());
    queue->runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"faces 1"});
    EXPECT_EQ(service.outstanding(), 0);

    service.release();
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
}

TEST(FaceFinderService, AnAnswerForAServiceThatIsGoneIsDropped) {
    auto queue = std::make_shared<MainQueue>();
    bool called = false;
    {
        FaceFinderService service{MainQueueHandle(queue)};
        service.find(canvas(64, 64), [&](std::vector<FoundFace>) { called = true; });
        service.waitIdle();
    }
    EXPECT_EQ(queue->runPending(), 1);
    EXPECT_FALSE(called);
}

TEST(FaceFinderService, AQueueThatIsGoneTakesNoAnswer) {
    auto queue = std::make_shared<MainQueue>();
    FaceFinderService service{MainQueueHandle(queue)};
    queue.reset();
    service.find(canvas(64, 64), [](std::vector<FoundFace>) { FAIL() << "no queue to run it"; });
    service.waitIdle();
    EXPECT_EQ(service.outstanding(), 0);
}
