// Every screen of the app at every supported screen shape, in both languages: the controls
// a person taps are on the screen, below the cut-out, apart from one another, big enough
// for a finger, and reachable where they are drawn; no text spills out of its box; the
// face frame of the editor and the dancers' faces are left uncovered.
//
// Logic only (no renderer): the layout is what the UI system hit-tests and draws, so the
// rectangles checked here are the ones a tap and the screen see.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ads/ad_settings.h"
#include "base/keys.h"
#include "content/content.h"
#include "content/prefabs.h"
#include "faces/cargar_caras.h"
#include "faces/photo_chooser.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/prefs/prefs.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/ui_system.h"
#include "shell/shell.h"
#include "ui/dialogs.h"

using namespace bailo;

namespace {

struct Size {
    int w, h, topInset;
};

// Portrait phones 9:16 to 9:22 (one with a cut-out), tablets both ways, landscape phones
// 16:9 to 22:9, and two odd window shapes.
const Size kSizes[] = {{540, 1170, 0},  {540, 1170, 80}, {720, 1280, 0}, {540, 1320, 0},
                       {1536, 2048, 0}, {2048, 1536, 0}, {1280, 720, 0}, {2340, 1080, 0},
                       {2640, 1080, 0}, {900, 700, 0},   {1000, 1250, 0}};

bool overlap(const UiRect& a, const UiRect& b, float slack = 0.5f) {
    return a.x + slack < b.xMax() && b.x + slack < a.xMax() && a.y + slack < b.yMax() &&
           b.y + slack < a.yMax();
}

UiRect intersection(const UiRect& a, const UiRect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool isUnder(const GameObject* g, const GameObject* root) {
    for (; g; g = g->parent())
        if (g == root) return true;
    return false;
}

// Every active object of the running scenes, depth first.
std::vector<GameObject*> activeObjects() {
    std::vector<GameObject*> out;
    auto collect = [&](const Scene& s) {
        s.visit([&](const GameObject& g) {
            if (g.isDestroyed() || !g.activeInHierarchy()) return false;
            out.push_back(const_cast<GameObject*>(&g));
            return true;
        });
    };
    if (Scene* a = engine().scenes().activeScene()) collect(*a);
    collect(engine().scenes().persistentScene());
    return out;
}

// The clip a control is seen through (its nearest masked ancestor), if any.
std::optional<UiRect> clipOf(const GameObject* g) {
    for (const GameObject* p = g->parent(); p; p = p->parent())
        if (p->getComponent<RectMask2D>()) return p->getComponent<RectTransform>()->screenRect();
    return std::nullopt;
}

// Where a label's letters are drawn on the screen, if it draws any.
std::optional<UiRect> inkOf(Label& l) {
    std::vector<UiQuad> quads;
    l.populate(quads, Color::white());
    if (quads.empty()) return std::nullopt;
    float x0 = quads[0].corners[0].x, x1 = x0, y0 = quads[0].corners[0].y, y1 = y0;
    for (const UiQuad& q : quads)
        for (const Vec2& c : q.corners) {
            x0 = std::min(x0, c.x);
            x1 = std::max(x1, c.x);
            y0 = std::min(y0, c.y);
            y1 = std::max(y1, c.y);
        }
    return UiRect{x0, y0, x1 - x0, y1 - y0};
}

const Canvas* canvasOf(const GameObject* g) {
    for (; g; g = g->parent())
        if (auto* c = g->getComponent<Canvas>()) return c;
    return nullptr;
}

struct View {
    const char* name;
    const char* scene;
    int dancers = 1;
    std::function<void()> open;   // brings up the layer to check, once the scene runs
    const char* layer = nullptr;  // only controls under this object count (a modal layer)
    bool dancers3D = false;       // the main camera shows the dancers on this screen
    std::function<void()> close;  // puts the screen back as the next view of its group wants it
    int frames = 2;               // run after opening and after closing (a dialog animates)
    bool faceOpensEditor = false; // a tap on a dancer's face opens it in the face editor
};

GameObject* object(const char* name) {
    GameObject* g = findObject(name, true);
    EXPECT_NE(g, nullptr) << name;
    return g;
}

void show(const char* name) {
    if (GameObject* g = object(name)) g->setActive(true);
}

void press(const char* name) {
    if (GameObject* g = object(name))
        if (auto* b = g->getComponent<Button>()) b->press();
}

void hide(const char* name) {
    if (GameObject* g = object(name)) g->setActive(false);
}

// The gallery picker's own chooser (a window's), asked for by the editor's GALLERY button,
// over a pictures folder of `count` photos (none: a folder that does not exist, whose name
// the hint then shows).
void openPhotoChooser(int count) {
    const std::string dir = testing::TempDir() + "bailo_shapes_pictures_" + std::to_string(count);
    device().picturesDir = dir;
    if (count > 0) {
        std::filesystem::create_directories(dir);
        Image img(8, 8, PixelFormat::RGBA32);
        for (int i = 0; i < count; ++i) (void)writePng(img, dir + "/photo" + std::to_string(i) + ".png");
    }
    show("FaceEditor");
    press("GaleriaButton");
    EXPECT_TRUE(galleryPicker().waiting());
    EXPECT_NE(showPhotoChooser(), nullptr);
}

// In groups of one scene: a group runs in one engine, its first view as the scene opens,
// each next one opened after the one before it was closed.
const std::vector<View>& views() {
    static const std::vector<View> v = {
        {"splash", bailo::scenes::kSplash},
        {"settings", bailo::scenes::kSplash, 1, [] { show("PanelSettings"); }, "PanelSettings", false,
         [] { hide("PanelSettings"); }},
        {"share link", bailo::scenes::kSplash, 1, [] { show("CompartirPanel"); }, "CompartirPanel", false,
         [] { hide("CompartirPanel"); }},
        {"dialog", bailo::scenes::kSplash, 1,
         [] {
             // The dialog manager comes with the start-up scene, which this run skips.
             if (!DialogController::instance())
                 content::spawnDialogController(*engine().scenes().activeScene());
             engine().runFrames(1);
             if (DialogController* d = DialogController::instance())
                 d->ShowYesNoDialog("Title", "A message of two lines\nfor the dialog", {}, {}, "test",
                                    DialogShow::REPLACE_CURRENT);
         },
         "YesNoDialog", false, [] { press("NoButton"); }, 12},
        {"consent", bailo::scenes::kSplash, 1,
         [] {
             // The ad layer comes with the start-up scene, which this run skips; it asks
             // nothing of a real server.
             adSettings().useServer("https://127.0.0.1:9/");
             content::spawnPubliController(*engine().scenes().activeScene());
             engine().runFrames(1);
             show("PopupGDPR");
         },
         "PopupGDPR"},
        {"number of dancers", bailo::scenes::kNumJug, 2, {}, nullptr, true},
        {"one dancer", bailo::scenes::kSelectorGen, 1, {}, nullptr, true, {}, 2, true},
        {"face editor", bailo::scenes::kSelectorGen, 1, [] { show("FaceEditor"); }, "FaceEditor", false,
         [] { hide("FaceEditor"); }},
        {"face editor with a notice and the next face", bailo::scenes::kSelectorGen, 1,
         [] {
             show("FaceEditor");
             show("SiguienteCaraButton");
             if (GameObject* n = object("AvisoCara")) {
                 n->getComponent<Label>()->text = "No face was found in this photo: fit it by hand";
                 n->setActive(true);
             }
         },
         "FaceEditor", false,
         [] {
             hide("SiguienteCaraButton");
             hide("AvisoCara");
             hide("FaceEditor");
         }},
        {"photo chooser", bailo::scenes::kSelectorGen, 1, [] { openPhotoChooser(7); }, "PhotoChooser", false,
         [] {
             press("CancelButton");
             hide("FaceEditor");
         }},
        {"photo chooser with no photos", bailo::scenes::kSelectorGen, 1, [] { openPhotoChooser(0); },
         "PhotoChooser", false,
         [] {
             press("CancelButton");
             hide("FaceEditor");
         }},
        {"face gallery", bailo::scenes::kSelectorGen, 1, [] { show("FaceGallery"); }, "FaceGallery", false,
         [] { hide("FaceGallery"); }},
        {"face gallery with faces", bailo::scenes::kSelectorGen, 1,
         [] {
             show("FaceGallery");
             // Entries as the gallery makes them for stored faces, without files to decode.
             if (GameObject* g = object("FaceGallery"))
                 if (auto* gallery = g->getComponent<CargarCaras>(); gallery && gallery->item)
                     for (int i = 0; i < 5; ++i) gallery->item(gallery->SpawnPoint.get());
         },
         "FaceGallery"},
        {"two dancers", bailo::scenes::kSelectorGen, 2, {}, nullptr, true, {}, 2, true},
        {"wardrobe", bailo::scenes::kSelectorGen, 2, [] { press("Vestir_P2"); }, "Vestuario"},
        {"text", bailo::scenes::kTextos},
        {"dance list", bailo::scenes::kSelectorBailes},
        {"stage", "ESC_1", 2, {}, nullptr, true},
        {"result panel", "ESC_1", 2, [] { show("ResultPanel"); }, "ResultPanel", false,
         [] { hide("ResultPanel"); }},
        {"video not recorded", "ESC_1", 2, [] { show("VistaError"); }, "VistaError", false,
         [] { hide("VistaError"); }},
        {"video saved", "ESC_1", 2, [] { show("PopupSave"); }, "PopupSave", false, [] { hide("PopupSave"); }},
        {"rate us", "ESC_1", 2, [] { show("RateUsPanel"); }, "RateUsPanel"},
    };
    return v;
}

// The views in runs of one scene and group size.
std::vector<std::vector<const View*>> groups() {
    std::vector<std::vector<const View*>> out;
    for (const View& v : views()) {
        if (out.empty() || std::string(out.back().front()->scene) != v.scene ||
            out.back().front()->dancers != v.dancers)
            out.emplace_back();
        out.back().push_back(&v);
    }
    return out;
}

struct Checker {
    Size size;
    const View& view;
    std::string lang;

    [[nodiscard]] std::string where() const {
        return std::string(view.name) + " at " + std::to_string(size.w) + "x" + std::to_string(size.h) +
               (size.topInset ? " (cut-out)" : "") + " in " + lang;
    }

    void run() {
        const GameObject* layer = view.layer ? findObject(view.layer, true) : nullptr;
        if (view.layer) { ASSERT_NE(layer, nullptr) << where(); }
        const float W = static_cast<float>(size.w), H = static_cast<float>(size.h);
        const float top = H - static_cast<float>(size.topInset);
        const float minSide = 0.08f * std::min(W, H);

        struct Control {
            GameObject* go;
            UiRect r;          // what of it is in view
            bool whole = true; // not cut by the edge of a scrolled list
        };
        std::vector<Control> controls;
        std::vector<Label*> labels;
        for (GameObject* g : activeObjects()) {
            if (layer && !isUnder(g, layer)) continue;
            if (auto* l = g->getComponent<Label>(); l && l->isActiveAndEnabled() && !l->text.empty())
                labels.push_back(l);
            auto* sel = g->getComponent<Selectable>();
            if (!sel || !sel->isActiveAndEnabled() || !g->getComponent<RectTransform>()) continue;
            UiRect r = g->getComponent<RectTransform>()->screenRect();
            bool whole = true;
            // A list cell scrolled out of its viewport is not on screen to be tapped; one
            // half scrolled in shows only its part inside.
            if (auto clip = clipOf(g)) {
                if (!overlap(r, *clip, 1)) continue;
                const UiRect in = intersection(r, *clip);
                whole = in.width >= r.width - 1 && in.height >= r.height - 1;
                r = in;
            }
            controls.push_back({g, r, whole});
        }
        EXPECT_FALSE(controls.empty()) << where();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Control& c = controls[i];
            const std::string& n = c.go->name();
            EXPECT_GE(c.r.x, -0.5f) << n << " leaves the screen on the left, " << where();
            EXPECT_GE(c.r.y, -0.5f) << n << " leaves the screen at the bottom, " << where();
            EXPECT_LE(c.r.xMax(), W + 0.5f) << n << " leaves the screen on the right, " << where();
            EXPECT_LE(c.r.yMax(), top + 0.5f) << n << " reaches the top edge or the cut-out, " << where();
            if (c.whole) {
                EXPECT_GE(std::min(c.r.width, c.r.height), minSide - 0.5f)
                    << n << " is " << c.r.width << "x" << c.r.height << " px, too small, " << where();
            }
            // Where it is drawn, a tap reaches it (nothing else takes the tap).
            const Vec2 centre{c.r.x + c.r.width / 2, c.r.y + c.r.height / 2};
            if (auto clip = clipOf(c.go); !clip || clip->contains(centre)) {
                GameObject* hit = ui().hitTest(centre);
                EXPECT_TRUE(hit && isUnder(hit, c.go))
                    << n << " is covered by " << (hit ? hit->name() : std::string("nothing")) << ", "
                    << where();
            }
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const Control& d = controls[j];
                if (isUnder(d.go, c.go) || isUnder(c.go, d.go)) continue;
                EXPECT_FALSE(overlap(c.r, d.r)) << n << " overlaps " << d.go->name() << ", " << where();
            }
        }
        for (Label* l : labels) checkText(*l, W, top);
        checkInk(labels, controls);
        if (std::string(view.name).rfind("face editor", 0) == 0) {
            checkFaceFrame();
            checkPhotoClear(labels, controls);
        }
        if (view.dancers3D) checkFaces();
    }

