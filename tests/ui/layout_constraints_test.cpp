// Layout constraints: stacked panels and their fitting loop, the cut-out reference, the
// three-column bars with and without adaptation, linked scales, list fitting and the
// image area that follows its picture.
#include <cmath>

#include "platform/device/device.h"
#include "platform/render/image.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_support.h"
#include "ui/layout_constraints.h"

using namespace bailo;
using bailo::testing_ui::UiFixture;

namespace {

// area points to the rectangle of the latest multi() call. A loop that calls multi() again has to
// destroy the previous area first, since its pointer is then overwritten.
struct LayoutConstraintsTest : UiFixture {
    RectTransform* area = nullptr;

    // An area of w x h in the canvas's centre, with a MultiPanelConstraint on it.
    MultiPanelConstraint* multi(float w, float h, std::vector<float> sizes,
                                std::vector<bool> rescalable = {}) {
        area = box("Area", canvas, {0.5f, 0.5f}, {0, 0}, {w, h});
        auto* m = area->gameObject().addComponent<MultiPanelConstraint>();
        m->baseRect = area;
        // Each panel starts with the full size of the area, not its share. As fitted children
        // scale by new over old panel size, a 50 % panel would halve them; tests that need another
        // factor resize the panel before Inflate().
        for (std::size_t i = 0; i < sizes.size(); ++i)
            m->panels.emplace_back(
                &box("P" + std::to_string(i), &area->gameObject(), {0.5f, 0.5f}, {0, 0}, {w, h})
                     ->gameObject());
        m->panelsSize = std::move(sizes);
        m->rescalablePanel = std::move(rescalable);
        return m;
    }
    static RectTransform* rt(const Ref<GameObject>& g) { return g->getComponent<RectTransform>(); }
};

// Rejects NaN as well as infinity, the two things a float division by zero can leave behind.
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Only the dimensions matter to these tests; the pixels are never looked at. Zero by zero is used
// as well.
std::shared_ptr<Texture> texture(int w, int h) {
    return Texture::fromImage(Image(w, h, PixelFormat::RGBA32));
}

} // namespace

TEST_F(LayoutConstraintsTest, VerticalPanelsAreStackedByPercentAndStayThereAfterTheUiLayout) {
    auto* m = multi(600, 1000, {20, 50, 30});
    m->Inflate();
    // The area is 1000 high around 0, so stacking starts at the top edge, +500. 20 % is 200 high
    // with its centre at 500 - 100 = 400. The next 500 run from 300 to -200, centre 50, and the
    // last 300 end at -500, centre -350.
    const float centres[] = {400, 50, -350}, heights[] = {200, 500, 300};
    // The UI's own layout pass re-derives positions from the anchored positions: the
    // placement must survive it, not only sit in the Transform until the next frame.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "right after Inflate" : "after the UI layout");
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rt(m->panels[i])->transform().localPosition.y, centres[i], 1e-3f) << "panel " << i;
            EXPECT_NEAR(rt(m->panels[i])->transform().localPosition.x, 0, 1e-3f);
            EXPECT_NEAR(rt(m->panels[i])->size().y, heights[i], 1e-3f);
            EXPECT_NEAR(rt(m->panels[i])->size().x, 600, 1e-3f);
        }
        ui().layoutAll();
    }
    // heightRect and widthRect keep the size that was divided up. The cut-out test further down
    // reads heightRect to tell which rectangle was used.
    EXPECT_FLOAT_EQ(m->heightRect, 1000);
    EXPECT_FLOAT_EQ(m->widthRect, 600);
}

TEST_F(LayoutConstraintsTest, HorizontalPanelsGoLeftToRight) {
    auto* m = multi(800, 400, {25, 75});
    m->vertical = false;
    m->Inflate();
    ui().layoutAll();
    // The row starts at the left edge, -400. 25 % of 800 is 200, so the first centre is at -300;
    // the other 600 run from -200 to 400, with their centre at 100. Across the stacking axis both
    // fill the area.
    EXPECT_NEAR(rt(m->panels[0])->transform().localPosition.x, -300, 1e-3f);
    EXPECT_NEAR(rt(m->panels[1])->transform().localPosition.x, 100, 1e-3f);
    EXPECT_NEAR(rt(m->panels[1])->size().x, 600, 1e-3f);
    EXPECT_NEAR(rt(m->panels[1])->size().y, 400, 1e-3f);
}

