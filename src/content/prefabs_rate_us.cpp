/*
 * Draws the pictures of a star-rating card in memory, builds that card as a hidden panel, spawns
 * the analytics object of a scene and registers methods under string names. The panel builder
 * takes its sprites from a set held in the engine's state, so building the panel again reuses
 * them. It lays the card out from one table and hands labels, sprites and texts to a RateUs
 * component, which the buttons then call. The layout, rating and analytics bindings are a separate
 * step that the panel does not use, since its buttons call RateUs directly.
 */
#include "content/prefabs_rate_us.h"

#include "ads/ad_settings.h"

#include <array>
#include <cmath>

#include "analytics/in_analitica_controller.h"
#include "analytics/my_analytic.h"
#include "base/app_settings.h"
#include "content/ui_kit.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/render/image.h"
#include "platform/render/texture.h"
#include "ui/back_key.h"
#include "ui/layout_constraints.h"
#include "ui/rate_us.h"
#include "ui/widgets_small.h"

namespace bailo::content {

namespace {

// The panel's pictures are drawn once per engine: white, so that the panel's tints colour them.
struct RateUsPictures {
    std::shared_ptr<Sprite> starEmpty, starFull, background1, background2;
};

// The corners of a five-pointed star in the unit square, point up.
std::array<Vec2, 10> starCorners(float outer, float inner) {
    std::array<Vec2, 10> v{};
    // Corners run counter-clockwise in steps of 36 degrees from the top, tips at even i and
    // notches at odd i. With outer 0.48, corner 0 is at 90 degrees, (0.5, 0.98), so the tip stays
    // just inside the unit square.
    for (int i = 0; i < 10; ++i) {
        const float a = radians(90.0f + 36.0f * static_cast<float>(i));
        const float r = i % 2 == 0 ? outer : inner;
        v[static_cast<std::size_t>(i)] = {0.5f + r * std::cos(a), 0.5f + r * std::sin(a)};
    }
    return v;
}

// Even-odd test against the star.
bool insideStar(float px, float py, const std::array<Vec2, 10>& v) {
    bool in = false;
    // j trails i by one corner and starts at the last, so the edge that closes the outline is
    // tested too. An edge counts when it crosses the point's height to the right of the point; an
    // odd number of crossings means inside.
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        // The height test must come first: it passes only when the two ends differ in y, so the
        // division after it never has a zero divisor and level edges are skipped.
        if ((v[i].y > py) != (v[j].y > py) &&
            px < (v[j].x - v[i].x) * (py - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            in = !in;
    }
    return in;
}

std::shared_ptr<Sprite> starSprite(bool filled, const char* name) {
    constexpr int kSize = 96;
    constexpr int kSamples = 4; // per axis, for smooth edges
    Image img(kSize, kSize, PixelFormat::RGBA32);
    // Once, not per sample: the trigonometry was most of the ~45 ms these two took.
    const auto outer = starCorners(0.48f, 0.19f), hole = starCorners(0.36f, 0.14f);
    for (int row = 0; row < kSize; ++row)
        for (int col = 0; col < kSize; ++col) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid within the pixel: for col 0 and
                    // sx 0, px is 0.125 / 96.
                    const float px =
                        (static_cast<float>(col) + (static_cast<float>(sx) + 0.5f) / kSamples) / kSize;
                    // Rows are stored top first; the star's point goes up.
                    const float py =
                        1.0f - (static_cast<float>(row) + (static_cast<float>(sy) + 0.5f) / kSamples) / kSize;
                    const bool outerHit = insideStar(px, py, outer);
                    // The unfilled star is the large star minus a smaller one about the same
                    // centre, which leaves an outline. The filled star skips the second test.
                    const bool inHole = !filled && insideStar(px, py, hole);
                    hits += outerHit && !inHole ? 1 : 0;
                }
            // Coverage goes into alpha alone, with white kept even where alpha is 0. The division
            // is integral: 8 hits of 16 give 127, and 16 give the full 255.
            img.setPixel(col, row,
                         {255, 255, 255, static_cast<std::uint8_t>(255 * hits / (kSamples * kSamples))});
        }
    return Sprite::whole(Texture::fromImage(img), name);
}

std::shared_ptr<Sprite> plainSprite(Color32 c, const char* name) {
    // Each pixel has the same colour, so a tiny image is enough for whatever size it is stretched
    // to.
    Image img(4, 4, PixelFormat::RGBA32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) img.setPixel(x, y, c);
    return Sprite::whole(Texture::fromImage(img), name);
}

const RateUsPictures& pictures() {
    auto& p = engine().state<RateUsPictures>();
    // starEmpty stands for the whole set: the four sprites are made together, so a picture added
    // here must be made inside this block as well.
    if (!p.starEmpty) {
        p.starEmpty = starSprite(false, "estrellaSin");
        p.starFull = starSprite(true, "estrellaCon");
        p.background1 = plainSprite({66, 44, 110, 255}, "fondoSprite1");
        p.background2 = plainSprite({92, 60, 150, 255}, "fondoSprite2");
    }
    return p;
}

// Gives null for a null button, for one with no child "Text", and for a child without a Label.
Label* captionOf(Button* b) {
    GameObject* t = b ? b->gameObject().find("Text") : nullptr;
    return t ? t->getComponent<Label>() : nullptr;
}

// The card keeps its design size where it fits and shrinks on short screens (a wide
// desktop window, a phone in landscape): one panel over the whole area, fitted.
const kit::Layout kRateUsLayout{
    {"CardArea", kit::at(0.5f, 0.5f, 0, 0, 1000, 1000)},
    {"Card", kit::at(0.5f, 0.5f, 0, 0, 900, 900)},
    {"Title", kit::at(0.5f, 1, 0, -50, 820, 110)},
    {"Description", kit::at(0.5f, 1, 0, -190, 800, 220)},
    // The first of the five stars, the others kStarStep to the right each.
    {"Star", kit::at(0.5f, 0.5f, -300, -30, 130, 130)},
    {"SendButton", kit::at(0.5f, 0, 200, 70, 340, 130)},
    {"CancelButton", kit::at(0.5f, 0, -200, 70, 340, 130)},
};
// Puts the star centres at x = -300, -150, 0, 150 and 300, symmetric about the card's middle.
// Stars 130 wide leave gaps of 20.
constexpr float kStarStep = 150;

} // namespace

