/*
 * Creates a camera's off-screen target in start(), then checks from fixedUpdate() until a raw
 * image is set to show it, so the image may arrive before or after the scene starts.
 */
#include "recording/camera_render.h"

#include "base/keys.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "recording/recording_rules.h"

namespace bailo {

void CreateCameraRender::start() {
    const int q = prefs().getInt(keys::kCalidadMaxima, 480);
    const RenderTargetSize size = cameraRenderSize(q, aspectRatio);
    // Returning here leaves render and the camera's target untouched; while render is null,
    // fixedUpdate() hands nothing over.
    if (size.width < 1 || size.height < 1) {
        log::error("CreateCameraRender: aspect ratio ", aspectRatio, " gives a ", size.width, "x",
                   size.height, " target; none made");
        return;
    }
    // The renderer's targets have one depth format; the tier's parameter only says whether one is wanted.
    render = RenderTarget::create(size.width, size.height, size.depth > 0);
    if (Camera* c = camera.get())
        c->targetTexture = render;
    else
        log::warn("CreateCameraRender on '", gameObject().name(), "': no camera to draw into the target");
}

void CreateCameraRender::fixedUpdate() {
    // The first hand-over ends the checking: an image given to SetToFill() after that is not
    // filled.
    if (handedOver_ || !render) return;
    if (RawImage* img = toFill.get()) {
        img->texture = render->color();
        handedOver_ = true;
    }
}

void CreateCameraRender::SetToFill(RawImage* rawImage) { toFill = rawImage; }

void RenderTextureController::StartRendering() {
    RawImage* img = rawImage.get();
    if (!img || !renderTexture) {
        log::warn("RenderTextureController on '", gameObject().name(),
                  "': ", !img ? "no raw image" : "no render texture", " to show");
        return;
    }
    // The texture is read at the moment of the call, so assigning another renderTexture later
    // needs a new call to show it.
    img->texture = renderTexture->color();
}

} // namespace bailo
