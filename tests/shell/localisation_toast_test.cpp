// The language rule, the Christmas pictures' dates, and toasts' timing.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/ui/ui_system.h"
#include "recording/toast.h"
#include "ui/language.h"
#include "ui/localization.h"

using namespace bailo;

TEST(Language, SpanishOnlyForSpanishDevices) {
    Engine e;
    // Anything after the language part is ignored, so es_MX.UTF-8 counts as Spanish. Catalan, an
    // empty code and an unknown one all fall on the other side.
    for (auto [lang, spanish] :
         {std::pair{"es", true}, std::pair{"es_MX.UTF-8", true}, std::pair{"ca", false},
          std::pair{"pt", false}, std::pair{"fr", false}, std::pair{"", false}, std::pair{"xx", false}}) {
        SCOPED_TRACE(lang);
        // Goes through languageNameFromCode, so a row tests the mapping from code to name as well
        // as the rule. The setting lives in device() and not in the engine, so a test that depends
        // on it sets it first.
        device().systemLanguage = languageNameFromCode(lang);
        EXPECT_EQ(deviceIsSpanish(), spanish);
    }
}

TEST(Language, ChristmasSeasonDates) {
    struct Case {
        int month, day;
        bool christmas;
    };
    // The season runs from 15 November to 31 December, both included. 1 December shows that the
    // day limit applies to November alone, and 20 October that a day past 15 is not enough without
    // the month.
    for (Case c : {Case{11, 14, false}, Case{11, 15, true}, Case{11, 30, true}, Case{12, 1, true},
                   Case{12, 31, true}, Case{1, 1, false}, Case{10, 20, false}}) {
        LocalDateTime d;
        d.year = 2026;
        d.month = c.month;
        d.day = c.day;
        EXPECT_EQ(isChristmasSeason(d), c.christmas) << c.month << "/" << c.day;
    }
}

namespace {
// An empty scene with one Canvas for the tests to hang their objects on. LocalisedComponents and
// ToastTest are aliases of this type, so a change here reaches both suites.
struct UiScene : ::testing::Test {
    Engine engine;
    GameObject* canvas = nullptr;
    void SetUp() override {
        engine.scenes().registerScene("S", [](Scene&) {});
        engine.start("S");
        canvas = engine.scenes().activeScene()->create("Canvas");
        canvas->addComponent<Canvas>();
    }
};
} // namespace

using LocalisedComponents = UiScene;

TEST_F(LocalisedComponents, TextsAndDatedPicturesFollowTheDevice) {
    // Made without a texture: the name is all the test reads to tell which picture was chosen.
    auto sprite = [](const char* n) { return Sprite::create(nullptr, {}, {0.5f, 0.5f}, 100, n); };
    struct Case {
        const char* lang;
        const char* date;
        const char* text;
        const char* picture;
    };
    // Each pair of dates straddles an edge of the season: 14 November gives the plain picture and
    // 15 November the Christmas one, while midnight on 1 January is already plain again. The text
    // depends on the language alone.
    for (Case c : {Case{"es", "2026-11-14T10:00:00", "Hola", "esp"},
                   Case{"es", "2026-11-15T10:00:00", "Hola", "espNav"},
                   Case{"fr", "2026-12-31T23:00:00", "Hello", "ingNav"},
                   Case{"en", "2027-01-01T00:00:00", "Hello", "ing"}}) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.date);
        device().systemLanguage = languageNameFromCode(c.lang);
        LocalDateTime t;
        ASSERT_TRUE(parseDateTime(c.date, t));
        // Language and clock are both set before the row's components exist, so whenever those
        // read them they find this row's values. A real clock would make the expected picture
        // depend on the day the test runs.
        engine.setWallClock(std::make_unique<FixedWallClock>(t));
        GameObject* g = canvas->createChild("item");
        g->addComponent<RectTransform>();
        auto* label = g->addComponent<Label>();
        auto* text = g->addComponent<LocalizeText>();
        text->es_text = "Hola";
        text->en_text = "Hello";
        GameObject* p = canvas->createChild("picture");
        p->addComponent<RectTransform>();
        auto* img = p->addComponent<UiImage>();
        auto* dated = p->addComponent<LocalizarImagenConFecha>();
        dated->imEsp = sprite("esp");
        dated->imIng = sprite("ing");
        dated->imEspNavidad = sprite("espNav");
        dated->imIngNavidad = sprite("ingNav");
        engine.frame();
        EXPECT_EQ(label->text, c.text);
        ASSERT_TRUE(img->sprite);
        EXPECT_EQ(img->sprite->name, c.picture);
        destroy(g);
        destroy(p);
        // Lets the destruction go through before the next row creates objects with the same names.
        engine.frame();
    }
}

TEST_F(LocalisedComponents, AnEmptySpanishTextStaysEmpty) {
    device().systemLanguage = "Spanish";
    GameObject* g = canvas->createChild("item");
    auto* label = g->addComponent<Label>();
    label->text = "placeholder";
    // es_text is left unset on purpose. An empty Spanish text replaces the placeholder and does
    // not fall back to en_text.
    auto* text = g->addComponent<LocalizeText>();
    text->en_text = "Hello";
    engine.frame();
    EXPECT_EQ(label->text, "");
}

