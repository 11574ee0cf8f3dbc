// The dialog manager: modal message boxes over whatever scene runs. One long-lived
// DialogController makes a fresh copy of a template per request, keeps the open dialogs on
// a stack and applies a show option to the one already open. Each dialog plays an opening
// and a closing animation and destroys itself once it has finished closing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace bailo {

enum class DialogType { YesNo = 0, Ok = 1 };

enum class DialogShow {
    DONT_SHOW_IF_OTHERS_SHOWING = 0,
    REPLACE_CURRENT = 1,
    STACK = 2,
    SHOW_PREVIOUS = 3,
    OVER_CURRENT = 4
};

using Task = std::function<void()>;

// Copies the animated "alpha" of the dialog onto its canvas group.
class AlphaFromAnimation : public Component {
    BAILO_COMPONENT(AlphaFromAnimation)
public:
    void lateUpdate() override;
};

class Dialog : public Component {
public:
    Ref<Animator> anim;
    std::shared_ptr<const AnimationClip> hidingAnimation; // its length delays destruction; may be empty
    Ref<GameObject> title;
    Ref<GameObject> message;
    std::function<void(Dialog*)> onDialogClosed;
    std::function<void()> onDialogCompleteClosed;
    DialogType dialogType = DialogType::Ok;
    std::string senderString;
    AnimatorStateInfo info;
    bool isShowing = false;

    void awake() override; // finds `anim` when the template left it empty
    void start() override; // subscribes OnDialogCompleteClosed
    virtual void Show();
    virtual void Close();
    virtual void OnDialogCompleteClosed();
    void DoClose();
    void Hide();
    [[nodiscard]] bool IsIdle();
    [[nodiscard]] bool IsShowed();
    [[nodiscard]] bool IsShowing() const noexcept { return isShowing; }
    void update() override; // the back key closes the dialog, Enter answers the one in front
    void onDestroy() override;

private:
    bool subscribed_ = false;
};

class YesNoDialog : public Dialog {
    BAILO_COMPONENT(YesNoDialog)
public:
    Task onYesClick;
    Task onNoClick;
    virtual void OnYesClick();
    virtual void OnNoClick();
};

class OkDialog : public Dialog {
    BAILO_COMPONENT(OkDialog)
public:
    Task onOkClick;
    virtual void OnOkClick();
};

class DialogController : public Component {
    BAILO_COMPONENT(DialogController)
public:
    using Template = std::function<Dialog*(Scene& scene, Vec3 position, Quat rotation)>;

    Ref<Dialog> current;
    std::vector<Template> baseDialogs; // one per DialogType, in its order
    Task onDialogsOpened;
    Task onDialogsClosed;
    std::vector<Ref<Dialog>> dialogs; // the stack, front one last

    [[nodiscard]] static DialogController* instance();

    void ShowYesNoDialog(const std::string& title, const std::string& content, Task onYesListener,
                         Task onNoListenter, const std::string& senderString = "",
                         DialogShow option = DialogShow::DONT_SHOW_IF_OTHERS_SHOWING);
    void ShowOkDialog(const std::string& title, const std::string& content, Task onOkListener,
                      const std::string& senderString = "",
                      DialogShow option = DialogShow::DONT_SHOW_IF_OTHERS_SHOWING);
    void ShowDialog(Dialog* dialog, DialogShow option);
    void ShowDialog(DialogType type, DialogShow option);
    void ShowDialogInt(int type); // for a button
    [[nodiscard]] Dialog* GetDialog(DialogType type);
    void CloseCurrentDialog();
    void CloseDialog(DialogType type);
    [[nodiscard]] bool IsDialogShowing() const;
    [[nodiscard]] bool IsDialogShowing(DialogType type) const;
    void OnOneDialogClosed(Dialog* dialog);

    void awake() override;
};

// Deferred one-shot tasks on a component.
struct Timer {
    static void Schedule(Component* behaviour, float delay, Task task);
};

// Helpers for text labels.
namespace CExtension {
void SetText(GameObject* object, const std::string& value);
void SetText(Label* label, const std::string& value);
// preFix + "MM:SS" of `time` seconds (whole hours dropped).
void SetTimeText(Label* label, const std::string& preFix, float time);
[[nodiscard]] std::string formatTime(float time);
} // namespace CExtension

} // namespace bailo