    // The text fits its box at the smallest size it may shrink to.
    void checkText(Label& l, float W, float top) {
        RectTransform* rt = l.rectTransform();
        const UiRect box = rt->rect();
        const int keep = l.fontSize;
        if (l.bestFit) l.fontSize = std::max(1, l.minSize);
        const Vec2 need = l.preferredSize(box.width);
        l.fontSize = keep;
        const std::string who = "'" + l.text + "' (" + l.gameObject().name() + ")";
        EXPECT_LE(need.x, box.width + 1) << who << " is wider than its box, " << where();
        EXPECT_LE(need.y, box.height + 1) << who << " is taller than its box, " << where();
        if (clipOf(&l.gameObject())) return;
        const UiRect r = rt->screenRect();
        EXPECT_TRUE(r.x >= -0.5f && r.xMax() <= W + 0.5f && r.y >= -0.5f && r.yMax() <= top + 0.5f)
            << who << " is cut by the screen edge or the cut-out, " << where();
    }

    // No text is drawn over a control it is not part of, nor over another text: a text that
    // runs into a button is cut by it or hides it.
    template <typename Controls>
    void checkInk(const std::vector<Label*>& labels, const Controls& controls) {
        struct Ink {
            Label* l;
            UiRect r;
        };
        std::vector<Ink> inks;
        for (Label* l : labels) {
            std::optional<UiRect> ink = inkOf(*l);
            if (!ink) continue;
            if (auto clip = clipOf(&l->gameObject())) {
                if (!overlap(*ink, *clip, 1)) continue;
                ink = intersection(*ink, *clip);
            }
            inks.push_back({l, *ink});
        }
        for (std::size_t i = 0; i < inks.size(); ++i) {
            GameObject* g = &inks[i].l->gameObject();
            const std::string who = "'" + inks[i].l->text + "' (" + g->name() + ")";
            for (const auto& c : controls) {
                if (isUnder(g, c.go) || isUnder(c.go, g)) continue;
                EXPECT_FALSE(overlap(inks[i].r, c.r, 1))
                    << who << " is drawn over " << c.go->name() << ", " << where();
            }
            for (std::size_t j = i + 1; j < inks.size(); ++j) {
                GameObject* h = &inks[j].l->gameObject();
                if (isUnder(g, h) || isUnder(h, g)) continue;
                EXPECT_FALSE(overlap(inks[i].r, inks[j].r, 1))
                    << who << " is drawn over '" << inks[j].l->text << "' (" << h->name() << "), " << where();
            }
        }
    }

