// CPU-side textures and render targets. The GPU backend uploads a texture the first time
// a draw uses it and again whenever its version moves on; its GPU copy is freed once the
// last shared_ptr to it is gone. Use from the render (main) thread only.
#pragma once

#include "platform/render/image.h"
#include "platform/render/resource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bailo {

enum class TextureFormat : std::uint8_t {
    R8, // one channel; samples as grey (r, r, r, 1): glyph coverage, masks
    RGB8,
    RGBA8, // straight (not premultiplied) alpha
};

[[nodiscard]] constexpr int bytesPerTexel(TextureFormat f) noexcept {
    return f == TextureFormat::R8 ? 1 : f == TextureFormat::RGB8 ? 3 : 4;
}

enum class TextureFilter : std::uint8_t { Nearest, Linear };
enum class TextureWrap : std::uint8_t { Clamp, Repeat, Mirror };

struct TextureOptions {
    TextureFilter filter = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::Clamp;
    bool mipmaps = false; // built on the GPU after each upload (or after each render into it)
    friend bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

class RenderTarget;

// The largest side a texture may have: beyond any GPU we target (the backend checks the real
// limit). Code that builds a picture for a texture checks against it before it allocates.
inline constexpr int kMaxTextureSide = 16384;

class Texture {
public:
    // Rows of `image` are top row first; the backend turns them so that uv (0,0) is the
    // image's bottom-left, as OpenGL expects.
    [[nodiscard]] static std::shared_ptr<Texture> fromImage(const Image& image, TextureOptions options = {});
    // The same, for a picture whose texels go to the GPU at the upload (releaseTexelsOnUpload).
    [[nodiscard]] static std::shared_ptr<Texture> gpuOnly(const Image& image, TextureOptions options = {});
    // One byte per texel, rows top first (width * height bytes).
    [[nodiscard]] static std::shared_ptr<Texture>
    fromR8(int width, int height, std::vector<std::uint8_t> texels, TextureOptions options = {});

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Replace the texels; sizes may change. Bad sizes are logged and leave the texture as it was.
    void setImage(const Image& image);
    void setR8(int width, int height, std::vector<std::uint8_t> texels);
    void setOptions(TextureOptions options);

    [[nodiscard]] int width() const noexcept { return width_; }
    [[nodiscard]] int height() const noexcept { return height_; }
    [[nodiscard]] TextureFormat format() const noexcept { return format_; }
    [[nodiscard]] const TextureOptions& options() const noexcept { return options_; }
    // Top row first; empty for the colour of a render target (its texels live on the GPU)
    // and for a texture whose texels went to the GPU (below).
    [[nodiscard]] const std::vector<std::uint8_t>& texels() const noexcept { return texels_; }

    // The GPU keeps its own copy and nothing reads texels back, so a picture that is never
    // uploaded again (one renderer draws it; its sampling keeps its mipmaps) can give its
    // texels up at the upload and cost its GPU copy only. Off unless asked for; the flag
    // holds across setImage(), which brings new texels to upload.
    void releaseTexelsOnUpload() noexcept { releaseOnUpload_ = true; }
    [[nodiscard]] bool texelsReleased() const noexcept { return released_; }
    // For GPU backends, at the upload: the texels, moved out when the texture allows it (they
    // are then released), else copied.
    [[nodiscard]] std::vector<std::uint8_t> texelsForUpload() const;
    // Non-zero when this is the colour buffer of a render target.
    [[nodiscard]] std::uint64_t renderTargetId() const noexcept { return renderTargetId_; }

    [[nodiscard]] std::uint64_t id() const noexcept { return stamp_.id(); }
    [[nodiscard]] std::uint64_t version() const noexcept { return stamp_.version(); }

private:
    friend class RenderTarget;
    Texture() = default;

    int width_ = 0;
    int height_ = 0;
    TextureFormat format_ = TextureFormat::RGBA8;
    TextureOptions options_;
    mutable std::vector<std::uint8_t> texels_; // moved out by texelsForUpload() when releasable
    mutable bool released_ = false;
    bool releaseOnUpload_ = false;
    std::uint64_t renderTargetId_ = 0;
    ResourceStamp stamp_;
};

// Off-screen colour (RGBA8) plus optional depth. Its colour() is an ordinary texture that
// materials and UI quads can sample in later passes of the same or later frames; before
// the first render into it, it reads as transparent black.
class RenderTarget {
public:
    [[nodiscard]] static std::shared_ptr<RenderTarget> create(int width, int height, bool depth = true,
                                                              TextureOptions colorOptions = {});
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Contents are lost on a size change.
    void resize(int width, int height);

    [[nodiscard]] int width() const noexcept { return color_->width(); }
    [[nodiscard]] int height() const noexcept { return color_->height(); }
    [[nodiscard]] bool hasDepth() const noexcept { return depth_; }
    [[nodiscard]] const std::shared_ptr<Texture>& color() const noexcept { return color_; }

    [[nodiscard]] std::uint64_t id() const noexcept { return stamp_.id(); }
    [[nodiscard]] std::uint64_t version() const noexcept { return stamp_.version(); }

private:
    RenderTarget() = default;

    std::shared_ptr<Texture> color_;
    bool depth_ = true;
    ResourceStamp stamp_;
};

} // namespace bailo