TEST_F(LocalisedComponents, APanelShownLaterSpeaksTheDeviceLanguageFromItsFirstPicture) {
    // Built hidden, as a result panel is, and shown by work that completes mid-frame: the
    // frame that shows it draws it before its components start.
    device().systemLanguage = "Spanish";
    GameObject* panel = nullptr;
    Label* label = nullptr;
    engine.instantiate([&] {
        panel = canvas->createChild("panel");
        panel->addComponent<RectTransform>();
        GameObject* t = panel->createChild("Title");
        t->addComponent<RectTransform>();
        label = t->addComponent<Label>();
        // The label starts with the English text, so the final check can only pass if LocalizeText
        // has replaced it.
        label->text = "YOUR VIDEO IS READY!";
        auto* text = t->addComponent<LocalizeText>();
        text->es_text = "¡TU VÍDEO ESTÁ LISTO!";
        text->en_text = "YOUR VIDEO IS READY!";
        panel->setActive(false);
        return panel;
    });
    // Runs a frame while the panel is hidden, so its components have not started when it is shown.
    engine.frame();
    panel->setActive(true);
    // Checked with no frame after setActive(true): the text has to be right as soon as the panel
    // is activated, since a change made when the components start would come after the first
    // drawing.
    EXPECT_EQ(label->text, "¡TU VÍDEO ESTÁ LISTO!");
}

using ToastTest = UiScene;

TEST_F(ToastTest, FadesInHoldsAndFadesOutInWhite) {
    struct Case {
        int duration;
        double total; // seconds from the call to hidden
    };
    // The time on screen is the duration plus one second for the fades: a duration of 2 is hidden
    // after 3.0 s, and a duration of 0 still takes 1.0 s.
    for (Case c : {Case{0, 1.0}, Case{2, 3.0}, Case{3, 4.0}}) {
        SCOPED_TRACE(c.duration);
        GameObject* g = canvas->createChild("toast");
        auto* label = g->addComponent<Label>();
        label->color = Color::rgb(255, 0, 0); // whatever the scene set, toasts are white
        label->setEnabled(false);
        auto* toast = g->addComponent<toastMessage>();
        toast->txt = label;
        double start = engine.time().time;
        toast->showToast("Guardado", c.duration);
        EXPECT_TRUE(label->enabled());
        EXPECT_EQ(label->text, "Guardado");
        double hiddenAt = -1;
        float maxAlpha = 0;
        // Stops at the first frame that finds the label disabled. The 400 frames are only a
        // ceiling: if the toast never hides, hiddenAt stays at -1 and the time check below fails
        // instead of the loop running on.
        for (int i = 0; i < 400 && hiddenAt < 0; ++i) {
            engine.frame();
            maxAlpha = std::max(maxAlpha, label->color.a);
            EXPECT_EQ(label->color.r, 1.0f);
            if (!label->enabled()) hiddenAt = engine.time().time - start;
        }
        EXPECT_EQ(maxAlpha, 1.0f);
        // The toast can only be seen to end on a frame, so the measured time may be a little off
        // the exact total; the tolerance covers that.
        EXPECT_NEAR(hiddenAt, c.total, 0.1);
        EXPECT_EQ(label->color, Color::white());
        destroy(g);
        engine.frame();
    }
}

// A notice over a screen's title used to let the title show through its backing: while the
// text is fully shown the backing and its rim are opaque, and both go with the text.
TEST_F(ToastTest, TheBackingIsOpaqueWhileTheTextShowsAndGoesWithIt) {
    GameObject* g = canvas->createChild("notice");
    auto* rim = g->createChild("rim")->addComponent<UiImage>();
    auto* back = g->createChild("back")->addComponent<UiImage>();
    rim->color.a = back->color.a = 0;
    auto* label = g->createChild("text")->addComponent<Label>();
    label->setEnabled(false);
    auto* toast = g->addComponent<toastMessage>();
    toast->txt = label;
    auto* follow = g->addComponent<NoticeBacking>();
    follow->text = label;
    follow->backing = back;
    follow->border = rim;
    toast->showToast("No se ha podido abrir esa foto.", 1);
    bool wasOpaque = false;
    for (int i = 0; i < 200 && label->enabled(); ++i) {
        engine.frame();
        if (!label->enabled()) break; // gone in this frame: checked below
        // Compared after the frame as a whole, so the backing must take over the alpha the toast
        // set in that same frame. If it were updated before the toast it would lag one step behind
        // during the fades.
        EXPECT_FLOAT_EQ(back->color.a, label->color.a) << "the backing is fainter than its text";
        EXPECT_FLOAT_EQ(rim->color.a, back->color.a);
        // Equal alphas alone would also hold for a toast that stayed faint throughout; this
        // records that full opacity was reached at least once.
        wasOpaque = wasOpaque || back->color.a == 1.0f;
    }
    EXPECT_TRUE(wasOpaque);
    // The loop ends in the frame where the label is disabled. The backing is given one more frame
    // to notice and drop to zero.
    engine.frame();
    EXPECT_EQ(back->color.a, 0.0f) << "the backing stayed after its text";
    EXPECT_EQ(rim->color.a, 0.0f);
}
