// Shared by the still-image codecs; not part of the module's interface.
#pragma once

#include "platform/media/image_codec.h"
#include "platform/media/image_resample.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace bailo::codec {

// Decoded (after DCT scaling) pictures larger than this are refused: beyond it a file is
// far more likely hostile than a photo.
constexpr std::uint64_t kMaxPixels = 100'000'000;
// A JPEG may declare more, since DCT scaling shrinks it while decoding, but not beyond the
// largest phone sensors (200 megapixels): a few bytes declaring 20000x20000 are refused
// before libjpeg sizes any buffer by them.
constexpr std::uint64_t kMaxDeclaredPixels = 250'000'000;

// Either an open FILE (read from its current position) or a memory block.
struct ByteSource {
    std::FILE* file = nullptr;
    std::span<const std::uint8_t> memory;
    std::size_t pos = 0;

    [[nodiscard]] bool read(void* out, std::size_t n) noexcept {
        if (file) return std::fread(out, 1, n, file) == n;
        if (memory.size() - pos < n) return false;
        std::memcpy(out, memory.data() + pos, n);
        pos += n;
        return true;
    }
};

// The rows and columns of a stored picture that a decode keeps.
struct StoredCrop {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    [[nodiscard]] bool keeps(int y) const noexcept { return y >= y0 && y < y0 + height; }
    [[nodiscard]] ImageSize size() const noexcept { return {width, height}; }
};

// `crop` (fractions of the picture as shown, after the EXIF `orientation`) in the stored
// rows of a picture of `stored` size; at least one pixel, never outside it.
[[nodiscard]] inline StoredCrop storedCrop(const DecodeOptions::Crop& crop, ImageSize stored,
                                           int orientation) noexcept {
    auto clamp01 = [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
    float u[2] = {clamp01(crop.x0), clamp01(crop.x1)}, v[2] = {clamp01(crop.y0), clamp01(crop.y1)};
    // Where a point shown at (u, v) is stored, in fractions (the inverse of the orientation).
    float su[2], sv[2];
    for (int i = 0; i < 2; ++i) {
        switch (orientation) {
        case 2: su[i] = 1 - u[i], sv[i] = v[i]; break;
        case 3: su[i] = 1 - u[i], sv[i] = 1 - v[i]; break;
        case 4: su[i] = u[i], sv[i] = 1 - v[i]; break;
        case 5: su[i] = v[i], sv[i] = u[i]; break;
        case 6: su[i] = v[i], sv[i] = 1 - u[i]; break;
        case 7: su[i] = 1 - v[i], sv[i] = 1 - u[i]; break;
        case 8: su[i] = 1 - v[i], sv[i] = u[i]; break;
        default: su[i] = u[i], sv[i] = v[i]; break;
        }
    }
    auto span = [](float a, float b, int n, int& first, int& count) {
        const float lo = a < b ? a : b, hi = a < b ? b : a;
        first = static_cast<int>(lo * static_cast<float>(n) + 0.5f);
        if (first > n - 1) first = n - 1;
        int last = static_cast<int>(hi * static_cast<float>(n) + 0.5f);
        if (last > n) last = n;
        count = last - first < 1 ? 1 : last - first;
    };
    StoredCrop c;
    span(su[0], su[1], stored.width, c.x0, c.width);
    span(sv[0], sv[1], stored.height, c.y0, c.height);
    return c;
}

// A crop of `full` pixels carried to a decode of `decoded` pixels (DCT scaling).
[[nodiscard]] inline StoredCrop scaledCrop(const StoredCrop& c, ImageSize full, ImageSize decoded) noexcept {
    if (full == decoded) return c;
    auto at = [](int v, int from, int to) {
        return static_cast<int>(static_cast<long long>(v) * to / (from > 0 ? from : 1));
    };
    StoredCrop s;
    s.x0 = at(c.x0, full.width, decoded.width);
    s.y0 = at(c.y0, full.height, decoded.height);
    s.width =
        std::max(1, std::min(decoded.width - s.x0, at(c.x0 + c.width, full.width, decoded.width) - s.x0));
    s.height =
        std::max(1, std::min(decoded.height - s.y0, at(c.y0 + c.height, full.height, decoded.height) - s.y0));
    return s;
}

// `name` only labels log lines.
[[nodiscard]] Image decodePng(ByteSource& source, const DecodeOptions& options, std::string_view name);
[[nodiscard]] Image decodeJpeg(ByteSource& source, const DecodeOptions& options, std::string_view name);
// From the header alone (a file source only); {0, 0} when it cannot be read.
[[nodiscard]] ImageSize jpegSize(ByteSource& source);

// Rows of `src` rearranged for an EXIF orientation (1..8); 1 or an unknown value moves nothing.
[[nodiscard]] Image applyExifOrientation(Image src, int orientation);

} // namespace bailo::codec
