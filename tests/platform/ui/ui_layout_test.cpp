// Rectangles: world corners for anchors, pivots, stretch and scale; canvas scaling; grid layout.
#include "platform/ui/text/text_layout.h"
#include "ui_support.h"

using namespace bailo;
using bailo::testing_ui::UiFixture;

namespace {
using LayoutTest = UiFixture;

// Checks rectangle geometry in screen pixels, from a single anchored box up to canvas scaling and
// grid cells, and then text widths from fonts loaded ahead. Boxes are built under the fixture's
// canvas, their anchors, pivot and size are set, and the resulting corners or rectangles are
// compared with values worked out by hand. This helper compares x and y only and ignores depth.
// Where the screen size or the grid settings change, layout is run before anything is read back.
void expectCorner(Vec3 got, Vec2 want, const char* which) {
    EXPECT_NEAR(got.x, want.x, 0.01f) << which;
    EXPECT_NEAR(got.y, want.y, 0.01f) << which;
}
} // namespace

TEST_F(LayoutTest, WorldCornersForAnchorAndPivotCases) {
    // Canvas is 1080x1920 at scale 1; the screen's origin is bottom-left.
    struct Case {
        const char* name;
        Vec2 anchorMin, anchorMax, pivot, pos, sizeDelta;
        Vec2 bottomLeft, topRight;
    };
    // Size is the anchor span times the canvas size plus sizeDelta, and the pivot sits at the
    // anchor plus pos. For "bottom-right, pivot centre" the pivot is at (980, 50), and half of
    // 200x100 each way gives 880..1080 by 0..100. For "stretch with margins" the width is 1080 -
    // 100 = 980 around x 540, so 50..1030.
    const Case cases[] = {
        {"centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {440, 910}, {640, 1010}},
        {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {10, -20}, {200, 100}, {10, 1800}, {210, 1900}},
        {"bottom-right, pivot centre",
         {1, 0},
         {1, 0},
         {0.5f, 0.5f},
         {-100, 50},
         {200, 100},
         {880, 0},
         {1080, 100}},
        {"stretch all", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0}, {1080, 1920}},
        {"stretch with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-100, -200}, {50, 100}, {1030, 1820}},
        {"top band", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 300}, {0, 1620}, {1080, 1920}},
        {"pivot off centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {100, 100}, {540, 960}, {640, 1060}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* go = canvas->createChild(c.name);
        auto* rt = go->addComponent<RectTransform>();
        rt->anchorMin = c.anchorMin;
        rt->anchorMax = c.anchorMax;
        rt->pivot = c.pivot;
        rt->anchoredPosition = c.pos;
        rt->sizeDelta = c.sizeDelta;
        // Corners run clockwise from the bottom left: 0 bottom-left, 1 top-left, 2 top-right.
        auto corners = rt->worldCorners();
        expectCorner(corners[0], c.bottomLeft, "bottom-left");
        expectCorner(corners[2], c.topRight, "top-right");
        expectCorner(corners[1], {c.bottomLeft.x, c.topRight.y}, "top-left");
    }
}

TEST_F(LayoutTest, NestedRotatedAndScaledRectangles) {
    auto* parent = box("parent", canvas, {0.5f, 0.5f}, {0, 0}, {400, 400});
    auto* child =
        box("child", &parent->gameObject(), {1, 1}, {0, 0}, {100, 100}); // tucked into the parent's top-right
    // The parent spans 340..740 by 760..1160, and the child hangs from its top-right corner, so
    // the child's bottom-left is (740 - 100, 1160 - 100).
    auto c = child->worldCorners();
    expectCorner(c[0], {640, 1060}, "bl before");
    parent->transform().localScale = {2, 2, 1}; // about the parent's pivot, its centre
    c = child->worldCorners();
    expectCorner(c[0], {540 + 100 * 2, 960 + 100 * 2}, "bl scaled");
    // Scale is put back first so that the next check sees the rotation alone.
    parent->transform().localScale = {1, 1, 1};
    parent->transform().localRotation = Quat::euler(0, 0, 90); // counter-clockwise on screen
    c = child->worldCorners();
    // The child's centre (150, 150) from the parent's centre turns to (-150, 150).
    Vec2 centre{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
    EXPECT_NEAR(centre.x, 390, 0.01f);
    EXPECT_NEAR(centre.y, 1110, 0.01f);
}

TEST_F(LayoutTest, CanvasScalesToTheScreenByWidthOrHeight) {
    struct Case {
        int w, h;
        // 0 follows the width, 1 the height, and values between blend the two ratios by
        // multiplying, not adding. At 1920x1080 the ratios are 1.778 and 0.5625; halfway gives the
        // root of their product, 1.0, where a plain average would give 1.17.
        float match;
        float scale;
    };
    for (Case c :
         {Case{540, 960, 0.5f, 0.5f}, Case{1080, 1920, 0.0f, 1.0f}, Case{720, 1920, 0.0f, 2.0f / 3.0f},
          Case{720, 1920, 1.0f, 1.0f}, Case{1920, 1080, 0.5f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " match " << c.match);
        auto* cv = canvas->getComponent<Canvas>();
        cv->matchWidthOrHeight = c.match;
        ui().setScreenSize(c.w, c.h);
        // The new screen size and match value have to go through layout before the scale factor is
        // read.
        ui().layoutAll();
        EXPECT_NEAR(cv->scaleFactor(), c.scale, 1e-4f);
        auto* full = box("full", canvas, {0.5f, 0.5f}, {0, 0}, {0, 0});
        full->stretch();
        UiRect r = full->screenRect();
        EXPECT_NEAR(r.width, static_cast<float>(c.w), 0.05f);
        EXPECT_NEAR(r.height, static_cast<float>(c.h), 0.05f);
        destroy(&full->gameObject());
        engine.frame();
    }
}

TEST_F(LayoutTest, GridPlacesCellsRowByRowAndCanFitItsHeight) {
    auto* grid = box("grid", canvas, {0, 1}, {0, 0}, {1000, 100});
    auto* g = grid->gameObject().addComponent<GridLayoutGroup>();
    g->cellSize = {300, 200};
    g->spacing = {20, 10};
    g->padding = {10, 10, 5, 5};
    g->fitContentHeight = true;
    for (int i = 0; i < 7; ++i) box("cell" + std::to_string(i), &grid->gameObject(), {0, 0}, {0, 0}, {1, 1});
    g->layout();
    // The inner width is 1000 - 20 = 980. Three columns need 3 * 300 + 2 * 20 = 940, a fourth
    // would need 1260.
    EXPECT_EQ(g->columnCount(), 3);
    // Seven cells in three columns make three rows, so the height grows from 100 to 630.
    EXPECT_FLOAT_EQ(grid->size().y, 5 + 3 * 200 + 2 * 10 + 5);
    // Index 4 is the second cell of the second row; one step is a cell plus its spacing, 320
    // across and 210 down.
    auto* cell4 = grid->gameObject().child(4)->getComponent<RectTransform>();
    UiRect gridR = grid->screenRect(), r = cell4->screenRect();
    EXPECT_NEAR(r.x - gridR.x, 10 + 320, 0.01f);          // second column
    EXPECT_NEAR(gridR.yMax() - r.yMax(), 5 + 210, 0.01f); // second row
    EXPECT_NEAR(r.width, 300, 0.01f);
}

// Fonts loaded on a worker while the screen opens are the ones text is then measured with;
// asking twice starts one load, and an engine that never draws text still ends cleanly.
TEST(FontsAhead, TheLibraryLoadedAheadIsTheOneTextUses) {
    const auto measure = [] {
        Engine e;
        e.scenes().registerScene("UI", [](Scene&) {});
        e.start("UI");
        loadFontsAhead();
        loadFontsAhead();
        text::Font& f = ui().fonts().regular();
        // Only the width leaves the lambda; the font reference must not be used once this engine
        // is gone.
        return text::measureText("Bailoteo", f, 40, {}).width;
    };
    const float ahead = measure();
    // This engine never asks for fonts ahead, so its width is the reference for the one measured
    // above.
    Engine plain;
    plain.scenes().registerScene("UI", [](Scene&) {});
    plain.start("UI");
    EXPECT_GT(ahead, 40.0f);
    EXPECT_FLOAT_EQ(ahead, text::measureText("Bailoteo", ui().fonts().regular(), 40, {}).width);
    {
        // The block ends right after the request, so the engine is torn down with the load
        // possibly still running.
        Engine unused;
        unused.scenes().registerScene("UI", [](Scene&) {});
        unused.start("UI");
        loadFontsAhead();
    }
}
