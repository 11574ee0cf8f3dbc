/*
 * Brings a photo from the gallery, the camera or a known path into the editor's image, and turns a
 * screenshot into the face texture for "MainScene". Picking and decoding finish later in
 * callbacks, which hold a Ref to their component and give up when it is gone. A decoded photo
 * becomes `texture`, then goes through show and arrived to the automatic fit. The photo code and
 * the waiting screen share one saved preference, kStopLoading: the screen clears it at start, and
 * the photo code sets it to end the dots.
 */
#include "faces/photo_components.h"

#include <algorithm>
#include <cmath>

#include "base/keys.h"
#include "faces/face_fit.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/prefs/prefs.h"
#include "platform/render/mesh.h"
#include "platform/render/scene_renderer.h"
#include "ui/layout_constraints.h"
#include "ui/notice.h"
#include "ui/widgets_small.h"

namespace bailo {

namespace {

// A photo that does not decode (damaged, or not a picture at all) leaves the photo shown as
// it was; the picker has closed, so without a word the tap would seem to have done nothing.
void photoUnreadable(const std::string& path) {
    log::warn("Couldn't load texture from ", path);
    showNotice("No se ha podido abrir esa foto. Elige otra.",
               "That photo could not be opened. Pick another one.");
}

// Removes its own object after a while: the photo preview in front of the camera.
class DestroyAfterSeconds : public Component {
    // The wait reads `seconds` once, when the routine reaches it, so placePreview sets it straight
    // after adding the component; a change during the wait has no effect.
    BAILO_COMPONENT(DestroyAfterSeconds)
public:
    double seconds = 5;
    void start() override { startRoutine(run()); }

private:
    Routine run() {
        co_await WaitSeconds{seconds};
        destroy(&gameObject());
    }
};

std::shared_ptr<Texture> photoTexture(const Image& img) {
    return Texture::fromImage(img, TextureOptions{TextureFilter::Linear, TextureWrap::Clamp, true});
}

// Ends the loop in ImgSelectionSceneController::dots, which tests this preference before each
// wait.
void setStopLoading() {
    prefs().setInt(keys::kStopLoading, 1);
    prefs().save();
}

} // namespace

// ---- OpenGalleryPlugin ----

void OpenGalleryPlugin::start() {
    // A small white texture, so `texture` is not null before the first photo is decoded.
    Image placeholder(2, 2, PixelFormat::RGBA32);
    placeholder.fill({255, 255, 255, 255});
    texture = Texture::fromImage(placeholder);
}

void OpenGalleryPlugin::OnClickOpenGalleryCamera(bool isCam) {
    (void)photoCamera().requestPermission();
    // The image is switched on and made white before any photo is chosen, so it stays that way
    // when the pick is cancelled.
    if (UiImage* img = imgNueva.get()) {
        img->gameObject().setActive(true);
        img->setEnabled(true);
        img->color = Color::white();
    }
    if (isCam) {
        (void)photoCamera().requestPermission();
        TakePicture(kMaxPhotoSize);
        return;
    }
    // The picker answers later, perhaps after a scene change has destroyed this component. The Ref
    // then gives null and the answer is dropped; a captured `this` would dangle.
    Ref<OpenGalleryPlugin> self(this);
    galleryPicker().getImageFromGallery(
        [self](const std::string& path) {
            if (OpenGalleryPlugin* s = self.get()) s->onGalleryResult(path);
        },
        "Select a PNG image", "image/png");
}

// Works in two steps: the camera callback delivers a path, then the decode callback delivers the
// pixels. The component can go away during either wait, so each callback checks it again. An empty
// path means no picture was taken.
void OpenGalleryPlugin::TakePicture(int maxSize) {
    Ref<OpenGalleryPlugin> self(this);
    const CameraPermission p = photoCamera().takePicture(
        [self, maxSize](const std::string& path) {
            // Checked before the preferences are written: a picture that arrives after the
            // component is gone does not replace the stored path.
            if (!self) return;
            // A cancelled picture keeps the last photo's path.
            if (!path.empty()) {
                prefs().setString(keys::kImagesPath, path);
                prefs().save();
            }
            log::info("Image path: ", path);
            if (path.empty()) return;
            decodeImageFileAsync(path, maxSize, [self, path](Image img) {
                OpenGalleryPlugin* s = self.get();
                if (!s) return;
                if (img.empty()) {
                    photoUnreadable(path);
                    return;
                }
                s->texture = photoTexture(img);
                // show comes before arrived, so the fit knows the file and its texture by the time
                // it gets the pixels.
                s->show(s->texture, path);
                s->arrived(img);
            });
        },
        maxSize);
    log::info("Permission result: ", cameraPermissionName(p));
    // Without the camera nothing else would happen: the user is told, and where to go instead.
    if (p == CameraPermission::Denied)
        showNotice(
            "No se puede usar la cámara: permite el acceso a la cámara o elige una foto de la galería.",
            "The camera cannot be used: allow camera access, or pick a photo from the gallery.");
    // The picture itself arrives later; the waiting screen may stop now.
    setStopLoading();
}

// Unlike the camera and OnPhotoPick, this route does not write kImagesPath. It also places the
// short-lived preview in front of the camera.
void OpenGalleryPlugin::onGalleryResult(const std::string& path) {
    log::info("Image path: ", path);
    if (path.empty()) return;
    Ref<OpenGalleryPlugin> self(this);
    decodeImageFileAsync(path, kMaxPhotoSize, [self, path](Image img) {
        OpenGalleryPlugin* s = self.get();
        if (!s) return;
        if (img.empty()) {
            photoUnreadable(path);
            return;
        }
        s->texture = photoTexture(img);
        s->placePreview(s->texture);
        s->show(s->texture, path);
        s->arrived(img);
    });
}

// Stores the path before decoding, so the preference holds it even when the file turns out to be
// unreadable. The loading flag is set after the decode here, while TakePicture sets it as soon as
// the camera has been asked.
void OpenGalleryPlugin::OnPhotoPick(const std::string& filePath) {
    prefs().setString(keys::kImagesPath, filePath);
    prefs().save();
    Ref<OpenGalleryPlugin> self(this);
    decodeImageFileAsync(filePath, kMaxPhotoSize, [self, filePath](Image img) {
        OpenGalleryPlugin* s = self.get();
        if (!s) return;
        if (img.empty()) {
            photoUnreadable(filePath);
        } else {
            s->texture = photoTexture(img);
            s->show(s->texture, filePath);
            s->arrived(img);
        }
        // Done either way: a screen waiting for a photo must not wait for ever.
        setStopLoading();
    });
}

void OpenGalleryPlugin::show(const std::shared_ptr<Texture>& photo, const std::string& path) {
    UiImage* img = imgNueva.get();
    // Without an image to draw in, the fit is not told about the photo either.
    if (!img || !photo) return;
    img->sprite =
        Sprite::create(photo, {0, 0, static_cast<float>(photo->width()), static_cast<float>(photo->height())},
                       {0.5f, 0.5f}, 100);
    // The fit may decode the face's region again from the file, for its detail.
    if (auto* fit = gameObject().getComponent<PhotoFaceFit>()) fit->photoShown(path, photo);
}

void OpenGalleryPlugin::arrived(const Image& photo) {
    if (auto* fit = gameObject().getComponent<PhotoFaceFit>()) fit->photoArrived(photo);
}

// Does nothing without a main camera, an active scene or a photo with a width; the width check
// also guards the division below.
void OpenGalleryPlugin::placePreview(const std::shared_ptr<Texture>& photo) {
    Camera* cam = Camera::main();
    Scene* scene = engine().scenes().activeScene();
    if (!cam || !scene || !photo || photo->width() <= 0) return;
    GameObject* quad = scene->create("PhotoPreview");
    Transform& ct = cam->transform();
    quad->transform().setPosition(ct.position() + ct.forward() * 2.5f);
    // Along the camera's view, its front toward the camera: a quad's front faces its +Z.
    quad->transform().setRotation(ct.rotation() * Quat::angleAxis(180, {0, 1, 0}));
    // One unit wide, with the height following the photo's aspect: 1080 x 810 pixels gives a quad
    // 1 x 0.75.
    quad->transform().localScale = {
        1, static_cast<float>(photo->height()) / static_cast<float>(photo->width()), 1};
    auto* r = quad->addComponent<MeshRenderer>();
    r->mesh = std::make_shared<const Mesh>(shapes::quad());
    auto mat = Material::create(ShaderKind::Unlit);
    mat->name = "photo preview";
    mat->setMainTexture(photo);
    r->setSharedMaterial(mat);
    quad->addComponent<DestroyAfterSeconds>()->seconds = kPreviewSeconds;
}

void OpenGalleryPlugin::ResetRect() {
    // The `bailo::` is needed: inside this class the plain name ResetRect means the method, which
    // hides the component type. An existing component is reused and its fields are filled again on
    // each call, so it works with the current rect, image and sprite.
    auto* r = gameObject().getComponent<bailo::ResetRect>();
    if (!r) r = gameObject().addComponent<bailo::ResetRect>();
    r->rect = rect;
    r->imgNueva = imgNueva;
    r->sprite = sprite;
    r->InitRect();
}

// ---- ImgSelectionSceneController ----

void ImgSelectionSceneController::start() {
    // The flag is saved and may still be 1 from an earlier photo. It must be cleared before the
    // routine starts, or the loop would end at its first test.
    prefs().setInt(keys::kStopLoading, 0);
    prefs().save();
    startRoutine(dots());
}

// The flag is tested before the wait and not after it, so one more text change can follow once it
// is set. From pointActual 0 the label runs through one, two, three and no dots, a full turn in
// four waits of 0.25 s, or one second.
Routine ImgSelectionSceneController::dots() {
    while (prefs().getInt(keys::kStopLoading, 0) == 0) {
        co_await WaitSeconds{kDotSeconds};
        const char* text = "Loading";
        switch (pointActual) {
        case 0:
            text = "Loading.";
            pointActual = 1;
            break;
        case 1:
            text = "Loading..";
            pointActual = 2;
            break;
        case 2:
            text = "Loading...";
            pointActual = 3;
            break;
        default:
            text = "Loading";
            pointActual = 0;
            break;
        }
        if (Label* l = LoadingText.get()) l->text = text;
    }
}

void ImgSelectionSceneController::update() {
    if (keyLayers().backFor(key_rank::kScreen)) homePulsado();
}

void ImgSelectionSceneController::homePulsado() { engine().scenes().loadScene("Menu"); }

// ---- ImagesController ----

void ImagesController::start() {
    // Makes the frame a square as wide as it already is, then gives each band the whole height
    // left over. With an own rectangle of 1080 x 1920 and a frame 1080 wide, each band is 840
    // high. Without a frame, frameHeight stays 0 and the bands take the full height.
    float frameHeight = 0;
    if (UiImage* frame = marcoCara.get())
        if (RectTransform* rt = frame->rectTransform()) {
            rt->setSize({rt->size().x, rt->size().x});
            layout::setLocalPosition(*rt, {0, 0, 0});
            frameHeight = rt->size().y;
        }
    if (auto* own = gameObject().getComponent<RectTransform>()) {
        // Measured once here; screenshotFace later uses screenX as the side of the face in pixels.
        screenX = own->size().x;
        screenY = own->size().y;
    }
    for (RectTransform* band : {Top.get(), Down.get()})
        if (band) band->setSize({band->size().x, screenY - frameHeight});
}

void ImagesController::onDisable() { busy_ = false; } // its routine ended with it

void ImagesController::TakeScreenShot() {
    // A second tap during a running screenshot is ignored.
    if (busy_) return;
    startRoutine(screenshotFace());
}

Routine ImagesController::screenshotFace() {
    busy_ = true;
    if (GameObject* frame = marcoCaraGO.get()) frame->setActive(false);
    url = device().dataDir + "/photoName.png";
    // The frame is drawn without the face frame: read it back once it is finished.
    co_await EndOfFrame{};
    const SizeI screen = renderSystem().screenSize();
    Image shot =
        renderSystem().readScreen({0, 0, screen.width, screen.height}, PixelFormat::RGB24, RowOrder::TopDown);
    // screenX is still 0 when this object has no RectTransform, and the routine then ends in the
    // error below.
    const int side = static_cast<int>(screenX);
    if (shot.empty() || side <= 0) {
        log::error("ImagesController: the screen could not be read back; no face was made");
        busy_ = false;
        co_return;
    }
    struct Made {
        bool saved = false;
        Image face;
    };
    // Both results are shared between this routine and the worker's callback. If the object is
    // disabled and the routine ends first, the callback still writes to live memory.
    auto finished = std::make_shared<AsyncOperation>();
    auto face = std::make_shared<Image>();
    const std::string path = url;
    // The job owns the moved pixels and copies of the path and side, so it touches no member of
    // this component while it runs.
    imageWorker().run<Made>(
        [shot = std::move(shot), path, side] {
            Made m;
            m.saved = writePng(shot, path);
            // The face is made from the file as stored; a file that could not be written or
            // read back still leaves the pixels that were read.
            Image stored = m.saved ? decodeImageFile(path) : Image();
            m.face = ResampleAndCrop(stored.empty() ? shot : stored, side, side);
            return m;
        },
        [finished, face, path](Made m) {
            if (m.saved)
                log::info("Screenshot (", path, ") saved!");
            else
                log::error("ImagesController: cannot write the screenshot ", path);
            *face = std::move(m.face);
            // Completed after `face` is filled, because the routine reads it as soon as it wakes.
            finished->complete();
        },
        true);
    co_await NextFrame{};
    co_await WaitAsync{finished};
    // Cleared before the empty check, so a failed attempt can be repeated.
    busy_ = false;
    if (face->empty()) co_return;
    texture = Texture::fromImage(*face, TextureOptions{TextureFilter::Linear, TextureWrap::Clamp, true});
    if (faceMaterial) faceMaterial->setMainTexture(texture);
    engine().scenes().loadScene("MainScene");
}

// Works backwards from the result: each target pixel is mapped to a point in the source and
// blended from its neighbours there. An empty source or a target size of zero or less gives an
// empty image.
Image ImagesController::ResampleAndCrop(const Image& source, int targetWidth, int targetHeight) {
    const int w = source.width(), h = source.height();
    if (w <= 0 || h <= 0 || targetWidth <= 0 || targetHeight <= 0) return {};
    const float sourceAspect = static_cast<float>(w) / static_cast<float>(h);
    const float a = static_cast<float>(targetWidth) / static_cast<float>(targetHeight);
    float factor;
    int xOffset = 0, yOffset = 0;
    // A source wider than the target loses columns at both sides, otherwise rows at top and
    // bottom. For 1920 x 1080 to 540 x 540, factor is 540 / 1080 = 0.5 and xOffset is (1920 -
    // 1080) / 2 = 420, so target columns 0 to 539 read source columns 420 to 1498.
    if (sourceAspect > a) {
        factor = static_cast<float>(targetHeight) / static_cast<float>(h);
        xOffset = static_cast<int>((static_cast<float>(w) - a * static_cast<float>(h)) * 0.5f);
    } else {
        factor = static_cast<float>(targetWidth) / static_cast<float>(w);
        yOffset = static_cast<int>((static_cast<float>(h) - static_cast<float>(w) / a) * 0.5f);
    }
    // y counts from the bottom: row h - 1 - y of the stored image.
    auto at = [&](int x, int y) {
        const Color32 c = source.pixel(x, h - 1 - y);
        return Vec4{static_cast<float>(c.r) / 255.f, static_cast<float>(c.g) / 255.f,
                    static_cast<float>(c.b) / 255.f, static_cast<float>(c.a) / 255.f};
    };
    // Clamped before the cast, since converting an out-of-range float to an 8-bit integer is
    // undefined.
    auto to8 = [](float v) { return static_cast<std::uint8_t>(std::nearbyint(clamp01(v) * 255.f)); };
    Image out(targetWidth, targetHeight, PixelFormat::RGBA32);
    for (int y = 0; y < targetHeight; ++y)
        for (int x = 0; x < targetWidth; ++x) {
            // The clamp matters when enlarging: from 2 to 4 pixels, factor is 2 and x = 3 maps to
            // 1.5, whose upper neighbour would be column 2, outside the source. Clamped to 1, it
            // reads the last column.
            const float sx = std::clamp(static_cast<float>(xOffset) + static_cast<float>(x) / factor, 0.f,
                                        static_cast<float>(w - 1));
            const float sy = std::clamp(static_cast<float>(yOffset) + static_cast<float>(y) / factor, 0.f,
                                        static_cast<float>(h - 1));
            // On a whole coordinate floor and ceil agree and the fraction is 0, so that pixel is
            // taken unchanged; ceil never passes the clamped edge, as adding 1 would.
            const int x0 = static_cast<int>(std::floor(sx)), x1 = static_cast<int>(std::ceil(sx));
            const int y0 = static_cast<int>(std::floor(sy)), y1 = static_cast<int>(std::ceil(sy));
            const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
            const Vec4 left = lerp(at(x0, y0), at(x0, y1), fy);
            const Vec4 right = lerp(at(x1, y0), at(x1, y1), fy);
            const Vec4 c = lerp(left, right, fx);
            // Undoes the flip made in `at`: y = 0, the bottom, goes to the last stored row, so the
            // picture stays upright.
            out.setPixel(x, targetHeight - 1 - y, {to8(c.x), to8(c.y), to8(c.z), to8(c.w)});
        }
    return out;
}

} // namespace bailo