TEST_F(LayoutConstraintsTest, ATooWideChildShrinksInOnePercentStepsUntilItFits) {
    // The child may take 80 % of 500, which is 400, so its 800 need a scale of 0.5 or less.
    // 0.99^68 is about 0.505 and leaves 404, still too wide; 0.99^69 is about 0.4998 and leaves
    // 399.9.
    auto* m = multi(500, 1000, {100}, {true});
    GameObject* child = &box("Child", m->panels[0].get(), {0.5f, 0.5f}, {0, 0}, {800, 100})->gameObject();
    m->Inflate(); // the panel keeps its height: f = 1
    const Vec3 s = child->transform().localScale;
    EXPECT_EQ(s.x, s.y);
    EXPECT_EQ(s.x, s.z);
    EXPECT_LE(800 * s.x, 500 * 0.8f);                 // fits in 80 % of the width
    EXPECT_GT(800 * s.x / 0.99f, 500 * 0.8f - 1e-3f); // and one step less would not
    // Repeated float multiplication drifts a little from pow(), hence the tolerance. Neighbouring
    // powers lie about 0.005 apart here, so 1e-4 still tells 69 steps from 68 or 70.
    EXPECT_NEAR(s.x, std::pow(0.99f, 69), 1e-4f);     // 0.99^69 is the first power under 0.5
}

