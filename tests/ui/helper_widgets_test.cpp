// Scene-tree searches and the small widgets.
#include "platform/prefs/prefs.h"
#include "platform/render/image.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_support.h"
#include "ui/helper.h"
#include "ui/layout_constraints.h"
#include "ui/widgets_small.h"

using namespace bailo;
using bailo::testing_ui::UiFixture;

namespace {

// Exercises the scene-tree searches and the small UI widgets on the live engine that UiFixture
// provides. The search tests share one tree built in SetUp, in which tag, component and inactive
// state are mixed so that a filter that ignores one of them returns the wrong objects. The widget
// tests build their objects under the canvas, run frames where a widget acts over time, then read
// back sprites, colours, rectangles or active flags. Positions are compared only after
// ui().layoutAll(), so a value that the layout would overwrite does not pass.
struct Marker : Component {
    BAILO_COMPONENT(Marker)
};

// Dereferences the optional without checking it, so pass only searches that are expected to return
// a list. The order is kept, which lets the comparisons check the traversal as well as the
// matches.
std::vector<std::string> names(const Helper::Objects& objs) {
    std::vector<std::string> out;
    for (GameObject* g : *objs) out.push_back(g->name());
    return out;
}

// root
//   a (tag T)      Marker
//     a1 (tag T)
//     a2           Marker
//   b  (inactive)
//     b1 (tag T)   Marker
struct HelperTest : UiFixture {
    GameObject* root = nullptr;
    void SetUp() override {
        UiFixture::SetUp();
        root = engine.scenes().activeScene()->create("root");
        GameObject* a = root->createChild("a");
        a->setTag("T");
        a->addComponent<Marker>();
        a->createChild("a1")->setTag("T");
        a->createChild("a2")->addComponent<Marker>();
        GameObject* b = root->createChild("b");
        GameObject* b1 = b->createChild("b1");
        b1->setTag("T");
        b1->addComponent<Marker>();
        // Only b's own flag is cleared. b1 stays active in itself and is inactive just through its
        // parent, the case the includeInactive-style argument of the component searches has to
        // tell apart.
        b->setActive(false);
    }
};

} // namespace

TEST_F(HelperTest, ObjectSearchesAreDepthFirstAndTellNoneFromEmpty) {
    // b1 is found although b is inactive: the object searches take no notice of active state.
    EXPECT_EQ(names(Helper::FindObjectsInChildrenWithTag(root, "T")),
              (std::vector<std::string>{"a", "a1", "b1"}));
    EXPECT_EQ(names(Helper::FindObjectsInChildrenByName(root, "a2")), (std::vector<std::string>{"a2"}));
    // The order proves depth first: a's children come before b, where a breadth-first walk would
    // give a, b, a1, a2, b1.
    EXPECT_EQ(names(Helper::FindObjectsInChildrenWithoutTag(root)),
              (std::vector<std::string>{"a", "a1", "a2", "b", "b1"}));
    EXPECT_EQ(names(Helper::FindObjectsInChildrenWithoutTagNoRecursive(root)),
              (std::vector<std::string>{"a", "b"}));
    // The parent itself is never a descendant.
    root->setTag("T");
    // The count would be 4 if root, now tagged too, were listed beside a, a1 and b1.
    EXPECT_EQ(Helper::FindObjectsInChildrenWithTag(root, "T")->size(), 3u);

    // A valid search that matches nothing gives a list of size 0; a null parent or an empty search
    // string gives no list at all. Callers can tell the two apart, so keep both outcomes.
    auto none = Helper::FindObjectsInChildrenWithTag(root, "Nope");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(Helper::FindObjectsInChildrenWithTag(nullptr, "T").has_value());
    EXPECT_FALSE(Helper::FindObjectsInChildrenWithTag(root, "").has_value());
    EXPECT_FALSE(Helper::FindObjectsInChildrenByName(root, "").has_value());
    EXPECT_FALSE(Helper::FindObjectsInChildrenWithoutTag(nullptr).has_value());
    EXPECT_FALSE(Helper::FindObjectsInChildrenWithoutTagNoRecursive(nullptr).has_value());
}

