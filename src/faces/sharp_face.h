// The face's own detail, kept. The editor shows a photo decoded at most 1080 pixels long; a
// face that is small in a large photo is then enlarged many times by the fit, and the
// capture gets a blur. When the fit enlarges the face more than kMostEnlargement times from
// the shown picture, the region around the face is decoded again from the file (that decode
// too at most 1080 pixels long) and laid over the photo exactly where that region is drawn,
// as a child of the photo, so that it moves, scales and turns with it under the user's hands
// and the capture, which draws the photo with its children, keeps the file's detail. The
// whole photo stays in the photo image as before.
//
// A face with fewer than kSoftEyes pixels between the eyes even in the file cannot be made
// sharp: the editor says so (the user may still fit and confirm it).
// Main thread only; the decode runs on the image worker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/game_object.h"
#include "platform/media/image_codec.h"
#include "platform/render/texture.h"
#include "platform/ui/widgets.h"
#include "platform/vision/face_finder.h"

namespace bailo {

class SharpFaceLayer : public Component {
    BAILO_COMPONENT(SharpFaceLayer)
public:
    static constexpr float kMostEnlargement = 2; // capture pixels per pixel of the shown picture
    static constexpr float kSoftEyes = 30;       // pixels between the eyes in the file
    static constexpr int kMaxDecode = 1080;
    static constexpr float kLeastGain = 1.25f; // less detail than this more is not worth a layer
    static constexpr const char* kLayerName = "FotoNitida";

    Ref<UiImage> photo;                             // the editor's photo
    std::function<void(const std::string&)> notify; // shows a notice in the editor

    // The photo shown from now on (its file, and the texture it is drawn from): any layer of
    // the photo before goes.
    void photoShown(const std::string& file, std::shared_ptr<Texture> shown);
    // The face `face` of the shown picture (`picture` pixels) was placed so that one of its
    // pixels spans `enlargement` pixels of the capture, and the frame `frameSide` pixels
    // across (its diagonal): decodes the face's region again when that pays.
    void faceFitted(const FoundFace& face, SizeI picture, float enlargement, float frameSide);
    // Drops the layer (and forgets a decode under way).
    void clear();

    void update() override;
    void onDestroy() override;

    [[nodiscard]] bool busy() const noexcept { return pending_ > 0; }
    // The layer drawn over the photo now, or nullptr.
    [[nodiscard]] GameObject* layer() const noexcept { return layer_.get(); }
    // The region the layer covers, fractions of the picture, y down.
    [[nodiscard]] const DecodeOptions::Crop& region() const noexcept { return region_; }
    // Its texture's size.
    [[nodiscard]] SizeI detail() const noexcept { return detail_; }

private:
    void place();

    std::string file_;
    std::weak_ptr<Texture> shown_; // the photo the layer belongs to
    Ref<GameObject> layer_;
    DecodeOptions::Crop region_;
    SizeI detail_{};
    std::uint64_t request_ = 0;
    int pending_ = 0;
};

} // namespace bailo