// Returns the hidden root, or null after logging an error when there is no canvas, so the caller
// has to check before showing it.
GameObject* buildRateUsPanel(GameObject* canvasParent) {
    if (!canvasParent) {
        log::error("buildRateUsPanel: no canvas to build the panel in");
        return nullptr;
    }
    const RateUsPictures& pic = pictures();
    RectTransform* rootRt = kit::stretched(canvasParent, "RateUsPanel");
    GameObject* root = &rootRt->gameObject();
    auto* dim = root->addComponent<UiImage>(); // also keeps taps off the screen below
    dim->color = Color{0, 0, 0, 0.55f};

    const kit::Layout& L = kRateUsLayout;
    // The area is 100 units larger than the card each way, which keeps a border of 50 around the
    // card inside what the constraint fits.
    RectTransform* area = kit::rect(root, "CardArea", L["CardArea"]);
    RectTransform* cardRt = kit::rect(&area->gameObject(), "Card", L["Card"]);
    GameObject* card = &cardRt->gameObject();
    auto* fit = root->addComponent<MultiPanelConstraint>();
    fit->baseRect = rootRt;
    // The three lists hold one entry each, for the single panel CardArea; keep their lengths equal
    // when adding another.
    fit->panels = {Ref<GameObject>(&area->gameObject())};
    fit->panelsSize = {100};
    fit->rescalablePanel = {true};
    fit->marginsV = 0.95f;
    fit->marginsH = 0.9f;

    RectTransform* backRt = kit::stretched(card, "Fondo");
    auto* back = backRt->gameObject().addComponent<UiImage>();
    back->sprite = pic.background1;
    back->cornerRadius = 48;

    Label* title = kit::label(card, "Title", "", L["Title"], 70, true, kit::kAccent2);
    Label* description = kit::label(card, "Description", "", L["Description"], 46);

    auto* rate = root->addComponent<RateUs>();
    // The click handlers hold this reference rather than the raw pointer and test it on each
    // click, so a click does nothing once the component is gone.
    Ref<RateUs> self(rate);
    for (int i = 0; i < 5; ++i) {
        Button* star = kit::button(card, "Star" + std::to_string(i + 1), "",
                                   L("Star", {kStarStep * static_cast<float>(i), 0}), {}, Color::white());
        auto* img = star->gameObject().getComponent<UiImage>();
        img->sprite = pic.starEmpty;
        // The sprite's alpha already gives the star its shape, so no corner rounding is applied.
        img->cornerRadius = 0;
        // i is captured by value, so each star keeps its own number. Ratings count from 1: the
        // star at i = 0 sends 1, the last sends 5.
        star->onClick.add([self, i] {
            if (RateUs* r = self.get()) r->StarPressed(i + 1);
        });
        // Added left to right, so the star for rating n is at index n - 1.
        rate->stars.emplace_back(star);
    }
    Button* send = kit::button(
        card, "SendButton", "Send", L["SendButton"],
        [self] {
            if (RateUs* r = self.get()) r->SendRate();
        },
        Color::white(), 52);
    Button* cancel = kit::button(
        card, "CancelButton", "Cancel", L["CancelButton"],
        [self] {
            if (RateUs* r = self.get()) r->CloseRateUs();
        },
        Color::white(), 52);
    send->gameObject().setActive(false); // shown by the first star
    // The rate-us card asks like a dialog: the back key is its cancel, over the screen's own.
    pressOnBackKey(cancel->gameObject(), key_rank::kModal);

    rate->title = title;
    rate->description = description;
    // The captions start as the English words given to the buttons; RateUs receives their labels
    // along with the text table below.
    rate->btn_send_text = captionOf(send);
    rate->btn_cancel = captionOf(cancel);
    rate->mainMessageCanvas = card;
    rate->btn_send = &send->gameObject();
    rate->fondo = &backRt->gameObject();
    rate->estrellaSin = pic.starEmpty;
    rate->estrellaCon = pic.starFull;
    rate->fondoSprite1 = pic.background1;
    rate->fondoSprite2 = pic.background2;
    rate->urlAndroid = appSettings().storeAppAddress();
    // Fields are matched by position: language, title, description, cancel, send, then five
    // replies running from regret to delight, as many as there are stars. Cancel comes before
    // send, and swapping two strings would still compile.
    rate->languagesTexts = {
        {"English", "Rate Us",
         "Do you like the app? If you liked it we would love you to rate us with 5 stars.", "Cancel", "Send",
         "We are sorry. We will try to improve :(",
         ":( we still have a lot to improve. Thanks for the feedback.",
         "We still have to improve. Thanks for the feedback. :)",
         "Thanks for the feedback. We are glad you like it and we will try to improve it :)",
         "Great! It makes us happy that you like it! :)"},
        {"Spanish", "Valóranos",
         "¿Te gusta la app? Si te ha gustado nos encantaría que nos valoraras con 5 estrellas.", "Cancelar",
         "Enviar", "Lo sentimos. Intentaremos mejorar :(",
         ":( aún tenemos mucho que mejorar. Gracias por tu opinión.",
         "Aún tenemos que mejorar. Gracias por tu opinión. :)",
         "Gracias por tu opinión. Nos alegra que te guste e intentaremos mejorarla :)",
         "¡Genial! ¡Nos hace felices que te guste! :)"},
    };
    // Hidden last, once all the references are set; setActive(true) on the returned root shows it.
    root->setActive(false);
    return root;
}