TEST_F(HelperTest, ComponentSearchesHonourInactiveAndTellNoneFromEmpty) {
    // With inactive objects left out, a is the sole match: a1 has the tag but no Marker, a2 a
    // Marker but no tag, and b1 sits under the inactive b. The same reasoning gives the count of 1
    // below.
    EXPECT_EQ(&Helper::FindComponentInChildWithTag<Marker>(root, "T", false)->gameObject(), root->find("a"));
    auto active = Helper::FindComponentsInChildrenWithTag<Marker>(root, "T", false);
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->size(), 1u);
    EXPECT_EQ(Helper::FindComponentsInChildrenWithTag<Marker>(root, "T", true)->size(),
              2u); // b1 under the inactive b

    auto untagged = Helper::FindComponentsInChildrenWithTag<Marker>(root, "Other", true);
    ASSERT_TRUE(untagged.has_value()); // markers exist, none tagged: an empty list
    EXPECT_TRUE(untagged->empty());
    EXPECT_FALSE(Helper::FindComponentsInChildrenWithTag<Button>(root, "T", true)
                     .has_value()); // no button at all: none
    // The single-result form has no list to leave empty, so it reports a miss as a null pointer.
    EXPECT_EQ(Helper::FindComponentInChildWithTag<Button>(root, "T", true), nullptr);
    EXPECT_FALSE(Helper::FindComponentsInChildrenWithTag<Marker>(nullptr, "T", true).has_value());
    EXPECT_FALSE(Helper::FindComponentsInChildrenWithTag<Marker>(root, "", true).has_value());
}

// ---- small widgets ----

using WidgetsTest = UiFixture;

TEST_F(WidgetsTest, ToggleImageReadsTheNotificationsKey) {
    auto on = std::make_shared<Sprite>(), off = std::make_shared<Sprite>();
    struct Case {
        int stored; // -1: absent
        bool atStartOn, afterToggleOn;
    };
    // At start only 1 is "on"; the toggle shows "off" for anything but 0.
    for (Case c :
         {Case{-1, false, true}, Case{0, false, true}, Case{1, true, false}, Case{2, false, false}}) {
        SCOPED_TRACE(c.stored);
        // Clears what the previous round stored; otherwise the -1 case would not run with the key
        // absent.
        prefs().deleteKey("ShowNotifications");
        if (c.stored >= 0) prefs().setInt("ShowNotifications", c.stored);
        GameObject* go = canvas->createChild("Bell");
        go->addComponent<RectTransform>();
        auto* img = go->addComponent<UiImage>();
        auto* t = go->addComponent<ToggleImage>();
        t->imageOn = on;
        t->imageOff = off;
        // The sprites are assigned before this frame because the widget chooses between them when
        // it starts.
        engine.runFrames(1);
        EXPECT_EQ(img->sprite, c.atStartOn ? on : off);
        // The result follows from the stored number, not from flipping the sprite on show: with 2
        // stored the image is off before the call and still off after it.
        t->ToogleImage();
        EXPECT_EQ(img->sprite, c.afterToggleOn ? on : off);
        EXPECT_EQ(prefs().hasKey("ShowNotifications"), c.stored >= 0); // only read, never written
        destroy(go);
    }
}

TEST_F(WidgetsTest, ToogleVisibillityFlipsHidesAndShows) {
    GameObject* a = canvas->createChild("a");
    GameObject* b = canvas->createChild("b");
    GameObject* d = canvas->createChild("default");
    b->setActive(false);
    d->setActive(false);
    auto* tv = canvas->addComponent<ToogleVisibillity>();
    // One object starts active and one inactive, so a Toogle() that set them all alike would fail.
    // The null entry must be skipped by all three calls.
    tv->gameObjects = {a, b, nullptr};
    tv->defaultVisibles = {d};
    tv->Toogle();
    EXPECT_FALSE(a->activeSelf());
    EXPECT_TRUE(b->activeSelf());
    // Toogle() left b shown and a hidden, so this checks that Inactive() hides whatever the
    // current state is instead of flipping it, and that it brings up the default objects.
    tv->Inactive();
    EXPECT_FALSE(a->activeSelf());
    EXPECT_FALSE(b->activeSelf());
    EXPECT_TRUE(d->activeSelf());
    tv->Active();
    EXPECT_TRUE(a->activeSelf());
    EXPECT_TRUE(b->activeSelf());
}

