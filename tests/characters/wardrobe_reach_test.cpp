// Every costume and accessory of the wardrobe, 1 to 16, is reached and chosen by taps on
// the real character scene at several screen shapes, the way a person gets to it: cells out
// of view are brought into view by the arrow keys, the wheel, a drag, a flick or the page
// dots, and the tap lands at the centre of the cell as drawn. The lists are pages side by
// side, as their dots show: each way moves them sideways, and they come to rest on a whole
// page (never half-way between two). Controls are found by name and their rectangle on
// screen, never by fixed coordinates, so that the layouts may change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/keys.h"
#include "content/content.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui_system.h"
#include "shell/shell.h"

using namespace bailo;

namespace {

enum class Reach { Keys, Wheel, Drag, Flick, Dots };

const char* reachName(Reach r) {
    switch (r) {
    case Reach::Keys: return "arrow keys";
    case Reach::Wheel: return "wheel";
    case Reach::Drag: return "drag";
    case Reach::Flick: return "flick";
    case Reach::Dots: return "page dots";
    }
    return "?";
}

struct WardrobeReach : ::testing::Test {
    std::unique_ptr<Engine> engine;

    void open(int w, int h) {
        engine.reset(); // the old one first: an engine gives back the one it displaced
        engine = std::make_unique<Engine>();
        content::install(*engine);
        device().setScreen(w, h, 0);
        ui().setScreenSize(w, h);
        prefs().setInt(keys::kFirstTime, 1); // no tutorial dialog over the dancers
        prefs().setInt(keys::kNumCharacters, 1);
        ASSERT_TRUE(engine->start(bailo::scenes::kSelectorGen));
        engine->runFrames(3);
    }
    void TearDown() override { engine.reset(); }

    static RectTransform* rectOf(const std::string& name) {
        GameObject* g = findObject(name);
        return g ? g->getComponent<RectTransform>() : nullptr;
    }
    // The object itself (or a part of it) takes a touch at its centre.
    static bool reachable(const std::string& name) {
        RectTransform* rt = rectOf(name);
        if (!rt) return false;
        ui().layoutAll();
        for (GameObject* g = ui().hitTest(rt->screenCenter()); g; g = g->parent())
            if (g == &rt->gameObject()) return true;
        return false;
    }
    void tap(Vec2 p) {
        inject().touchDown(0, p);
        engine->frame();
        inject().touchUp(0, p);
        engine->runFrames(2);
    }
    bool tapObject(const std::string& name) {
        if (!reachable(name)) return false;
        tap(rectOf(name)->screenCenter());
        return true;
    }
    void drag(Vec2 from, Vec2 by, int frames) {
        inject().touchDown(0, from);
        engine->frame();
        for (int i = 1; i <= frames; ++i) {
            inject().touchMove(0, from + by * (static_cast<float>(i) / static_cast<float>(frames)));
            engine->frame();
        }
        inject().touchUp(0, from + by);
        engine->runFrames(20); // a flick glides on for a while
    }

    // One step of `how` towards the cell (to the next page when it lies right of the view).
    void step(Reach how, const std::string& list, const std::string& dots, const std::string& cell,
              int attempt) {
        RectTransform* view = rectOf(list);
        ASSERT_NE(view, nullptr) << list;
        const UiRect v = view->screenRect();
        const bool after = rectOf(cell)->screenCenter().x > v.x + v.width / 2;
        const Vec2 middle{v.x + v.width / 2, v.y + v.height / 2};
        switch (how) {
        case Reach::Keys:
            inject().key(after ? Key::Right : Key::Left);
            engine->runFrames(20);
            break;
        case Reach::Wheel:
            // One notch, towards the user: the next page.
            inject().mouseMove(middle);
            engine->frame();
            inject().scroll(after ? -1.0f : 1.0f);
            engine->runFrames(20);
            break;
        case Reach::Drag: drag(middle, {(after ? -0.4f : 0.4f) * v.width, 0}, 20); break;
        case Reach::Flick: drag(middle, {(after ? -0.15f : 0.15f) * v.width, 0}, 3); break;
        case Reach::Dots: {
            // The dots do not say which page holds the cell: tap them in turn.
            GameObject* row = findObject(dots);
            ASSERT_NE(row, nullptr) << dots;
            const std::string dot = row->child(attempt % row->childCount())->name();
            if (reachable(dot)) tap(rectOf(dot)->screenCenter());
            engine->runFrames(20);
            break;
        }
        }
        expectWholePage(list);
    }

