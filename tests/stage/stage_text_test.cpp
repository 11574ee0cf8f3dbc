// The custom text: upper-casing and plain vowels, the counter in 16-bit units, the forward
// button, the ready-made message by language, and the stage's lettering with characters
// the font lacks.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/text/font.h"
#include "platform/ui/text/utf8.h"
#include "platform/ui/ui_system.h"
#include "stage/custom_text.h"

using namespace bailo;

// Covers the two steps the text goes through: upperInvariant() makes the form that is stored, and
// replaceAccents() turns that into the form shown on stage.
TEST(CustomText, StoredUpperCaseShownWithPlainVowels) {
    struct Case {
        const char* typed;
        const char* stored;
        const char* shown;
    };
    // Only the acute accent is taken off, and only from vowels, so "ñandú" keeps its Ñ and loses
    // the accent on the Ú. Letters without a single-character capital, digits and emoji pass
    // through unchanged.
    const Case cases[] = {
        {"Olé", "OLÉ", "OLE"},
        {"ñandú", "ÑANDÚ", "ÑANDU"},
        {"árbol éxito ímpetu óvalo único", "ÁRBOL ÉXITO ÍMPETU ÓVALO ÚNICO",
         "ARBOL EXITO IMPETU OVALO UNICO"},
        {"pingüino", "PINGÜINO", "PINGÜINO"},       // Ü stays
        {"àèç straße", "ÀÈÇ STRAßE", "ÀÈÇ STRAßE"}, // ß has no one-letter capital; grave accents stay
        {"día 5 😀", "DÍA 5 😀", "DIA 5 😀"},
        {"ğış", "ĞIŞ", "ĞIŞ"},
        {"привет", "ПРИВЕТ", "ПРИВЕТ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string up = upperInvariant(c.typed);
        EXPECT_EQ(up, c.stored);
        EXPECT_EQ(replaceAccents(up), c.shown);
    }
    EXPECT_EQ(replaceAccents("áéíóú ÁÉÍÓÚ"), "aeiou AEIOU") << "lower-case accents too";
}

namespace {
// Handles into the text scene, filled by build(). The two sprites have no picture and are told
// apart by pointer, so on and off must stay separate objects.
struct TextScreen {
    InputField* field = nullptr;
    Label* counter = nullptr;
    Button* next = nullptr;
    UiImage* nextImage = nullptr;
    TextCounter* count = nullptr;
    PredefinedMessage* message = nullptr;
    std::shared_ptr<Sprite> on = Sprite::create(nullptr, {}), off = Sprite::create(nullptr, {});
};

void build(Scene& s, TextScreen& t) {
    GameObject* canvas = s.create("Canvas");
    canvas->addComponent<Canvas>();
    GameObject* box = canvas->createChild("InputField");
    box->addComponent<RectTransform>();
    t.field = box->addComponent<InputField>();
    // The same limit appears after the slash in the counter, as in "4/20".
    t.field->characterLimit = 20;
    GameObject* c = canvas->createChild("Contador");
    c->addComponent<RectTransform>();
    t.counter = c->addComponent<Label>();
    GameObject* n = canvas->createChild("NextButton");
    n->addComponent<RectTransform>();
    t.nextImage = n->addComponent<UiImage>();
    t.next = n->addComponent<Button>();
    // The image sits on the button's own object. It is the one whose sprite the counter swaps
    // between on and off.
    t.next->targetGraphic = t.nextImage;
    GameObject* root = s.create("Textos");
    t.count = root->addComponent<TextCounter>();
    t.count->mainInputField = t.field;
    t.count->text = t.counter;
    t.count->next = t.next;
    t.count->spriteOn = t.on;
    t.count->spriteOff = t.off;
    t.message = root->addComponent<PredefinedMessage>();
    // Both messages fit the limit of 20, at 18 and 15 units, so setting one in the field does not
    // cut it.
    t.message->message_es = "¡FELIZ CUMPLEAÑOS!";
    t.message->message_en = "HAPPY BIRTHDAY!";
    t.message->textField = t.field;
}
} // namespace

TEST(TextScreen, CounterInSixteenBitUnitsAndTheForwardButton) {
    Engine e;
    TextScreen t;
    e.scenes().registerScene("3b_Textos", [&](Scene& s) { build(s, t); });
    e.start("3b_Textos");
    e.frame();
    EXPECT_FALSE(t.next->interactable()) << "an empty box leaves the forward button off";
    EXPECT_EQ(t.nextImage->sprite, t.off);

    struct Step {
        const char* text;
        const char* counter;
        bool enabled;
    };
    // The steps share one field and run in order, so the last one also shows the button coming
    // back after it was switched off. "ab😀" counts 2 + 2 = 4. A tab, a space and a no-break space
    // count as 3 units but still as blank.
    const Step steps[] = {
        {"Hola", "4/20", true},
        {"ab😀", "4/20", true},  // a character outside the basic plane counts as two
        {"   ", "3/20", false}, // only spaces
        {"\t \u00a0", "3/20", false},
        {"", "0/20", false}, // everything deleted
        {"x", "1/20", true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.text);
        // No frame runs between this call and the checks, so counter and button must be updated
        // within setText() itself.
        t.field->setText(st.text);
        EXPECT_EQ(t.counter->text, st.counter);
        EXPECT_EQ(t.next->interactable(), st.enabled);
        EXPECT_EQ(t.nextImage->sprite, st.enabled ? t.on : t.off);
    }
    // The box's own limit bounds the length, surrogate pairs unbroken.
    t.field->setText("😀😀😀😀😀😀😀😀😀😀😀");
    // Each emoji takes two units, so ten of them fill the limit of 20 exactly and the rest is
    // dropped.
    EXPECT_EQ(t.counter->text, "20/20");
}

// The accent is kept in the stored text and only comes off when the stage shows it. An empty box
// leaves the earlier value in place.
TEST(TextScreen, SetFinalTextStoresUpperCaseAndNeverClears) {
    Engine e;
    TextScreen t;
    e.scenes().registerScene("3b_Textos", [&](Scene& s) { build(s, t); });
    e.start("3b_Textos");
    t.field->setText("Olé");
    t.count->SetFinalText();
    EXPECT_EQ(prefs().getString("textToSet"), "OLÉ");
    t.field->setText("");
    t.count->SetFinalText();
    EXPECT_EQ(prefs().getString("textToSet"), "OLÉ") << "an empty box stores nothing";
    t.field->setText("  ");
    t.count->SetFinalText();
    // Spaces alone keep the forward button off, but SetFinalText() itself only refuses empty text.
    EXPECT_EQ(prefs().getString("textToSet"), "  ") << "spaces are characters: stored as typed";
}

// Only "Spanish" selects the Spanish message. Any other value tried here, the empty one included,
// gets the English one.
TEST(TextScreen, ReadyMessageFollowsTheLanguage) {
    for (auto [lang, want] :
         {std::pair{"Spanish", "¡FELIZ CUMPLEAÑOS!"}, std::pair{"Catalan", "HAPPY BIRTHDAY!"},
          std::pair{"English", "HAPPY BIRTHDAY!"}, std::pair{"", "HAPPY BIRTHDAY!"}}) {
        Engine e;
        // Set before the scene starts, so that a component reading the language early or late sees
        // the same value.
        device().systemLanguage = lang;
        TextScreen t;
        e.scenes().registerScene("3b_Textos", [&](Scene& s) { build(s, t); });
        e.start("3b_Textos");
        e.frame();
        t.message->setLocalizedMessage();
        EXPECT_EQ(t.field->text(), want) << lang;
        EXPECT_TRUE(t.next->interactable()) << "the message counts as typing";
        // Counted in UTF-16 units and not in bytes: the Spanish message is 18 units but 20 bytes
        // in UTF-8, since ¡ and Ñ take two bytes each.
        EXPECT_EQ(t.counter->text, std::to_string(text::utf16Length(want)) + "/20");
    }
}

TEST(StageLettering, ShowsTheStoredTextAndWhatTheFontHas) {
    struct Case {
        const char* stored; // nullptr: none
        const char* shown;
        bool drawn;
    };
    // text keeps the characters the font lacks. What is missing affects only the drawing, and the
    // quad is hidden only when no character can be drawn.
    const Case cases[] = {
        {nullptr, "BAILOTEO", true}, // the scene's own text stays
        {"OLÉ", "OLE", true},
        {"ÑANDÚ 🦄", "ÑANDU 🦄", true}, // the font has no unicorn: the rest still shows
        {"🦄日本", "🦄日本", false},   // nothing it can draw: the quad hides, nothing breaks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Engine e;
        if (c.stored) prefs().setString("textToSet", c.stored);
        StageText* t = nullptr;
        e.scenes().registerScene("ESC_1", [&](Scene& s) {
            GameObject* go = s.create("Texto3D");
            t = go->addComponent<StageText>();
            // The scene's own text is set before TextInitializer is added, so with nothing stored
            // it is what remains.
            t->text = "BAILOTEO";
            go->addComponent<TextInitializer>();
        });
        e.start("ESC_1");
        e.frame();
        EXPECT_EQ(t->text, c.shown);
        auto* r = t->gameObject().getComponent<MeshRenderer>();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->enabled(), c.drawn);
        // A hidden quad has no lettering to measure, so the size checks are left out for it.
        if (!c.drawn) continue;
        ASSERT_TRUE(t->texture());
        EXPECT_GT(t->texture()->width(), t->texture()->height()) << "a line of lettering";
        // The quad's height is fixed by the component, whatever the text.
        EXPECT_NEAR(r->mesh->bounds().size().y, t->height, 1e-4f);
    }
}

