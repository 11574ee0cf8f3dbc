/*
 * Runs the dance selection screen around one paged list, whose target panel drives the markers,
 * page pictures and preview. InicializarScroll turns the stored dance number into a starting panel
 * and, on launch, stores the resting panel's number, prepares its song and loads its scene.
 * ControladorPaginas and PreviewInPanel follow the list's panel-changed event, while LoadPreview
 * keeps at most one preview copy for the target panel. Page sizes a button grid in two timed
 * steps, scales first, since the margins are computed from them.
 */
#include "stage/dance_selector.h"

#include <cmath>

#include "analytics/my_analytic.h"
#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "recording/camera_render.h"
#include "stage/music_manager.h"
#include "ui/language.h"

namespace bailo {

namespace {
constexpr const char* kDanceScenePrefix = "ESC_";
constexpr const char* kCharacterScene = "3_Selector_Gen";
} // namespace

// With 8 panels, a stored 3 gives index 2, while 0 and 9 give -1 and 8, fail the range test and
// fall back to 0. An empty list also gives 0, so callers still have to check that the panel
// exists.
int danceIndexFromStored(int baile, int panelCount) noexcept {
    // In 64 bits: the lowest int minus one must not wrap round to a valid panel.
    const long long i = static_cast<long long>(baile) - 1;
    return i >= 0 && i < panelCount ? static_cast<int>(i) : 0;
}

// ---- InicializarScroll ----

void InicializarScroll::readLastSelected() {
    const int stored = prefs().getInt(keys::kBaile, 1);
    PagedSnapList* list = danceList.get();
    // Without a list the count is 0, so the index is 0 whatever was stored. The stored value
    // itself is not rewritten here; that waits for LaunchScene.
    const int count = list ? list->panelCount() : 0;
    lastSelectedDance = danceIndexFromStored(stored, count);
    // Widened: a stored value at the bottom of the int range must not overflow here.
    if (static_cast<long long>(lastSelectedDance) != static_cast<long long>(stored) - 1)
        log::warn("InicializarScroll: stored dance ", stored, " names no panel of ", count,
                  "; the list starts on the first");
    log::info("lastSelectedDance ", lastSelectedDance);
}

void InicializarScroll::awake() {
    readLastSelected();
    // The list places itself at start, once the canvas has its size; only the panel is set here.
    if (PagedSnapList* list = danceList.get()) list->startingPanel = lastSelectedDance;
}

void InicializarScroll::start() {
    readLastSelected();
    if (PagedSnapList* list = danceList.get()) {
        // The list may or may not have placed itself by now, depending on which start ran first.
        // Setting the panel again and then comparing targets covers both orders: a list already
        // there would report no change by itself, so the event is raised by hand.
        list->startingPanel = lastSelectedDance;
        // Either way the listeners hear about the stored dance exactly once.
        if (list->targetPanel() != lastSelectedDance)
            list->setPanelImmediately(lastSelectedDance);
        else
            list->raisePanelChanged();
    }
    // This matters when there is no list: ChangeSpriteOn then returns early, and the first marker
    // is lit here. The size test allows for fewer markers than panels.
    if (lastSelectedDance < static_cast<int>(images.size()))
        if (Graphic* g = images[static_cast<std::size_t>(lastSelectedDance)].get()) g->setEnabled(true);
    ChangeSpriteOn();
}

void InicializarScroll::ChangeSpriteOn() {
    PagedSnapList* list = danceList.get();
    if (!list) return;
    // The target, not the resting panel, decides, so the marker changes as soon as a move begins.
    const int target = list->targetPanel();
    // Every marker but the target's goes off, not only the resting panel's: a second swipe
    // before the list settles would otherwise leave the first target's marker on.
    for (int i = 0; i < static_cast<int>(images.size()); ++i)
        if (Graphic* g = images[static_cast<std::size_t>(i)].get()) g->setEnabled(i == target);
}

void InicializarScroll::LaunchScene() {
    PagedSnapList* list = danceList.get();
    // The launch takes the panel the list rests on, which during a swipe differs from the target.
    // Resting on panel 2 means dance 3, scene "ESC_3" and song index 2.
    const int r = list ? list->restingPanel() : 0;
    const int dance = r + 1;
    const std::string scene = kDanceScenePrefix + std::to_string(dance);
    // Checked before anything is changed, so a dance without a scene leaves the stored number, the
    // music and the preview as they were.
    if (!engine().scenes().hasScene(scene)) {
        log::error("InicializarScroll.LaunchScene: there is no scene ", scene);
        return;
    }
    prefs().setInt(keys::kBaile, dance);
    if (MyAnalytic* a = MyAnalytic::instance()) a->SeeScene(dance);
    prefs().save();
    // The song synthesises while the stage loads, so the dance starts with its music.
    if (MusicManager* m = MusicManager::Instance()) m->PrepareSong(dance - 1);
    // The selector goes on running during the asynchronous load, so the loading object is shown
    // and the preview destroyed beforehand.
    if (GameObject* l = loading.get()) l->setActive(true);
    if (LoadPreview* p = loadPreview.get()) p->StopRendering();
    engine().scenes().loadSceneAsync(scene);
}

void InicializarScroll::BackScene() {
    // The music player outlives the scene, so a song would otherwise play on in the character
    // screen.
    if (MusicManager* m = MusicManager::Instance()) m->StopAll();
    engine().scenes().loadScene(kCharacterScene);
}

// ---- ControladorPaginas ----

void ControladorPaginas::start() {
    if (PagedSnapList* list = danceList.get()) {
        Ref<ControladorPaginas> self(this);
        listener_ = list->onPanelChanged.add([self](int) {
            if (ControladorPaginas* c = self.get()) c->UpdateImage();
        });
    }
    // The list may have raised its first change before this listener was added, so the pictures
    // are also brought up to date directly.
    UpdateImage();
}

void ControladorPaginas::onDestroy() {
    if (PagedSnapList* list = danceList.get()) list->onPanelChanged.remove(listener_);
}

void ControladorPaginas::UpdateImage() {
    PagedSnapList* list = danceList.get();
    const int target = list ? list->targetPanel() : 0;
    const bool spanish = deviceIsSpanish();
    auto pick = [](const std::vector<std::shared_ptr<Sprite>>& pics, std::size_t i) {
        // A picture list shorter than the page list gives null, and the page then keeps its
        // current sprite. The pointer is returned by value, so the move below empties a local copy
        // and not the list's entry.
        return i < pics.size() ? pics[i] : nullptr;
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        UiImage* img = images[i].get();
        if (!img) continue;
        const bool on = static_cast<int>(i) == target;
        auto pic = spanish ? pick(on ? imEspOn : imEspOff, i) : pick(on ? imIngOn : imIngOff, i);
        if (pic) img->sprite = std::move(pic);
    }
}

void ControladorPaginas::GoToPage(int i) {
    if (PagedSnapList* list = danceList.get()) list->goToPanel(i);
}

// ---- LoadPreview ----

void LoadPreview::StartPreview() {
    // The old preview goes first, before any early return, so moving to a panel without a template
    // leaves no preview instead of the wrong one.
    StopRendering();
    PagedSnapList* list = danceList.get();
    const int target = list ? list->targetPanel() : -1;
    if (target < 0 || target >= static_cast<int>(previewTemplates.size())) return;
    const PreviewTemplate& make = previewTemplates[static_cast<std::size_t>(target)];
    if (!make) return;
    Scene* scene = gameObject().scene();
    if (!scene) return;
    GameObject* copy = nullptr;
    // A template that throws costs just its own preview: the error is logged, copy stays null and
    // the selector carries on.
    try {
        copy = engine().instantiate([&] { return make(*scene, kPreviewPosition, Quat::identity()); });
    } catch (const std::exception& e) {
        log::error("LoadPreview: the preview of panel ", target, " failed: ", e.what());
    }
    if (!copy) return;
    currentPreview = copy;
    StartRendering();
}

void LoadPreview::StartRendering() {
    GameObject* p = currentPreview.get();
    if (!p) return;
    // A copy without a camera remains the current preview, so StopRendering still destroys it.
    if (auto* c = p->getComponentInChildren<CreateCameraRender>(true))
        c->SetToFill(rawImage.get());
    else
        log::warn("LoadPreview: the preview '", p->name(), "' has no camera to show");
}

void LoadPreview::StopRendering() {
    if (GameObject* p = currentPreview.get()) destroy(p);
    // Cleared at once, so a later StartRendering cannot pick up the object being destroyed.
    currentPreview.reset();
}

// ---- Page ----

void Page::start() { startRoutine(sizeLater()); }

Routine Page::sizeLater() {
    co_await WaitSeconds{0.01};
    ScaleButtons();
    // The waits add up to 0.05 s. SetMargins has to come second because it reads the scale
    // ScaleButtons writes.
    co_await WaitSeconds{0.04};
    SetMargins();
}

void Page::ScaleButtons() {
    RectTransform* cell = items.empty() ? nullptr : items.front().get();
    if (!cell) return;
    const Vec2 box = cell->size();
    for (auto& b : buttons) {
        RectTransform* rt = b.get();
        if (!rt) continue;
        const Vec2 s = rt->size();
        // A side of zero would make the division below meaningless, so such a button keeps its
        // scale.
        if (s.x <= 0 || s.y <= 0) continue;
        // The tighter axis decides, so the button fits both ways. A 100 by 80 button in a 200 by
        // 100 cell gets min(2, 1.25) = 1.25, then 1.125 after the 0.9; in a 50 by 100 cell it gets
        // 0.5 unchanged.
        float f = std::min(box.x / s.x, box.y / s.y);
        if (f > 1) f *= 0.9f;
        rt->transform().localScale = {f, f, 1};
    }
}

void Page::SetMargins() {
    RectTransform* first = buttons.empty() ? nullptr : buttons.front().get();
    if (!first) return;
    const Vec2 s = first->size();
    const float scale = first->transform().localScale.x;
    for (auto& row : rows) {
        LinearLayoutGroup* g = row.get();
        auto* rt = g ? g->gameObject().getComponent<RectTransform>() : nullptr;
        if (!rt) continue;
        // What three scaled buttons, each with one spacing, leave of the row is split between the
        // sides. A row of 1000 with 200-wide buttons at 1.125 and spacing 10 leaves 1000 - 705 =
        // 295, so each side gets 147.
        const float side = std::floor((rt->size().x - 3 * (s.x * scale + spacing)) / 2);
        g->padding.left = g->padding.right = side;
    }
    LinearLayoutGroup* col = column.get();
    auto* rt = col ? col->gameObject().getComponent<RectTransform>() : nullptr;
    if (!rt) return;
    const float tb = std::floor((rt->size().y - 3 * (s.y * scale + spacing)) / 2);
    col->padding.top = col->padding.bottom = tb;
}

// Subscribes in awake because InicializarScroll raises the first panel change from its start, and
// the picture has to be listening by then to land in the stored dance's slot.
void PreviewInPanel::awake() {
    if (PagedSnapList* l = list.get()) {
        Ref<PreviewInPanel> self(this);
        l->onPanelChanged.add([self](int panel) {
            if (PreviewInPanel* p = self.get()) p->moveTo(panel);
        });
    }
}

void PreviewInPanel::moveTo(int panel) {
    RawImage* img = image.get();
    // A panel without a slot leaves the picture where it is.
    if (!img || panel < 0 || panel >= static_cast<int>(slots.size())) return;
    RectTransform* slot = slots[static_cast<std::size_t>(panel)].get();
    if (!slot) return;
    img->gameObject().setParent(&slot->gameObject());
    // Stretched after the change of parent, so that it fills the new slot and not the old one.
    if (auto* rt = img->gameObject().getComponent<RectTransform>()) rt->stretch();
}

} // namespace bailo
