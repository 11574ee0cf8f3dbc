// The parts of the dancer screens that follow the dancers as they are chosen, dressed and
// shown on screens of any shape.
//
//   StageFraming   the camera over the dancers, framed again whenever the screen changes size
//   CoverBody      a transparent button that keeps over its dancer's picture, head included
//   BodyGroups     at start, shows only the chosen body of each position of the group in use
//   MirrorOne      the one-dancer choice shows "on" whenever one dancer is chosen
//   SwitchSync     after one control changed a body, the other controls catch up
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "characters/character_slots.h"
#include "characters/wardrobe.h"
#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"
#include "ui/screen_layout.h"

namespace bailo {

// In portrait the camera looks at the dancers from the front, the floor a third of the way
// up the screen. In landscape the dancers stand larger on the left half of the screen and
// the controls take the right half: the camera steps closer and aside, looking straight
// ahead so the floor stays level. Framed again whenever the screen changes size.
class StageFraming : public Component {
    BAILO_COMPONENT(StageFraming)
public:
    // Where the wardrobe brings the dancer being dressed in portrait: a step towards the
    // camera, raised clear of the wardrobe panel over the lower part of the screen.
    static constexpr Vec3 kWardrobeCentre{0, 0.9f, 2.7f};

    Ref<GameObject> centre;                // where the wardrobe brings the dancer being dressed
    Vec3 portraitCentre = kWardrobeCentre; // a step towards the camera, above the wardrobe panel
    Vec3 landscapeCentre{0, 0, 0.6f};      // the camera is close already
    void start() override { frame(); }
    void lateUpdate() override { frame(); }

private:
    void frame();
    int lastW_ = -1, lastH_ = -1;
};

// A transparent button over a dancer: in landscape it follows the dancer's picture on the
// screen (the camera frames the dancers by the screen's aspect); in portrait it keeps the
// place the scene gave it, grown upwards to the top of the dancer's picture (on a tall
// phone the head stands above that place) but short of the row of controls under the top bar.
class CoverBody : public Component {
    BAILO_COMPONENT(CoverBody)
public:
    std::array<Ref<GameObject>, 2> bodies; // boy and girl of one position; the shown one counts
    void start() override;
    void lateUpdate() override;

private:
    static constexpr float kTopBar = 220;         // canvas units below the top edge, landscape
    static constexpr float kPortraitTopBar = 560; // the same in portrait: the title and the tint row
    struct Box {
        float x0, y0, x1, y1; // screen pixels, y up
    };
    // The shown body's picture on the screen, if it is in view.
    [[nodiscard]] std::optional<Box> picture() const;
    RectPlace portrait_;
};

// At start, the chosen body of each position of the group in use is shown and every other
// body hidden. The switches of the groups of one and two take over from there.
class BodyGroups : public Component {
    BAILO_COMPONENT(BodyGroups)
public:
    std::array<Ref<GameObject>, 6> chico, chica;
    void start() override;
};

// The one-dancer button of the number-of-dancers screen mirrors the two-dancers one, so the
// choice reads either way.
class MirrorOne : public Component {
    BAILO_COMPONENT(MirrorOne)
public:
    Ref<UiImage> img;
    std::shared_ptr<Sprite> on, off;
    void lateUpdate() override;
};

// After one control changed a body, every other control that shows bodies catches up.
class SwitchSync : public Component {
    BAILO_COMPONENT(SwitchSync)
public:
    std::vector<Ref<ToogleBoyGirl>> switches;
    std::vector<Ref<ToogleVesturario>> icons;
    void refresh();
};

} // namespace bailo