    // The photo, as it first lies, is not under the words or the buttons of the editor (on a
    // tablet they once covered its top and bottom): the person sees what they fit.
    template <typename Controls>
    void checkPhotoClear(const std::vector<Label*>& labels, const Controls& controls) {
        GameObject* photo = object("PassThroughFoto");
        ASSERT_TRUE(photo);
        UiRect pr = photo->getComponent<RectTransform>()->screenRect();
        // What of it is on the screen (in landscape it reaches past the top and bottom).
        pr = intersection(pr, {0, 0, static_cast<float>(size.w), static_cast<float>(size.h)});
        for (const auto& c : controls)
            EXPECT_FALSE(overlap(c.r, pr, 1)) << c.go->name() << " lies over the photo, " << where();
        for (Label* l : labels)
            if (auto ink = inkOf(*l)) {
                EXPECT_FALSE(overlap(*ink, pr, 1)) << "'" << l->text << "' lies over the photo, " << where();
            }
    }

    // Nothing but the photo and its backdrop is drawn inside the face frame.
    void checkFaceFrame() {
        GameObject* frame = object("RectCara");
        GameObject* editor = object("FaceEditor");
        ASSERT_TRUE(frame && editor);
        const UiRect fr = frame->getComponent<RectTransform>()->screenRect();
        EXPECT_TRUE(fr.x >= 0 && fr.y >= 0 && fr.xMax() <= static_cast<float>(size.w) &&
                    fr.yMax() <= static_cast<float>(size.h - size.topInset))
            << "the face frame is not whole on the screen, " << where();
        const GameObject* lines = object("LineasAjuste");
        GameObject* photo = object("PassThroughFoto");
        ASSERT_TRUE(lines && photo);
        // The photo, not yet moved by the user, lies under the whole frame.
        const UiRect pr = photo->getComponent<RectTransform>()->screenRect();
        EXPECT_TRUE(pr.x <= fr.x + 1 && pr.y <= fr.y + 1 && pr.xMax() >= fr.xMax() - 1 &&
                    pr.yMax() >= fr.yMax() - 1)
            << "the photo (" << pr.x << ", " << pr.y << ", " << pr.width << " x " << pr.height
            << ") is not under the frame, " << where();
        const Canvas* editorCanvas = canvasOf(editor);
        bool afterPhoto = false;
        for (GameObject* g : activeObjects()) {
            if (g == photo) afterPhoto = true;
            // What the UI draws later: the rest of the editor's canvas, and canvases above it.
            const Canvas* c = canvasOf(g);
            const bool over =
                c == editorCanvas ? afterPhoto : c && c->sortingOrder > editorCanvas->sortingOrder;
            auto* gr = g->getComponent<Graphic>();
            if (!over || !gr || !gr->isActiveAndEnabled() || gr->effectiveColor().a <= 0.01f) continue;
            const std::string& n = g->name();
            if (g == photo || isUnder(g, lines) || isUnder(g, frame)) continue;
            EXPECT_FALSE(overlap(g->getComponent<RectTransform>()->screenRect(), fr, 1))
                << n << " is drawn over the face frame, " << where();
        }
    }

