// The SDL backend's translation, on hand-made SDL events (no window needed).
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/core/log.h"
#include "platform/input/input_event.h"
#include "platform/input/sdl_input.h"

using namespace bailo;

namespace {

using T = RawInputEvent::Type;

// Events go straight into the translator and come out of a queue, so the conversion can be tested
// without SDL being started. The metrics hold the window size in points, then in pixels, which
// gives a factor of 2 for mouse positions here.
struct SdlInput : ::testing::Test {
    InputQueue queue;
    SdlInputTranslator translator;
    // A 540 x 960 point window drawn at twice the pixels.
    void SetUp() override { translator.setMetrics({540, 960, 1080, 1920}); }

    // The default device is an ordinary one. Tests that need a second device, or the id SDL gives
    // to touches made from the mouse, pass their own.
    static SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID device = 7) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = device;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }
    static SDL_Event button(Uint32 type, Uint8 b, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.button = b;
        e.button.x = x;
        e.button.y = y;
        e.button.which = which;
        return e;
    }
    static SDL_Event key(Uint32 type, SDL_Keycode code, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = code;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    // handle() has to return true for each event, even for one that puts nothing in the queue:
    // true means the event was of an input kind, not that it produced something. Taking the events
    // empties the queue, so a test can call this again and see only the new ones.
    std::vector<RawInputEvent> feed(std::initializer_list<SDL_Event> events) {
        for (const auto& e : events) EXPECT_TRUE(translator.handle(e, queue)) << e.type;
        return queue.take();
    }
};

// Fields not set here keep their defaults, so comparing whole events also checks that the
// translator leaves them alone.
RawInputEvent touchEvent(T type, int id, Vec2 p) {
    RawInputEvent e;
    e.type = type;
    e.id = id;
    e.position = p;
    return e;
}

// SDL gives finger positions as fractions of the window with y down; the app wants pixels with y
// up. So (0.25, 0.25) becomes x = 0.25 * 1080 = 270 and y = (1 - 0.25) * 1920 = 1440. SDL's finger
// numbers can be any size, so each finger gets the lowest free id: 9001 gets 0, 42 gets 1, and
// once 9001 has lifted, finger 5 gets 0 again.
TEST_F(SdlInput, FingersFlipYScaleToPixelsAndGetSmallIds) {
    auto events = feed({finger(SDL_FINGERDOWN, 9001, 0.25f, 0.25f), finger(SDL_FINGERDOWN, 42, 0.5f, 1.0f),
                        finger(SDL_FINGERMOTION, 9001, 0.5f, 0.5f), finger(SDL_FINGERUP, 9001, 0.5f, 0.5f),
                        finger(SDL_FINGERDOWN, 5, 0.f, 0.f)});
    EXPECT_EQ(events, (std::vector<RawInputEvent>{
                          touchEvent(T::TouchDown, 0, {270, 1440}), touchEvent(T::TouchDown, 1, {540, 0}),
                          touchEvent(T::TouchMove, 0, {540, 960}), touchEvent(T::TouchUp, 0, {540, 960}),
                          touchEvent(T::TouchDown, 0, {0, 1920})}));
    EXPECT_EQ(translator.fingersDown(), 2);
}

// Finger numbers are only compared within one device, so the key for a touch is device and finger
// together. With the number alone, the second press would look like the first finger going down
// twice.
TEST_F(SdlInput, SameFingerNumberOnAnotherDeviceIsAnotherTouch) {
    auto events = feed({finger(SDL_FINGERDOWN, 1, 0, 0, 1), finger(SDL_FINGERDOWN, 1, 0, 0, 2)});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 0);
    EXPECT_EQ(events[1].id, 1);
}

// Mouse positions come in points, not fractions: (100, 200) doubles to (200, 400), and y turns
// into 1920 - 400 = 1520. The bottom edge, 960 points, becomes y = 0.
TEST_F(SdlInput, MouseScalesPointsToPixelsAndFlipsY) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 10;
    motion.motion.y = 960;
    auto events =
        feed({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 200), motion,
              button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 0), button(SDL_MOUSEBUTTONDOWN, 8, 0, 0)});
    ASSERT_EQ(events.size(), 3u); // the eighth button means nothing to the app
    EXPECT_EQ(events[0].type, T::MouseButton);
    EXPECT_EQ(events[0].button, MouseButton::Left);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[0].position, (Vec2{200, 1520}));
    EXPECT_EQ(events[1].type, T::MouseMove);
    EXPECT_EQ(events[1].position, (Vec2{20, 0}));
    EXPECT_EQ(events[2].button, MouseButton::Right);
    EXPECT_FALSE(events[2].down);
}

