// Pointer routing: taps click the topmost button, drags go to scroll views instead of
// clicking, locked buttons ignore taps, toggles and groups, input boxes count 16-bit units.
#include "ui_support.h"

#include "platform/ui/paged_list.h"

using namespace bailo;
using bailo::testing_ui::UiFixture;

namespace {
// Drives the UI with injected pointer, scroll and text events and checks how the widgets react. An
// event can be set for a later frame and takes effect as the engine runs, so a test injects first,
// runs enough frames to reach the last event and then asserts. Positions are screen pixels from
// the bottom left; the canvas is 1080x1920 at scale 1, so its centre is (540, 960). The paged list
// tests reuse this fixture and add a swipe spread over several frames.
struct InputTest : UiFixture {
    Button* button(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, int* clicks) {
        auto* rt = box(name, parent, {0.5f, 0.5f}, pos, size);
        rt->gameObject().addComponent<UiImage>();
        auto* b = rt->gameObject().addComponent<Button>();
        b->onClick.add([clicks] { ++*clicks; });
        return b;
    }
};
} // namespace

TEST_F(InputTest, TapClicksTheTopmostButtonOnly) {
    int below = 0, above = 0;
    button("below", canvas, {0, 0}, {400, 400}, &below);
    button("above", canvas, {0, 0}, {200, 200}, &above); // later sibling: drawn on top
    tap({540, 960});
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 0);
    // 150 right of the centre lies outside the upper button, which reaches 100 each way, but
    // inside the lower one, which reaches 200.
    tap({540 + 150, 960}); // only the bigger one there
    EXPECT_EQ(below, 1);
    tap({10, 10}); // nothing
    EXPECT_EQ(above + below, 2);
    EXPECT_EQ(ui().hitName({540, 960}), "above");
}

TEST_F(InputTest, ReleasingElsewhereOrLockedButtonsDoNotClick) {
    int clicks = 0;
    Button* b = button("b", canvas, {0, 0}, {200, 200}, &clicks);
    ui().injectPointer({0, PointerPhase::Down, {540, 960}});
    // The release comes one frame after the press and far outside the button's 440..640 by
    // 860..1060 area, so press and release do not hit the same target.
    ui().injectPointer({0, PointerPhase::Up, {900, 100}}, 1);
    engine.runFrames(2);
    EXPECT_EQ(clicks, 0);
    b->setInteractable(false);
    tap({540, 960});
    EXPECT_EQ(clicks, 0);
    // The button's own lock is lifted before the group's is set, so the next tap can only be
    // stopped by the group.
    b->setInteractable(true);
    auto* group = b->gameObject().addComponent<CanvasGroup>();
    group->interactable = false;
    tap({540, 960});
    EXPECT_EQ(clicks, 0);
    group->interactable = true;
    group->blocksRaycasts = false; // taps pass through it entirely
    EXPECT_EQ(ui().hitTest({540, 960}), nullptr);
    group->blocksRaycasts = true;
    tap({540, 960});
    EXPECT_EQ(clicks, 1);
    b->gameObject().setActive(false);
    tap({540, 960});
    EXPECT_EQ(clicks, 1);
}

TEST_F(InputTest, DragsScrollTheListInsteadOfClickingItsItems) {
    auto* view = box("view", canvas, {0.5f, 0.5f}, {0, 0}, {600, 400});
    view->gameObject().addComponent<UiImage>();
    view->gameObject().addComponent<RectMask2D>();
    auto* sr = view->gameObject().addComponent<ScrollRect>();
    // Anchor and pivot are both top-left, so y is 0 at the top of the list and grows as the
    // content moves up. The range is 1000 - 400 = 600.
    auto* content = box("content", &view->gameObject(), {0, 1}, {0, 0}, {600, 1000});
    sr->content = content;
    int clicks = 0;
    auto* item = box("item", &content->gameObject(), {0, 1}, {0, 0}, {600, 200});
    item->gameObject().addComponent<UiImage>();
    item->gameObject().addComponent<Button>()->onClick.add([&] { ++clicks; });
    // The view covers y 760..1160 and the item its top 200, 960..1160, so the press lands on the
    // button and would click it if the pointer did not move.
    Vec2 start{540, 1100};
    ui().injectPointer({0, PointerPhase::Down, start});
    for (int i = 1; i <= 5; ++i)
        ui().injectPointer({0, PointerPhase::Move, {540, 1100 + 40.0f * static_cast<float>(i)}}, i);
    // The moves arrive on frames 1 to 5, 40 pixels each, and the release on frame 6. Seven frames
    // are needed to play them all, counting frame 0 with the press.
    ui().injectPointer({0, PointerPhase::Up, {540, 1300}}, 6);
    engine.runFrames(7);
    EXPECT_EQ(clicks, 0);
    EXPECT_GE(content->anchoredPosition.y, 200 - 0.01f) << "followed the finger";
    // The position at release is kept because the next check is relative: with no more input, only
    // leftover speed can carry the content further.
    float released = content->anchoredPosition.y;
    engine.runFrames(10);
    EXPECT_GT(content->anchoredPosition.y, released) << "and glides on after release";
    // Scrolling past the end stops at the end.
    for (int i = 0; i < 30; ++i) ui().injectScroll({540, 960}, -1);
    engine.frame();
    EXPECT_NEAR(content->anchoredPosition.y, 600, 0.01f);
    // The vertical value is 1 at the bottom end of the content here, not at the top.
    EXPECT_NEAR(sr->normalizedPosition().y, 1.0f, 1e-4f);
    // Items outside the mask cannot be hit.
    EXPECT_EQ(ui().hitTest({540, 1400}), nullptr);
}

