#include "faces/sharp_face.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/media/photo_sources.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_system.h"
#include "ui/language.h"

namespace bailo {

namespace {

// The region decoded around the face reaches this far past the frame's diagonal (in the
// picture's pixels at the fit's enlargement): room for the user's hands to move and turn it.
constexpr float kRegionPerFrame = 1.3f;

struct Decoded {
    Image region;
    ImageSize file;
};

} // namespace

void SharpFaceLayer::photoShown(const std::string& file, std::shared_ptr<Texture> shown) {
    clear();
    file_ = file;
    shown_ = shown;
}

void SharpFaceLayer::clear() {
    ++request_; // a decode under way no longer lands
    if (GameObject* l = layer_.get()) destroy(l);
    layer_ = {};
    detail_ = {};
}

void SharpFaceLayer::onDestroy() { ++request_; }

void SharpFaceLayer::faceFitted(const FoundFace& face, SizeI picture, float enlargement, float frameSide) {
    clear();
    if (file_.empty() || picture.width <= 0 || picture.height <= 0 || !(enlargement > kMostEnlargement))
        return;
    // A square about the face, in the picture's pixels, that the frame stays inside.
    const float side = kRegionPerFrame * frameSide / enlargement;
    const Vec2 c = face.centre();
    const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
    DecodeOptions::Crop crop{std::max(0.0f, (c.x - side / 2) / w), std::max(0.0f, (c.y - side / 2) / h),
                             std::min(1.0f, (c.x + side / 2) / w), std::min(1.0f, (c.y + side / 2) / h)};
    if (!(crop.x1 > crop.x0) || !(crop.y1 > crop.y0)) return;
    const std::uint64_t request = ++request_;
    ++pending_;
    const std::string file = file_;
    const float eyes = face.eyeDistance();
    Ref<SharpFaceLayer> self(this);
    imageWorker().run<Decoded>(
        [file, crop, picture] {
            Decoded d;
            d.file = imageFileSize(file);
            // A file no larger than the shown picture has no more detail to give.
            if (static_cast<float>(std::max(d.file.width, d.file.height)) <
                kLeastGain * static_cast<float>(std::max(picture.width, picture.height)))
                return d;
            DecodeOptions o{PixelFormat::RGBA32, kMaxDecode, true};
            o.crop = crop;
            d.region = decodeImageFile(file, o);
            return d;
        },
        [self, request, crop, picture, eyes](Decoded d) {
            SharpFaceLayer* s = self.get();
            if (!s) return;
            --s->pending_;
            if (request != s->request_) return;
            const float fileScale = d.file.width > 0
                                        ? static_cast<float>(d.file.width) / static_cast<float>(picture.width)
                                        : 1.0f;
            const float fileEyes = eyes * std::max(1.0f, fileScale);
            if (fileEyes < kSoftEyes) {
                log::info("Sharp face: ", fileEyes,
                          " px between the eyes in the file: the face will look soft");
                if (s->notify)
                    s->notify(byLanguage("La cara es muy pequeña en esta foto: se verá borrosa",
                                         "The face is very small in this photo: it will look soft"));
            }
            const float shownWidth = (crop.x1 - crop.x0) * static_cast<float>(picture.width);
            const float gain = d.region.empty() ? 0 : static_cast<float>(d.region.width()) / shownWidth;
            if (gain < kLeastGain) return;
            UiImage* img = s->photo.get();
            if (!img || !img->sprite || img->sprite->texture != s->shown_.lock()) return;
            auto tex =
                Texture::fromImage(d.region, TextureOptions{TextureFilter::Linear, TextureWrap::Clamp, true});
            GameObject* go = img->gameObject().createChild(kLayerName);
            go->addComponent<RectTransform>();
            auto* layer = go->addComponent<UiImage>();
            layer->sprite = Sprite::create(
                tex, {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())},
                {0.5f, 0.5f}, 100);
            layer->raycastTarget = false;
            layer->color = img->color;
            s->layer_ = go;
            s->region_ = crop;
            s->detail_ = {d.region.width(), d.region.height()};
            s->place();
            log::info("Sharp face: the face's region decoded again at ", d.region.width(), " x ",
                      d.region.height(), " (", gain, "x the shown photo's detail)");
        });
}

void SharpFaceLayer::update() {
    if (!layer_) return;
    UiImage* img = photo.get();
    // A photo shown since (or reset to the placeholder) has no use for this photo's layer.
    if (!img || !img->sprite || img->sprite->texture != shown_.lock()) {
        clear();
        return;
    }
    place();
}

// Over the region where the photo draws it: the photo's own rectangle, narrowed to the
// picture's aspect as the photo draws it.
void SharpFaceLayer::place() {
    UiImage* img = photo.get();
    GameObject* go = layer_.get();
    RectTransform* parent = img ? img->rectTransform() : nullptr;
    RectTransform* rt = go ? go->getComponent<RectTransform>() : nullptr;
    const std::shared_ptr<Texture> shown = shown_.lock();
    if (!parent || !rt || !shown || shown->width() <= 0 || shown->height() <= 0) return;
    RectF r = parent->rect();
    if (img->preserveAspect)
        r = fitAspect(r, parent->pivot,
                      static_cast<float>(shown->width()) / static_cast<float>(shown->height()));
    rt->anchorMin = rt->anchorMax = parent->pivot;
    rt->pivot = {0, 0};
    rt->anchoredPosition = {r.x + region_.x0 * r.width, r.y + (1 - region_.y1) * r.height};
    rt->sizeDelta = {(region_.x1 - region_.x0) * r.width, (region_.y1 - region_.y0) * r.height};
}

} // namespace bailo
