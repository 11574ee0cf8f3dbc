/*
 * Fades a message label in, holds it and fades it out over successive frames, while a backing
 * image and optional border copy the label's opacity, so the fade code needs no knowledge of them.
 */
#include "recording/toast.h"

#include <algorithm>

#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "ui/language.h"

namespace bailo {

void NoticeBacking::lateUpdate() {
    const Label* t = text.get();
    UiImage* b = backing.get();
    if (!t || !b) return;
    // Alpha alone is not enough: toast() leaves its label disabled but opaque white.
    const bool shown = t->isActiveAndEnabled() && t->color.a > 0.01f;
    const float a = shown ? std::min(1.0f, t->color.a) : 0;
    b->color.a = a;
    if (UiImage* rim = border.get()) rim->color.a = a;
}

void toastMessage::showToast(std::string text, int duration) {
    startRoutine(toast(std::move(text), duration));
}

Routine toastMessage::toast(std::string text, int duration) {
    // The label may go away while the routine is suspended, so it is looked up again after each
    // wait.
    Ref<Label> t = txt;
    if (!t) co_return;
    t->text = text;
    t->setEnabled(true);
    co_await fadeInAndOut(t, true, 0.5f);
    double counter = 0;
    // Counts seconds of frame time; zero or less skips the hold, leaving just the two half-second
    // fades.
    while (counter < duration) {
        counter += engine().time().deltaTime;
        co_await NextFrame{};
    }
    co_await fadeInAndOut(t, false, 0.5f);
    if (Label* l = t.get()) {
        l->setEnabled(false);
        l->color = Color::white();
    }
}

Routine toastMessage::fadeInAndOut(Ref<Label> text, bool fadeIn, float seconds) {
    float a = fadeIn ? 0.f : 1.f, b = fadeIn ? 1.f : 0.f;
    float counter = 0;
    while (counter < seconds) {
        counter += static_cast<float>(engine().time().deltaTime);
        // Fading out, 0.125 s of 0.5 gives 1 + 0.25 * (0 - 1) = 0.75; the clamp makes the last
        // step land exactly on the end value.
        if (Label* l = text.get())
            l->color = {1, 1, 1, a + std::clamp(counter / seconds, 0.0f, 1.0f) * (b - a)};
        co_await NextFrame{};
    }
}

namespace {
// Without an Animator on the object, nothing plays.
void playVariant(Component& c, const char* es, const char* en) {
    if (auto* a = c.gameObject().getComponent<Animator>()) a->play(deviceIsSpanish() ? es : en);
}
} // namespace

void LaunchAnimationSave::start() { playVariant(*this, "Save_es", "Save_en"); }
void LaunchAnimationShare::start() { playVariant(*this, "Share_es", "Share_en"); }
void LaunchAnimationMoreapps::start() { playVariant(*this, "Moreapps_A_ES", "Moreapps_A_EN"); }

} // namespace bailo
