// The rate-us panel: one to five stars, then Send or Cancel. Send remembers that the user
// has rated, opens the store page for four or five stars, and thanks the user in an OK
// dialog for three seconds before the panel closes itself. Texts come from per-language
// entries set on the panel, with built-in English texts when there are none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/widgets.h"

namespace bailo {

struct LanguageText {
    std::string Lang; // a device language by name, as the device reports it ("Spanish", "English")
    std::string Tittle;
    std::string Description;
    std::string Cancel;
    std::string Send;
    std::string Mssg1star;
    std::string Mssg2star;
    std::string Mssg3star;
    std::string Mssg4star;
    std::string Mssg5star;
};

class RateUs : public Component {
    BAILO_COMPONENT(RateUs)
public:
    std::vector<Ref<Button>> stars; // star i (from 0) is bound to StarPressed(i + 1)
    Ref<Label> title;
    Ref<Label> description;
    Ref<Label> btn_send_text;
    Ref<Label> btn_cancel;
    Ref<GameObject> mainMessageCanvas; // the card: stars, texts, buttons
    Ref<GameObject> btn_send;
    Ref<GameObject> fondo; // the card's background picture element
    std::shared_ptr<Sprite> estrellaSin;
    std::shared_ptr<Sprite> estrellaCon;
    std::shared_ptr<Sprite> fondoSprite1;     // before a star is chosen
    std::shared_ptr<Sprite> fondoSprite2;     // after
    std::string urlAndroid;                   // the app's page in the store app
    std::vector<LanguageText> languagesTexts; // entry 0 is the default

    // The English texts used when languagesTexts is empty.
    [[nodiscard]] static LanguageText builtInTexts();
    // Entry 0 overwritten by every entry for the device language (the last one wins), or the built-in texts.
    [[nodiscard]] LanguageText currentTexts() const;

    void start() override;     // prepares the labels and pictures, the first time the panel shows
    void onDisable() override; // a thank-you cut short by hiding the panel still ends cleanly
    void StarPressed(int num);
    void SendRate();
    void CloseRateUs();
    void OkAction();
    [[nodiscard]] bool sending() const noexcept { return sending_; }

private:
    Routine thankYou();
    void finishThankYou();
    void showStars(int filled);
    bool sending_ = false;
};

} // namespace bailo
