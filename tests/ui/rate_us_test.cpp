// The rate-us flow: stars, Send (with and without the store page), Cancel, the three-second
// thank-you and the per-language texts.
#include "platform/device/device.h"
#include "platform/device/services.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui_support.h"
#include "ui/dialogs.h"
#include "ui/rate_us.h"

using namespace bailo;
using bailo::testing_ui::UiFixture;

namespace {

// build() hands this to the panel as urlAndroid, and storeOpenings() counts URLs equal to it, so a
// store link with anything added or changed counts as no opening.
constexpr const char* kStore = "market://details?id=test.app";

// SetUp() supplies the dialog manager, build() the panel, and the const helpers read back what a
// user would see. rate and root are null until build() runs and then point at the latest panel;
// after destroy(root) they must not be touched before the next build().
struct RateUsTest : UiFixture {
    RateUs* rate = nullptr;
    GameObject* root = nullptr;
    // Blank sprites are enough here because the checks compare which object an image holds, not
    // its pixels.
    std::shared_ptr<Sprite> sin = std::make_shared<Sprite>(), con = std::make_shared<Sprite>();
    std::shared_ptr<Sprite> bg1 = std::make_shared<Sprite>(), bg2 = std::make_shared<Sprite>();

    void SetUp() override {
        // The base set-up has to run first, since the next lines already use the engine's active
        // scene.
        UiFixture::SetUp();
        // A dialog manager whose OK dialog is two labels: enough to read what it was asked to show.
        GameObject* dcGo = engine.scenes().activeScene()->create("DialogController");
        auto* dc = dcGo->addComponent<DialogController>();
        dc->baseDialogs = {
            [](Scene& s, Vec3, Quat) -> Dialog* { return s.create("YesNo")->addComponent<YesNoDialog>(); },
            [](Scene& s, Vec3, Quat) -> Dialog* {
                // dialogTitle() and dialogMessage() look the labels up by these object names, so a
                // rename here has to be made there as well.
                GameObject* go = s.create("OkDialog");
                auto* d = go->addComponent<OkDialog>();
                GameObject* t = go->createChild("Title");
                t->addComponent<Label>();
                GameObject* m = go->createChild("Message");
                m->addComponent<Label>();
                d->title = t;
                d->message = m;
                return d;
            },
        };
    }

    // The panel as a scene would set it up; `texts` are its language entries.
    void build(std::vector<LanguageText> texts = {}) {
        // The whole panel is wired inside the callback, so it is complete when instantiate()
        // returns and before the first frame runs.
        root = engine.instantiate([&] {
            GameObject* r = canvas->createChild("RateUs");
            r->addComponent<RectTransform>()->stretch();
            auto* ru = r->addComponent<RateUs>();
            GameObject* card = r->createChild("Card");
            card->addComponent<RectTransform>();
            GameObject* fondo = card->createChild("Fondo");
            fondo->addComponent<RectTransform>();
            // Black is a deliberate wrong start: the preparation test expects white, which it can
            // only see if the panel sets the colour itself.
            fondo->addComponent<UiImage>()->color = Color::black();
            for (int i = 0; i < 5; ++i) {
                GameObject* s = card->createChild("Star" + std::to_string(i));
                s->addComponent<RectTransform>();
                s->addComponent<UiImage>();
                // The object names count from 0, while the tests pass StarPressed() values from 1
                // to 5.
                ru->stars.emplace_back(s->addComponent<Button>());
            }
            auto label = [&](const char* name) { return card->createChild(name)->addComponent<Label>(); };
            ru->title = label("Title");
            ru->description = label("Description");
            ru->btn_send_text = label("SendText");
            ru->btn_cancel = label("CancelText");
            GameObject* send = card->createChild("Send");
            // Send starts hidden, so finding it active after a tap shows that the tap revealed it.
            send->setActive(false);
            ru->btn_send = send;
            ru->mainMessageCanvas = card;
            ru->fondo = fondo;
            ru->estrellaSin = sin;
            ru->estrellaCon = con;
            ru->fondoSprite1 = bg1;
            ru->fondoSprite2 = bg2;
            ru->urlAndroid = kStore;
            ru->languagesTexts = std::move(texts);
            rate = ru;
            return r;
        });
        engine.runFrames(1);
    }