// Each call creates a new object without looking for an existing one, so call it once per scene.
void spawnAnalytics(Scene& scene) {
    GameObject* go = scene.create("MyAnalytic");
    go->addComponent<MyAnalytic>();
    auto* ids = go->addComponent<InAnaliticaController>();
    // The same identity the ad controller is given (its idApp and versionApp).
    ids->AppID = adSettings().idApp;
    ids->VersionCode = adSettings().versionApp;
}

// Pairs each method with the string that bindings().bind takes to find it. The compiler checks the
// method but not the string, so renaming a method here leaves callers on the old name.
void registerLayoutRateAnalyticsBindings() {
    Bindings& b = bindings();
    b.add<MultiPanelConstraint>("Inflate", &MultiPanelConstraint::Inflate);
    b.add<DuoPanelConstraintItem>("RecalculateSizes", &DuoPanelConstraintItem::RecalculateSizes);
    b.add<LinkedScales>("SetMinScale", &LinkedScales::SetMinScale);
    b.add<LinkedScales>("ForceMinScale", &LinkedScales::ForceMinScale);
    b.add<RescaleScroll>("Ready", &RescaleScroll::Ready);
    b.add<RescaleScroll>("SetItemsPanel", &RescaleScroll::SetItemsPanel);
    b.add<ResetRect>("InitRect", &ResetRect::InitRect);
    // The spelling "Toogle" is part of the name callers must pass, here and in the three entries
    // below.
    b.add<ToggleImage>("ToogleImage", &ToggleImage::ToogleImage);
    b.add<ToogleVisibillity>("Toogle", &ToogleVisibillity::Toogle);
    b.add<ToogleVisibillity>("Inactive", &ToogleVisibillity::Inactive);
    b.add<ToogleVisibillity>("Active", &ToogleVisibillity::Active);
    b.add<SpawnAndDestroy>("SpawnAndDestroyEvent", &SpawnAndDestroy::SpawnAndDestroyEvent);
    b.add<RateUs>("StarPressed", &RateUs::StarPressed);
    b.add<RateUs>("SendRate", &RateUs::SendRate);
    b.add<RateUs>("CloseRateUs", &RateUs::CloseRateUs);
    // OkAction has no button in buildRateUsPanel; this entry makes it reachable by name.
    b.add<RateUs>("OkAction", &RateUs::OkAction);
    b.add<MyAnalytic>("SeeScene", &MyAnalytic::SeeScene);
    b.add<MyAnalytic>("SaveScene", &MyAnalytic::SaveScene);
    b.add<MyAnalytic>("ShareScene", &MyAnalytic::ShareScene);
    b.add<MyAnalytic>("SendEvent", &MyAnalytic::SendEvent);
}

} // namespace bailo::content
