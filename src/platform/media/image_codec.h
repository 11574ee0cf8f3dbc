// Still-image codecs: PNG read/write (libpng) and JPEG read (libjpeg-turbo).
// Every function here blocks on the codec and the disk: call them from a worker thread.
// None of them throws; failures give an empty Image / empty vector / false and a log line.
#pragma once

#include "platform/core/math.h"
#include "platform/media/image_resample.h"
#include "platform/render/image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bailo {

enum class ImageFileType : std::uint8_t { Unknown, Png, Jpeg };

// Looks at the leading bytes only; the file name plays no part.
[[nodiscard]] ImageFileType sniffImageType(std::span<const std::uint8_t> head) noexcept;

struct DecodeOptions {
    PixelFormat format = PixelFormat::RGBA32; // RGB24 drops alpha; RGBA32 adds opaque alpha
    int maxSize = 0;              // pixels; 0 = keep size, else the longer side is scaled down to this
    bool applyOrientation = true; // JPEG EXIF orientation: rows come out the way the camera was held
    // Only this part of the picture as shown (fractions of its upright size, x to the right, y
    // down), `maxSize` then bounding the part's longer side: a face decoded again from the
    // file at the detail the whole photo's decode threw away. The whole picture by default.
    struct Crop {
        float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
        [[nodiscard]] bool whole() const noexcept { return x0 <= 0 && y0 <= 0 && x1 >= 1 && y1 >= 1; }
    } crop;
};

// Decodes PNG or JPEG, whichever the content is. Downscaling happens while decoding
// (JPEG DCT scaling, then an area-averaging filter fed row by row), so a big photo is
// never held at full size unless it is an interlaced PNG.
[[nodiscard]] Image decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});
[[nodiscard]] Image decodeImageFile(const std::string& path, const DecodeOptions& options = {});
// The picture's size as shown (its EXIF orientation applied) from the file's header alone;
// {0, 0} for a file that is not a PNG or JPEG or cannot be read.
[[nodiscard]] ImageSize imageFileSize(const std::string& path);
// The width and height a PNG (its header) or JPEG (its frame marker) declares, from its first
// bytes, without decoding; {0, 0} when they do not say.
[[nodiscard]] SizeI declaredImageSize(std::span<const std::uint8_t> bytes) noexcept;
// Convenience for the common call.
[[nodiscard]] inline Image decodeImageFile(const std::string& path, int maxSize,
                                           PixelFormat format = PixelFormat::RGBA32) {
    return decodeImageFile(path, DecodeOptions{format, maxSize, true});
}

// A tEXt chunk: a keyword of 1..79 printable Latin-1 characters and a text without NULs.
struct PngText {
    std::string keyword;
    std::string text;
};

// zlib level 0..9; 6 is libpng's default, 1-3 are several times faster for large frames.
// `texts` go before the picture data, where readPngText finds them without decoding pixels.
// Returns an empty vector on failure (an unusable keyword or text included).
[[nodiscard]] std::vector<std::uint8_t> encodePng(const Image& image, int compressionLevel = 6,
                                                  std::span<const PngText> texts = {});

// The text of the first tEXt chunk named `keyword` before the picture data. Walks the
// chunks of the bytes in hand and reads nothing a chunk merely declares: absent, longer than
// `maxLength`, with a bad CRC, or in bytes that are not a PNG, it is nullopt. No log line:
// a file without the chunk is the ordinary case. Any thread.
[[nodiscard]] std::optional<std::string> readPngText(std::span<const std::uint8_t> bytes,
                                                     std::string_view keyword, std::size_t maxLength);

// Writes through a temporary file in the same folder, checks every write, the flush and the
// close, then renames over `path`. On failure returns false and leaves no file under `path`
// (an existing file there is kept unchanged) and no temporary file.
[[nodiscard]] bool writePng(const Image& image, const std::string& path, int compressionLevel = 6);

} // namespace bailo
