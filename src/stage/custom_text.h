// The custom text: the text screen (input box with a counter against its limit, a
// ready-made message, a forward button enabled only for visible text), the stored
// upper-cased text ("textToSet"), and the stage's 3D lettering that shows it with plain
// vowels. Also the label that animation events step through a text.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/render/scene_renderer.h"
#include "platform/ui/widgets.h"

namespace bailo {

// Culture-independent upper case: simple Unicode case mapping of the Latin, Greek and
// Cyrillic letters (á → Á, ñ → Ñ, ß stays); everything else is kept as it is.
[[nodiscard]] std::string upperInvariant(std::string_view utf8);
// Á É Í Ó Ú á é í ó ú become plain vowels, in that order; Ñ, Ü and the rest stay.
[[nodiscard]] std::string replaceAccents(std::string text);
// Has a character that is not white space.
[[nodiscard]] bool hasVisibleText(std::string_view utf8);

class TextCounter : public Component {
    BAILO_COMPONENT(TextCounter)
public:
    Ref<InputField> mainInputField; // its character limit bounds the text
    Ref<Label> text;                // "5/20"
    Ref<Button> next;
    std::shared_ptr<Sprite> spriteOn, spriteOff;

    void start() override;
    void onDestroy() override;
    void SetFinalText();
    void CheckButton();
    void ValueChangeCheck();

private:
    ListenerId listener_ = 0;
};

class PredefinedMessage : public Component {
    BAILO_COMPONENT(PredefinedMessage)
public:
    std::string message_en;
    std::string message_es;
    Ref<InputField> textField;
    void setLocalizedMessage();
};

class ControladorSceneTextos : public Component {
    BAILO_COMPONENT(ControladorSceneTextos)
public:
    void NextStage();
    void BackStage();
};

// The longest text a person can give the stage, in 16-bit units (as the text screen counts).
inline constexpr int kTextCharacterLimit = 20;

// 3D lettering: `text` baked into a texture (with a dark outline) on the MeshRenderer of
// its object, a quad `height` world units high and at most `maxWidth` wide.
class StageText : public Component {
    BAILO_COMPONENT(StageText)
public:
    std::string text;
    int pixelSize = 96; // baking size
    Color color = Color::white();
    Color outline = Color::rgb(30, 10, 50);
    float height = 0.4f;
    float maxWidth = 2.6f;

    void setText(std::string value);
    void awake() override;
    // Bakes the current text now (also done at awake and by setText).
    void rebuild();
    [[nodiscard]] const std::shared_ptr<Texture>& texture() const noexcept { return texture_; }

private:
    std::shared_ptr<Texture> texture_;
    std::shared_ptr<Material> material_;
};

// On the stage's 3D text object: shows the stored text, vowels plain, when there is one.
class TextInitializer : public Component {
    BAILO_COMPONENT(TextInitializer)
public:
    void start() override;
};

// On a label: animation events step it through a text.
class AnimateText : public Component {
    BAILO_COMPONENT(AnimateText)
public:
    void LoadNextPart(std::string str);
};

// On the text screen, dancer 1 beside the text box: the stored body shown, its face on,
// dressed as stored.
class TextDancer : public Component {
    BAILO_COMPONENT(TextDancer)
public:
    Ref<GameObject> boy, girl;
    void awake() override;
};

// The speech bubble repeats the text box, upper-cased as it will be stored; `empty` while
// the box is.
class Bubble : public Component {
    BAILO_COMPONENT(Bubble)
public:
    Ref<InputField> field;
    Ref<Label> label;
    std::string empty;
    void update() override;
};

} // namespace bailo
