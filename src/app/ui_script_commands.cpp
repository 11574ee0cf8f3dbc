/*
 * Registers the script commands that act on the screen as a person would: touches, mouse and keys,
 * waits and checks on what is shown, screenshots, and closing ads. Pointer commands share one
 * path: atObject() has screenPoint() turn the object's name into a point, then the handler queues
 * input there and runs the frames that carry it out. The expect commands read the live objects and
 * run no frames, so a wait belongs before them when a result comes late. Some handlers keep a
 * reference to the host, which has to outlive the runner.
 */
#include "app/ui_script_commands.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "app/ad_closer.h"
#include "app/app_host.h"
#include "platform/input/input.h"
#include "platform/media/image_codec.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/ui_system.h"
#include "stage/custom_text.h"
#include "stage/music_manager.h"

namespace bailo {

namespace {

bool toBool(const std::string& s, bool& out) {
    if (s == "true")
        out = true;
    else if (s == "false")
        out = false;
    else
        return false;
    return true;
}

std::string needBool(const ScriptLine& l, std::size_t i) {
    bool b;
    return i < l.args.size() && !toBool(l.args[i], b) ? "'" + l.args[i] + "' is not true or false" : "";
}

// Checks from one index to the end, so arguments before it, such as the object's name, can be
// text. Negative numbers pass, as drags and scrolls go both ways. An empty argument needs its own
// test: strtod stops at once and *end is already the closing zero, as after a full parse.
std::string needNumbers(const ScriptLine& l, std::size_t from) {
    for (std::size_t i = from; i < l.args.size(); ++i) {
        char* end = nullptr;
        std::strtod(l.args[i].c_str(), &end);
        if (l.args[i].empty() || *end) return "'" + l.args[i] + "' is not a number";
    }
    return {};
}

// Where a person would touch an object: the centre of its rectangle on screen.
bool screenPoint(const std::string& name, Vec2& out, std::string& error) {
    GameObject* g = findObject(name);
    if (!g) {
        error = "no active object '" + name + "'";
        return false;
    }
    auto* rt = g->getComponent<RectTransform>();
    if (rt) {
        // Positions may be out of date after a text or an active state changed, so the layout is
        // worked out before the rectangle is read.
        ui().layoutAll();
        out = rt->screenCenter();
        return true;
    }
    // A 3D object (a dancer's head): the middle of its picture through the main camera.
    Aabb box;
    // The box is the union of the active renderers, children included; one without valid bounds is
    // left out so that it cannot spoil the middle.
    for (Renderer3D* r : g->getComponentsInChildren<Renderer3D>())
        if (r->isActiveAndEnabled()) {
            const Aabb b = r->bounds();
            if (!b.valid()) continue;
            box.extend(b.min);
            box.extend(b.max);
        }
    Camera* cam = Camera::main();
    if (!box.valid() || !cam) {
        error = "'" + name + "' is neither on the screen's UI nor drawn by the main camera";
        return false;
    }
    // The point is offset by the camera's viewport, whose x and y are fractions of the screen:
    // with viewport.x at 0.25 on a screen 800 wide, p.x = 100 becomes 300.
    const Vec3 p = cam->worldToScreenPoint(box.center());
    const Vec2 at{p.x + cam->viewport.x * static_cast<float>(ui().screenWidth()),
                  p.y + cam->viewport.y * static_cast<float>(ui().screenHeight())};
    // A p.z of zero or less is not in front of the camera, and such a point can still land inside
    // the screen's edges, so the edges alone would not rule it out.
    if (p.z <= 0 || at.x < 0 || at.y < 0 || at.x > static_cast<float>(ui().screenWidth()) ||
        at.y > static_cast<float>(ui().screenHeight())) {
        error = "'" + name + "' is not in the main camera's view";
        return false;
    }
    out = at;
    return true;
}

// Waits until the whole gesture has been played, for at most 30 seconds of game time, so that the
// next command does not start while fingers are down. The result is empty whatever the gesture
// did; an expect or wait command after it checks the effect.
std::string playGesture(ScriptRunner& r, GestureScript script) {
    input().play(std::move(script));
    r.runFramesUntil([] { return !input().scriptPlaying(); }, 30);
    r.engine().frame(); // the frame in which the last lift is seen
    return {};
}

float numberArg(const ScriptLine& l, std::size_t i) {
    return static_cast<float>(std::atof(l.args[i].c_str()));
}

Vec2 offsetArg(const ScriptLine& l, std::size_t i) { return {numberArg(l, i), numberArg(l, i + 1)}; }

// Every pointer command starts at an object's centre on screen, or fails on an object a
// person could not touch.
ScriptRunner::Handler atObject(std::function<std::string(ScriptRunner&, const ScriptLine&, Vec2)> act) {
    // The object is looked up when the line runs, not when the command is registered, so it can
    // belong to a scene that an earlier line opened. args[0] exists because the commands built
    // this way ask for at least one argument.
    return [act = std::move(act)](ScriptRunner& r, const ScriptLine& l) -> std::string {
        Vec2 p;
        std::string err;
        if (!screenPoint(l.args[0], p, err)) return err;
        return act(r, l, p);
    };
}

// The floor of 1 keeps a count of 0 or less from reaching mouseDrag(), which divides by it; a
// missing argument gives the fallback.
int framesArg(const ScriptLine& l, std::size_t i, int fallback) {
    return i < l.args.size() ? std::max(1, std::atoi(l.args[i].c_str())) : fallback;
}

// Names match exactly, in lower case, and 'back' and 'escape' are the same key. An unknown name
// gives nullopt, which the key command's validator turns into a bad script; its handler can
// therefore use the value untested.
std::optional<Key> scriptKey(const std::string& name) {
    static const std::pair<const char*, Key> kKeys[] = {
        {"escape", Key::Escape},     {"back", Key::Escape}, {"enter", Key::Enter}, {"up", Key::Up},
        {"down", Key::Down},         {"left", Key::Left},   {"right", Key::Right}, {"pageup", Key::PageUp},
        {"pagedown", Key::PageDown}, {"home", Key::Home},   {"end", Key::End}};
    for (const auto& [n, k] : kKeys)
        if (name == n) return k;
    return std::nullopt;
}

// A drag with the right mouse button, or with the left one and Ctrl held, in even steps.
void mouseDrag(ScriptRunner& r, Vec2 from, Vec2 by, int frames, bool rightButton) {
    InputQueue& q = inject();
    const MouseButton button = rightButton ? MouseButton::Right : MouseButton::Left;
    // Ctrl goes down a frame ahead of the button, so that the press is already seen with Ctrl
    // held.
    if (!rightButton) {
        q.keyDown(Key::Control);
        r.engine().frame();
    }
    q.mouseButton(button, true, from);
    r.engine().frame();
    for (int i = 1; i <= frames; ++i) {
        // Steps are measured from the start rather than added up, so rounding does not pile up and
        // the last one lands on from + by, where the button is released. With by = (100, 0) and 10
        // frames the moves are 10, 20 and so on up to 100 from the start.
        q.mouseMove(from + by * (static_cast<float>(i) / static_cast<float>(frames)));
        r.engine().frame();
    }
    q.mouseButton(button, false, from + by);
    r.engine().frame();
    // Ctrl is let go after a frame has handled the release, so that the button comes up with Ctrl
    // still held.
    if (!rightButton) q.keyUp(Key::Control);
    r.engine().runFrames(2);
}

} // namespace

void addUiScriptCommands(ScriptRunner& runner, AppHost& host) {
    // Songs are synthesised on a worker: a stage entered before its song is ready starts it
    // late, by however long the machine took, and the same choices stop giving the same video.
    runner.addCommand("wait-song", {1, 2, "DANCE [TIMEOUT_SECONDS]",
                                    [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                                        const int dance = std::atoi(l.args[0].c_str());
                                        const double timeout =
                                            l.args.size() > 1 ? std::strtod(l.args[1].c_str(), nullptr) : 30;
                                        // DANCE counts from 1 and the list from 0, so dance 1
                                        // reads m->b[0]. A number outside the list counts as not
                                        // ready and ends in the timeout. The manager is fetched
                                        // again on each test, since it may not exist yet when the
                                        // wait begins.
                                        auto ready = [dance] {
                                            MusicManager* m = MusicManager::Instance();
                                            if (!m || dance < 1 || dance > static_cast<int>(m->b.size()))
                                                return false;
                                            SoundSource* s = m->b[static_cast<std::size_t>(dance - 1)].get();
                                            return s && s->clip() != nullptr;
                                        };
                                        if (r.runFramesUntilWall(ready, timeout)) return {};
                                        return "the song of dance " + l.args[0] + " was not ready within " +
                                               (l.args.size() > 1 ? l.args[1] : std::string("30")) + " s";
                                    },
                                    [](const ScriptLine& l) { return needNumbers(l, 0); }});
    runner.addCommand("tap", {1, 1, "OBJECT", atObject([](ScriptRunner& r, const ScriptLine&, Vec2 p) {
                                  return playGesture(r, GestureScript::tap(p));
                              })});
    runner.addCommand("key", {1, 1, "escape|back|enter|up|down|left|right|pageup|pagedown|home|end",
                              [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                                  inject().key(*scriptKey(l.args[0]));
                                  r.engine().runFrames(2);
                                  return {};
                              },
                              [](const ScriptLine& l) -> std::string {
                                  return scriptKey(l.args[0]) ? "" : "unknown key '" + l.args[0] + "'";
                              }});
    // The mouse as a desktop user moves it: the wheel over an object, a drag with the right
    // button held, or with the left one while Ctrl is down.
    runner.addCommand("wheel", {2, 2, "OBJECT NOTCHES",
                                atObject([](ScriptRunner& r, const ScriptLine& l, Vec2 p) -> std::string {
                                    // The pointer gets to the object a frame before the wheel
                                    // turns, so that the notches go to what is under it.
                                    inject().mouseMove(p);
                                    r.engine().frame();
                                    inject().scroll(numberArg(l, 1));
                                    r.engine().runFrames(2);
                                    return {};
                                }),
                                [](const ScriptLine& l) { return needNumbers(l, 1); }});
    // Both names share one handler; right is copied into it, because the loop's variables are gone
    // by the time the command runs.
    for (const char* name : {"right-drag", "ctrl-drag"}) {
        const bool right = std::string(name) == "right-drag";
        runner.addCommand(name,
                          {3, 4, "OBJECT DX DY [FRAMES]",
                           atObject([right](ScriptRunner& r, const ScriptLine& l, Vec2 p) -> std::string {
                               mouseDrag(r, p, offsetArg(l, 1), framesArg(l, 3, 10), right);
                               return {};
                           }),
                           [](const ScriptLine& l) { return needNumbers(l, 1); }});
    }
    runner.addCommand("expect-active", {2, 2, "OBJECT true|false",
                                        [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                            bool want = l.args[1] == "true";
                                            // The lookup includes hidden objects, so that one that
                                            // exists can be reported as hidden. An object that
                                            // does not exist counts as hidden: 'expect-active
                                            // Panel false' passes, and with true the message says
                                            // that there is none.
                                            GameObject* g = findObject(l.args[0], true);
                                            bool active = g && g->activeInHierarchy();
                                            if (!g && want) return "no object '" + l.args[0] + "'";
                                            return active == want ? ""
                                                                  : "'" + l.args[0] + "' is " +
                                                                        (active ? "shown" : "hidden");
                                        },
                                        [](const ScriptLine& l) { return needBool(l, 1); }});
    // What a person waits to see: work that ends off the main thread (a save, a decode)
    // shows its result a few frames later on a slow machine than on a fast one.
    runner.addCommand("wait-active",
                      {1, 2, "OBJECT [TIMEOUT_SECONDS]",
                       [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                           const double timeout =
                               l.args.size() > 1 ? std::strtod(l.args[1].c_str(), nullptr) : 30.0;
                           const std::string& name = l.args[0];
                           if (r.runFramesUntil([&] { return findObject(name) != nullptr; }, timeout))
                               return {};
                           return "'" + name + "' not shown within " +
                                  (l.args.size() > 1 ? l.args[1] : std::string("30")) + " s";
                       },
                       [](const ScriptLine& l) { return needNumbers(l, 1); }});
    runner.addCommand("expect-text",
                      {2, 2, "OBJECT TEXT", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                           GameObject* g = findObject(l.args[0], true);
                           if (!g) return "no object '" + l.args[0] + "'";
                           // A label of the screen, or the lettering over a stage.
                           const std::string* shown = nullptr;
                           // A label wins over stage lettering when the object has both, and
                           // hidden children are searched too. The comparison below is exact, case
                           // and spaces included.
                           if (Label* label = g->getComponentInChildren<Label>(true))
                               shown = &label->text;
                           else if (StageText* letters = g->getComponentInChildren<StageText>(true))
                               shown = &letters->text;
                           if (!shown) return "'" + l.args[0] + "' shows no text";
                           return *shown == l.args[1] ? ""
                                                      : "'" + l.args[0] + "' shows \"" + *shown +
                                                            "\", expected \"" + l.args[1] + "\"";
                       }});
    runner.addCommand("expect-interactable",
                      {2, 2, "OBJECT true|false",
                       [](ScriptRunner&, const ScriptLine& l) -> std::string {
                           // A hidden object is checked as well, and a covered one can pass: this
                           // reads the control's own state, and expect-active and expect-uncovered
                           // look at the rest.
                           GameObject* g = findObject(l.args[0], true);
                           if (!g) return "no object '" + l.args[0] + "'";
                           auto* s = g->getComponent<Selectable>();
                           if (!s) return "'" + l.args[0] + "' is not a button, toggle or input box";
                           bool want = l.args[1] == "true";
                           return s->isInteractable() == want
                                      ? ""
                                      : std::string("'") + l.args[0] + "' is " + (want ? "locked" : "usable");
                       },
                       [](const ScriptLine& l) { return needBool(l, 1); }});
    // The whole of an object is there for a finger: at its centre and near each corner the
    // topmost thing under the finger is the object itself (or a part of it), not an ad, a
    // panel or a dialog drawn over it.
    runner.addCommand(
        "expect-uncovered",
        {1, 1, "OBJECT", [](ScriptRunner&, const ScriptLine& l) -> std::string {
             GameObject* g = findObject(l.args[0]);
             if (!g) return "no active object '" + l.args[0] + "'";
             auto* rt = g->getComponent<RectTransform>();
             if (!rt) return "'" + l.args[0] + "' is not on the screen's UI";
             ui().layoutAll();
             const RectF r = rt->screenRect();
             // The corner points lie 4 inside the edges, or a quarter of the side on a small
             // object, so that they stay within it: a width of 100 gives 4, a width of 8 gives 2.
             const float ix = std::min(4.f, r.width / 4), iy = std::min(4.f, r.height / 4);
             const Vec2 points[] = {{r.x + r.width / 2, r.y + r.height / 2},
                                    {r.x + ix, r.y + iy},
                                    {r.xMax() - ix, r.y + iy},
                                    {r.x + ix, r.yMax() - iy},
                                    {r.xMax() - ix, r.yMax() - iy}};
             for (Vec2 p : points) {
                 GameObject* hit = ui().hitTest(p);
                 bool inside = false;
                 // Climbs from the thing hit through its ancestors, so a label inside a button
                 // counts as the button. With nothing hit, inside stays false and the check fails.
                 for (GameObject* h = hit; h && !inside; h = h->parent()) inside = h == g;
                 if (!inside)
                     return "'" + l.args[0] + "' is covered at (" + std::to_string(static_cast<int>(p.x)) +
                            ", " + std::to_string(static_cast<int>(p.y)) + ") by " +
                            (hit ? "'" + hit->name() + "'" : std::string("nothing that takes a touch"));
             }
             return {};
         }});
    runner.addCommand(
        "screenshot",
        {1, 1, "FILE.png", [&host](ScriptRunner& r, const ScriptLine& l) -> std::string {
             if (!host.renderer()) return "there is no screen to take a picture of (no OpenGL)";
             // A frame is run first, so that the picture shows what the commands before it did;
             // the screenshot thus costs one frame of the run.
             r.engine().frame();
             SizeI s = host.renderer()->screenSize();
             Image img = renderSystem().readScreen({0, 0, s.width, s.height}, PixelFormat::RGB24);
             if (img.empty()) return "the screen could not be read";
             return writePng(img, l.args[0]) ? "" : "cannot write " + l.args[0];
         }});
    // Holds the window still on its last frame for a capture from outside, the way a desktop
    // tool sees it: writes the window's id to NAME.wid and waits for NAME.done, with no frame
    // run meanwhile (game time stands still, so what is captured is the frame `screenshot`
    // read). Headless there is nothing to capture and it returns at once.
    runner.addCommand(
        "window-hold",
        {1, 2, "NAME [TIMEOUT_SECONDS]",
         [&host](ScriptRunner&, const ScriptLine& l) -> std::string {
             const std::uint64_t id = host.desktopWindowId();
             // Without a window the command passes at once, so an id of 0 is a failure just when
             // there is a window.
             if (!host.options().window) return {};
             if (id == 0) return "the window has no desktop id to capture it by";
             const std::string name = l.args[0];
             {
                 // The id is written under another name and then renamed, so that a tool watching
                 // for NAME.wid does not find it half written. The inner block closes the file
                 // before the rename.
                 std::ofstream out(name + ".wid.part", std::ios::trunc);
                 out << id << "\n";
                 if (!out.flush()) return "cannot write " + name + ".wid";
             }
             std::error_code ec;
             std::filesystem::rename(name + ".wid.part", name + ".wid", ec);
             if (ec) return "cannot write " + name + ".wid: " + ec.message();
             const double timeout = l.args.size() > 1 ? std::strtod(l.args[1].c_str(), nullptr) : 120.0;
             const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
             // exists() is given ec so that it reports an error through it instead of throwing. A
             // NAME.done that is already there ends the wait at once.
             while (!std::filesystem::exists(name + ".done", ec)) {
                 if (std::chrono::steady_clock::now() > until)
                     return "nobody captured the window within " + std::to_string(timeout) + " s";
                 // Window events are handled while no frame runs, so that the desktop does not
                 // take the window for hung. The limit is on the wall clock, as game time stands
                 // still here.
                 host.pumpWindowEvents();
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
             return {};
         },
         [](const ScriptLine& l) { return needNumbers(l, 1); }});
    // The touch gestures a person makes on an object, each played through the gesture
    // recogniser as real fingers would be.
    struct TouchGesture {
        const char* name;
        int minArgs, maxArgs;
        const char* usage;
        GestureScript (*make)(Vec2 at, const ScriptLine& l);
    };
    // Static because the handlers keep a reference to their row and run after
    // addUiScriptCommands() has returned.
    static const TouchGesture kTouchGestures[] = {
        {"drag", 3, 4, "OBJECT DX DY [FRAMES]",
         [](Vec2 p, const ScriptLine& l) {
             return GestureScript::drag(p, offsetArg(l, 1), framesArg(l, 3, 10));
         }},
        {"pinch", 2, 3, "OBJECT FACTOR [FRAMES]",
         [](Vec2 p, const ScriptLine& l) {
             return GestureScript::pinch(p, numberArg(l, 1), framesArg(l, 2, 10));
         }},
        {"rotate", 2, 3, "OBJECT DEGREES [FRAMES]",
         [](Vec2 p, const ScriptLine& l) {
             return GestureScript::rotate(p, numberArg(l, 1), framesArg(l, 2, 10));
         }},
        {"swipe", 3, 3, "OBJECT DX DY",
         [](Vec2 p, const ScriptLine& l) { return GestureScript::swipe(p, offsetArg(l, 1)); }},
    };
    for (const TouchGesture& g : kTouchGestures) {
        const bool isPinch = std::string(g.name) == "pinch";
        runner.addCommand(
            g.name, {g.minArgs, g.maxArgs, g.usage,
                     atObject([&g, isPinch](ScriptRunner& r, const ScriptLine& l, Vec2 p) -> std::string {
                         // Written as !(x > 0) so that 'nan', which needNumbers() lets through, is
                         // refused too. This is found when the line runs, so it ends in kFailed
                         // and not in kBadScript.
                         if (isPinch && !(numberArg(l, 1) > 0)) return "the factor must be above 0";
                         return playGesture(r, g.make(p, l));
                     }),
                     [](const ScriptLine& l) { return needNumbers(l, 1); }});
    }
    runner.addCommand("scroll", {1, 1, "DY",
                                 [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                                     inject().scroll(numberArg(l, 0));
                                     r.engine().runFrames(2);
                                     return {};
                                 },
                                 [](const ScriptLine& l) { return needNumbers(l, 0); }});
    // From here on every full-screen ad is closed as soon as a person could close it; and a
    // wait, before a tap, until none is open, so that the tap reaches the screen under it.
    auto closer = std::make_shared<std::shared_ptr<AdCloser>>();
    // Both ad commands hold the same slot, empty until the first close-ads fills it; a copy of the
    // inner pointer would leave wait-no-ad with an empty one. A second close-ads finds the slot
    // full and adds no second system to the engine.
    runner.addCommand("close-ads", {0, 0, "", [closer](ScriptRunner& r, const ScriptLine&) -> std::string {
                                        if (!*closer) {
                                            *closer = std::make_shared<AdCloser>();
                                            r.engine().addSystem(*closer);
                                        }
                                        return {};
                                    }});
    runner.addCommand("wait-no-ad", {0, 1, "[TIMEOUT_SECONDS]",
                                     [closer](ScriptRunner& r, const ScriptLine& l) -> std::string {
                                         // Without the closer an ad could stay open until the
                                         // timeout, so the script is told at once instead. This is
                                         // found at run time, since the validator sees one line
                                         // and not the order of lines.
                                         if (!*closer) return "close-ads must come first";
                                         const double timeout =
                                             l.args.empty() ? 60.0 : std::strtod(l.args[0].c_str(), nullptr);
                                         if (r.runFramesUntil([] { return !findOpenAd().open(); }, timeout))
                                             return {};
                                         return "the full-screen ad '" + findOpenAd().layer + "' stays open";
                                     },
                                     [](const ScriptLine& l) { return needNumbers(l, 0); }});
    runner.addCommand("type", {1, 1, "TEXT", [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                                   // tokenize() has already turned an escaped n inside quotes into
                                   // a newline, so it arrives here as one. No object is named, so
                                   // the script has to see to it first that the right input box
                                   // takes the text.
                                   inject().text(l.args[0]);
                                   r.engine().runFrames(2);
                                   return {};
                               }});
}

} // namespace bailo
