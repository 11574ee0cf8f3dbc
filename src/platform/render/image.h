// CPU-side pixels. Rows are stored top row first; every reader and writer of images in
// the project keeps that order, and the GPU backend flips where OpenGL wants bottom-up.
#pragma once

#include <cstdint>
#include <vector>

namespace bailo {

// Channels are one byte each, in the order the name gives.
enum class PixelFormat : std::uint8_t { RGB24, RGBA32 };

[[nodiscard]] constexpr int bytesPerPixel(PixelFormat f) noexcept { return f == PixelFormat::RGB24 ? 3 : 4; }

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

// Owns tightly packed pixels. The buffer holds width * height * bytesPerPixel bytes, and row,
// pixel and setPixel rely on that.
class Image {
public:
    Image() = default;
    // Negative sizes become 0, giving an empty image. The buffer starts zeroed, so a new RGBA32
    // image is transparent black.
    Image(int width, int height, PixelFormat format)
        : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), format_(format),
          pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
                  bytesPerPixel(format)) {}

    [[nodiscard]] int width() const noexcept { return width_; }
    [[nodiscard]] int height() const noexcept { return height_; }
    [[nodiscard]] PixelFormat format() const noexcept { return format_; }
    [[nodiscard]] bool empty() const noexcept { return width_ == 0 || height_ == 0; }
    // Rows have no padding: 5 RGB24 pixels take 15 bytes, where OpenGL's default pack alignment of
    // 4 would use 16.
    [[nodiscard]] int stride() const noexcept { return width_ * bytesPerPixel(format_); } // bytes per row
    [[nodiscard]] std::uint8_t* data() noexcept { return pixels_.data(); }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return pixels_.data(); }
    // Unchecked: y must lie in [0, height). The cast makes the offset product std::size_t, so
    // large images don't overflow int.
    [[nodiscard]] std::uint8_t* row(int y) noexcept {
        return pixels_.data() + static_cast<std::size_t>(y) * stride();
    }
    [[nodiscard]] const std::uint8_t* row(int y) const noexcept {
        return pixels_.data() + static_cast<std::size_t>(y) * stride();
    }
    // Callers may change the contents but must keep the length, since the dimensions don't follow
    // it.
    [[nodiscard]] std::vector<std::uint8_t>& bytes() noexcept { return pixels_; }
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return pixels_; }

    // (0,0) is the top-left pixel. Out-of-range reads give transparent black; writes are ignored.
    [[nodiscard]] Color32 pixel(int x, int y) const noexcept {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
        const std::uint8_t* p = row(y) + x * bytesPerPixel(format_);
        // RGB24 stores no alpha, so it reads back as opaque.
        return format_ == PixelFormat::RGB24 ? Color32{p[0], p[1], p[2], 255}
                                             : Color32{p[0], p[1], p[2], p[3]};
    }
    void setPixel(int x, int y, Color32 c) noexcept {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        std::uint8_t* p = row(y) + x * bytesPerPixel(format_);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        // For RGB24 the alpha is dropped; a fourth byte would land in the next pixel.
        if (format_ == PixelFormat::RGBA32) p[3] = c.a;
    }
    void fill(Color32 c) noexcept {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) setPixel(x, y, c);
    }

private:
    // Declared before pixels_ because the constructor sizes the buffer from the clamped width_ and
    // height_, and members initialise in declaration order.
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::RGBA32;
    std::vector<std::uint8_t> pixels_;
};

} // namespace bailo
