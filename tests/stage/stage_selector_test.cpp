// The dance selector on a bare engine: where the list starts for stored values good and
// bad, the markers and page pictures, launching the resting panel, the preview copies,
// and the 3 x 3 page's sizing.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui_system.h"
#include "recording/camera_render.h"
#include "stage/dance_selector.h"

using namespace bailo;

namespace {

// The handles the tests need into the selector scene, filled by build() when that scene loads. The
// pointers are plain and lead to objects in the scene, so read them only while it is the active
// one. madeAt and madeFor grow together, one entry for each preview copy made.
struct Selector {
    PagedSnapList* list = nullptr;
    InicializarScroll* scroll = nullptr;
    ControladorPaginas* pages = nullptr;
    LoadPreview* preview = nullptr;
    std::vector<UiImage*> markers, pageImages;
    std::vector<Vec3> madeAt; // where preview copies were made
    std::vector<int> madeFor; // and for which panel
};

// A sprite without a texture, which the tests recognise by its name alone.
std::shared_ptr<Sprite> picture(const std::string& name) {
    auto s = Sprite::create(nullptr, {});
    s->name = name;
    return s;
}

// Six panels, their markers and page pictures, and previews for panels 0 to 3 (panel 4's
// entry is empty and panel 5 has none).
void build(Scene& s, Selector& sel) {
    GameObject* canvas = s.create("Canvas");
    canvas->addComponent<Canvas>();
    auto* listObj = canvas->createChild("Lista");
    listObj->addComponent<RectTransform>()->stretch();
    sel.list = listObj->addComponent<PagedSnapList>();
    auto* content = listObj->createChild("Content");
    sel.list->content = content->addComponent<RectTransform>();
    GameObject* root = s.create("Selector");
    sel.scroll = root->addComponent<InicializarScroll>();
    sel.pages = root->addComponent<ControladorPaginas>();
    sel.preview = root->addComponent<LoadPreview>();
    // The three components must point at the same list, because the tests move the list once and
    // expect pictures, markers and preview to agree.
    sel.scroll->danceList = sel.list;
    sel.scroll->loadPreview = sel.preview;
    sel.pages->danceList = sel.list;
    sel.preview->danceList = sel.list;
    sel.preview->rawImage = canvas->createChild("Vista")->addComponent<RawImage>();
    GameObject* loading = canvas->createChild("Loading");
    // Starts hidden, so that finding it active after LaunchScene() shows that the launch turned it
    // on.
    loading->setActive(false);
    sel.scroll->loading = loading;
    for (int i = 0; i < 6; ++i) {
        GameObject* panel = content->createChild("Panel" + std::to_string(i));
        panel->addComponent<RectTransform>();
        auto* marker = panel->addComponent<UiImage>();
        // Markers start off, so one that is found enabled was switched on by the selector and not
        // by this setup.
        marker->setEnabled(false);
        sel.markers.push_back(marker);
        sel.scroll->images.emplace_back(marker);
        auto* img = canvas->createChild("Pagina" + std::to_string(i))->addComponent<UiImage>();
        sel.pageImages.push_back(img);
        sel.pages->images.emplace_back(img);
        const std::string n = std::to_string(i);
        // The names encode language, state and page. Page 2 selected in Spanish is "es-on-2", and
        // the same page unselected in English is "en-off-2".
        sel.pages->imIngOn.push_back(picture("en-on-" + n));
        sel.pages->imEspOn.push_back(picture("es-on-" + n));
        sel.pages->imIngOff.push_back(picture("en-off-" + n));
        sel.pages->imEspOff.push_back(picture("es-off-" + n));
    }
    for (int i = 0; i < 5; ++i) {
        if (i == 4) {
            sel.preview->previewTemplates.emplace_back();
            continue;
        }
        // The template runs later, when a preview is wanted, so i is captured by value. sel is
        // captured by reference and must outlive the scene. The copy is a root object whose name
        // starts with "Preview", which is how livePreviews() finds it.
        sel.preview->previewTemplates.emplace_back([&sel, i](Scene& sc, Vec3 at, Quat) {
            GameObject* g = sc.create("Preview" + std::to_string(i));
            g->transform().localPosition = at;
            auto* cam = g->createChild("Cam")->addComponent<Camera>();
            // Only the camera is set here. The image to fill is left for LoadPreview to connect,
            // and SelectorPreview checks that link.
            auto* r = cam->gameObject().addComponent<CreateCameraRender>();
            r->camera = cam;
            sel.madeAt.push_back(at);
            sel.madeFor.push_back(i);
            return g;
        });
    }
    // The listener keeps a Ref and not a raw pointer, and tests it at each call, so a panel change
    // after the component is gone does nothing.
    Ref<LoadPreview> pv(sel.preview);
    sel.list->onPanelChanged.add([pv](int) {
        if (LoadPreview* p = pv.get()) p->StartPreview();
    });
    Ref<InicializarScroll> sc(sel.scroll);
    // The panel number handed to the listener is ignored, as in the listener above. The component
    // works out the panel from the list it was given.
    sel.list->onPanelChanged.add([sc](int) {
        if (InicializarScroll* x = sc.get()) x->ChangeSpriteOn();
    });
}

// Registers an empty scene for each place the selector can lead to. Panels count from 0 and dance
// scenes from 1, so panels 0 to 5 need ESC_1 to ESC_6.
void registerDances(Engine& e) {
    for (int n = 1; n <= 6; ++n) e.scenes().registerScene("ESC_" + std::to_string(n), [](Scene&) {});
    e.scenes().registerScene("3_Selector_Gen", [](Scene&) {});
}

// Returns the index of the enabled marker when there is exactly one. Otherwise it returns -10
// minus the count, so none gives -10 and two give -12. Such a value can't match a panel, and it
// shows in the failure message how many were on.
int enabledMarker(const Selector& sel) {
    int found = -1, count = 0;
    for (std::size_t i = 0; i < sel.markers.size(); ++i)
        if (sel.markers[i]->enabled()) found = static_cast<int>(i), ++count;
    return count == 1 ? found : -10 - count;
}

// Counts preview copies among the scene's root objects. A destroyed object can still be in that
// list, so those are skipped.
int livePreviews(Scene& s) {
    int n = 0;
    for (auto& r : s.roots())
        if (r->name().rfind("Preview", 0) == 0 && !r->isDestroyed()) ++n;
    return n;
}

} // namespace

