/*
 * Builds ad cards, consent forms and banner strips from UI objects in the persistent scene, and
 * runs a card until it goes away. Small helpers make the canvas, boxes, labels and buttons; the
 * two show functions place them by anchor fractions. A card's buttons reach its view through a
 * Ref, while update() polls the back key and counts towards the reward. Each way of ending a card
 * goes through finish(), whose closed_ flag lets only the first one act. A banner has no view, so
 * its owner removes it.
 */
#include "platform/sdk/ad_card.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"
#include "platform/ui/widgets.h"

namespace bailo::sdk {

namespace {

constexpr Color kDim{0, 0, 0, 0.86f};
constexpr Color kCard = Color::rgb(250, 250, 252);
constexpr Color kInk = Color::rgb(32, 33, 36);
constexpr Color kBadge = Color::rgb(251, 188, 4);
constexpr Color kButton = Color::rgb(26, 115, 232);

GameObject* rootCanvas(const std::string& name, int sortingOrder) {
    Scene& persistent = engine().scenes().persistentScene();
    GameObject* go = persistent.create(name);
    auto* c = go->addComponent<Canvas>();
    // Font sizes, corner radii and sizeDelta values below are chosen for this reference canvas,
    // not for screen pixels.
    c->referenceResolution = {1080, 1920};
    c->sortingOrder = sortingOrder;
    return go;
}

// With a zero sizeDelta the box is exactly its anchor area of the parent. On a 1080x1920 canvas,
// {0.08, 0.14} to {0.92, 0.86} gives about 907 x 1382.
RectTransform* box(GameObject* parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax) {
    auto* rt = parent->createChild(name)->addComponent<RectTransform>();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->sizeDelta = {0, 0};
    rt->anchoredPosition = {0, 0};
    return rt;
}

Label* text(GameObject* parent, const std::string& name, const std::string& t, Vec2 aMin, Vec2 aMax, int size,
            bool bold, Color color) {
    auto* l = box(parent, name, aMin, aMax)->gameObject().addComponent<Label>();
    l->text = t;
    l->fontSize = size;
    l->font = bold ? "bold" : "regular";
    l->color = color;
    l->bestFit = true;
    // Integer division: a label of 56 may shrink to 18, one of 80 to 26.
    l->minSize = size / 3;
    l->maxSize = size;
    return l;
}

UiImage* fill(GameObject* go, Color color, float radius = 0) {
    auto* img = go->addComponent<UiImage>();
    img->color = color;
    img->cornerRadius = radius;
    return img;
}

Button* button(GameObject* parent, const std::string& name, const std::string& caption, Vec2 aMin, Vec2 aMax,
               Color color) {
    RectTransform* rt = box(parent, name, aMin, aMax);
    UiImage* img = fill(&rt->gameObject(), color, 40);
    auto* b = rt->gameObject().addComponent<Button>();
    b->targetGraphic = img;
    text(&rt->gameObject(), "Text", caption, {0.05f, 0.1f}, {0.95f, 0.9f}, 56, true, Color::white());
    return b;
}

// A network's own player words its countdown in the device's language.
bool spanishDevice() { return device().systemLanguage == "Spanish"; }

// Rounds up, so 4.2 seconds left reads as 5 and the last second shows 1, not 0. A negative rest
// counts as 0.
std::string countdownText(double left) {
    const std::string s = std::to_string(static_cast<int>(std::ceil(std::max(0.0, left))));
    return spanishDevice() ? "Recompensa en " + s + " s" : "Reward in " + s + " s";
}

} // namespace

void AdCardView::awake() { keyLayers().add(*this, key_rank::kOverlay); }

void AdCardView::update() {
    if (closed_) return;
    elapsed_ += engine().time().unscaledDeltaTime;
    if (rewardSeconds >= 0 && !rewarded_) {
        GameObject* l = countdownLabel.get();
        Label* label = l ? l->getComponent<Label>() : nullptr;
        // The margin absorbs rounding in the summed frame times: ten steps of 0.1 add up to just
        // under 1.0 in doubles and would cost one more frame. A rewardSeconds of 0 pays out on the
        // first update.
        if (elapsed_ + 1e-9 >= rewardSeconds) {
            rewarded_ = true;
            if (label) label->text = spanishDevice() ? "Recompensa conseguida" : "Reward earned";
            if (onRewardEarned) onRewardEarned();
        } else if (label) {
            label->text = countdownText(rewardSeconds - elapsed_);
        }
    }
    // closed_ is tested again because onRewardEarned may have closed the card; the back key is
    // then not asked for.
    if (!closed_ && keyLayers().backFor(key_rank::kOverlay)) close();
}

void AdCardView::close() {
    if (closed_) return;
    // Finishing before the callback means a handler that calls close() again returns at once.
    finish();
    if (onClosed) onClosed();
}

void AdCardView::choose(int index) {
    if (closed_) return;
    finish();
    if (onChoice) onChoice(index);
}

void AdCardView::dismissSilently() {
    if (closed_) return;
    finish();
}

// close() and choose() read their callback member after this returns, so destroy() must leave the
// component alive until the running call is over.
void AdCardView::finish() {
    closed_ = true;
    destroy(&gameObject());
}

AdCardView* showFullScreenCard(const CardContent& c, int sortingOrder) {
    return engine().instantiate([&]() -> AdCardView* {
        GameObject* root = rootCanvas("AdCard", sortingOrder);
        auto* view = root->addComponent<AdCardView>();
        Ref<AdCardView> ref(view);
        // The dim layer takes every tap that misses the card: nothing under an ad is reachable.
        fill(&box(root, "AdDim", {0, 0}, {1, 1})->gameObject(), kDim);
        RectTransform* body = box(root, "AdBody", {0.08f, 0.14f}, {0.92f, 0.86f});
        fill(&body->gameObject(), kCard, 48);
        GameObject* b = &body->gameObject();
        // The choices decide the layout: with none, this is an ad with a tappable body and an
        // optional countdown; otherwise it is a consent form, whose body reports no clicks.
        bool consent = !c.choices.empty();
        if (!consent) {
            auto* tapBody = b->addComponent<Button>();
            // onClicked is looked up at the tap, so the caller can set it on the returned view
            // after this function ends. The Ref check covers a card that is gone by then.
            tapBody->onClick.add([ref] {
                if (AdCardView* v = ref.get(); v && v->onClicked) v->onClicked();
            });
            fill(&box(b, "AdBadge", {0.04f, 0.93f}, {0.30f, 0.985f})->gameObject(), kBadge, 16);
            text(b->find("AdBadge"), "Text", "Ad", {0, 0}, {1, 1}, 40, true, kInk);
            text(b, "AdBrand", c.brand, {0.06f, 0.74f}, {0.94f, 0.86f}, 80, true, kInk);
            text(b, "AdFormat", c.format, {0.06f, 0.62f}, {0.94f, 0.72f}, 64, false, kInk);
            text(b, "AdTestLabel", c.testDevice ? "Test ad (test device)" : "Test ad", {0.06f, 0.44f},
                 {0.94f, 0.56f}, 72, true, kButton);
            text(b, "AdUnit", c.unit, {0.06f, 0.34f}, {0.94f, 0.40f}, 36, false, kInk);
            if (c.rewardSeconds >= 0) {
                Label* l = text(b, "AdCountdown", countdownText(c.rewardSeconds), {0.06f, 0.12f},
                                {0.94f, 0.24f}, 60, true, kInk);
                view->countdownLabel = &l->gameObject();
                view->rewardSeconds = c.rewardSeconds;
            }
        } else {
            text(b, "ConsentBrand", c.brand, {0.06f, 0.88f}, {0.80f, 0.96f}, 48, false, kInk);
            text(b, "ConsentTitle", c.title, {0.06f, 0.74f}, {0.94f, 0.86f}, 72, true, kInk);
            Label* m = text(b, "ConsentText", c.message, {0.06f, 0.30f}, {0.94f, 0.72f}, 44, false, kInk);
            m->alignment = TextAnchor::UpperLeft;
            static const char* kNames[] = {"ConsentAccept", "ConsentRefuse", "ConsentMore"};
            // Bounded by the three names above; further choices get no button.
            for (std::size_t i = 0; i < c.choices.size() && i < 3; ++i) {
                float y0 = 0.16f - static_cast<float>(i) * 0.0f;
                float x0 = 0.06f + static_cast<float>(i) * 0.46f;
                Button* btn = button(b, kNames[i], c.choices[i], {x0, y0 - 0.10f}, {x0 + 0.42f, y0},
                                     i == 0 ? kButton : Color::rgb(95, 99, 104));
                int index = static_cast<int>(i);
                btn->onClick.add([ref, index] {
                    if (AdCardView* v = ref.get()) v->choose(index);
                });
            }
        }
        // A child of the root, so its anchors are fractions of the whole canvas. Its lower edge at
        // 0.89 lies above the body's top at 0.86, which keeps it clear of the ad's click area.
        Button* closeB =
            button(root, "AdCloseButton", "X", {0.84f, 0.89f}, {0.96f, 0.96f}, Color::rgb(60, 64, 67));
        closeB->onClick.add([ref] {
            if (AdCardView* v = ref.get()) v->close();
        });
        return view;
    });
}

GameObject* showBannerStrip(const std::string& brand, const std::string& unit, bool testDevice) {
    return engine().instantiate([&]() -> GameObject* {
        GameObject* root = rootCanvas("AdBanner", kBannerSortingOrder);
        // 320 x 50 points across the width: 1080 x 169 on the design canvas.
        RectTransform* strip = box(root, "AdBannerStrip", {0, 0}, {1, 0});
        // Both anchors lie on the bottom edge, so the height comes from sizeDelta alone, and a
        // pivot at y 0 makes the strip grow upwards from there. 1080 * 50 / 320 is 168.75, rounded
        // to 169.
        strip->pivot = {0.5f, 0};
        strip->sizeDelta = {0, 169};
        fill(&strip->gameObject(), kCard);
        GameObject* s = &strip->gameObject();
        fill(&box(s, "AdBadge", {0.01f, 0.55f}, {0.09f, 0.92f})->gameObject(), kBadge, 8);
        text(s->find("AdBadge"), "Text", "Ad", {0, 0}, {1, 1}, 36, true, kInk);
        text(s, "AdBrand", brand + (testDevice ? " - test ad (test device)" : " - test ad"), {0.11f, 0.45f},
             {0.99f, 0.95f}, 50, true, kInk);
        text(s, "AdUnit", "Banner 320x50 - " + unit, {0.11f, 0.05f}, {0.99f, 0.45f}, 34, false, kInk);
        return root;
    });
}

} // namespace bailo::sdk
