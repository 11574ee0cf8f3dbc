// Still-image codecs: PNG read/write (libpng) and JPEG read (libjpeg-turbo).
// Every function here blocks on the codec and the disk: call them from a worker thread.
// None of them throws; failures give an empty Image / empty vector / false and a log line.
#pragma once

#include "platform/core/math.h"
#include "platform/render/image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bailo {

enum class ImageFileType : std::uint8_t { Unknown, Png, Jpeg };

// Looks at the leading bytes only; the file name plays no part.
[[nodiscard]] ImageFileType sniffImageType(std::span<const std::uint8_t> head) noexcept;

struct DecodeOptions {
    PixelFormat format = PixelFormat::RGBA32; // RGB24 drops alpha; RGBA32 adds opaque alpha
    int maxSize = 0;              // pixels; 0 = keep size, else the longer side is scaled down to this
    bool applyOrientation = true; // JPEG EXIF orientation: rows come out the way the camera was held
};

// Decodes PNG or JPEG, whichever the content is. Downscaling happens while decoding
// (JPEG DCT scaling, then an area-averaging filter fed row by row), so a big photo is
// never held at full size unless it is an interlaced PNG.
[[nodiscard]] Image decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});
[[nodiscard]] Image decodeImageFile(const std::string& path, const DecodeOptions& options = {});
// The width and height a PNG (its header) or JPEG (its frame marker) declares, from its first
// bytes, without decoding; {0, 0} when they do not say.
[[nodiscard]] SizeI declaredImageSize(std::span<const std::uint8_t> bytes) noexcept;
// Convenience for the common call.
[[nodiscard]] inline Image decodeImageFile(const std::string& path, int maxSize,
                                           PixelFormat format = PixelFormat::RGBA32) {
    return decodeImageFile(path, DecodeOptions{format, maxSize, true});
}

// zlib level 0..9; 6 is libpng's default, 1-3 are several times faster for large frames.
// Returns an empty vector on failure.
[[nodiscard]] std::vector<std::uint8_t> encodePng(const Image& image, int compressionLevel = 6);

// Writes through a temporary file in the same folder, checks every write, the flush and the
// close, then renames over `path`. On failure returns false and leaves no file under `path`
// (an existing file there is kept unchanged) and no temporary file.
[[nodiscard]] bool writePng(const Image& image, const std::string& path, int compressionLevel = 6);

} // namespace bailo
