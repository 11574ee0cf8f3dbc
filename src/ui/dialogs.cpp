/*
 * Runs modal dialogs from request to destruction. The controller instantiates a template, fills in
 * texts and callbacks, applies the show option to the current dialog, then pushes the new one on
 * its stack and shows it. Closing plays the hide animation on a timer, after which DoClose reports
 * to the controller, which pops the stack and brings back the dialog below. `current` is the
 * dialog in front and decides which closing reports count. The controller and the last timer
 * component live in the engine's state, so dialogs reach the controller without holding a pointer
 * to it.
 */
#include "ui/dialogs.h"

#include <cmath>
#include <cstdio>

#include "platform/anim/animated_properties.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"

namespace bailo {

void AlphaFromAnimation::lateUpdate() {
    auto* props = gameObject().getComponent<AnimatedProperties>();
    auto* group = gameObject().getComponent<CanvasGroup>();
    // Without an animated alpha the group is set to 1, fully opaque.
    if (props && group) group->alpha = props->get("alpha", 1.0f);
}

namespace {
struct DialogState {
    Ref<DialogController> instance;
    Ref<Component> timerBehaviour; // the component the last deferred task ran on
};

// Both parameters are taken by value: the coroutine keeps its own copies across the wait, after
// the caller's are gone.
Routine doTask(float delay, Task task) {
    co_await WaitSeconds{delay};
    if (task) task();
}
} // namespace

// ---- Timer, CExtension ----

void Timer::Schedule(Component* behaviour, float delay, Task task) {
    if (!behaviour) return;
    engine().state<DialogState>().timerBehaviour = behaviour;
    behaviour->startRoutine(doTask(delay, std::move(task)));
}

namespace CExtension {
void SetText(GameObject* object, const std::string& value) {
    if (!object) return;
    // The search takes in inactive children, so a text can be set before its label is shown.
    if (Label* l = object->getComponentInChildren<Label>(true)) l->text = value;
}
void SetText(Label* label, const std::string& value) {
    if (label) label->text = value;
}
std::string formatTime(float time) {
    // Negative times count as 0 and fractions are dropped. 3725.9 becomes 3725: 62 minutes, less
    // the whole hour, is 2, and 5 seconds remain, giving "02:05".
    int total = static_cast<int>(std::floor(std::max(0.0f, time)));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", total / 60 % 60, total % 60);
    return buf;
}
void SetTimeText(Label* label, const std::string& preFix, float time) {
    if (label) label->text = preFix + formatTime(time);
}
} // namespace CExtension

// ---- Dialog ----

void Dialog::awake() {
    if (!anim) anim = gameObject().getComponent<Animator>();
    // While shown, a dialog is what the back key and Enter speak to, not the screen under it.
    keyLayers().add(*this, key_rank::kModal);
}

void Dialog::start() {
    if (subscribed_) return;
    subscribed_ = true;
    Ref<Dialog> self(this);
    // Wraps the callback set so far instead of replacing it, so both run. One assigned after this
    // point would drop the wrapper, and with it the virtual OnDialogCompleteClosed.
    auto previous = onDialogCompleteClosed;
    onDialogCompleteClosed = [self, previous] {
        if (previous) previous();
        if (Dialog* d = self.get()) d->OnDialogCompleteClosed();
    };
}

bool Dialog::IsIdle() {
    // Refreshes `info` as a side effect; without an animator the answer comes from the last state
    // stored there.
    if (Animator* a = anim.get()) info = a->currentStateInfo(0);
    return info.isName("Idle");
}

bool Dialog::IsShowed() {
    if (Animator* a = anim.get()) info = a->currentStateInfo(0);
    return info.isName("Showed");
}

void Dialog::Show() {
    gameObject().setActive(true);
    // The show trigger and `isShowing` are set only from the Idle state, and Close acts only while
    // `isShowing` is true.
    if (Animator* a = anim.get(); a && IsIdle()) {
        isShowing = true;
        a->setTrigger("show");
    }
}

void Dialog::Close() {
    // Makes closing happen once: a second tap or key press during the hide animation ends here and
    // schedules no second DoClose.
    if (!isShowing) return;
    // A dialog closed while still opening jumps to the start of Showed, so the hide trigger is set
    // from that state.
    if (Animator* a = anim.get(); a && !IsShowed()) a->play("Showed", 0, 0);
    isShowing = false;
    if (hidingAnimation) {
        if (Animator* a = anim.get()) a->setTrigger("hide");
        Ref<Dialog> self(this);
        Timer::Schedule(this, hidingAnimation->length(), [self] {
            // The dialog may be destroyed before the delay ends; the Ref then gives null and
            // nothing runs.
            if (Dialog* d = self.get()) d->DoClose();
        });
    } else {
        DoClose();
    }
}

// The controller hears first and can bring back the dialog below before this one is destroyed.
// onDestroy calls onDialogClosed again, but by then this dialog is no longer `current`, so the
// controller ignores it.
void Dialog::DoClose() {
    if (onDialogClosed) onDialogClosed(this);
    if (onDialogCompleteClosed) onDialogCompleteClosed();
    destroy(&gameObject());
}

void Dialog::OnDialogCompleteClosed() {
    // Only unhooks itself: the dialog's own subscriber has nothing else to do.
}

void Dialog::Hide() {
    gameObject().setActive(false);
    isShowing = false;
}

void Dialog::update() {
    KeyLayers& keys = keyLayers();
    if (keys.backFor(key_rank::kModal)) {
        Close();
        return;
    }
    // Enter answers the dialog in front; one behind it stays. A question is answered No: a
    // key pressed without reading (a confirmation to remove a face) must not say Yes.
    if (!isShowing || !keys.keyFor(Key::Enter, key_rank::kModal)) return;
    // With several dialogs open, Enter reaches only the controller's current one. Without a
    // controller, a showing dialog answers for itself.
    if (DialogController* c = DialogController::instance(); c && c->current.get() != this) return;
    if (auto* ok = dynamic_cast<OkDialog*>(this))
        ok->OnOkClick();
    else if (auto* yesNo = dynamic_cast<YesNoDialog*>(this))
        yesNo->OnNoClick();
}

void Dialog::onDestroy() {
    if (DialogController* c = DialogController::instance()) {
        bool onStack = false;
        for (auto& d : c->dialogs)
            if (d.get() == this) onStack = true;
        // A dialog replaced while its hide animation plays is still on the stack, since its
        // closing report was ignored. With A replaced by B the stack is [A, B]; when A is
        // destroyed only the top is kept, [B], and closing B then empties it.
        if (onStack && !c->dialogs.empty()) {
            Ref<Dialog> top = c->dialogs.back();
            c->dialogs.clear();
            c->dialogs.push_back(top);
        }
    }
    if (onDialogClosed) onDialogClosed(this);
}

void YesNoDialog::OnYesClick() {
    // The callback runs before Close, so this dialog is still `current` and a dialog opened from
    // the callback applies its show option to it.
    if (onYesClick) onYesClick();
    Close();
}

void YesNoDialog::OnNoClick() {
    if (onNoClick) onNoClick();
    Close();
}

void OkDialog::OnOkClick() {
    if (onOkClick) onOkClick();
    Close();
}

// ---- DialogController ----

DialogController* DialogController::instance() { return engine().state<DialogState>().instance.get(); }

void DialogController::awake() {
    auto& st = engine().state<DialogState>();
    // One controller exists at a time: a later one destroys its own object, and the first is kept
    // alive across scenes.
    if (st.instance && st.instance.get() != this) {
        destroy(&gameObject());
        return;
    }
    st.instance = this;
    keepAlive(&gameObject());
}

Dialog* DialogController::GetDialog(DialogType type) {
    auto idx = static_cast<std::size_t>(type);
    Scene* scene = engine().scenes().activeScene();
    // The enum value is the index into `baseDialogs`. A negative number from ShowDialogInt wraps
    // to a huge index and fails the range check too.
    if (idx >= baseDialogs.size() || !baseDialogs[idx] || !scene) {
        log::error("DialogController: no dialog template for type ", static_cast<int>(type));
        return nullptr;
    }
    Dialog* d = engine().instantiate(
        [&] { return baseDialogs[idx](*scene, transform().position(), transform().rotation()); });
    if (d) d->dialogType = type;
    return d;
}

void DialogController::ShowYesNoDialog(const std::string& titleText, const std::string& content,
                                       Task onYesListener, Task onNoListenter, const std::string& sender,
                                       DialogShow option) {
    auto* d = dynamic_cast<YesNoDialog*>(GetDialog(DialogType::YesNo));
    if (!d) return;
    if (d->title) CExtension::SetText(d->title.get(), titleText);
    if (d->message) CExtension::SetText(d->message.get(), content);
    d->onYesClick = std::move(onYesListener);
    d->onNoClick = std::move(onNoListenter);
    d->senderString = sender;
    ShowDialog(d, option);
}

void DialogController::ShowOkDialog(const std::string& titleText, const std::string& content,
                                    Task onOkListener, const std::string& sender, DialogShow option) {
    auto* d = dynamic_cast<OkDialog*>(GetDialog(DialogType::Ok));
    if (!d) return;
    if (d->title) CExtension::SetText(d->title.get(), titleText);
    if (d->message) CExtension::SetText(d->message.get(), content);
    d->onOkClick = std::move(onOkListener);
    d->senderString = sender;
    ShowDialog(d, option);
}

void DialogController::ShowDialog(DialogType type, DialogShow option) { ShowDialog(GetDialog(type), option); }

void DialogController::ShowDialogInt(int type) {
    ShowDialog(GetDialog(static_cast<DialogType>(type)), DialogShow::DONT_SHOW_IF_OTHERS_SHOWING);
}

void DialogController::ShowDialog(Dialog* dialog, DialogShow option) {
    if (!dialog) return;
    if (Dialog* cur = current.get()) {
        switch (option) {
        // The copy was already instantiated, so a refused request must destroy it. No closing
        // callback from the controller is attached yet.
        case DialogShow::DONT_SHOW_IF_OTHERS_SHOWING: destroy(&dialog->gameObject()); return;
        case DialogShow::REPLACE_CURRENT: cur->Close(); break;
        case DialogShow::STACK: cur->Hide(); break;
        case DialogShow::SHOW_PREVIOUS:
        case DialogShow::OVER_CURRENT: break;
        }
    }
    current = dialog;
    // A dialog coming back already has its callback and its place on the stack; pushing it again
    // would list it twice.
    if (option != DialogShow::SHOW_PREVIOUS) {
        Ref<DialogController> self(this);
        dialog->onDialogClosed = [self](Dialog* d) {
            if (DialogController* c = self.get()) c->OnOneDialogClosed(d);
        };
        dialogs.emplace_back(dialog);
    }
    dialog->Show();
    if (onDialogsOpened) onDialogsOpened();
}

void DialogController::OnOneDialogClosed(Dialog* dialog) {
    // Only the dialog in front changes the stack, which also makes a repeated report harmless.
    if (!dialog || current.get() != dialog) return;
    // Cleared before the next ShowDialog, so no show option is applied to the closing dialog. With
    // [A, B], closing B leaves [A] and shows A again; closing A empties the stack and fires
    // onDialogsClosed.
    current.reset();
    if (!dialogs.empty()) dialogs.pop_back();
    if (dialogs.empty()) {
        if (onDialogsClosed) onDialogsClosed();
        return;
    }
    ShowDialog(dialogs.back().get(), DialogShow::SHOW_PREVIOUS);
}

void DialogController::CloseCurrentDialog() {
    if (Dialog* d = current.get()) d->Close();
}

void DialogController::CloseDialog(DialogType type) {
    if (Dialog* d = current.get(); d && d->dialogType == type) d->Close();
}

bool DialogController::IsDialogShowing() const { return static_cast<bool>(current); }

bool DialogController::IsDialogShowing(DialogType type) const {
    return current && current->dialogType == type;
}

} // namespace bailo
