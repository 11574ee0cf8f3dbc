/*
 * Shows a panel of the device's pictures when the gallery picker asks for one and hands the chosen
 * path back to it. installPhotoChooser() sets the picker's presenter, which builds the panel
 * through showPhotoChooser(). A chooser remembers the number of the request it was made for and
 * answers that request alone. A tap, a dropped file, Cancel and the back key all end in choose(),
 * and onDestroy() gives an empty answer if the request is still waiting by then.
 */
#include "faces/photo_chooser.h"

#include <algorithm>
#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"
#include "platform/media/photo_sources.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/widgets.h"
#include "ui/language.h"
#include "ui/layout_constraints.h"
#include "ui/list_paging.h"
#include "ui/screen_layout.h"

namespace bailo {

namespace {

constexpr Color kDim{0, 0, 0, 0.7f};
constexpr Color kPanel = Color::rgb(66, 44, 110);
constexpr Color kCell = Color::rgb(43, 27, 74);
constexpr Color kButton = Color::rgb(255, 79, 139);

// The chooser's places: a tall panel in portrait (three pictures a row); in landscape a
// wide one over the whole screen (five a row), so its title, hint and Cancel stay in view.
struct ChooserPlace {
    // Compared with the object's name in place(), so renaming a box means renaming it here too.
    const char* name;
    RectPlace portrait, landscape;
};
// Anchor and pivot are both the top middle, so a negative y goes down from the panel's top edge.
// In portrait the title covers 90 to 190 below it, and the hint starts right there at 190.
constexpr RectPlace top(float y, Vec2 size) { return {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, y}, size}; }
constexpr RectPlace bottom(float y, Vec2 size) { return {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, y}, size}; }
constexpr ChooserPlace kChooserLayout[] = {
    {"Panel",
     {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {1000, 1700}},
     {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {1800, 1000}}},
    {"Title", top(-90, {900, 100}), top(-25, {1600, 100})},
    {"Hint", top(-190, {900, 80}), top(-125, {1600, 80})},
    {"Viewport", top(-260, {920, 1200}), top(-220, {1720, 600})},
    {"CancelButton", bottom(50, {420, 130}), bottom(30, {420, 125})},
};
// Three cells of 290 with two gaps of 15 and 10 of padding at both sides make 920, the portrait
// viewport's exact width. Five make 1530 of the 1720 in landscape, where a sixth would need 1835.
constexpr int kColumnsPortrait = 3, kColumnsLandscape = 5;

// Gives `rt` its places from the chooser's table.
void place(ShapeLayout& layout, RectTransform* rt) {
    // A name missing from the table leaves the rectangle as it was; those built with empty values
    // would then have no size.
    for (const ChooserPlace& c : kChooserLayout)
        if (rt->gameObject().name() == c.name) {
            c.portrait.applyTo(*rt);
            layout.landscape(rt, c.landscape);
            return;
        }
}

RectTransform* box(GameObject* parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot,
                   Vec2 pos, Vec2 sizeDelta) {
    auto* rt = parent->createChild(name)->addComponent<RectTransform>();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->pivot = pivot;
    rt->anchoredPosition = pos;
    rt->sizeDelta = sizeDelta;
    return rt;
}

Label* caption(GameObject* parent, const std::string& name, const std::string& s, Vec2 anchor, Vec2 pos,
               Vec2 size, int fontSize) {
    // One point serves as both anchors and the pivot, so the label is placed by that same point of
    // its own rectangle.
    auto* rt = box(parent, name, anchor, anchor, anchor, pos, size);
    auto* l = rt->gameObject().addComponent<Label>();
    l->text = s;
    l->fontSize = fontSize;
    l->bestFit = true;
    l->minSize = fontSize / 2;
    l->color = Color::white();
    return l;
}

} // namespace