    // No control, text or panel stands on a dancer's face; where a tap on the dancer opens
    // the face editor, a tap on the face does (not only one on the body).
    void checkFaces() {
        Camera* cam = Camera::main();
        if (!cam) return;
        for (GameObject* g : activeObjects()) {
            if (g->tag() != "Prota1" && g->tag() != "Prota2") continue;
            auto* r = g->getComponent<Renderer3D>();
            if (!r || !r->isActiveAndEnabled()) continue;
            const Aabb b = r->bounds();
            const Vec3 p = cam->worldToScreenPoint((b.min + b.max) * 0.5f);
            const float px = p.x + cam->viewport.x * static_cast<float>(size.w);
            const float py = p.y + cam->viewport.y * static_cast<float>(size.h);
            if (p.z <= 0 || px < 0 || py < 0 || px > static_cast<float>(size.w) ||
                py > static_cast<float>(size.h))
                continue;
            if (view.faceOpensEditor) {
                GameObject* hit = ui().hitTest({px, py});
                EXPECT_TRUE(hit && hit->name().rfind("button_", 0) == 0)
                    << "a tap on the face of " << g->parent()->name() << " reaches "
                    << (hit ? hit->name() : std::string("nothing")) << ", not its dancer's button, "
                    << where();
            }
            for (GameObject* o : activeObjects()) {
                auto* gr = o->getComponent<Graphic>();
                if (!gr || !gr->isActiveAndEnabled() || gr->effectiveColor().a <= 0.05f) continue;
                const UiRect rr = o->getComponent<RectTransform>()->screenRect();
                if (rr.width >= static_cast<float>(size.w) - 1 && rr.height >= static_cast<float>(size.h) - 1)
                    continue; // a backdrop
                EXPECT_FALSE(rr.contains({px, py}))
                    << o->name() << " covers the face of " << g->parent()->name() << ", " << where();
            }
        }
    }
};

