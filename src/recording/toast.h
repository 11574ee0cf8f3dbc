// Short notices that fade in, stay a few seconds and fade out, and the call-to-action
// animations of the save, share and more-apps controls.
#pragma once

#include <string>

#include "platform/ui/widgets.h"

namespace bailo {

class toastMessage : public Component {
    BAILO_COMPONENT(toastMessage)
public:
    Ref<Label> txt;
    void showToast(std::string text) { showToast(std::move(text), 2); }
    void showToast(std::string text, int duration);

private:
    Routine toast(std::string text, int duration);
    Routine fadeInAndOut(Ref<Label> text, bool fadeIn, float seconds);
};

// The toast fades only its text; the backing under it follows, so that nothing is left
// standing once the text has gone.
class NoticeBacking : public Component {
    BAILO_COMPONENT(NoticeBacking)
public:
    Ref<Label> text;
    Ref<UiImage> backing; // opaque while the text is fully shown: nothing of a title shows through
    Ref<UiImage> border;  // a rim round the backing that sets it apart from the screen; may be empty
    void lateUpdate() override;
};

class LaunchAnimationSave : public Component {
    BAILO_COMPONENT(LaunchAnimationSave)
public:
    void start() override;
};

class LaunchAnimationShare : public Component {
    BAILO_COMPONENT(LaunchAnimationShare)
public:
    void start() override;
};

class LaunchAnimationMoreapps : public Component {
    BAILO_COMPONENT(LaunchAnimationMoreapps)
public:
    void start() override;
};

} // namespace bailo