TEST_F(InputTest, TogglesAndGroups) {
    auto* grpObj = box("group", canvas, {0.5f, 0.5f}, {0, 0}, {10, 10});
    auto* group = grpObj->gameObject().addComponent<ToggleGroup>();
    std::vector<Toggle*> toggles;
    std::vector<std::string> changes;
    for (int i = 0; i < 3; ++i) {
        auto* rt = box("t" + std::to_string(i), canvas, {0.5f, 0.5f},
                       {-300.0f + 300.0f * static_cast<float>(i), 0}, {200, 200});
        rt->gameObject().addComponent<UiImage>();
        auto* t = rt->gameObject().addComponent<Toggle>();
        t->group = group;
        // Each entry is the toggle's index with + or -, so one list shows both who changed and in
        // which order. The index is captured by value because the loop variable moves on.
        t->onValueChanged.add(
            [&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
        toggles.push_back(t);
    }
    toggles[0]->setIsOn(true);
    tap({540 + 300, 960});
    EXPECT_FALSE(toggles[0]->isOn());
    EXPECT_TRUE(toggles[2]->isOn());
    tap({540 + 300, 960}); // the one on cannot switch itself off in a group
    EXPECT_TRUE(toggles[2]->isOn());
    // Compared after the refused second tap, so it also proves that a refused switch-off reports
    // nothing. Tapping toggle 2 gave "0-" and then "2+".
    EXPECT_EQ(changes, (std::vector<std::string>{"0+", "0-", "2+"}))
        << "the group turns the others off first";
    group->allowSwitchOff = true;
    tap({540 + 300, 960});
    EXPECT_FALSE(toggles[2]->isOn());
}

TEST_F(InputTest, InputBoxLimitsTextIn16BitUnits) {
    auto* rt = box("field", canvas, {0.5f, 0.5f}, {0, 0}, {600, 100});
    rt->gameObject().addComponent<UiImage>();
    auto* label = rt->gameObject().createChild("Text")->addComponent<Label>();
    label->gameObject().addComponent<RectTransform>()->stretch();
    auto* field = rt->gameObject().addComponent<InputField>();
    field->textComponent = label;
    field->characterLimit = 5;
    std::vector<std::string> values;
    field->onValueChanged.add([&](const std::string& v) { values.push_back(v); });
    tap({540, 960});
    // The tap has to give the field focus before text is injected.
    EXPECT_TRUE(field->focused());
    ui().injectText("ab\xF0\x9F\x92\x83"); // "ab" + an emoji: 4 units
    engine.frame();
    EXPECT_EQ(field->text(), "ab\xF0\x9F\x92\x83");
    ui().injectText("\xF0\x9F\x95\xBA"); // a second emoji would make 6: cut whole, never half
    engine.frame();
    EXPECT_EQ(field->text(), "ab\xF0\x9F\x92\x83");
    // The refused emoji used up no room: 4 units are still taken, so one more single-unit letter
    // reaches the limit of 5 exactly.
    ui().injectText("c");
    engine.frame();
    EXPECT_EQ(field->text(), "ab\xF0\x9F\x92\x83"
                             "c");
    // Called directly, so no frame is needed. The first call removes "c", the second the whole
    // emoji, which is two units and four bytes.
    field->backspace();
    field->backspace();
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(values.back(), "ab");
    tap({10, 10}); // tapping elsewhere ends editing
    EXPECT_FALSE(field->focused());
}

namespace {
struct PagedListTest : InputTest {
    PagedSnapList* list = nullptr;
    std::vector<int> changes;
    void SetUp() override {
        InputTest::SetUp();
        auto* view = box("list", canvas, {0.5f, 0.5f}, {0, 0}, {800, 600});
        view->gameObject().addComponent<UiImage>();
        list = view->gameObject().addComponent<PagedSnapList>();
        auto* content = box("content", &view->gameObject(), {0, 0.5f}, {0, 0}, {800, 600});
        list->content = content;
        for (int i = 0; i < 6; ++i)
            box("panel" + std::to_string(i), &content->gameObject(), {0, 0.5f}, {0, 0}, {1, 1});
        list->startingPanel = 2;
        // Listening starts before the first frame, so the exact list compared later also shows
        // that opening on the starting panel is not reported as a change.
        list->onPanelChanged.add([this](int p) { changes.push_back(p); });
        engine.frame();
    }
    // Spreads the distance evenly over the given frames and returns just after the release, while
    // the list may still be gliding. With dx -120 over 3 frames, x goes 500, 460, 420 on frames 1
    // to 3, the release is on frame 4 and five frames are run.
    void swipe(float dx, int frames) {
        Vec2 p{540, 960};
        ui().injectPointer({0, PointerPhase::Down, p});
        for (int i = 1; i <= frames; ++i)
            ui().injectPointer(
                {0, PointerPhase::Move, {p.x + dx * static_cast<float>(i) / static_cast<float>(frames), p.y}},
                i);
        ui().injectPointer({0, PointerPhase::Up, {p.x + dx, p.y}}, frames + 1);
        engine.runFrames(frames + 2);
    }
};
} // namespace

TEST_F(PagedListTest, SwipesPickTheNextPanelAtOnceAndRestAfterGliding) {
    EXPECT_EQ(list->targetPanel(), 2);
    EXPECT_EQ(list->restingPanel(), 2);
    swipe(-120, 3); // a short, quick swipe to the left: next panel
    EXPECT_EQ(list->targetPanel(), 3) << "the target changes as soon as the swipe picks it";
    EXPECT_EQ(list->restingPanel(), 2) << "while the list still moves";
    EXPECT_TRUE(list->moving());
    engine.runFrames(15);
    EXPECT_EQ(list->restingPanel(), 3);
    EXPECT_FALSE(list->moving());
    // This moves 2 pixels a frame, against 40 a frame for the swipe that changed the panel.
    swipe(40, 20); // slow and short: stays
    engine.runFrames(15);
    EXPECT_EQ(list->restingPanel(), 3);
    list->goToPanel(99); // clamped
    engine.runFrames(15);
    EXPECT_EQ(list->restingPanel(), 5);
    // Neither the slow swipe nor the out-of-range request adds an entry of its own: 99 is reported
    // as 5, the last of the six panels.
    EXPECT_EQ(changes, (std::vector<int>{3, 5}));
    swipe(-500, 5); // past the last panel: stays on it
    engine.runFrames(15);
    EXPECT_EQ(list->restingPanel(), 5);
}

// The wheel left the dance list where it was: a notch moves one panel (towards the user: on),
// fractions of notches from a touchpad add up, and a turn back starts counting afresh.
TEST_F(PagedListTest, TheWheelStepsOnePanelANotch) {
    const struct {
        float dy, dx;
        int target;
    } steps[] = {
        {-1, 0, 3},    // a notch towards the user: the next panel
        {-1, 0, 4},    //
        {1, 0, 3},     // away: back one
        {0.4f, 0, 3},  // part of a notch
        {0.7f, 0, 2},  // the rest of it
        {0.6f, 0, 2},  // part of a notch back...
        {-0.6f, 0, 2}, // ...then the other way: no step
        {-0.5f, 0, 3}, // the reversal counted from zero
        {0, 1, 4},     // a sideways wheel to the right goes on too
        {-9, 0, 5},    // a big turn moves one panel, and never past the last
        {-1, 0, 5},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.dy << ", " << s.dx);
        ui().injectScroll({540, 960}, s.dy);
        if (s.dx != 0) list->onScroll({s.dx, 0});
        engine.frame();
        EXPECT_EQ(list->targetPanel(), s.target);
    }
}