    // At rest, every cell in the view is wholly in it: the list stands on a whole page.
    static void expectWholePage(const std::string& list) {
        RectTransform* view = rectOf(list);
        ASSERT_NE(view, nullptr) << list;
        ui().layoutAll();
        const UiRect v = view->screenRect();
        int seen = 0;
        view->gameObject().visit([&](const GameObject& g) {
            if (!g.activeInHierarchy()) return false;
            if (!g.getComponent<Button>()) return true;
            const UiRect c = g.getComponent<RectTransform>()->screenRect();
            const bool touches =
                c.x < v.xMax() - 1 && v.x < c.xMax() - 1 && c.y < v.yMax() - 1 && v.y < c.yMax() - 1;
            if (!touches) return false;
            ++seen;
            EXPECT_TRUE(c.x >= v.x - 1 && c.xMax() <= v.xMax() + 1 && c.y >= v.y - 1 &&
                        c.yMax() <= v.yMax() + 1)
                << g.name() << " is cut by the edge of " << list << ": the list rests between two pages";
            return false;
        });
        EXPECT_GT(seen, 0) << list << " shows no cell";
    }

    // Brings the cell into reach by `how`, taps it, and checks the stored choice.
    void choose(Reach how, const std::string& list, const std::string& dots, const std::string& cell,
                const char* key, int index) {
        for (int attempt = 0; attempt < 40 && !reachable(cell); ++attempt) {
            step(how, list, dots, cell, attempt);
            if (::testing::Test::HasFatalFailure()) return;
        }
        ASSERT_TRUE(tapObject(cell)) << cell << " cannot be reached by the " << reachName(how);
        EXPECT_EQ(prefs().getInt(key, -1), index) << cell << " by the " << reachName(how);
    }
};

} // namespace

TEST_F(WardrobeReach, EveryCostumeAndAccessoryIsChosenByATapAtEveryScreenShape) {
    struct Size {
        int w, h;
    };
    // Phones upright (19.5:9 and 20:9), landscape phones (16:9 and 19.5:9), a tablet upright.
    const Size sizes[] = {{540, 1170}, {1080, 2400}, {1280, 720}, {2340, 1080}, {1536, 2048}};
    const Reach ways[] = {Reach::Keys, Reach::Wheel, Reach::Drag, Reach::Flick, Reach::Dots};
    const std::string mat = "personaje_Pj1Gpr1_Mat", comp = "personaje_Pj1Gpr1_Comp";
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        open(s.w, s.h);
        ASSERT_TRUE(tapObject("Vestir_P1")) << "the dress button is covered";
        ASSERT_TRUE(findObject("Vestuario")) << "the wardrobe did not open";
        // Forward through the list and back again, so that each way is tried both ways.
        for (const Reach how : ways) {
            SCOPED_TRACE(reachName(how));
            for (int n = 0; n < 16; ++n) {
                const int j = (n + 8 * static_cast<int>(how)) % 16;
                char cell[16];
                std::snprintf(cell, sizeof cell, "Ropa_%02d", j);
                choose(how, "ScrollRopa", "PaginacionRopa", cell, mat.c_str(), j);
                if (HasFatalFailure()) return;
            }
        }
        ASSERT_TRUE(tapObject("Tab_Complementos"));
        for (const Reach how : ways) {
            SCOPED_TRACE(reachName(how));
            for (int n = 15; n >= 0; --n) {
                char cell[16];
                std::snprintf(cell, sizeof cell, "Comp_%02d", n);
                choose(how, "ScrollComp", "PaginacionComp", cell, comp.c_str(), n);
                if (HasFatalFailure()) return;
            }
        }
        ASSERT_TRUE(tapObject("AceptarVestuario"));
        EXPECT_EQ(prefs().getInt(comp, -1), 0);
    }
}
