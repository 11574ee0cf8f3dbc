// The face editor's capture: on confirmation the rendered pixels inside the crop frame become
// the face image of the active character slot and a new file of the face gallery.
//
// TakeScreenshot() hides the guide lines and starts TakeSnapshot, which waits for the end of
// the frame (the frame was drawn without the lines), reads back the screen rectangle under
// the crop frame's corners, puts the image on the slot ("pjActivo": 1 or 2; any other value
// changes no slot), shows the lines again, hides the editor, stores the face file and
// refreshes the "next" buttons.
//
// The face's skin is measured on the capture (faces/skin_measure.h) at the landmarks of the
// face the fit found, carried to where they are now, or where the fit puts an average face;
// the skin-tone estimate's colour stands in when those spots hold too little skin. The
// measure picks the dancer's tone (when the user has not) and the face's colour correction.
//
// The captured rectangle is made of the corners truncated toward zero before subtracting,
// in screen pixels with y up. A frame reaching past the screen is cut to the screen rather
// than read outside the frame buffer. No mask is applied.
//
// With `photoLayers` set (the editor's backdrop and photo), the face is those layers alone,
// drawn apart into a picture of the frame's rectangle: a toast, a dialog or a control that
// happens to be drawn over the frame at that moment stays out of the face. Without them,
// or without a renderer to draw them, it is the screen as drawn under the frame.
// Main thread only; the face file is encoded and written on the image worker.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "characters/face_points.h"
#include "characters/skin_tone.h"
#include "faces/face_fit.h"
#include "platform/core/game_object.h"
#include "platform/render/image.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/rect_transform.h"

namespace bailo {

// A screen rectangle in whole pixels, y up from the bottom edge.
struct CaptureRect {
    int left = 0, bottom = 0, width = 0, height = 0;
    [[nodiscard]] bool empty() const noexcept { return width <= 0 || height <= 0; }
    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

class imgToMaterial : public Component {
    BAILO_COMPONENT(imgToMaterial)
public:
    Ref<Renderer3D> caraMaterial; // slot 1's face renderer in this scene (else the holder's material is used)
    Ref<Renderer3D> caraMaterial2;            // the same for slot 2
    Ref<GameObject> lineasAjuste;             // the guide lines, hidden while capturing
    Ref<RectTransform> rectT;                 // the crop frame
    std::shared_ptr<Texture> snapshotTexture; // the last captured face
    Color colorCara{0, 0, 0, 1};              // the skin-tone estimate of the last capture
    std::shared_ptr<Texture> mascara;         // the mask the estimate chose (kept, not applied)
    std::optional<skin::FaceSkin> pielCara;   // the skin measured on the last capture
    std::vector<Ref<GameObject>> photoLayers; // what the face is made of, in drawing order
    Ref<PhotoFaceFit> faceFit; // where the photo's face points are: they go with the face, which then sings

    // Bound to the confirm control.
    void TakeScreenshot();
    Routine TakeSnapshot();
    // Stores a face image as a new face file (encoded and written on the image worker), with
    // its points when it has them.
    static void SaveTextureAsPNG(const Image& image, std::optional<FacePoints> points = std::nullopt);
    // Screen points (pixels, y up) as fractions of the captured rectangle (x right, y down);
    // none when they do not make a plausible face there.
    [[nodiscard]] static std::optional<FacePoints> inCapture(const FacePoints& onScreen,
                                                             const CaptureRect& r);
    // The skin-tone estimate: sets colorCara and returns the mask at
    // "4_ImageEdit/Mascaras/" + 1..7 for the nearest of seven brightness levels.
    std::shared_ptr<Texture> colorToTexture(const Image& face);

    // Corners bottom-left, top-left, top-right, bottom-right, in screen pixels.
    [[nodiscard]] static CaptureRect captureRect(const std::array<Vec3, 4>& corners) noexcept;
    [[nodiscard]] static CaptureRect clipToScreen(CaptureRect r, int screenWidth, int screenHeight) noexcept;
    // The nearest level's index (0..6) for the sum of red, green and blue; the first wins a tie.
    [[nodiscard]] static int nearestLevel(float sum) noexcept;

    [[nodiscard]] bool capturing() const noexcept { return capturing_; }
    void onDisable() override;

private:
    // The pixels of `r` (screen pixels, y up) as the face is taken from them, rows top first.
    [[nodiscard]] Image readFace(const CaptureRect& r, SizeI screen) const;
    // The skin of the face just read from `r`.
    [[nodiscard]] std::optional<skin::FaceSkin> measureSkinOf(const Image& face, const CaptureRect& r) const;
    bool capturing_ = false;
};

} // namespace bailo