TEST_F(WidgetsTest, BarColourIsSetWhenTheScreenStarts) {
    GameObject* go = canvas->createChild("Bar");
    go->addComponent<RectTransform>();
    auto* img = go->addComponent<UiImage>();
    // The test hands the component no reference to the image; it has to find it by itself.
    go->addComponent<cambiarColorBarra>();
    engine.runFrames(1);
    EXPECT_EQ(img->color, (Color{0.616f, 0.902f, 0.165f, 1}));
}

TEST_F(WidgetsTest, ResetRectCopiesTheRectangleAcrossParents) {
    RectTransform* holderA = box("A", canvas, {0, 0}, {100, 200}, {300, 300});
    RectTransform* from = box("From", &holderA->gameObject(), {1, 1}, {-20, -30}, {120, 80});
    from->pivot = {0, 1};
    from->transform().localScale = {1.5f, 1.5f, 1};
    from->transform().localRotation = Quat::euler(0, 0, 30);
    RectTransform* holderB = box("B", canvas, {1, 1}, {-50, -50}, {400, 400});
    // Parent, anchor, position, size, pivot, scale and rotation all differ from the source, so
    // copying the raw fields without allowing for the other parent would land elsewhere.
    RectTransform* to = box("To", &holderB->gameObject(), {0.5f, 0.5f}, {0, 0}, {10, 10});
    auto* img = to->gameObject().addComponent<UiImage>();
    auto* rr = canvas->addComponent<ResetRect>();
    rr->rect = from;
    rr->imgNueva = img;
    rr->sprite = std::make_shared<Sprite>();
    rr->InitRect();
    ui().layoutAll(); // the copy must hold through the UI's own layout
    // World corners cover position, size, scale and rotation in one comparison. Matching them
    // index by index also catches a rectangle that covers the same area but is turned or mirrored.
    auto a = from->worldCorners(), b = to->worldCorners();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-2f) << i;
        EXPECT_NEAR(a[i].y, b[i].y, 1e-2f) << i;
    }
    EXPECT_EQ(img->sprite, rr->sprite);
}

TEST_F(WidgetsTest, ChangeSpriteTakesTheTexturesSizeAndThePreviousPixelsPerUnit) {
    RectTransform* r = box("Photo", canvas, {0.5f, 0.5f}, {0, 0}, {10, 10});
    r->pivot = {0, 0};
    auto* img = r->gameObject().addComponent<UiImage>();
    img->sprite = std::make_shared<Sprite>();
    // The new sprite must take this value from the one it replaces, so the old sprite has to be
    // read before it is let go.
    img->sprite->pixelsPerUnit = 50;
    auto* cs = r->gameObject().addComponent<ChangeSprite>();
    auto tex = Texture::fromImage(Image(320, 240, PixelFormat::RGBA32));
    cs->ReplaceSprite(tex, 1, 1); // the numbers are not read
    EXPECT_EQ(r->size(), (Vec2{320, 240}));
    EXPECT_EQ(r->anchorMin, (Vec2{0.5f, 0.5f}));
    ASSERT_TRUE(img->sprite);
    EXPECT_EQ(img->sprite->texture, tex);
    EXPECT_EQ(img->sprite->rect, (UiRect{0, 0, 320, 240}));
    EXPECT_EQ(img->sprite->pivot, (Vec2{0, 0}));
    EXPECT_EQ(img->sprite->pixelsPerUnit, 50);
}

namespace {
// Serves both as the maker of the first cloud and as the template stored in nubes. It leaves nubes
// and parent unset, so a replacement has them only if SpawnAndDestroy hands them on.
GameObject* cloud(Scene& s, GameObject* parent) {
    GameObject* go = parent ? parent->createChild("Nube") : s.create("Nube");
    go->addComponent<RectTransform>()->anchorAt({0.5f, 0.5f}, {0, 0}, {50, 30});
    go->addComponent<SpawnAndDestroy>();
    return go;
}
} // namespace