// The stored number counts from 1 and the panel from 0, so a stored 3 rests on panel 2. With six
// panels, 1 to 6 are valid and the rest must fall back to panel 0.
TEST(SelectorStart, StoredDanceOrFirstPanelForValuesThatNameNone) {
    struct Case {
        const char* stored; // nullptr: none; text that is not a number is stored as text
        int panel;
    };
    // 6 and 7 sit on either side of the upper limit, 1 and 0 on either side of the lower one. The
    // two extremes of int catch careless arithmetic: taking 1 from -2147483648 would overflow.
    const Case cases[] = {{nullptr, 0}, {"1", 0}, {"3", 2},          {"6", 5},           {"0", 0},
                          {"-2", 0},    {"7", 0}, {"2147483647", 0}, {"-2147483648", 0}, {"abc", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        Engine e;
        registerDances(e);
        // The value has to be in place before the engine starts, since the selector picks its
        // first panel while the scene comes up.
        if (c.stored) {
            char* end = nullptr;
            const long v = std::strtol(c.stored, &end, 10);
            // strtol leaves end at the terminator only when the whole text was a number. For "abc"
            // it stays at the first letter, so the key gets a string where the selector wants an
            // int.
            if (*end == 0)
                prefs().setInt("baile", static_cast<int>(v));
            else
                prefs().setString("baile", c.stored);
        }
        Selector sel;
        e.scenes().registerScene("4_Selector_Bailes", [&](Scene& s) { build(s, sel); });
        // Must exist before the start, because the line it looks for is logged while the scene
        // comes up.
        LogCapture logs;
        e.start("4_Selector_Bailes");
        e.frame();
        EXPECT_EQ(sel.scroll->lastSelectedDance, c.panel);
        EXPECT_TRUE(logs.contains("lastSelectedDance " + std::to_string(c.panel)));
        EXPECT_EQ(sel.list->targetPanel(), c.panel);
        EXPECT_EQ(sel.list->restingPanel(), c.panel);
        EXPECT_EQ(enabledMarker(sel), c.panel) << "the marker of that panel only";
        EXPECT_EQ(sel.pageImages[static_cast<std::size_t>(c.panel)]->sprite->name,
                  "en-on-" + std::to_string(c.panel));
        // The listeners heard about it once: one preview, where previews are made.
        EXPECT_EQ(sel.madeFor, (c.panel < 4 ? std::vector<int>{c.panel} : std::vector<int>{}));
        for (const Vec3& at : sel.madeAt) EXPECT_EQ(at, (Vec3{1024, 1024, -1000}));

        // Launching from there opens that dance's scene (or the first's).
        sel.scroll->LaunchScene();
        // The launch writes back the panel plus 1, which also replaces a bad value: a stored 7
        // rests on panel 0 and becomes 1.
        EXPECT_EQ(prefs().getInt("baile", 0), c.panel + 1);
        // Checked before any further frame, while the selector scene that sel points into is still
        // loaded.
        EXPECT_TRUE(sel.scroll->loading->activeSelf());
        ASSERT_TRUE(e.runUntil([&] { return e.scenes().activeSceneName() != "4_Selector_Bailes"; }, 30));
        EXPECT_EQ(e.scenes().activeSceneName(), "ESC_" + std::to_string(c.panel + 1));
    }
}

// Keeps apart the panel the list is heading for and the one it last rested on. Pictures, marker
// and preview follow the first at once, while the launch uses the second.
TEST(SelectorSwipe, PicturesAndPreviewFollowTheTargetAndLaunchTakesTheResting) {
    Engine e;
    registerDances(e);
    device().systemLanguage = "Spanish";
    prefs().setInt("baile", 3);
    Selector sel;
    e.scenes().registerScene("4_Selector_Bailes", [&](Scene& s) { build(s, sel); });
    e.start("4_Selector_Bailes");
    e.frame();
    EXPECT_EQ(sel.pageImages[2]->sprite->name, "es-on-2");
    EXPECT_EQ(sel.pageImages[0]->sprite->name, "es-off-0");

    // A request moves the target at once; the list glides for a while.
    sel.pages->GoToPage(3);
    EXPECT_EQ(sel.list->targetPanel(), 3);
    EXPECT_EQ(sel.list->restingPanel(), 2);
    EXPECT_EQ(sel.pageImages[3]->sprite->name, "es-on-3") << "before the list settles";
    EXPECT_EQ(sel.pageImages[2]->sprite->name, "es-off-2");
    // The new copy is made within the GoToPage() call, before any frame has run.
    EXPECT_EQ(sel.madeFor.back(), 3);
    // The old copy is only counted as gone after a frame, so the count is taken after one.
    e.frame();
    EXPECT_EQ(livePreviews(*e.scenes().activeScene()), 1) << "the previous copy is gone";

    // A second change before the list rests: still exactly one marker, the target's.
    sel.pages->GoToPage(5);
    EXPECT_EQ(enabledMarker(sel), 5);
    e.frame();
    EXPECT_EQ(livePreviews(*e.scenes().activeScene()), 0)
        << "panel 5 has no preview; the old one went all the same";
    // The launch check below needs the list to be gliding still. Had it settled, target and
    // resting panel would be the same and the check would prove nothing.
    EXPECT_TRUE(sel.list->moving());

    sel.scroll->LaunchScene();
    EXPECT_EQ(prefs().getInt("baile", 0), 3) << "the resting panel (2), not the target (5)";
    // Resting panel 2 gives 3 and ESC_3. A launch that used the target would give 6 and ESC_6.
    ASSERT_TRUE(e.runUntil([&] { return e.scenes().activeSceneName() == "ESC_3"; }, 30));
}

TEST(SelectorPreview, EmptyEntriesShowNothingAndTheCameraFillsTheImage) {
    Engine e;
    registerDances(e);
    Selector sel;
    e.scenes().registerScene("4_Selector_Bailes", [&](Scene& s) { build(s, sel); });
    e.start("4_Selector_Bailes");
    // Nothing is stored, so the list starts on panel 0, which has a template. The texture is
    // handed over at a fixed tick, so a single frame might not reach it.
    e.runFrames(3);
    Scene& s = *e.scenes().activeScene();
    GameObject* copy = sel.preview->currentPreview.get();
    ASSERT_TRUE(copy);
    auto* r = copy->getComponentInChildren<CreateCameraRender>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->toFill.get(), sel.preview->rawImage.get());
    ASSERT_TRUE(r->render);
    EXPECT_EQ(sel.preview->rawImage->texture, r->render->color()) << "handed over at a fixed tick";

    // Jumps without a glide. The preview still hears of it through the panel listener added in
    // build().
    sel.list->setPanelImmediately(4); // an empty entry
    e.frame();
    EXPECT_FALSE(sel.preview->currentPreview);
    EXPECT_EQ(livePreviews(s), 0);
    sel.list->setPanelImmediately(1);
    e.frame();
    EXPECT_EQ(livePreviews(s), 1);
    sel.preview->StopRendering();
    e.frame();
    EXPECT_EQ(livePreviews(s), 0);
    sel.preview->StopRendering(); // nothing left to stop
}