void setScreen(Size size) {
    device().setScreen(size.w, size.h, size.topInset);
    ui().setScreenSize(size.w, size.h);
    renderSystem().setScreenSizeWithoutRenderer({size.w, size.h});
}

// `size` is the screen the checks see; a window that started at `from` is resized to it
// once the group's first view is open.
// `plant`, when given, changes the screen just before it is checked.
void runGroup(const std::vector<const View*>& group, Size size, const std::string& lang,
              std::optional<Size> from = std::nullopt, const std::function<void()>& plant = {}) {
    Engine engine;
    content::install(engine);
    setScreen(from.value_or(size));
    device().systemLanguage = lang;
    prefs().setInt(keys::kFirstTime, 1);
    prefs().setInt(keys::kNumCharacters, group.front()->dancers);
    ASSERT_TRUE(engine.start(group.front()->scene)) << group.front()->name;
    engine.runFrames(3);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const View& v = *group[i];
        if (v.open) {
            v.open();
            engine.runFrames(v.frames);
        }
        if (from && i == 0) {
            setScreen(size);
            engine.runFrames(2);
        }
        if (plant) plant();
        ui().layoutAll();
        Checker{size, v, lang}.run();
        if (v.close) {
            v.close();
            engine.runFrames(v.frames);
        }
    }
}

} // namespace