    // Counts the images holding the con sprite; any other sprite, or none, counts as unfilled. It
    // tells how many stars are filled, not which ones.
    int filledStars() const {
        int n = 0;
        for (auto& s : rate->stars) n += s->gameObject().getComponent<UiImage>()->sprite == con ? 1 : 0;
        return n;
    }
    // A missing dialog gives a marker text instead of a null access, so the failed comparison
    // itself says that nothing was shown.
    std::string dialogMessage() const {
        GameObject* d = findObject("OkDialog/Message", true);
        return d ? d->getComponent<Label>()->text : std::string("<no dialog>");
    }
    std::string dialogTitle() const {
        GameObject* d = findObject("OkDialog/Title", true);
        return d ? d->getComponent<Label>()->text : std::string("<no dialog>");
    }
    // Waits in engine time, up to the first frame at or past the deadline. Calls in a row add up,
    // with a small overshoot possible: 2.9 and then 0.2 ends at 3.1 or slightly later.
    void runFor(double seconds) {
        const double until = engine.time().time + seconds;
        engine.runUntil([&] { return engine.time().time >= until; }, 10000);
    }
    // Counts over the whole list of opened URLs, so a test with several sends has to compare
    // against an earlier count.
    int storeOpenings() const {
        int n = 0;
        for (const auto& u : platformServices().openedUrls()) n += u == kStore ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(RateUsTest, PreparationShowsAnEmptyCardWithBuiltInTextsAndTints) {
    build();
    EXPECT_EQ(filledStars(), 0);
    EXPECT_TRUE(rate->mainMessageCanvas->activeSelf());
    EXPECT_FALSE(rate->btn_send->activeSelf());
    EXPECT_EQ(rate->fondo->getComponent<UiImage>()->sprite, bg1);
    EXPECT_EQ(rate->fondo->getComponent<UiImage>()->color, Color::white());
    EXPECT_EQ(rate->title->text, "Rate Us");
    EXPECT_EQ(rate->description->text,
              "Do you like the app? If you liked it we would love you to rate us with 5 stars.");
    EXPECT_EQ(rate->btn_send_text->text, "Send");
    EXPECT_EQ(rate->btn_cancel->text, "Cancel");
    const Color tint = Color::rgb(1, 135, 95);
    EXPECT_EQ(rate->btn_send_text->color, tint);
    EXPECT_EQ(rate->btn_cancel->color, tint);
    for (auto& s : rate->stars) EXPECT_EQ(s->gameObject().getComponent<UiImage>()->color, tint);
}

TEST_F(RateUsTest, StarsThenSendCases) {
    struct Case {
        const char* name;
        std::vector<int> taps;
        // The last tap decides, not the highest: 4 and then 3 stores 3, shows the three-star
        // message and leaves the store closed.
        int stored;
        bool store;
        const char* message;
    };
    const Case cases[] = {
        {"three stars", {3}, 3, false, "Wow, we still have to improve. Thanks for the feedbak. :)"},
        {"five stars", {5}, 5, true, "Great! It makes us happy that you like it! :)"},
        {"four, then three", {4, 3}, 3, false, "Wow, we still have to improve. Thanks for the feedbak. :)"},
        {"four stars",
         {4},
         4,
         true,
         "Thanks for the feedback. We are glad you like it and we will try to improve it :)"},
        {"one star", {1}, 1, false, "We are sorry. We will try to improve :("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left this at 1; without the reset the check after SendRate() would
        // pass on the old value.
        prefs().setInt("IsRated", 0);
        const int openedBefore = storeOpenings();
        build();
        for (int t : c.taps) rate->StarPressed(t);
        // In the case of 4 and then 3, the second tap must also empty a star that the first one
        // filled.
        EXPECT_EQ(filledStars(), c.taps.back());
        EXPECT_TRUE(rate->btn_send->activeSelf());
        EXPECT_EQ(rate->fondo->getComponent<UiImage>()->sprite, bg2);
        EXPECT_EQ(prefs().getInt("RateToSend"), c.stored);
        EXPECT_FALSE(prefs().dirty()); // saved with the tap

        rate->SendRate();
        EXPECT_EQ(prefs().getInt("IsRated"), 1);
        EXPECT_FALSE(prefs().dirty());
        EXPECT_EQ(storeOpenings() - openedBefore, c.store ? 1 : 0);
        // During the thank-you the card is hidden but the root stays active; the root goes off
        // when the wait ends.
        EXPECT_FALSE(rate->mainMessageCanvas->activeSelf());
        EXPECT_EQ(dialogTitle(), "Rate Us");
        EXPECT_EQ(dialogMessage(), c.message);

        // The two waits bracket the three seconds: at 2.9 the panel is still up with the choice
        // stored, and at 3.1 it has closed and RateToSend is 1.
        runFor(2.9);
        EXPECT_TRUE(root->activeSelf());
        EXPECT_EQ(prefs().getInt("RateToSend"), c.stored);
        runFor(0.2);
        EXPECT_FALSE(root->activeSelf());
        // The default of -1 tells a missing key from a stored 1. In the one-star case the value
        // was 1 already, so the other cases are what prove the change.
        EXPECT_EQ(prefs().getInt("RateToSend", -1), 1);
        EXPECT_TRUE(rate->mainMessageCanvas->activeSelf()); // ready for the next opening
        EXPECT_EQ(filledStars(), 0);
        destroy(root);
        // The dialog is found by name, so one left behind could answer for the next case.
        destroy(findObject("OkDialog", true));
        engine.runFrames(1);
    }
}

TEST_F(RateUsTest, CancelAfterFiveStarsClosesWithoutRatingAndAReopenedPanelNeedsAStarAgain) {
    build();
    rate->StarPressed(5);
    rate->CloseRateUs();
    EXPECT_FALSE(root->activeSelf());
    EXPECT_EQ(prefs().getInt("IsRated", 0), 0);
    // Cancelling keeps the choice in the preferences, unlike a finished thank-you, which leaves 1.
    // The stars are emptied all the same, so the stored value and the display differ here.
    EXPECT_EQ(prefs().getInt("RateToSend"), 5);
    EXPECT_EQ(filledStars(), 0);
    EXPECT_EQ(storeOpenings(), 0);
    // Send with the old choice of 5 must not be offered before a star shows a choice.
    root->setActive(true);
    engine.runFrames(1);
    EXPECT_FALSE(rate->btn_send->activeSelf());
    EXPECT_EQ(findObject("OkDialog", true), nullptr);
}

TEST_F(RateUsTest, HidingThePanelDuringTheThankYouStillEndsIt) {
    build();
    rate->StarPressed(2);
    rate->SendRate();
    runFor(1);
    root->setActive(false); // e.g. the screen hides its panels
    // No frame runs between hiding the panel and these checks, so the thank-you has to be ended
    // within setActive(false) itself.
    EXPECT_EQ(prefs().getInt("RateToSend", -1), 1);
    EXPECT_FALSE(rate->sending());
    root->setActive(true);
    engine.runFrames(1);
    EXPECT_TRUE(rate->mainMessageCanvas->activeSelf());
    // No star is tapped again; the point is that the interrupted send does not block another one.
    rate->SendRate(); // a new send is accepted
    EXPECT_TRUE(rate->sending());
}

TEST_F(RateUsTest, TextsFollowTheDeviceLanguageWithEntryZeroAsDefault) {
    // Puts the tag into every text, so a result shows which entry it came from: "es" gives "es
    // cancel" and, for two stars, "es 2".
    auto entry = [](const char* lang, const char* tag) {
        LanguageText t;
        t.Lang = lang;
        t.Tittle = std::string(tag) + " title";
        t.Description = std::string(tag) + " description";
        t.Cancel = std::string(tag) + " cancel";
        t.Send = std::string(tag) + " send";
        t.Mssg1star = std::string(tag) + " 1";
        t.Mssg2star = std::string(tag) + " 2";
        t.Mssg3star = std::string(tag) + " 3";
        t.Mssg4star = std::string(tag) + " 4";
        t.Mssg5star = std::string(tag) + " 5";
        return t;
    };
    struct Case {
        const char* name;
        const char* language;
        std::vector<LanguageText> texts;
        const char* title; // and "<tag> 2" as the two-star message
        // Null means that the built-in texts are expected; it has to be tested before a
        // std::string is made from it.
        const char* tag;
    };
    const Case cases[] = {
        {"matching entry", "Spanish", {entry("English", "en"), entry("Spanish", "es")}, "es title", "es"},
        {"no entry for the language",
         "French",
         {entry("English", "en"), entry("Spanish", "es")},
         "en title",
         "en"},
        {"the last match wins",
         "Spanish",
         {entry("English", "en"), entry("Spanish", "es1"), entry("Spanish", "es2")},
         "es2 title",
         "es2"},
        {"no entries", "Spanish", {}, "Rate Us", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before build(), because the title is checked right after it with no further step to
        // refresh the texts.
        device().systemLanguage = c.language;
        build(c.texts);
        EXPECT_EQ(rate->title->text, c.title);
        if (c.tag) { EXPECT_EQ(rate->btn_cancel->text, std::string(c.tag) + " cancel"); }
        rate->StarPressed(2);
        rate->SendRate();
        EXPECT_EQ(dialogMessage(),
                  c.tag ? std::string(c.tag) + " 2"
                        : std::string(":( we still have a lot to improve. Thanks for the feedbak."));
        // This test does not wait out the three seconds, so the panel is destroyed in the middle
        // of its thank-you.
        destroy(root);
        destroy(findObject("OkDialog", true));
        engine.runFrames(1);
    }
}

TEST_F(RateUsTest, WithoutADialogManagerTheFlowStillCompletes) {
    // Takes away the manager that SetUp() made, before the panel exists.
    destroy(findObject("DialogController", true));
    engine.runFrames(1);
    build();
    rate->StarPressed(5);
    // Starts right before the send, so the message it finds comes from SendRate() and not from
    // building the panel.
    LogCapture log;
    rate->SendRate();
    EXPECT_TRUE(log.contains("no dialog manager"));
    // Just past the three seconds: the panel must close and reset the choice even though no dialog
    // was shown.
    runFor(3.1);
    EXPECT_FALSE(root->activeSelf());
    EXPECT_EQ(prefs().getInt("RateToSend", -1), 1);
}
