// Getting a photo into the face editor, and the screenshot way of making a face.
//
//   OpenGalleryPlugin             asks the gallery picker or the camera for a photo, decodes it
//                                 (at most 1080 pixels, on the image worker) and shows it in the
//                                 editor's photo image, then to the automatic fit
//                                 (face_fit.h); resets the photo's place and picture
//   ImgSelectionSceneController   the "Loading" dots of the photo-picking screen, until a photo
//                                 source sets "stopLoading"; back leads to "Menu"
//   ImagesController              a face from a screenshot of the whole screen, centre-cropped
//                                 and resampled to a square
//
// A cancelled pick or picture leaves the photo as it was; so does a file that does not decode
// ("Couldn't load texture from " + path).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/core/game_object.h"
#include "platform/render/image.h"
#include "platform/render/material.h"
#include "platform/ui/widgets.h"

namespace bailo {

class OpenGalleryPlugin : public Component {
    BAILO_COMPONENT(OpenGalleryPlugin)
public:
    static constexpr int kMaxPhotoSize = 1080;
    static constexpr double kPreviewSeconds = 5; // the photo shown in front of the camera

    Ref<UiImage> imgNueva;            // the editor's photo image
    std::shared_ptr<Sprite> sprite;   // the default picture a reset puts back
    Ref<RectTransform> rect;          // the reference layout a reset puts back
    std::shared_ptr<Texture> texture; // the last decoded photo

    void start() override;

    void OnClickOpenGalleryCamera(bool isCam);
    void TakePicture(int maxSize);
    // Loads the file at a path into the photo image.
    void OnPhotoPick(const std::string& filePath);
    void ResetRect();

private:
    void onGalleryResult(const std::string& path);
    void show(const std::shared_ptr<Texture>& photo, const std::string& path);
    // Hands the decoded photo to the editor's automatic fit, when the editor has one.
    void arrived(const Image& photo);
    void placePreview(const std::shared_ptr<Texture>& photo);
};

class ImgSelectionSceneController : public Component {
    BAILO_COMPONENT(ImgSelectionSceneController)
public:
    static constexpr double kDotSeconds = 0.25;
    Ref<Label> LoadingText;
    int pointActual = 0; // dots shown, 0 to 3

    void start() override;
    void update() override;
    void homePulsado();
    Routine dots();
};

class ImagesController : public Component {
    BAILO_COMPONENT(ImagesController)
public:
    Ref<UiImage> marcoCara; // the square face frame
    Ref<GameObject> marcoCaraGO;
    Ref<RectTransform> Top, Down; // the bands above and below the frame
    std::shared_ptr<Material> faceMaterial;
    float screenX = 0, screenY = 0; // size of this object's own rectangle
    std::string url;                // the screenshot file
    std::shared_ptr<Texture> texture;

    void start() override;
    void onDisable() override;
    void TakeScreenShot();

    // Centre-crops `source` to the target's aspect and resamples it bilinearly to
    // targetWidth x targetHeight, RGBA. Pixel (x, y) counts y from the bottom, in the source
    // and in the result alike. Runs on any thread.
    [[nodiscard]] static Image ResampleAndCrop(const Image& source, int targetWidth, int targetHeight);

private:
    Routine screenshotFace();
    bool busy_ = false;
};

} // namespace bailo
