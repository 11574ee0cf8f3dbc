// Area-averaging downscaling ("box filter" with fractional coverage at the edges): every
// source pixel counts in proportion to the area it covers in the destination pixel, so
// there is no aliasing at any ratio. RGBA is averaged premultiplied, which keeps colour
// from leaking out of transparent pixels.
#pragma once

#include "platform/render/image.h"

#include <cstdint>
#include <vector>

namespace bailo {

struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size whose longer side is maxSize, keeping the aspect ratio (each side at least 1).
// Pictures already within maxSize (or maxSize <= 0) keep their size.
[[nodiscard]] ImageSize fitWithin(int width, int height, int maxSize) noexcept;

// Fed one source row at a time, top first, so that a large picture never has to be held
// whole: memory is a few destination rows plus the output.
class RowScaler {
public:
    RowScaler() = default;
    RowScaler(const RowScaler&) = delete;
    RowScaler& operator=(const RowScaler&) = delete;

    // dst must not exceed src on either axis. False on bad sizes or when memory runs out.
    [[nodiscard]] bool reset(ImageSize src, ImageSize dst, PixelFormat format) noexcept;
    // `row` holds src.width pixels in the format given to reset(). Extra rows are ignored.
    void pushRow(const std::uint8_t* row) noexcept;
    [[nodiscard]] bool done() const noexcept { return rowsIn_ == src_.height && src_.height > 0; }
    // The finished picture; empty until done().
    [[nodiscard]] Image take() noexcept;

private:
    template <int Ch>
    void resampleRow(const std::uint8_t* row, float* h) const noexcept;
    void emitRow(int dy) noexcept;

    ImageSize src_, dst_;
    PixelFormat format_ = PixelFormat::RGBA32;
    int channels_ = 4;
    int rowsIn_ = 0;
    int rowsOut_ = 0;
    bool identity_ = false;
    // Per source column / row: first destination pixel it covers and the share going to
    // it (the rest, if any, goes to the next one; ratios are >= 1 so never further).
    std::vector<int> colDst_, rowDst_;
    std::vector<float> colShare_, rowShare_;
    std::vector<float> colNorm_, rowNorm_; // 1 / total coverage of each destination column / row
    std::vector<float> horiz_;             // one source row, resampled across
    std::vector<float> acc_[2];            // destination rows being accumulated, by parity
    Image out_;
};

// Whole-image form of RowScaler; empty when dst exceeds src or memory runs out.
[[nodiscard]] Image downscaleImage(const Image& src, ImageSize dst);

} // namespace bailo