std::vector<std::string> listPictures(const std::string& folder, int limit) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    // The error_code overloads keep the listing from throwing for a missing or unreadable folder;
    // an error midway ends the loop and keeps what was found.
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return out;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate code for the single entry, so one file that cannot be queried is skipped
        // without ending the loop.
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        std::string ext = it->path().extension().string();
        // ASCII letters are lowered in the extension, so ".JPG" passes as ".jpg"; the path itself
        // keeps its case.
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") out.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting comes before the cut: the same first pictures are
    // kept from run to run. A negative limit keeps them all.
    std::sort(out.begin(), out.end());
    if (limit >= 0 && static_cast<int>(out.size()) > limit) {
        log::info("Photo chooser: ", out.size(), " pictures in ", folder, "; the first ", limit,
                  " are shown");
        out.resize(static_cast<std::size_t>(limit));
    }
    return out;
}

void PhotoChooser::choose(const std::string& path) {
    // A chooser made for request 4 must not answer request 5, so the number is checked as well as
    // the waiting state. The answer goes out before the object is destroyed, which leaves
    // onDestroy() nothing to answer.
    if (galleryPicker().waiting() && galleryPicker().requestNumber() == request) galleryPicker().answer(path);
    destroy(&gameObject());
}

// An empty path is the answer for no picture chosen.
void PhotoChooser::cancel() { choose({}); }

void PhotoChooser::awake() { keyLayers().add(*this, key_rank::kOverlay); }

void PhotoChooser::update() {
    // Answered from elsewhere (a script, a newer request): nothing left to choose.
    if (!galleryPicker().waiting() || galleryPicker().requestNumber() != request) {
        destroy(&gameObject());
        return;
    }
    if (!input().droppedFiles().empty()) {
        // When several files are dropped at once, the first one is taken.
        choose(input().droppedFiles().front());
        return;
    }
    if (keyLayers().backFor(key_rank::kOverlay)) cancel();
}

void PhotoChooser::onDestroy() {
    // Covers an end that did not go through choose(), such as the object being destroyed by other
    // code: whoever asked still gets an answer.
    if (galleryPicker().waiting() && galleryPicker().requestNumber() == request) galleryPicker().answer({});
}