TEST(ScreenShapes, EveryScreenFitsEveryShape) {
    for (const auto& group : groups())
        for (Size s : kSizes) {
            SCOPED_TRACE(testing::Message() << group.front()->name << " " << s.w << "x" << s.h);
            runGroup(group, s, "English");
        }
}

// Text boxes are sized in design units, the same at every size of one shape: the longer
// Spanish words are checked on a portrait phone, a tablet each way, and landscape phones.
TEST(ScreenShapes, SpanishTextFitsToo) {
    const Size sizes[] = {{540, 1170, 0}, {1536, 2048, 0}, {2048, 1536, 0}, {1280, 720, 0}, {900, 700, 0}};
    for (const auto& group : groups())
        for (Size s : sizes) {
            SCOPED_TRACE(testing::Message() << group.front()->name << " " << s.w << "x" << s.h);
            runGroup(group, s, "Spanish");
        }
}

// A window resized while a screen is open lays that screen out again for its new shape,
// and what opens after the resize opens laid out for it.
TEST(ScreenShapes, AResizedWindowIsLaidOutAgain) {
    struct Resize {
        Size from, to;
    };
    const Resize resizes[] = {{{540, 1170, 0}, {2340, 1080, 0}},
                              {{1280, 720, 0}, {720, 1280, 0}},
                              {{540, 1170, 0}, {1000, 1250, 0}}};
    for (const auto& group : groups())
        for (const Resize& r : resizes) {
            SCOPED_TRACE(testing::Message() << group.front()->name << " " << r.from.w << "x" << r.from.h
                                            << " to " << r.to.w << "x" << r.to.h);
            runGroup(group, r.to, "English", r.from);
        }
}

