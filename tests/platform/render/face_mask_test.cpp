// The outline a photo face is seen through: what the fit promises must be inside it, what
// lies around a face must be outside it, and its edge must fade without a visible step.
#include "platform/render/face_mask.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bailo {
namespace {

using namespace face_mask;

TEST(FaceMask, HoldsTheFaceAndLeavesOutWhatIsAroundIt) {
    struct Case {
        const char* name;
        float x, t;
        bool inside; // opaque (over 0.95) or gone (under 0.05)
    };
    // The points of an average face where the fit puts it: brows 22.5%, chin 90%, eyes apart
    // by half of brows to chin (0.42 of a 4:5 picture's width).
    const Case cases[] = {
        {"brows' middle", 0.5f, kBrowsT, true},
        {"brows' outer ends", 0.5f - 0.30f, kBrowsT + 0.01f, true},
        {"eyes", 0.5f - 0.21f, 0.31f, true},
        {"forehead", 0.5f, 0.08f, true},
        {"cheeks", 0.5f + 0.30f, 0.55f, true},
        {"mouth's corners", 0.5f - 0.15f, 0.70f, true},
        {"chin", 0.5f, kChinT, true},
        {"the picture's corners", 0.02f, 0.02f, false},
        {"temples' background", 0.97f, 0.12f, false},
        {"beside the jaw", 0.08f, 0.85f, false},
        {"neck below the chin's sides", 0.25f, 0.97f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float a = alpha(c.x, c.t);
        if (c.inside)
            EXPECT_GT(a, 0.95f);
        else
            EXPECT_LT(a, 0.05f);
    }
}

// A hard cut shows as a step in the opacity from one picture pixel to the next; on a 560 x 700
// capture the fade must take many pixels everywhere along the edge.
TEST(FaceMask, TheEdgeFadesOverManyPixels) {
    constexpr int kW = 560, kH = 700;
    float steepest = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x + 1 < kW; ++x) {
            const float t = (static_cast<float>(y) + 0.5f) / kH;
            const float a = alpha((static_cast<float>(x) + 0.5f) / kW, t);
            const float b = alpha((static_cast<float>(x) + 1.5f) / kW, t);
            const float c = y + 1 < kH ? alpha((static_cast<float>(x) + 0.5f) / kW, t + 1.0f / kH) : a;
            steepest = std::max({steepest, std::fabs(a - b), std::fabs(a - c)});
        }
    EXPECT_LT(steepest, 0.05f) << "the edge changes by more than 5% from one pixel to the next";
    EXPECT_GT(steepest, 0.005f) << "there is an edge";
}

} // namespace
} // namespace bailo
