// libjpeg reports errors through error_exit, which must not return: it longjmps back to
// runJpegRead(). As in png_codec.cpp, only trivially destructible locals live in the frames
// the jump can cross; the C++ state is in the job, owned by the caller.
#include "platform/media/codec_internal.h"

#include "platform/core/log.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <new>

namespace bailo {
namespace {

struct JpegErrors {
    jpeg_error_mgr pub; // first, so that cinfo->err can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char firstWarning[JMSG_LENGTH_MAX];
    int warnings;
};

struct JpegReadJob {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    bool created = false;
    DecodeOptions options;
    RowScaler scaler;
    std::vector<std::uint8_t> row;  // one decoded row, in the output format
    std::vector<std::uint8_t> cmyk; // one CMYK row, for Adobe CMYK / YCCK files
    int orientation = 1;

    JpegReadJob() = default;
    JpegReadJob(const JpegReadJob&) = delete;
    JpegReadJob& operator=(const JpegReadJob&) = delete;
    ~JpegReadJob() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// What libjpeg may hold at once. A progressive file keeps every DCT coefficient of the
// picture until its last scan, sized by the declared dimensions: a few hundred bytes
// declaring 10752x18761 made it take 580 MB and two seconds to turn garbage into a photo.
// 256 MB still covers an 80-megapixel progressive photo; baseline files need little.
constexpr long kMaxDecoderMemory = 256L << 20;

[[noreturn]] void onJpegError(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    if (c->err->msg_code == JERR_NO_BACKING_STORE) // what running out of kMaxDecoderMemory looks like
        std::snprintf(e->message, sizeof e->message, "picture needs more than %ld MB of decoder memory",
                      kMaxDecoderMemory >> 20);
    else
        (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

void onJpegMessage(j_common_ptr c, int level) {
    if (level >= 0) return; // trace messages
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    // libjpeg pads a truncated file with grey and calls it a warning; a half-grey photo is
    // worse than none, so it fails the decode.
    if (c->err->msg_code == JWRN_JPEG_EOF) onJpegError(c);
    if (e->warnings++ == 0) (*c->err->format_message)(c, e->firstWarning);
}

[[nodiscard]] std::uint32_t readU16(const std::uint8_t* p, bool le) noexcept {
    return le ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}
[[nodiscard]] std::uint32_t readU32(const std::uint8_t* p, bool le) noexcept {
    return le ? readU16(p, true) | (readU16(p + 2, true) << 16)
              : (readU16(p, false) << 16) | readU16(p + 2, false);
}

// Tag 0x0112 of IFD0 in the APP1 "Exif" block; 1 when absent or malformed.
[[nodiscard]] int exifOrientation(jpeg_saved_marker_ptr marker) noexcept {
    for (; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 + 8 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        const std::uint8_t* tiff = marker->data + 6;
        const std::size_t n = marker->data_length - 6;
        bool le = false;
        if (tiff[0] == 'I' && tiff[1] == 'I')
            le = true;
        else if (!(tiff[0] == 'M' && tiff[1] == 'M'))
            continue;
        if (readU16(tiff + 2, le) != 42) continue;
        const std::size_t ifd = readU32(tiff + 4, le);
        if (ifd > n - 2) continue;
        const std::uint32_t count = readU16(tiff + ifd, le);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = ifd + 2 + 12 * static_cast<std::size_t>(i);
            if (at + 12 > n) break;
            if (readU16(tiff + at, le) != 0x0112) continue;
            const std::uint32_t type = readU16(tiff + at + 2, le);
            const std::uint32_t value = type == 3   ? readU16(tiff + at + 8, le)
                                        : type == 4 ? readU32(tiff + at + 8, le)
                                                    : 0;
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

[[nodiscard]] bool prepareRead(JpegReadJob& job, ImageSize decoded, ImageSize kept, ImageSize target,
                               bool cmyk) noexcept {
    const PixelFormat f = job.options.format;
    if (!job.scaler.reset(kept, target, f)) return false;
    try {
        job.row.resize(static_cast<std::size_t>(decoded.width) * bytesPerPixel(f));
        if (cmyk) job.cmyk.resize(static_cast<std::size_t>(decoded.width) * 4);
    } catch (const std::bad_alloc&) { return false; }
    return true;
}

// Adobe writes CMYK inverted (0 = full ink), which is what nearly every CMYK JPEG is.
void cmykToRgb(const std::uint8_t* in, std::uint8_t* out, int width, int outChannels) noexcept {
    for (int x = 0; x < width; ++x, in += 4, out += outChannels) {
        const unsigned k = in[3];
        out[0] = static_cast<std::uint8_t>(in[0] * k / 255);
        out[1] = static_cast<std::uint8_t>(in[1] * k / 255);
        out[2] = static_cast<std::uint8_t>(in[2] * k / 255);
        if (outChannels == 4) out[3] = 255;
    }
}

bool runJpegRead(JpegReadJob& job, codec::ByteSource& source) {
    jpeg_decompress_struct* ci = &job.cinfo;
    ci->err = jpeg_std_error(&job.errors.pub);
    job.errors.pub.error_exit = onJpegError;
    job.errors.pub.emit_message = onJpegMessage;
    if (setjmp(job.errors.jump)) return false;

    jpeg_create_decompress(ci);
    job.created = true;
    ci->mem->max_memory_to_use = kMaxDecoderMemory;
    if (source.file)
        jpeg_stdio_src(ci, source.file);
    else
        jpeg_mem_src(ci, source.memory.data() + source.pos,
                     static_cast<unsigned long>(source.memory.size() - source.pos));
    if (job.options.applyOrientation) jpeg_save_markers(ci, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(ci, TRUE);
    if (job.options.applyOrientation) job.orientation = exifOrientation(ci->marker_list);

    const bool cmyk = ci->jpeg_color_space == JCS_CMYK || ci->jpeg_color_space == JCS_YCCK;
    const bool rgba = job.options.format == PixelFormat::RGBA32;
    ci->out_color_space = cmyk ? JCS_CMYK : rgba ? JCS_EXT_RGBA : JCS_EXT_RGB;

    // The aspect ratio comes from the full size; DCT scaling only gets close to it cheaply.
    const ImageSize full{static_cast<int>(ci->image_width), static_cast<int>(ci->image_height)};
    if (static_cast<std::uint64_t>(ci->image_width) * ci->image_height > codec::kMaxDeclaredPixels) {
        std::snprintf(job.errors.message, sizeof job.errors.message, "picture is too large (%dx%d)",
                      full.width, full.height);
        return false;
    }
    const codec::StoredCrop crop = codec::storedCrop(job.options.crop, full, job.orientation);
    const ImageSize target = fitWithin(crop.width, crop.height, job.options.maxSize);
    const int longFull = std::max(crop.width, crop.height);
    const int longTarget = std::max(target.width, target.height);
    unsigned denom = 1;
    while (denom < 8 &&
           (longFull + 2 * static_cast<int>(denom) - 1) / (2 * static_cast<int>(denom)) >= longTarget)
        denom *= 2;
    ci->scale_num = 1;
    ci->scale_denom = denom;
    jpeg_start_decompress(ci);

    const ImageSize decoded{static_cast<int>(ci->output_width), static_cast<int>(ci->output_height)};
    if (static_cast<std::uint64_t>(decoded.width) * static_cast<std::uint64_t>(decoded.height) >
        codec::kMaxPixels) {
        std::snprintf(job.errors.message, sizeof job.errors.message, "picture is too large (%dx%d)",
                      full.width, full.height);
        return false;
    }
    const codec::StoredCrop kept = codec::scaledCrop(crop, full, decoded);
    const ImageSize out{std::min(target.width, kept.width), std::min(target.height, kept.height)};
    if (!prepareRead(job, decoded, kept.size(), out, cmyk)) {
        std::snprintf(job.errors.message, sizeof job.errors.message, "out of memory");
        return false;
    }
    const std::size_t skip = static_cast<std::size_t>(kept.x0) * bytesPerPixel(job.options.format);
    while (ci->output_scanline < ci->output_height) {
        const int y = static_cast<int>(ci->output_scanline);
        if (y >= kept.y0 + kept.height) {
            // The rest is not wanted: what was kept is complete.
            jpeg_abort_decompress(ci);
            return true;
        }
        JSAMPROW r = cmyk ? job.cmyk.data() : job.row.data();
        if (jpeg_read_scanlines(ci, &r, 1) != 1) {
            std::snprintf(job.errors.message, sizeof job.errors.message, "decoder stalled");
            return false;
        }
        if (!kept.keeps(y)) continue;
        if (cmyk) cmykToRgb(job.cmyk.data(), job.row.data(), decoded.width, rgba ? 4 : 3);
        job.scaler.pushRow(job.row.data() + skip);
    }
    jpeg_finish_decompress(ci);
    return true;
}

} // namespace

ImageSize codec::jpegSize(ByteSource& source) {
    JpegReadJob job;
    jpeg_decompress_struct* ci = &job.cinfo;
    ci->err = jpeg_std_error(&job.errors.pub);
    job.errors.pub.error_exit = onJpegError;
    job.errors.pub.emit_message = onJpegMessage;
    if (setjmp(job.errors.jump)) return {};
    jpeg_create_decompress(ci);
    job.created = true;
    if (!source.file) return {};
    jpeg_stdio_src(ci, source.file);
    jpeg_save_markers(ci, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(ci, TRUE);
    const int w = static_cast<int>(ci->image_width), h = static_cast<int>(ci->image_height);
    return exifOrientation(ci->marker_list) >= 5 ? ImageSize{h, w} : ImageSize{w, h};
}

Image codec::decodeJpeg(ByteSource& source, const DecodeOptions& options, std::string_view name) {
    JpegReadJob job;
    job.options = options;
    if (!runJpegRead(job, source)) {
        log::error("JPEG ", name, ": cannot decode: ", job.errors.message);
        return {};
    }
    if (job.errors.warnings > 0)
        log::warn("JPEG ", name, ": ", job.errors.warnings, " warning(s), first: ", job.errors.firstWarning);
    return applyExifOrientation(job.scaler.take(), job.orientation);
}

Image codec::applyExifOrientation(Image src, int orientation) {
    if (orientation < 2 || orientation > 8 || src.empty()) return src;
    const int w = src.width();
    const int h = src.height();
    const bool swap = orientation >= 5;
    Image out;
    try {
        out = Image(swap ? h : w, swap ? w : h, src.format());
    } catch (const std::bad_alloc&) {
        log::error("JPEG: out of memory applying EXIF orientation; keeping the stored rows");
        return src;
    }
    const int bpp = bytesPerPixel(src.format());
    for (int y = 0; y < out.height(); ++y) {
        std::uint8_t* o = out.row(y);
        for (int x = 0; x < out.width(); ++x, o += bpp) {
            // (sx, sy): the stored pixel shown at display (x, y).
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4: sy = h - 1 - y; break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default: break;
            }
            std::memcpy(o, src.row(sy) + static_cast<std::size_t>(sx) * bpp, static_cast<std::size_t>(bpp));
        }
    }
    return out;
}

} // namespace bailo
