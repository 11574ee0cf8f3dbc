// Two small render-target components: CreateCameraRender makes a camera draw into a
// render target sized by the quality tier and shows it in a raw image once both exist;
// RenderTextureController shows a given render target in a raw image on request.
// Main thread only.
#pragma once

#include <memory>

#include "platform/render/scene_renderer.h"
#include "platform/ui/widgets.h"

namespace bailo {

class CreateCameraRender : public Component {
    BAILO_COMPONENT(CreateCameraRender)
public:
    Ref<Camera> camera;
    std::shared_ptr<RenderTarget> render; // made when the scene starts
    Ref<RawImage> toFill;
    float aspectRatio = 0.55f;

    void start() override;       // sizes the target from "CalidadMaxima" and points the camera at it
    void fixedUpdate() override; // hands the target to toFill, once
    void SetToFill(RawImage* rawImage);
    [[nodiscard]] bool handedOver() const noexcept { return handedOver_; }

private:
    bool handedOver_ = false;
};

class RenderTextureController : public Component {
    BAILO_COMPONENT(RenderTextureController)
public:
    std::shared_ptr<RenderTarget> renderTexture;
    Ref<RawImage> rawImage;

    void StartRendering();
};

} // namespace bailo