TEST_F(WidgetsTest, ACloudReplacesItselfInPlaceAndKeepsTheChainGoing) {
    GameObject* sky = &box("Sky", canvas, {0.5f, 0.5f}, {0, 0}, {800, 400})->gameObject();
    GameObject* first = engine.instantiate([&] { return cloud(*engine.scenes().activeScene(), sky); });
    auto* sd = first->getComponent<SpawnAndDestroy>();
    sd->nubes = cloud;
    sd->parent = sky;
    // Position and scale are moved away from what cloud() sets up, so the replacement can match
    // them only by copying.
    layout::setLocalPosition(*first->getComponent<RectTransform>(), {120, -40, 0});
    first->transform().localScale = {2, 2, 2};
    engine.runFrames(1);

    // The second round fires the event on the replacement itself, which fails if the first round
    // did not pass on the template and the parent.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(sky->childCount(), 1);
        GameObject* current = sky->child(0);
        current->getComponent<SpawnAndDestroy>()->SpawnAndDestroyEvent();
        engine.runFrames(1);
        ASSERT_EQ(sky->childCount(), 1);
        GameObject* next = sky->child(0);
        // The old cloud has left the sky by now, so current is used only as an address and must
        // not be dereferenced.
        EXPECT_NE(next, current);
        ui().layoutAll();
        EXPECT_NEAR(next->transform().localPosition.x, 120, 1e-3f);
        EXPECT_NEAR(next->transform().localPosition.y, -40, 1e-3f);
        EXPECT_EQ(next->transform().localScale, (Vec3{2, 2, 2}));
        auto* nsd = next->getComponent<SpawnAndDestroy>();
        EXPECT_EQ(nsd->parent.get(), sky);
        EXPECT_TRUE(static_cast<bool>(nsd->nubes));
    }
}

TEST_F(WidgetsTest, ACloudWithoutATemplateStays) {
    GameObject* go = cloud(*engine.scenes().activeScene(), canvas);
    // Capturing starts before the event so that the message it logs is caught.
    LogCapture log;
    go->getComponent<SpawnAndDestroy>()->SpawnAndDestroyEvent();
    // Gives a removal put off to the frame the chance to happen before the cloud is looked up.
    engine.runFrames(1);
    EXPECT_EQ(canvas->find("Nube"), go);
    EXPECT_TRUE(log.contains("no cloud template"));
}

// The start-up screen waits for seconds: its sign must visibly move on every frame's clock,
// round the ring in order, one turn a period, and never leave a dot unseen.
TEST_F(UiFixture, TheLoadingSignsSpotRunsRoundTheRingOnceAPeriod) {
    auto* sign = canvas->addComponent<LoadingSign>();
    constexpr std::size_t kDots = 8;
    for (std::size_t i = 0; i < kDots; ++i)
        sign->dots.emplace_back(box("Dot" + std::to_string(i), canvas, {0.5f, 0.5f}, {}, {10, 10})
                                    ->gameObject()
                                    .addComponent<UiImage>());
    // Returns the index of the dot with the highest alpha; on a tie the lowest index wins, as the
    // comparison is strict.
    const auto brightest = [&] {
        std::size_t best = 0;
        for (std::size_t i = 1; i < kDots; ++i)
            if (sign->dots[i]->color.a > sign->dots[best]->color.a) best = i;
        return best;
    };
    const int framesPerDot = 4;                  // of the headless clock's 1/30 s
    // 4 * 8 / 30 is about 1.07 s, or 32 frames a turn.
    sign->period = framesPerDot * kDots / 30.0f; // a whole number of frames a dot
    std::vector<std::size_t> seen;
    // f takes 0, 4, ... 32, which makes nine samples: the first after one frame, the others four
    // frames apart. The last therefore falls exactly one period after the first.
    for (int f = 0; f < framesPerDot * static_cast<int>(kDots) + 1; f += framesPerDot) {
        engine.runFrames(f == 0 ? 1 : framesPerDot);
        seen.push_back(brightest());
        for (const Ref<UiImage>& d : sign->dots) {
            EXPECT_GE(d->color.a, sign->dim - 1e-4f);
            EXPECT_LE(d->color.a, 1.0f + 1e-4f);
        }
    }
    // The remainder lets the spot pass from dot 7 back to dot 0.
    for (std::size_t k = 1; k < seen.size(); ++k)
        EXPECT_EQ(seen[k], (seen[k - 1] + 1) % kDots) << "the spot jumped or stood still at step " << k;
    EXPECT_EQ(seen.back(), seen.front()) << "one turn a period";
}
