/*
 * Keeps the CPU side of textures and off-screen targets: texels, size, format and sampling
 * options, plus a stamp that tells the GPU backend when to upload again. The factories build a
 * bare object and then run the same setters that later changes use. Bad sizes are refused before
 * anything is written, so neither data nor version moves. A render target's size lives in its
 * colour texture, which carries the target's id and therefore refuses uploads.
 */
#include "platform/render/texture.h"

#include "platform/core/log.h"

namespace bailo {

namespace {

bool sizeOk(int width, int height, const char* what) {
    if (width > 0 && height > 0 && width <= kMaxTextureSide && height <= kMaxTextureSide) return true;
    log::error(what, ": bad size ", width, "x", height);
    return false;
}

} // namespace

// Never null: after a bad size the caller gets a texture still at 0x0 without texels, and the log
// holds the error.
std::shared_ptr<Texture> Texture::fromImage(const Image& image, TextureOptions options) {
    std::shared_ptr<Texture> t(new Texture());
    t->options_ = options;
    t->setImage(image);
    return t;
}

std::shared_ptr<Texture> Texture::gpuOnly(const Image& image, TextureOptions options) {
    std::shared_ptr<Texture> t = fromImage(image, options);
    t->releaseTexelsOnUpload();
    return t;
}

std::shared_ptr<Texture> Texture::fromR8(int width, int height, std::vector<std::uint8_t> texels,
                                         TextureOptions options) {
    std::shared_ptr<Texture> t(new Texture());
    t->options_ = options;
    t->setR8(width, height, std::move(texels));
    return t;
}

void Texture::setImage(const Image& image) {
    if (renderTargetId_) {
        log::error("Texture::setImage: the colour of a render target is drawn into, not uploaded");
        return;
    }
    if (!sizeOk(image.width(), image.height(), "Texture::setImage")) return;
    width_ = image.width();
    height_ = image.height();
    format_ = image.format() == PixelFormat::RGB24 ? TextureFormat::RGB8 : TextureFormat::RGBA8;
    texels_ = image.bytes();
    released_ = false;
    stamp_.touch();
}

void Texture::setR8(int width, int height, std::vector<std::uint8_t> texels) {
    if (renderTargetId_) {
        log::error("Texture::setR8: the colour of a render target is drawn into, not uploaded");
        return;
    }
    if (!sizeOk(width, height, "Texture::setR8")) return;
    // The length must match exactly: 4x3 takes 12 bytes, with no row padding.
    if (texels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        log::error("Texture::setR8: ", texels.size(), " bytes for ", width, "x", height);
        return;
    }
    width_ = width;
    height_ = height;
    format_ = TextureFormat::R8;
    texels_ = std::move(texels);
    released_ = false;
    stamp_.touch();
}

std::vector<std::uint8_t> Texture::texelsForUpload() const {
    if (!releaseOnUpload_) return texels_;
    released_ = !texels_.empty();
    std::vector<std::uint8_t> out;
    // Swapping with an empty vector hands the storage over without a copy and leaves texels_
    // empty.
    out.swap(texels_);
    return out;
}

void Texture::setOptions(TextureOptions options) {
    if (released_ && options.mipmaps != options_.mipmaps) {
        // A mip chain is built from the texels, which went to the GPU.
        log::error("Texture::setOptions: texture ", id(), " gave its texels up; its mipmaps stay ",
                   options_.mipmaps ? "on" : "off");
        // Filter and wrap changes still go through. If the mipmap flag was the sole difference,
        // the options now compare equal and the version stays put.
        options.mipmaps = options_.mipmaps;
    }
    if (options == options_) return;
    options_ = options;
    stamp_.touch();
}

std::shared_ptr<RenderTarget> RenderTarget::create(int width, int height, bool depth,
                                                   TextureOptions colorOptions) {
    std::shared_ptr<RenderTarget> rt(new RenderTarget());
    rt->depth_ = depth;
    rt->color_.reset(new Texture());
    rt->color_->renderTargetId_ = rt->id();
    rt->color_->options_ = colorOptions;
    // Starting from a valid 1x1 means that a size refused by resize() still leaves a target with a
    // legal size.
    rt->color_->width_ = 1;
    rt->color_->height_ = 1;
    rt->resize(width, height);
    return rt;
}

void RenderTarget::resize(int width, int height) {
    if (!sizeOk(width, height, "RenderTarget::resize")) return;
    if (width == color_->width_ && height == color_->height_) return;
    color_->width_ = width;
    color_->height_ = height;
    // The colour texture and the target carry separate stamps, so both have to move.
    color_->stamp_.touch();
    stamp_.touch();
}

} // namespace bailo
