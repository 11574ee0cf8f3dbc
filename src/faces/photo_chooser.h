// The gallery picker's chooser in a window: the images of the user's pictures folder
// (device().picturesDir) as a grid of thumbnails, decoded on the image worker, over the
// current scene. Tapping one picks it; an image file dropped on the window picks that file;
// Cancel or the back key picks none. A phone has its own picker and never shows this.
//
// It is shown only in runs a person watches (the real-time clock of a window); scripted and
// test runs step a fixed clock and answer the picker themselves (`pick-photo`). A chooser that
// goes away unanswered (a scene change) answers none, so the request never hangs.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/game_object.h"

namespace bailo {

class PhotoChooser : public Component {
    BAILO_COMPONENT(PhotoChooser)
public:
    static constexpr int kThumbnailSize = 256;
    static constexpr int kMaxPictures = 60;

    void awake() override; // takes the back key over everything under it
    void update() override;
    void onDestroy() override;
    void choose(const std::string& path);
    void cancel();

    std::uint64_t request = 0; // the picker request this chooser answers
};

// Image files (.png, .jpg, .jpeg in any case) of a folder, by name, at most `limit`.
[[nodiscard]] std::vector<std::string> listPictures(const std::string& folder, int limit);
// Builds the chooser for the waiting request over the current scene; null without a scene.
GameObject* showPhotoChooser();
// Makes the chooser the gallery picker's presenter in runs a person watches.
void installPhotoChooser();

} // namespace bailo