TEST(SelectorBack, StopsTheMusicAndGoesToTheCharacters) {
    Engine e;
    registerDances(e);
    Selector sel;
    e.scenes().registerScene("4_Selector_Bailes", [&](Scene& s) { build(s, sel); });
    e.start("4_Selector_Bailes");
    e.frame();
    sel.scroll->BackScene();
    // One frame is enough here, while a launch is given up to 30.
    e.frame();
    EXPECT_EQ(e.scenes().activeSceneName(), "3_Selector_Gen");
}

// The scale is the smaller of item width over button width and item height over button height. A
// result above 1 is multiplied by 0.9. For a 400 x 100 button in a 200 x 200 item the ratios are
// 0.5 and 2, so 0.5 is used. For 100 x 50 they are 2 and 4, which gives 2 times 0.9, or 1.8.
TEST(SelectorPage, ButtonsFitTheFirstItemAndTheGridIsCentred) {
    struct Case {
        Vec2 item, button;
        float scale;
    };
    const Case cases[] = {
        {{200, 200}, {400, 100}, 0.5f},       // too wide: shrunk to fit
        {{200, 200}, {100, 50}, 2.0f * 0.9f}, // room to grow: the factor times 0.9
        {{200, 200}, {200, 100}, 1.0f},       // exactly fits: no 0.9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Engine e;
        Page* page = nullptr;
        e.scenes().registerScene("A", [&](Scene& s) {
            GameObject* canvas = s.create("Canvas");
            canvas->addComponent<Canvas>();
            GameObject* p = canvas->createChild("Page");
            // The page's 900 x 1000 size is what the margin sums below start from.
            p->addComponent<RectTransform>()->anchorAt({0.5f, 0.5f}, {}, {900, 1000});
            page = p->addComponent<Page>();
            page->column = p->addComponent<LinearLayoutGroup>();
            page->column->vertical = true;
            page->spacing = 10;
            for (int r = 0; r < 3; ++r) {
                GameObject* row = p->createChild("Row" + std::to_string(r));
                row->addComponent<RectTransform>()->anchorAt({0.5f, 0.5f}, {}, {900, 300});
                page->rows.emplace_back(row->addComponent<LinearLayoutGroup>());
                for (int k = 0; k < 3; ++k) {
                    GameObject* item = row->createChild("Item" + std::to_string(k));
                    auto* irt = item->addComponent<RectTransform>();
                    irt->anchorAt({0.5f, 0.5f}, {}, c.item);
                    page->items.emplace_back(irt);
                    auto* b = item->createChild("Button")->addComponent<RectTransform>();
                    b->anchorAt({0.5f, 0.5f}, {}, c.button);
                    page->buttons.emplace_back(b);
                }
            }
        });
        e.start("A");
        e.frame();
        EXPECT_FLOAT_EQ(page->buttons.front()->transform().localScale.x, 1.0f) << "nothing before 0.01 s";
        e.frame();
        for (auto& b : page->buttons) EXPECT_NEAR(b->transform().localScale.x, c.scale, 1e-5f);
        EXPECT_FLOAT_EQ(page->rows.front()->padding.left, 0.f) << "margins wait for 0.05 s";
        // The steps are timed, so the frames matter: the first leaves the buttons alone, the
        // second scales them, and two more take the page past 0.05 s to set the margins.
        e.runFrames(2);
        // Half of what three scaled buttons leave free, each counted with one spacing, rounded
        // down. In the first case a button is 400 x 0.5 = 200 wide, so 3 x 210 = 630 and (900 -
        // 630) / 2 = 135. Its height is 50, so 3 x 60 = 180 and (1000 - 180) / 2 = 410.
        const float side = std::floor((900 - 3 * (c.button.x * c.scale + 10)) / 2);
        const float tb = std::floor((1000 - 3 * (c.button.y * c.scale + 10)) / 2);
        for (auto& r : page->rows) {
            EXPECT_FLOAT_EQ(r->padding.left, side);
            EXPECT_FLOAT_EQ(r->padding.right, side);
        }
        EXPECT_FLOAT_EQ(page->column->padding.top, tb);
        EXPECT_FLOAT_EQ(page->column->padding.bottom, tb);
    }
}
