/*
 * Puts member functions of the faces components into the shared table that bindings() returns,
 * each under a text name, so that scenes and scripts can reach them by component and name.
 */
#include "faces/face_bindings.h"

#include "faces/cargar_caras.h"
#include "faces/face_fit.h"
#include "faces/img_to_material.h"
#include "faces/manipulators.h"
#include "faces/photo_components.h"
#include "platform/core/bindings.h"

namespace bailo::faces {

// The strings are what scenes and scripts refer to, and the compiler does not check them: renaming
// a method must leave its string as it is, or stored calls no longer match.
void registerFaceComponentBindings() {
    Bindings& b = bindings();
    b.add<imgToMaterial>("TakeScreenshot", &imgToMaterial::TakeScreenshot);
    // The same name may stand for several types, since a call names the component too.
    b.add<MoverRotarEscalar>("RotateImage", &MoverRotarEscalar::RotateImage);
    b.add<PinchZoomImgSelector>("RotateImage", &PinchZoomImgSelector::RotateImage);
    b.add<UIZoom>("RotateImage", &UIZoom::RotateImage);
    b.add<UIZoom>("RestRotation", &UIZoom::RestRotation);
    b.add<UIZoom>("RotationChangeCheck", &UIZoom::RotationChangeCheck);
    b.add<CargarCaras>("Refresh", &CargarCaras::Refresh);
    b.add<CargarCaras>("SetCaraFromLibrary", &CargarCaras::SetCaraFromLibrary);
    b.add<CargarCaras>("RemoveImageFromFaceGallery", &CargarCaras::RemoveImageFromFaceGallery);
    b.add<OpenGalleryPlugin>("OnClickOpenGalleryCamera", &OpenGalleryPlugin::OnClickOpenGalleryCamera);
    b.add<OpenGalleryPlugin>("TakePicture", &OpenGalleryPlugin::TakePicture);
    b.add<OpenGalleryPlugin>("OnPhotoPick", &OpenGalleryPlugin::OnPhotoPick);
    b.add<OpenGalleryPlugin>("ResetRect", &OpenGalleryPlugin::ResetRect);
    b.add<PhotoFaceFit>("NextFace", &PhotoFaceFit::NextFace);
    b.add<ImgSelectionSceneController>("homePulsado", &ImgSelectionSceneController::homePulsado);
    b.add<ImagesController>("TakeScreenShot", &ImagesController::TakeScreenShot);
}

} // namespace bailo::faces