GameObject* showPhotoChooser() {
    Scene* scene = engine().scenes().activeScene();
    if (!scene) return nullptr;
    // One chooser a request: asked again (a script, after the presenter), it is the one shown.
    GameObject* shown = nullptr;
    // A chooser already destroyed but still found in the scene is passed over, as is one left from
    // another request.
    scene->visit([&](const GameObject& g) {
        if (shown) return false;
        if (const auto* c = g.getComponent<PhotoChooser>();
            c && !g.isDestroyed() && c->request == galleryPicker().requestNumber())
            shown = const_cast<GameObject*>(&g);
        return true;
    });
    if (shown) return shown;
    const std::vector<std::string> pictures = listPictures(device().picturesDir, PhotoChooser::kMaxPictures);
    GameObject* root = engine().instantiate([&] {
        GameObject* r = scene->create("PhotoChooser");
        auto* canvas = r->addComponent<Canvas>();
        canvas->referenceResolution = kPortraitDesign;
        canvas->sortingOrder = 300;
        auto* layout = r->addComponent<ShapeLayout>();
        auto* chooser = r->addComponent<PhotoChooser>();
        // Must be set before the first update(), which destroys a chooser whose number differs
        // from the picker's.
        chooser->request = galleryPicker().requestNumber();
        // The buttons hold this reference, so a click arriving after the chooser is gone does
        // nothing.
        Ref<PhotoChooser> self(chooser);

        auto* dim = box(r, "Dim", {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {})->gameObject().addComponent<UiImage>();
        dim->color = kDim;
        auto* panelRt = box(r, "Panel", {}, {}, {}, {}, {});
        place(*layout, panelRt);
        auto* panel = panelRt->gameObject().addComponent<UiImage>();
        panel->color = kPanel;
        panel->cornerRadius = 40;
        GameObject* p = &panelRt->gameObject();
        const std::string title =
            galleryPicker().title().empty() ? std::string("Select an image") : galleryPicker().title();
        place(*layout, caption(p, "Title", title, {}, {}, {}, 60)->rectTransform());
        Label* hint = caption(
            p, "Hint",
            pictures.empty()
                ? (deviceIsSpanish()
                       ? "No hay imágenes en " + device().picturesDir + ". Suelta una imagen en la ventana."
                       : "No images in " + device().picturesDir + ". Drop an image on the window.")
                : byLanguage("Toca una imagen o suelta una en la ventana.",
                             "Tap an image, or drop one on the window."),
            {}, {}, {}, 40);
        place(*layout, hint->rectTransform());

        auto* view = box(p, "Viewport", {}, {}, {}, {}, {});
        place(*layout, view);
        view->gameObject().addComponent<RectMask2D>();
        auto* viewBg = view->gameObject().addComponent<UiImage>();
        viewBg->color = kCell;
        // Content hangs from the viewport's top edge at full width with no height of its own; the
        // grid supplies it. Sixty pictures in three columns make 20 rows, 6105 high in a viewport
        // of 1200.
        auto* content = box(&view->gameObject(), "Content", {0, 1}, {1, 1}, {0, 1}, {}, {0, 0});
        auto* grid = content->gameObject().addComponent<GridLayoutGroup>();
        grid->cellSize = {290, 290};
        grid->spacing = {15, 15};
        grid->padding = {10, 10, 10, 10};
        grid->columns = kColumnsPortrait;
        grid->fitContentHeight = true;
        layout->onShape([g = Ref<GridLayoutGroup>(grid)](ScreenShape shape) {
            if (GridLayoutGroup* gr = g.get())
                gr->columns = shape == ScreenShape::Landscape ? kColumnsLandscape : kColumnsPortrait;
        });
        auto* scroll = view->gameObject().addComponent<ScrollRect>();
        scroll->content = content;
        // Sixty pictures do not fit: the arrow and page keys page through them too.
        auto* paging = view->gameObject().addComponent<ListPaging>();
        paging->scroll = scroll;
        paging->rank = key_rank::kOverlay;

        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const std::string& path = pictures[i];
            auto* cell = box(&content->gameObject(), "Picture" + std::to_string(i), {0, 1}, {0, 1}, {0, 1},
                             {}, {290, 290});
            auto* bg = cell->gameObject().addComponent<UiImage>();
            bg->color = kPanel;
            auto* b = cell->gameObject().addComponent<Button>();
            b->targetGraphic = bg;
            // The path is captured by value, since the list of pictures is local and gone by the
            // time of a click.
            b->onClick.add([self, path] {
                if (PhotoChooser* c = self.get()) c->choose(path);
            });
            auto* thumbRt = box(&cell->gameObject(), "Thumbnail", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                {}, {270, 270});
            auto* thumb = thumbRt->gameObject().addComponent<RawImage>();
            // Taps pass through the thumbnail to the cell, whose graphic belongs to the button.
            thumb->raycastTarget = false;
            thumbRt->gameObject().addComponent<RawImageAspectFit>();
            Ref<RawImage> target(thumb);
            // The picture arrives later, perhaps after the chooser has closed, hence the
            // reference. One that cannot be decoded leaves a plain cell that can still be tapped.
            decodeImageFileAsync(path, PhotoChooser::kThumbnailSize, [target](Image img) {
                if (RawImage* t = target.get(); t && !img.empty()) t->texture = Texture::fromImage(img);
            });
        }

        auto* cancelRt = box(p, "CancelButton", {}, {}, {}, {}, {});
        place(*layout, cancelRt);
        auto* cancelBg = cancelRt->gameObject().addComponent<UiImage>();
        cancelBg->color = kButton;
        // Half the portrait height of 130, which makes the button's ends round.
        cancelBg->cornerRadius = 65;
        auto* cancelButton = cancelRt->gameObject().addComponent<Button>();
        cancelButton->targetGraphic = cancelBg;
        cancelButton->onClick.add([self] {
            if (PhotoChooser* c = self.get()) c->cancel();
        });
        caption(&cancelRt->gameObject(), "Text", byLanguage("CANCELAR", "CANCEL"), {0.5f, 0.5f}, {},
                {380, 110}, 54);
        return r;
    });
    return root;
}

void installPhotoChooser() {
    galleryPicker().presenter = [] {
        // Nobody can tap a chooser in a run that steps a fixed clock: scripts answer there.
        if (!engine().clock().realTime()) return;
        if (!showPhotoChooser()) log::warn("Photo chooser: there is no scene to show it over");
    };
}

} // namespace bailo
