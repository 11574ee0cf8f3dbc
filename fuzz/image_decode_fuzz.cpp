// The app's still-image decoding on arbitrary bytes, through both doors outside input comes
// in by: a photo from the gallery or camera (a file, decoded at most 1080 pixels on the
// longer side, EXIF orientation applied) and, for PNG, a face file read back whole from
// memory; and a region of the photo decoded again at the file's detail.
// Decoding never crashes, a picture comes out within its bounds or not at all, and the file
// and memory paths agree. Built twice: BAILO_FUZZ_PNG or BAILO_FUZZ_JPEG keeps a target on
// its own format, so mutations are not wasted on the other codec's refusal.
#include "platform/core/log.h"
#include "platform/media/codec_internal.h"
#include "platform/media/image_codec.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace bailo;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

#if defined(BAILO_FUZZ_PNG)
constexpr ImageFileType kType = ImageFileType::Png;
#elif defined(BAILO_FUZZ_JPEG)
constexpr ImageFileType kType = ImageFileType::Jpeg;
#else
#error "build with BAILO_FUZZ_PNG or BAILO_FUZZ_JPEG"
#endif

constexpr int kPhotoSize = 1080; // what the face editor asks for

int g_file = -1;
std::string g_path;

void requireWellFormed(const Image& im, const DecodeOptions& o) {
    if (im.empty()) return;
    require(im.width() >= 1 && im.height() >= 1);
    require(im.format() == o.format);
    require(im.bytes().size() ==
            static_cast<std::size_t>(im.stride()) * static_cast<std::size_t>(im.height()));
    require(static_cast<std::uint64_t>(im.width()) * static_cast<std::uint64_t>(im.height()) <=
            codec::kMaxPixels);
    if (o.maxSize > 0) require(std::max(im.width(), im.height()) <= o.maxSize);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log::setStderr(false);
    g_file = ::memfd_create("bailo-fuzz-photo", 0);
    require(g_file >= 0);
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (sniffImageType(bytes) != kType) return 0;

    // A photo as the face editor opens it: from a file.
    require(::ftruncate(g_file, 0) == 0);
    require(::pwrite(g_file, data, size, 0) == static_cast<ssize_t>(size));
    const DecodeOptions photo{PixelFormat::RGBA32, kPhotoSize, true};
    const Image fromFile = decodeImageFile(g_path, photo);
    requireWellFormed(fromFile, photo);

    // The same bytes from memory give the same picture.
    const Image fromMemory = decodeImage(bytes, photo);
    require(fromMemory.width() == fromFile.width() && fromMemory.height() == fromFile.height());
    require(fromMemory.bytes() == fromFile.bytes());

#if defined(BAILO_FUZZ_PNG)
    // A face file as the gallery reads it back (the app writes them as PNG): whole, no
    // scaling, no rotation. The input's length picks the format so both conversions get
    // their share.
    const DecodeOptions other{size % 2 ? PixelFormat::RGB24 : PixelFormat::RGBA32, 0, false};
#else
    // A thumbnail of the photo picker: another DCT scale, without alpha.
    const DecodeOptions other{PixelFormat::RGB24, 256, true};
#endif
    requireWellFormed(decodeImage(bytes, other), other);

    // A face's region decoded again from the file, as the editor does for a small face: a
    // part picked by the input's length, within its bounds or nothing; the header's size
    // holds the whole picture's decode.
    DecodeOptions region = photo;
    const float at = static_cast<float>(size % 97) / 97.0f,
                span = 0.05f + static_cast<float>(size % 13) / 13.0f;
    region.crop = {at, 1 - at - span * 0.5f, at + span, 1 - at + span * 0.5f};
    requireWellFormed(decodeImageFile(g_path, region), region);
    const ImageSize shown = imageFileSize(g_path);
    if (!fromFile.empty() && shown.width > 0)
        require(fromFile.width() <= shown.width && fromFile.height() <= shown.height);
    return 0;
}
