/*
 * Runs a star rating panel from the first tap to the thank-you. StarPressed stores the choice in
 * the preferences, and SendRate and thankYou read it back from there. SendRate opens the store
 * address for 4 or 5 stars, then starts the thankYou routine, which shows a message, waits, resets
 * the choice and hides the panel. The sending_ flag marks that stretch, and onDisable uses it to
 * do the reset when the panel is hidden early.
 */
#include "ui/rate_us.h"

#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/device/services.h"
#include "platform/prefs/prefs.h"
#include "ui/dialogs.h"

namespace bailo {

namespace {

constexpr Color kCaptionTint = Color::rgb(1, 135, 95);
constexpr double kThankYouSeconds = 3;

void setSprite(const Ref<GameObject>& go, const std::shared_ptr<Sprite>& sprite) {
    if (GameObject* g = go.get())
        if (auto* img = g->getComponent<UiImage>()) img->sprite = sprite;
}

void setActive(const Ref<GameObject>& go, bool on) {
    if (GameObject* g = go.get()) g->setActive(on);
}

void setText(const Ref<Label>& l, const std::string& text) {
    if (Label* x = l.get()) x->text = text;
}

} // namespace

LanguageText RateUs::builtInTexts() {
    LanguageText t;
    t.Tittle = "Rate Us";
    t.Description = "Do you like the app? If you liked it we would love you to rate us with 5 stars.";
    t.Cancel = "Cancel";
    t.Send = "Send";
    t.Mssg1star = "We are sorry. We will try to improve :(";
    t.Mssg2star = ":( we still have a lot to improve. Thanks for the feedbak.";
    t.Mssg3star = "Wow, we still have to improve. Thanks for the feedbak. :)";
    t.Mssg4star = "Thanks for the feedback. We are glad you like it and we will try to improve it :)";
    t.Mssg5star = "Great! It makes us happy that you like it! :)";
    return t;
}

// The first entry is the fallback when no Lang equals the device language exactly; among
// duplicates the last match wins.
LanguageText RateUs::currentTexts() const {
    if (languagesTexts.empty()) return builtInTexts();
    LanguageText t = languagesTexts.front();
    const std::string& lang = device().systemLanguage;
    for (const LanguageText& e : languagesTexts)
        if (e.Lang == lang) t = e;
    return t;
}

// With filled = 3, stars 0 to 2 get estrellaCon and the rest estrellaSin; 0 empties the whole row.
void RateUs::showStars(int filled) {
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (Button* b = stars[i].get())
            if (auto* img = b->gameObject().getComponent<UiImage>())
                img->sprite = static_cast<int>(i) < filled ? estrellaCon : estrellaSin;
}

void RateUs::start() {
    showStars(0);
    setActive(mainMessageCanvas, true);
    setSprite(fondo, fondoSprite1);
    // Send appears with the first star: sending before choosing would send a stale choice.
    setActive(btn_send, false);

    const LanguageText builtIn = builtInTexts();
    setText(title, builtIn.Tittle);
    setText(description, builtIn.Description);
    setText(btn_cancel, builtIn.Cancel);
    setText(btn_send_text, builtIn.Send);
    if (!languagesTexts.empty()) {
        const LanguageText t = currentTexts();
        setText(title, t.Tittle);
        setText(description, t.Description);
        setText(btn_cancel, t.Cancel);
        setText(btn_send_text, t.Send);
    }

    if (Label* l = btn_send_text.get()) l->color = kCaptionTint;
    if (Label* l = btn_cancel.get()) l->color = kCaptionTint;
    for (auto& s : stars)
        if (Button* b = s.get())
            if (auto* img = b->gameObject().getComponent<UiImage>()) img->color = kCaptionTint;
    if (GameObject* f = fondo.get())
        if (auto* img = f->getComponent<UiImage>()) img->color = Color::white();
}

// May be called again before sending: each press overwrites the stored choice, so the last star
// pressed counts.
void RateUs::StarPressed(int num) {
    showStars(num);
    setSprite(fondo, fondoSprite2);
    setActive(btn_send, true);
    prefs().setInt(keys::kRateToSend, num);
    prefs().save();
}

// The rated mark is set whatever the number of stars. With no stored choice the default of 1
// applies, which keeps the store closed.
void RateUs::SendRate() {
    if (sending_) {
        log::warn("RateUs: a rating is already being sent");
        return;
    }
    prefs().setInt(keys::kIsRated, 1);
    prefs().save();
    if (prefs().getInt(keys::kRateToSend, 1) >= 4) {
        if (urlAndroid.empty())
            log::warn("RateUs: no store address to open");
        else
            platformServices().openUrl(urlAndroid); // fire and forget: the thanks follow either way
    }
    // Set before the routine starts, so that a second press is refused and onDisable knows there
    // is a thank-you to finish.
    sending_ = true;
    startRoutine(thankYou());
}

Routine RateUs::thankYou() {
    setActive(mainMessageCanvas, false);
    const LanguageText t = currentTexts();
    const int n = prefs().getInt(keys::kRateToSend, 1);
    // A reference into t, which lives in the routine's frame and so outlasts the wait below.
    // Values outside 1 to 4 get the five-star text.
    const std::string& message = n == 1   ? t.Mssg1star
                                 : n == 2 ? t.Mssg2star
                                 : n == 3 ? t.Mssg3star
                                 : n == 4 ? t.Mssg4star
                                          : t.Mssg5star;
    if (DialogController* dc = DialogController::instance()) {
        // The dialog's button may be pressed after this panel is gone, so the handler holds a Ref
        // and checks it instead of capturing this.
        Ref<RateUs> self(this);
        dc->ShowOkDialog(
            "Rate Us", message,
            [self] {
                if (RateUs* r = self.get()) r->OkAction();
            },
            "Rate", DialogShow::REPLACE_CURRENT);
    } else {
        log::warn("RateUs: no dialog manager; the thank-you message is not shown");
    }
    co_await WaitSeconds{kThankYouSeconds};
    // Must come before CloseRateUs: with sending_ already cleared, the onDisable that hiding
    // brings about has nothing left to finish.
    finishThankYou();
    CloseRateUs();
}

// Reached from the routine or from onDisable; the flag lets just the first of them do the reset.
// The stored choice goes back to 1, so a sent 5 does not linger as the next rating's value.
void RateUs::finishThankYou() {
    if (!sending_) return;
    sending_ = false;
    prefs().setInt(keys::kRateToSend, 1);
    prefs().save();
    // Shown again before the panel hides, so that the next opening finds its card.
    setActive(mainMessageCanvas, true);
}

void RateUs::onDisable() {
    // Hiding the panel (or leaving the scene) during the thank-you ends its routine; the
    // rating was sent all the same, so finish what the routine would have done.
    if (sending_) {
        finishThankYou();
        showStars(0);
    }
}

// Puts the stars and Send back to their unchosen state before hiding, so the next opening does not
// show the old choice. Hiding comes last because it can end the routine that called this.
void RateUs::CloseRateUs() {
    showStars(0);
    setActive(btn_send, false);
    gameObject().setActive(false);
}

// Pressing OK changes nothing on this panel; it closes when the wait in thankYou runs out.
void RateUs::OkAction() {}

} // namespace bailo