// The checks above fail where a text does not fit: a string planted in a label, or a text
// box moved onto the controls below it (as the consent popup's explanation once ran into
// its partners' links), is reported by name.
TEST(ScreenShapes, AMisfitTextFailsTheCheck) {
    struct Case {
        const char* view;
        const char* label;
        std::function<void(GameObject*)> plant;
        const char* says;
    };
    // Too long at the smallest size any label may shrink to.
    const auto longText = [](GameObject* g) {
        std::string t;
        for (int i = 0; i < 30; ++i) t += std::string(30, 'W') + " ";
        g->getComponent<Label>()->text = t;
    };
    const Case cases[] = {
        {"splash", "Tagline", longText, "than its box"},
        {"consent", "TextoGeneral", longText, "than its box"},
        {"consent", "TextoGeneral",
         [](GameObject* g) {
             auto* rt = g->getComponent<RectTransform>();
             rt->anchoredPosition = {0, -260};
             rt->sizeDelta = {860, 380};
         },
         "is drawn over LinkZevezoz"},
        {"number of dancers", "Title",
         [](GameObject* g) {
             if (GameObject* choice = findObject("Toggle1", true)) {
                 auto* to = g->getComponent<RectTransform>();
                 const auto* from = choice->getComponent<RectTransform>();
                 to->anchorMin = from->anchorMin;
                 to->anchorMax = from->anchorMax;
                 to->pivot = from->pivot;
                 to->anchoredPosition = from->anchoredPosition;
             }
         },
         "is drawn over Toggle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view << ": " << c.label);
        std::vector<const View*> group;
        for (const auto& g : groups())
            for (const View* v : g) {
                if (std::string(v->name) == c.view) {
                    group.assign(g.begin(), g.end());
                    while (std::string(group.back()->name) != c.view) group.pop_back();
                }
            }
        ASSERT_FALSE(group.empty());
        testing::TestPartResultArray failures;
        {
            testing::ScopedFakeTestPartResultReporter intercept(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            const std::string label = c.label;
            runGroup(group, {540, 1170, 0}, "English", std::nullopt, [&] {
                // Only the view under test: the ones before it in its group open as usual.
                if (GameObject* g = findObject(label, true); g && g->activeInHierarchy()) c.plant(g);
            });
        }
        bool named = false;
        for (int i = 0; i < failures.size(); ++i) {
            const std::string m = failures.GetTestPartResult(i).message();
            named = named || (m.find(std::string("(") + c.label + ")") != std::string::npos &&
                              m.find(c.says) != std::string::npos);
        }
        EXPECT_TRUE(named) << "no failure says that " << c.label << " " << c.says << " (" << failures.size()
                           << " failures)";
    }
}

// The range the app refuses outside of at start holds every shape laid out above, and
// nothing more elongated, smaller or larger.
TEST(ScreenShapes, TheSupportedRangeIsTheShapesLaidOut) {
    for (Size s : kSizes) EXPECT_EQ(unsupportedScreenReason(s.w, s.h), "") << s.w << "x" << s.h;
    struct Case {
        int w, h;
        bool ok;
    };
    const Case cases[] = {{1080, 2640, true}, {2640, 1080, true},  {1084, 2640, true}, {1080, 2700, false},
                          {2000, 500, false}, {1000, 1000, true},  {64, 96, true},     {20, 40, false},
                          {4096, 2160, true}, {4100, 2160, false}, {180, 390, true},   {390, 160, true}};
    for (const Case& c : cases)
        EXPECT_EQ(unsupportedScreenReason(c.w, c.h).empty(), c.ok) << c.w << "x" << c.h;
}
