// Shared by the still-image codecs; not part of the module's interface.
#pragma once

#include "platform/media/image_codec.h"
#include "platform/media/image_resample.h"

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

// `name` only labels log lines.
[[nodiscard]] Image decodePng(ByteSource& source, const DecodeOptions& options, std::string_view name);
[[nodiscard]] Image decodeJpeg(ByteSource& source, const DecodeOptions& options, std::string_view name);

// Rows of `src` rearranged for an EXIF orientation (1..8); 1 or an unknown value moves nothing.
[[nodiscard]] Image applyExifOrientation(Image src, int orientation);

} // namespace bailo::codec