// SDL can send a touch a second time as a mouse event, and a mouse press as a touch, marked by
// these special ids. Passing them on would report one press twice, and the app does its own
// conversion between the two.
TEST_F(SdlInput, EventsSdlMadeUpFromTheOtherDeviceAreSkipped) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.which = SDL_TOUCH_MOUSEID;
    auto events = feed({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, SDL_TOUCH_MOUSEID), wheel,
                        finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)});
    EXPECT_TRUE(events.empty());
}

// The precise amounts are used, 1.5 rather than the whole step 1, and they travel in the event's
// position as x and y without scaling to pixels. A flipped wheel has both signs reversed.
TEST_F(SdlInput, WheelHonoursNaturalScrolling) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1.5f;
    wheel.wheel.preciseX = -0.5f;
    SDL_Event flipped = wheel;
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    auto events = feed({wheel, flipped});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].position, (Vec2{-0.5f, 1.5f}));
    EXPECT_EQ(events[1].position, (Vec2{0.5f, -1.5f}));
}

// Several SDL keys may lead to one app key: the Android back button acts as Escape, the keypad's
// Enter as Enter, and both Control keys as one.
TEST_F(SdlInput, KeysMapToTheAppsKeys) {
    struct Case {
        SDL_Keycode code;
        Key key;
    };
    for (const Case c :
         {Case{SDLK_ESCAPE, Key::Escape}, Case{SDLK_AC_BACK, Key::Escape}, Case{SDLK_RETURN, Key::Enter},
          Case{SDLK_KP_ENTER, Key::Enter}, Case{SDLK_BACKSPACE, Key::Backspace}, Case{SDLK_LEFT, Key::Left},
          Case{SDLK_DELETE, Key::Delete}, Case{SDLK_PAGEUP, Key::PageUp}, Case{SDLK_PAGEDOWN, Key::PageDown},
          Case{SDLK_LCTRL, Key::Control}, Case{SDLK_RCTRL, Key::Control}, Case{SDLK_DOWN, Key::Down}}) {
        auto events = feed({key(SDL_KEYDOWN, c.code), key(SDL_KEYUP, c.code)});
        ASSERT_EQ(events.size(), 2u) << c.code;
        EXPECT_EQ(events[0].type, T::KeyDown);
        EXPECT_EQ(events[0].key, c.key) << c.code;
        EXPECT_EQ(events[1].type, T::KeyUp);
    }
    // A letter key makes no key event, yet it still counts as handled.
    EXPECT_TRUE(feed({key(SDL_KEYDOWN, SDLK_a)}).empty());
    auto repeat = feed({key(SDL_KEYDOWN, SDLK_BACKSPACE, true)});
    ASSERT_EQ(repeat.size(), 1u);
    EXPECT_TRUE(repeat[0].repeat);
}

// The text is copied into the fixed array inside the SDL event, and the file name is a separate
// allocation. It must come from SDL_strdup because it is released with SDL's own free, and it must
// not be used after feed().
TEST_F(SdlInput, TextAndDroppedFiles) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "\xC3\xB1u", sizeof text.text.text);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/home/u/cara.jpg"); // the translator frees it (the leak checker watches)
    auto events = feed({text, drop});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, T::Text);
    EXPECT_EQ(events[0].text, "\xC3\xB1u");
    EXPECT_EQ(events[1].type, T::DropFile);
    EXPECT_EQ(events[1].text, "/home/u/cara.jpg");
}

// One CancelAll stands for all fingers, and the translator forgets them at the same moment. The
// lift that arrives later finds no finger and adds nothing, so the app does not get a lift for a
// touch already canceled.
TEST_F(SdlInput, FocusLossCancelsEverything) {
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    auto events = feed({finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f), focus, finger(SDL_FINGERUP, 3, 0.5f, 0.5f)});
    ASSERT_EQ(events.size(), 2u); // the late lift belongs to no touch any more
    EXPECT_EQ(events[1].type, T::CancelAll);
    EXPECT_EQ(translator.fingersDown(), 0);
}

// False tells the caller that the event is still its own to deal with. Window events are split:
// losing focus is input, a size change is not.
TEST_F(SdlInput, OtherEventsAreNotInput) {
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(translator.handle(resize, queue));
    EXPECT_FALSE(translator.handle(quit, queue));
    EXPECT_TRUE(queue.empty());
}

// Without a size, positions cannot be converted, so finger and mouse events are dropped; the key
// has no position and still gets through. Two events are dropped but the warning comes once, which
// keeps a moving pointer from filling the log.
TEST_F(SdlInput, WithoutWindowSizePointerEventsAreDroppedWithOneWarning) {
    LogCapture logs;
    translator.setMetrics({});
    auto events = feed({finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f),
                        button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1), key(SDL_KEYDOWN, SDLK_ESCAPE)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, T::KeyDown);
    EXPECT_EQ(logs.count("no window size"), 1);
    EXPECT_EQ(SdlInputTranslator::metricsOf(nullptr).drawableWidth, 0);
    EXPECT_TRUE(logs.contains("no window to measure"));
}

} // namespace