TEST(StageLettering, TheMissingEmojiTakesNoRoom) {
    Engine e;
    StageText* plain = nullptr;
    StageText* emoji = nullptr;
    e.scenes().registerScene("A", [&](Scene& s) {
        plain = s.create("A")->addComponent<StageText>();
        emoji = s.create("B")->addComponent<StageText>();
    });
    e.start("A");
    // A precondition: if the font had these glyphs, the two widths would differ for a good reason
    // and the comparison below would mean nothing.
    for (char32_t c : {U'\U0001F984', U'日', U'本'})
        ASSERT_FALSE(ui().fonts().bold().hasGlyph(c)) << "pick characters the font lacks";
    plain->setText("OLE");
    emoji->setText("OL🦄E日");
    // Without the two missing characters both texts are O, L, E. Equal widths show that no blank
    // or box is left in their place.
    EXPECT_EQ(plain->texture()->width(), emoji->texture()->width());
}

TEST(AnimateTextLabel, LoadNextPartSetsTheLabel) {
    Engine e;
    Label* l = nullptr;
    e.scenes().registerScene("A", [&](Scene& s) {
        GameObject* g = s.create("Letrero");
        l = g->addComponent<Label>();
        g->addComponent<AnimateText>();
    });
    e.start("A");
    // LoadNextPart() works on the Label of its own object, and the text arrives as given,
    // punctuation included.
    e.scenes().activeScene()->find("Letrero")->getComponent<AnimateText>()->LoadNextPart("¡PALMAS!");
    EXPECT_EQ(l->text, "¡PALMAS!");
}
