/*
 * Picks a decoder from a picture's leading bytes and reads declared sizes without decoding pixels.
 * The memory and file entry points both wrap their input in a ByteSource, sniff the type and pass
 * through dispatch, which hands over to the PNG or JPEG decoder or logs the bytes it could not
 * recognise. The size queries share the sniffing but skip dispatch, so an unknown type gives them
 * an empty size and no log line.
 */
#include "platform/core/file_io.h"
#include "platform/core/log.h"
#include "platform/media/codec_internal.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace bailo {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Up to eight bytes as spaced hex for the log, so a head of "GIF8" reads "47 49 46 38".
[[nodiscard]] std::string describeHead(std::span<const std::uint8_t> head) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < head.size() && i < 8; ++i) {
        s += hex[head[i] >> 4];
        s += hex[head[i] & 15];
        s += ' ';
    }
    if (!s.empty()) s.pop_back();
    return s.empty() ? "nothing" : s;
}

// `head` serves only the error message; the decoders read everything, signature included, from
// `source`, which must therefore stand at the start of the picture.
[[nodiscard]] Image dispatch(ImageFileType type, codec::ByteSource& source, const DecodeOptions& options,
                             std::string_view name, std::span<const std::uint8_t> head) {
    switch (type) {
    case ImageFileType::Png: return codec::decodePng(source, options, name);
    case ImageFileType::Jpeg: return codec::decodeJpeg(source, options, name);
    case ImageFileType::Unknown: break;
    }
    log::error("Image ", name, ": not a PNG or JPEG file (starts with ", describeHead(head), ")");
    return {};
}

} // namespace

ImageFileType sniffImageType(std::span<const std::uint8_t> head) noexcept {
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (head.size() >= 8 && std::memcmp(head.data(), png, 8) == 0) return ImageFileType::Png;
    // The start-of-image marker ff d8 plus the ff that opens the next marker.
    if (head.size() >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return ImageFileType::Jpeg;
    return ImageFileType::Unknown;
}

Image decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    codec::ByteSource source;
    source.memory = bytes;
    return dispatch(sniffImageType(bytes), source, options, "<memory>", bytes);
}

SizeI declaredImageSize(std::span<const std::uint8_t> bytes) noexcept {
    // Big-endian read of `n` bytes with no bounds check: each caller tests the size first.
    // Four-byte values above 0x7fffffff are capped so that the int never turns negative.
    const auto be = [&bytes](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
        return static_cast<int>(std::min<std::uint32_t>(v, 0x7fffffff));
    };
    switch (sniffImageType(bytes)) {
    case ImageFileType::Png:
        // The IHDR chunk comes first: width and height at bytes 16 and 20.
        if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0)
            return {be(16, 4), be(20, 4)};
        return {};
    case ImageFileType::Jpeg:
        // Walks the marker segments from just after the start-of-image marker. The loop condition
        // guarantees the marker and its two length bytes are present.
        for (std::size_t at = 2; at + 4 <= bytes.size();) {
            if (bytes[at] != 0xff) return {};
            const std::uint8_t marker = bytes[at + 1];
            if (marker == 0xff) { // fill byte
                ++at;
                continue;
            }
            // These markers stand alone, with no length field to skip by.
            if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
                at += 2;
                continue;
            }
            const std::size_t length = static_cast<std::size_t>(be(at + 2, 2));
            // c4, c8 and cc lie in the frame range but are not frame headers (c4 holds Huffman
            // tables).
            const bool frame =
                marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            // After marker, length and a precision byte come height at +5, then width at +7, hence
            // the swapped order.
            if (frame && at + 9 <= bytes.size()) return {be(at + 7, 2), be(at + 5, 2)};
            // Compressed data follows da, so no frame header can be found by walking further. A
            // length counts its own two bytes, so less than 2 is malformed.
            if (marker == 0xda || length < 2) return {};
            // A segment at 2 with length 16 puts the next marker at 20.
            at += 2 + length;
        }
        return {};
    case ImageFileType::Unknown: break;
    }
    return {};
}

Image decodeImageFile(const std::string& path, const DecodeOptions& options) {
    // Checked first and opened without blocking: a pipe, a device or a folder never holds the
    // worker that decodes.
    std::string why;
    InputFile input = openInputFile(path, kPhotoFileKind, why);
    if (!input.open()) {
        log::error("Image ", path, ": ", why);
        return {};
    }
    // Until the stream exists `input` keeps the descriptor, so release() comes only after this
    // succeeded.
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(input.fd(), "rb"));
    if (!file) {
        log::error("Image ", path, ": cannot open: ", std::strerror(errno));
        return {};
    }
    (void)input.release(); // the stream closes it
    std::uint8_t head[8] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    // The sniffed bytes must be read again by the decoder.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        log::error("Image ", path, ": cannot seek: ", std::strerror(errno));
        return {};
    }
    codec::ByteSource source;
    source.file = file.get();
    // Only the `got` bytes really read are passed on, so a short file is not judged by the zero
    // padding.
    return dispatch(sniffImageType({head, got}), source, options, path, {head, got});
}

ImageSize imageFileSize(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return {};
    std::uint8_t head[24] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    switch (sniffImageType({head, got})) {
    case ImageFileType::Png: {
        // IHDR is the first chunk: width and height, big-endian, at bytes 16 and 20.
        if (got < 24) return {};
        auto be = [&](int at) {
            return static_cast<std::uint32_t>(head[at]) << 24 |
                   static_cast<std::uint32_t>(head[at + 1]) << 16 |
                   static_cast<std::uint32_t>(head[at + 2]) << 8 | head[at + 3];
        };
        const std::uint32_t w = be(16), h = be(20);
        // A side of 32768 still passes; 32769 gives {0, 0}.
        if (w == 0 || h == 0 || w > (1u << 15) || h > (1u << 15)) return {};
        return {static_cast<int>(w), static_cast<int>(h)};
    }
    case ImageFileType::Jpeg: {
        // jpegSize() reads from the current position and needs the picture's first marker; it also
        // swaps the sides for orientations 5 to 8, which declaredImageSize() does not.
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) return {};
        codec::ByteSource source;
        source.file = file.get();
        return codec::jpegSize(source);
    }
    case ImageFileType::Unknown: break;
    }
    return {};
}

} // namespace bailo