TEST_F(LayoutConstraintsTest, ChildrenScaleWithThePanelAlongTheStackingAxis) {
    struct Case {
        const char* name;
        bool vertical;
        Vec2 panelBefore;
        float expectedScale;
    };
    // Area 1000 x 500, one panel over all of it; the child is small enough never to need the loop.
    const Case cases[] = {
        {"column: height 250 -> 500", true, {1000, 250}, 2.0f},
        {"row: width 500 -> 1000", false, {500, 500}, 2.0f},
        // A row whose panel keeps its width keeps its content: the factor is width over
        // width, not width over the panel's height (which would give 2 here).
        {"row: width unchanged", false, {1000, 500}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* m = multi(1000, 500, {100}, {true});
        m->vertical = c.vertical;
        // Has to come between multi() and Inflate(). multi() gives the panel the full area, which
        // would make every factor 1, and Inflate() reads this size as the old one before it sets
        // the new.
        rt(m->panels[0])->setSize(c.panelBefore);
        GameObject* child = &box("Child", m->panels[0].get(), {0.5f, 0.5f}, {0, 0}, {10, 10})->gameObject();
        m->Inflate();
        // Even doubled, the child is 20 wide, far below the width limit, so the scale shows the
        // panel factor alone.
        EXPECT_NEAR(child->transform().localScale.x, c.expectedScale, 1e-5f);
        destroy(&area->gameObject());
        engine.runFrames(1);
    }
}

TEST_F(LayoutConstraintsTest, ZeroSizesEndTheFittingWithoutNaNs) {
    struct Case {
        const char* name;
        std::vector<float> sizes;
        Vec2 panelBefore;
        Vec2 child;
        float marginsV;
        float expectedScale; // < 0: only finite and fitting
    };
    // Each row puts a zero elsewhere in the calculation. A 0 % panel shrinks from 500 to 0, so its
    // factor is 0. A panel with no old height has nothing to divide by and its factor counts as 1.
    // A child without width fits at once and stays at 1. With no margin the limit is 500 * 0 = 0,
    // which steps of 0.99 approach only very slowly, so the scale has to be set to 0 outright.
    const Case cases[] = {
        {"panel of 0 %", {0, 100}, {500, 500}, {100, 100}, 0.8f, 0},
        {"panel without a size before the layout", {100}, {0, 0}, {100, 100}, 0.8f, 1},
        {"child without a size", {100}, {500, 1000}, {0, 0}, 0.8f, 1},
        {"no width margin", {100}, {500, 1000}, {100, 100}, 0.0f, 0},
        {"panel of 0 % with a child of no size", {0, 100}, {500, 500}, {0, 0}, 0.8f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> marks(c.sizes.size(), true);
        auto* m = multi(500, 1000, c.sizes, marks);
        m->marginsV = c.marginsV;
        rt(m->panels[0])->setSize(c.panelBefore);
        GameObject* child = &box("Child", m->panels[0].get(), {0.5f, 0.5f}, {0, 0}, c.child)->gameObject();
        m->Inflate(); // must return: a hang here is the fault
        const Vec3 s = child->transform().localScale;
        EXPECT_TRUE(finite(s)) << s.x;
        if (c.expectedScale >= 0) { EXPECT_NEAR(s.x, c.expectedScale, 1e-6f); }
        // All panels are checked, not just the first, because the position of the second depends
        // on the height given to the one before it.
        for (auto& p : m->panels) EXPECT_TRUE(finite(rt(p)->transform().localPosition));
        destroy(&area->gameObject());
        engine.runFrames(1);
    }
}

TEST_F(LayoutConstraintsTest, FewerSizesOrMarksThanPanelsLeaveTheRestAlone) {
    // multi() makes one panel per size, so the panel added below has neither a size nor a mark.
    auto* m = multi(500, 1000, {50}, {});
    GameObject* child = &box("Child", m->panels[0].get(), {0.5f, 0.5f}, {0, 0}, {800, 100})->gameObject();
    m->panels.emplace_back(&box("Extra", &area->gameObject(), {0.5f, 0.5f}, {0, 0}, {123, 45})->gameObject());
    m->Inflate();
    // The first panel is halved and the child is wider than it, so a marked child would have been
    // scaled twice over. Without the mark neither the panel factor nor the width loop applies.
    EXPECT_EQ(child->transform().localScale.x, 1.0f); // not marked: not fitted
    EXPECT_NEAR(rt(m->panels[1])->size().x, 123, 1e-4f);
}

TEST_F(LayoutConstraintsTest, TheReferenceAreaIsUsedOnlyInPortraitWithATopCutOutWhenVertical) {
    struct Case {
        const char* name;
        int w, h, topInset;
        bool vertical;
        float expectedH;
    };
    // The first row meets all three conditions: higher than wide, an inset at the top, and
    // vertical stacking. Each other row breaks exactly one. The reference is 1700 high and the
    // area 1800, so the height alone tells which was used.
    const Case cases[] = {
        {"portrait with cut-out", 1080, 1920, 100, true, 1700},
        {"portrait without cut-out", 1080, 1920, 0, true, 1800},
        {"landscape with cut-out", 1920, 1080, 100, true, 1800},
        {"portrait with cut-out, horizontal", 1080, 1920, 100, false, 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets the screen in full, because the device keeps the values of the case
        // before. It must be done before Inflate(), which decides on the reference.
        device().setScreen(c.w, c.h, c.topInset);
        auto* m = multi(1000, 1800, {50, 50});
        m->vertical = c.vertical;
        RectTransform* ref = box("Reference", canvas, {0.5f, 0.5f}, {0, -50}, {1000, 1700});
        m->referencia = ref;
        m->Inflate();
        EXPECT_FLOAT_EQ(m->heightRect, c.expectedH);
        if (c.vertical) { EXPECT_NEAR(rt(m->panels[0])->size().y, c.expectedH / 2, 1e-3f); }
        if (c.expectedH == 1700) {
            // The constraint's own rectangle took the reference's place and size.
            EXPECT_EQ(area->anchoredPosition, ref->anchoredPosition);
            // The reference is 50 lower and 100 shorter than the area, so both the move and the
            // new size can be seen.
            EXPECT_EQ(area->sizeDelta, ref->sizeDelta);
        }
        destroy(&area->gameObject());
        destroy(&ref->gameObject());
        engine.runFrames(1);
    }
}

// The order matters: the outer constraint has to size its panels before the inner one divides its
// own. The second outer panel starts 1000 high and becomes 600, so the inner 50 % must give 300;
// an inner layout that ran first would give 500.
TEST_F(LayoutConstraintsTest, NestedConstraintsFollowAndACycleEnds) {
    auto* outer = multi(600, 1000, {40, 60});
    RectTransform* innerArea = rt(outer->panels[1]);
    auto* inner = innerArea->gameObject().addComponent<MultiPanelConstraint>();
    inner->baseRect = innerArea;
    inner->panels.emplace_back(
        &box("Q0", &innerArea->gameObject(), {0.5f, 0.5f}, {0, 0}, {10, 10})->gameObject());
    inner->panelsSize = {50};
    // The null entry must be passed over without ending the walk or failing.
    outer->nested = {inner, nullptr};
    inner->nested = {outer}; // leads back: must not recurse forever
    LogCapture log;
    outer->Inflate();
    EXPECT_NEAR(rt(inner->panels[0])->size().y, 300, 1e-3f); // laid out in the 600 high panel, after it
    EXPECT_TRUE(log.contains("lead back"));
}

TEST_F(LayoutConstraintsTest, LinkedChildrenEndAtTheSmallestScaleOnceAllAreFitted) {
    auto* m = multi(500, 1000, {50, 50}, {true, true});
    GameObject* a =
        &box("A", m->panels[0].get(), {0.5f, 0.5f}, {0, 0}, {800, 10})->gameObject(); // needs shrinking
    GameObject* b = &box("B", m->panels[1].get(), {0.5f, 0.5f}, {0, 0}, {10, 10})->gameObject();
    auto* linked = canvas->addComponent<LinkedScales>();
    linked->items = {a, b};
    // Called by hand since no frame runs before Inflate(). It prepares one mark per item, so the
    // items must be in the list first.
    linked->awake();
    m->linked = linked;
    // Gives both panels the height they will end with, 50 % of 1000, so their factor is 1. Left at
    // 1000, both children would be halved by the factor and come out equal even without the link.
    rt(m->panels[0])->setSize({500, 500});
    rt(m->panels[1])->setSize({500, 500});
    m->Inflate();
    EXPECT_LT(a->transform().localScale.x, 0.51f);
    // B fits at scale 1 by itself. It can match A only if the minimum is applied after both panels
    // are fitted; applied after the first, it would miss a later change.
    EXPECT_EQ(b->transform().localScale, a->transform().localScale);
}

// ---- three columns ----

namespace {

// The item lies inside the middle column, cols[1]. The pointers are plain ones into the scene and
// are dead once the base object is destroyed.
struct Bar {
    RectTransform* base;
    std::vector<RectTransform*> cols;
    RectTransform* item;
};

// The columns start 10 by 10 and all centred, so any other width or place in the checks must come
// from the constraint.
Bar makeBar(UiFixture& f, float itemWidth) {
    Bar b;
    b.base = f.box("Bar", f.canvas, {0.5f, 0.5f}, {0, 0}, {1000, 200});
    for (int i = 0; i < 3; ++i)
        b.cols.push_back(
            f.box("Col" + std::to_string(i), &b.base->gameObject(), {0.5f, 0.5f}, {0, 0}, {10, 10}));
    b.item = f.box("Item", &b.cols[1]->gameObject(), {0.5f, 0.5f}, {0, 0}, {itemWidth, 100});
    return b;
}

// Walks the columns from the left edge -W/2 and adds up their widths, which rules out gaps,
// overlaps and negative widths; zero is allowed. Widths of 395, 210 and 395 in a bar of 1000 need
// centres at -302.5, 0 and 302.5. The columns must be listed from left to right.
void expectContiguous(const Bar& b, float W) {
    float left = -W / 2;
    for (RectTransform* c : b.cols) {
        const float w = c->size().x;
        EXPECT_GE(w, 0);
        EXPECT_NEAR(c->transform().localPosition.x, left + w / 2, 1e-2f);
        left += w;
    }
    EXPECT_NEAR(left, W / 2, 1e-2f);
}

} // namespace

TEST_F(LayoutConstraintsTest, DuoPanelAdaptsTheSideThatDoesNotFit) {
    struct Case {
        const char* name;
        float leftWidth, rightWidth; // 0: no side content
        float ratio, itemScale;      // expected after RecalculateSizes
    };
    // Centre 200 wide: c = 1.05 * 200 / 1000 = 21 %, so each side starts at 39.5 % = 395.
    // Each pass moves 5 % of the free width and takes 0.05 off the item, which frees more.
    const Case cases[] = {
        {"both fit", 300, 300, 0.5f, 1.0f},
        {"left too narrow for three passes", 500, 0, 0.65f, 0.85f},
        {"right too narrow for three passes", 0, 500, 0.35f, 0.85f},
        {"left never fits: ratio stops at 1", 5000, 0, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b = makeBar(*this, 200);
        auto* duo = b.base->gameObject().addComponent<DuoPanelConstraintItem>();
        duo->baseRect = b.base;
        for (auto* col : b.cols) duo->panels.emplace_back(&col->gameObject());
        duo->item = &b.item->gameObject();
        // A side with width 0 keeps its item unset, so these cases also cover a missing side item,
        // which must count as fitting.
        if (c.leftWidth > 0)
            duo->itemLeft =
                &box("L", &b.cols[0]->gameObject(), {0.5f, 0.5f}, {0, 0}, {c.leftWidth, 50})->gameObject();
        if (c.rightWidth > 0)
            duo->itemRight =
                &box("R", &b.cols[2]->gameObject(), {0.5f, 0.5f}, {0, 0}, {c.rightWidth, 50})->gameObject();
        duo->start();
        EXPECT_NEAR(duo->ratioLeftRight, c.ratio, 1e-4f);
        EXPECT_NEAR(b.item->transform().localScale.x, c.itemScale, 1e-4f);
        // The stored item width includes the scale, so the centre column shrinks along with the
        // item and the freed width goes to the sides.
        EXPECT_NEAR(duo->widthRectItem, 200 * c.itemScale, 1e-2f);
        EXPECT_NEAR(b.cols[1]->size().x, 1.05f * 200 * c.itemScale, 1e-2f);
        expectContiguous(b, 1000);
        destroy(&b.base->gameObject());
        engine.runFrames(1);
    }
}

TEST_F(LayoutConstraintsTest, DuoPanelWithBothSidesTooWideEnds) {
    Bar b = makeBar(*this, 200);
    auto* duo = b.base->gameObject().addComponent<DuoPanelConstraintItem>();
    duo->baseRect = b.base;
    for (auto* col : b.cols) duo->panels.emplace_back(&col->gameObject());
    duo->item = &b.item->gameObject();
    // Together they need more than the whole bar: the ratio can satisfy neither.
    duo->itemLeft = &box("L", &b.cols[0]->gameObject(), {0.5f, 0.5f}, {0, 0}, {700, 50})->gameObject();
    duo->itemRight = &box("R", &b.cols[2]->gameObject(), {0.5f, 0.5f}, {0, 0}, {700, 50})->gameObject();
    LogCapture log;
    duo->start(); // a hang here is the fault
    // Each pass takes 0.05 off the scale, so a loop without a lower bound would bring the item to
    // zero and then turn it negative.
    EXPECT_GT(b.item->transform().localScale.x, 0.0f);
    EXPECT_TRUE(log.contains("cannot shrink further"));
    // Giving up must still leave a complete layout: the columns fill the bar even though the side
    // items do not fit in them.
    expectContiguous(b, 1000);
}

TEST_F(LayoutConstraintsTest, TriPanelSplitsOnceIgnoringTheItemsScale) {
    Bar b = makeBar(*this, 200);
    // Makes the two readings of the item's width differ: 1.05 * 200 = 210 when the scale is
    // ignored, 105 if it were applied. DuoPanelConstraintItem does count the scale.
    b.item->transform().localScale = {0.5f, 0.5f, 0.5f};
    auto* tri = b.base->gameObject().addComponent<TriPanelConstraintItem>();
    tri->baseRect = b.base;
    for (auto* col : b.cols) tri->panels.emplace_back(&col->gameObject());
    tri->item = &b.item->gameObject();
    tri->ratioLeftRight = 0.25f;
    engine.runFrames(1); // laid out when the screen starts
    EXPECT_NEAR(b.cols[1]->size().x, 210, 1e-2f);
    // The centre leaves 1000 - 210 = 790. The ratio is the share of the left side, so it gets
    // 197.5 and the right 592.5; the ratio is used as set and not adapted.
    EXPECT_NEAR(b.cols[0]->size().x, 790 * 0.25f, 1e-2f);
    EXPECT_NEAR(b.cols[2]->size().x, 790 * 0.75f, 1e-2f);
    EXPECT_NEAR(b.cols[0]->size().y, 200, 1e-3f);
    expectContiguous(b, 1000);
}

TEST_F(LayoutConstraintsTest, ColumnsOfABarWithNoWidthOrAnOversizedItemStaySane) {
    Bar b = makeBar(*this, 5000); // wider than the bar
    auto* tri = b.base->gameObject().addComponent<TriPanelConstraintItem>();
    tri->baseRect = b.base;
    for (auto* col : b.cols) tri->panels.emplace_back(&col->gameObject());
    tri->item = &b.item->gameObject();
    tri->start();
    // 1.05 * 5000 is 5250, more than five times the bar. The centre has to be capped at the bar's
    // 1000, or the sides would be given a negative width.
    EXPECT_NEAR(b.cols[1]->size().x, 1000, 1e-2f); // the centre takes all, the sides none
    expectContiguous(b, 1000);

    // The same columns are now laid out by a second constraint on a bar of width 0, where the
    // item's share of the bar would be a division by zero.
    b.base->setSize({0, 200});
    auto* duo = b.base->gameObject().addComponent<DuoPanelConstraintItem>();
    duo->baseRect = b.base;
    for (auto* col : b.cols) duo->panels.emplace_back(&col->gameObject());
    duo->item = &b.item->gameObject();
    duo->start(); // no width: nothing to divide by
    for (auto* col : b.cols) EXPECT_TRUE(finite(col->transform().localPosition));
}

// ---- linked scales, list fitting ----

TEST_F(LayoutConstraintsTest, LinkedScalesApplyTheMinimumOnlyWhenAllAreMarked) {
    std::vector<GameObject*> items;
    for (float s : {0.8f, 0.9f, 1.0f}) {
        GameObject* g = canvas->createChild("I");
        g->transform().localScale = {s, s, s};
        items.push_back(g);
    }
    auto* l = canvas->addComponent<LinkedScales>();
    l->items = {items[0], items[1], items[2]};
    l->awake();
    ASSERT_EQ(l->hasChange, std::vector<bool>(3, false));
    // Marks are set for the object passed in, in any order. The null call must mark nothing, so
    // after these three calls item 0 is still open and no scale may change yet.
    l->RefreshChanges(items[2]);
    l->RefreshChanges(items[1]);
    l->RefreshChanges(nullptr);
    EXPECT_EQ(items[2]->transform().localScale.x, 1.0f); // one still unmarked
    // The last missing mark completes the set and triggers the step: the smallest scale, 0.8, goes
    // to every item.
    l->RefreshChanges(items[0]);
    for (GameObject* g : items) EXPECT_EQ(g->transform().localScale, (Vec3{0.8f, 0.8f, 0.8f}));

    // Force applies the minimum while any entry is unmarked, and does nothing when all are.
    items[1]->transform().localScale = {0.5f, 0.5f, 0.5f};
    // The marks stay set after the minimum was applied, so this call finds none open and does
    // nothing: item 0 keeps 0.8 although item 1 is now at 0.5.
    l->ForceMinScale();
    EXPECT_EQ(items[0]->transform().localScale.x, 0.8f);
    // One open mark is enough for the forced call to act. The minimum is taken afresh from the
    // current scales, which is why it is 0.5 and no longer 0.8.
    l->hasChange[0] = false;
    l->ForceMinScale();
    for (GameObject* g : items) EXPECT_EQ(g->transform().localScale.x, 0.5f);
}

TEST_F(LayoutConstraintsTest, RescaleScrollFitsItemsIntoThePanel) {
    RectTransform* panel = box("Panel", canvas, {0.5f, 0.5f}, {0, 0}, {100, 100});
    RectTransform* wide = box("Wide", &panel->gameObject(), {0.5f, 0.5f}, {0, 0}, {200, 100});
    RectTransform* small = box("Small", &panel->gameObject(), {0.5f, 0.5f}, {0, 0}, {20, 50});
    RectTransform* empty = box("Empty", &panel->gameObject(), {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto* rs = canvas->addComponent<RescaleScroll>();
    rs->panel = &panel->gameObject();
    rs->itemsToRescale = {&wide->gameObject(), &small->gameObject(), &empty->gameObject()};
    rs->Ready();
    // The smaller of the two ratios wins, so the item fits both ways. Wide has 100/200 = 0.5 and
    // 100/100 = 1, giving 0.5. Small has 100/20 = 5 and 100/50 = 2, so it grows to 2. An item
    // without a size has no ratio and keeps its scale.
    EXPECT_FLOAT_EQ(wide->transform().localScale.x, 0.5f);
    EXPECT_FLOAT_EQ(small->transform().localScale.y, 2.0f);
    EXPECT_EQ(empty->transform().localScale, Vec3::one());
}

// ---- aspect fit ----

TEST_F(LayoutConstraintsTest, AspectFitResizesInOneFrameAndShowsTheWholePictureInTheNext) {
    struct Case {
        const char* name;
        int texW, texH;
        Vec2 afterFirst;
    };
    // The picture must fit inside the old rectangle. At 200 by 100 the width stays 100 and the
    // height drops to 50; at 100 by 200 the height stays and the width drops to 50.
    const Case cases[] = {
        {"wide picture", 200, 100, {100, 50}},
        {"tall picture", 100, 200, {50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* r = box("Image", canvas, {0.5f, 0.5f}, {0, 0}, {100, 100});
        auto* raw = r->gameObject().addComponent<RawImage>();
        raw->texture = texture(c.texW, c.texH);
        // Starts with a cropped section, so the switch to the whole picture can be seen and dated
        // to a frame.
        raw->uvRect = {0.25f, 0.25f, 0.5f, 0.5f};
        r->gameObject().addComponent<RawImageAspectFit>();
        engine.runFrames(1);
        EXPECT_NEAR(r->size().x, c.afterFirst.x, 1e-3f);
        EXPECT_NEAR(r->size().y, c.afterFirst.y, 1e-3f);
        // The first frame changes the size only. The section shown is still the old one and is
        // reset in the next frame, once the size already fits.
        EXPECT_EQ(raw->uvRect, (UiRect{0.25f, 0.25f, 0.5f, 0.5f}));
        engine.runFrames(1);
        EXPECT_EQ(raw->uvRect, (UiRect{0, 0, 1, 1}));
        // A second pass over a rectangle that already fits must not shrink it further.
        EXPECT_NEAR(r->size().x, c.afterFirst.x, 1e-3f);
        // A new picture of another shape is followed again.
        raw->texture = texture(c.texH, c.texW);
        // Two frames again, one for the size and one for the section. Just the proportion is
        // checked, because the new size grows out of the rectangle the first picture left behind.
        engine.runFrames(2);
        EXPECT_NEAR(r->size().x / r->size().y, static_cast<float>(c.texH) / static_cast<float>(c.texW),
                    1e-3f);
        destroy(&r->gameObject());
        engine.runFrames(1);
    }
}

TEST_F(LayoutConstraintsTest, AspectFitWithoutAPictureOrSizeDoesNothing) {
    // The height of 0 stays throughout, while the picture goes from missing to 0 by 0 to a real
    // one. In the last stage the rectangle alone has to stop the fitting, as its own proportion
    // would divide by zero.
    RectTransform* r = box("Image", canvas, {0.5f, 0.5f}, {0, 0}, {100, 0});
    auto* raw = r->gameObject().addComponent<RawImage>();
    r->gameObject().addComponent<RawImageAspectFit>();
    engine.runFrames(2);
    raw->texture = texture(0, 0);
    engine.runFrames(2);
    raw->texture = texture(200, 100);
    engine.runFrames(2);
    EXPECT_EQ(r->size(), (Vec2{100, 0}));
    GameObject* bare = canvas->createChild("Bare");
    bare->addComponent<RawImageAspectFit>();
    engine.runFrames(2); // no rectangle, no picture element: nothing to do, nothing to fail
}
