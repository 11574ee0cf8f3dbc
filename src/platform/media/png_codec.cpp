// libpng reports errors by longjmp. The rule kept here: the frame that calls setjmp (the
// run*() functions) and every frame the jump can cross hold only trivially destructible
// locals; all C++ objects live in the job struct, owned by the caller, and libpng's structs
// are destroyed by the caller after run*() returns.
#include "platform/media/codec_internal.h"

#include "platform/core/file_io.h"
#include "platform/core/log.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace bailo {
namespace {

// Not copyable or movable, because libpng is handed addresses inside it: `error` as its error
// pointer and the job itself as its I/O pointer.
struct PngReadJob {
    codec::ByteSource* source = nullptr;
    DecodeOptions options;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[256] = {};
    RowScaler scaler;
    std::vector<std::uint8_t> row; // one decoded row
    // The whole picture, interlaced files only. Left uninitialised on purpose: pages are
    // touched only as rows arrive, so a file that declares a huge picture and then runs out
    // of data costs what it delivered, not what it declared.
    std::unique_ptr<std::uint8_t[]> full;

    PngReadJob() = default;
    PngReadJob(const PngReadJob&) = delete;
    PngReadJob& operator=(const PngReadJob&) = delete;
    ~PngReadJob() {
        // Runs after a failed decode as well as a good one. `info` may still be null when creating
        // it failed, and then the read struct is destroyed alone.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Messages longer than 255 characters are cut, and the result is terminated in either case.
void copyMessage(char (&to)[256], const char* msg) noexcept {
    std::snprintf(to, sizeof to, "%s", msg ? msg : "unknown error");
}

// libpng requires that an error handler does not return. The message is copied out before the
// jump, so decodePng and encodePng can log it once run*() has returned false.
[[noreturn]] void onPngError(png_structp png, png_const_charp msg) {
    // The error pointer of both job kinds is their char[256] message buffer.
    copyMessage(*static_cast<char(*)[256]>(png_get_error_ptr(png)), msg);
    png_longjmp(png, 1);
}

// Logging may throw, and an exception must not unwind through libpng's C frames, so it is
// swallowed and the warning is lost.
void onPngWarning(png_structp, png_const_charp msg) {
    try {
        log::warn("PNG: ", msg ? msg : "");
    } catch (...) {}
}

void readFromSource(png_structp png, png_bytep out, std::size_t n) {
    auto* job = static_cast<PngReadJob*>(png_get_io_ptr(png));
    if (!job->source->read(out, n)) png_error(png, "file is truncated");
}

// Reports failure as a bool and lets no exception out, so that runPngRead raises png_error, and
// with it the jump, outside any try block. The scaler is sized for the part kept, but the buffers
// take the full width `w`, because libpng delivers whole rows.
[[nodiscard]] bool prepareRead(PngReadJob& job, png_uint_32 w, png_uint_32 h, ImageSize kept,
                               bool whole) noexcept {
    const PixelFormat f = job.options.format;
    if (!job.scaler.reset(kept, fitWithin(kept.width, kept.height, job.options.maxSize), f)) return false;
    try {
        const std::size_t stride = static_cast<std::size_t>(w) * bytesPerPixel(f);
        if (whole)
            job.full.reset(new std::uint8_t[stride * h]);
        else
            job.row.resize(stride);
    } catch (const std::bad_alloc&) { return false; }
    return true;
}

bool runPngRead(PngReadJob& job) {
    png_structp png = job.png;
    png_infop info = job.info;
    // Errors raised further down come back here a second time, with a nonzero value. `png` and
    // `info` are set before and never changed, so their values still hold after a jump.
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_read_fn(png, &job, readFromSource);
    // Caps each side at 32768 pixels, which makes png_read_info fail on a larger header. The
    // product of the sides is checked separately below.
    png_set_user_limits(png, 1u << 15, 1u << 15);
    // libpng sizes a buffer by a text or profile chunk's declared length before reading it
    // (its length limit only warns), so 60 bytes could ask for 2 GB. None of these chunks
    // matter to the pixels: they are read past in small pieces instead.
    static constexpr png_byte kSkipped[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0pCAL\0sCAL";
    // Each name takes five bytes, four letters and a zero, and the literal's own terminator closes
    // the last: 40 / 5 = 8 chunk names.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, sizeof kSkipped / 5);
    png_read_info(png, info);

    // These describe the picture as stored. The conversions below bring each kind to 8-bit RGB or
    // RGBA: a 4-bit palette with tRNS becomes RGB plus alpha, and that alpha is stripped again for
    // RGB24; plain 8-bit gray becomes RGB and gets a filler of 255 for RGBA32.
    const png_byte type = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool gray = (type & PNG_COLOR_MASK_COLOR) == 0;
    if (depth == 16) png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (gray && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (trns) png_set_tRNS_to_alpha(png);
    if (gray) png_set_gray_to_rgb(png);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    if (job.options.format == PixelFormat::RGBA32 && !alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    if (job.options.format == PixelFormat::RGB24 && alpha) png_set_strip_alpha(png);
    // Gives 7 for an Adam7 file and 1 otherwise. Like the conversions above, it has to be set
    // before png_read_update_info, which fixes the row layout.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // Widened to 64 bits before multiplying: 32768 x 32768 x 4 bytes would not fit in 32.
    if (static_cast<std::uint64_t>(w) * h > codec::kMaxPixels) png_error(png, "picture is too large");
    // libpng writes this many bytes into each row it is given, while prepareRead sizes the rows
    // from the pixel format. A mismatch would overrun the buffer, so it ends the decode before
    // anything is allocated.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * bytesPerPixel(job.options.format))
        png_error(png, "unexpected row layout after conversion");
    const codec::StoredCrop kept =
        codec::storedCrop(job.options.crop, {static_cast<int>(w), static_cast<int>(h)}, 1);
    if (!prepareRead(job, w, h, kept.size(), passes > 1)) png_error(png, "out of memory");
    // Byte offset of the first kept column: with x0 = 10 and 4 bytes per pixel, the scaler is
    // given rows starting at byte 40.
    const std::size_t skip = static_cast<std::size_t>(kept.x0) * bytesPerPixel(job.options.format);

    if (passes > 1) {
        // Adam7 fills every row on each pass: rows are final only after the last one.
        const std::size_t stride = static_cast<std::size_t>(w) * bytesPerPixel(job.options.format);
        // A pass merges its own pixels into what the row already holds, so all passes must be
        // given the same buffer. Together they write each pixel, which is why `full` can start
        // uninitialised.
        for (int p = 0; p < passes; ++p)
            for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, job.full.get() + y * stride, nullptr);
        for (png_uint_32 y = 0; y < h; ++y)
            if (kept.keeps(static_cast<int>(y))) job.scaler.pushRow(job.full.get() + y * stride + skip);
    } else {
        // Rows above the part kept still have to be decoded to reach it. With y0 = 100 and height
        // 50, rows 0 to 149 are read, and at y = 150 the decode succeeds without reaching
        // png_read_end.
        for (png_uint_32 y = 0; y < h; ++y) {
            // The rows after the part kept are not wanted: what was kept is complete.
            if (static_cast<int>(y) >= kept.y0 + kept.height) return true;
            png_read_row(png, job.row.data(), nullptr);
            if (kept.keeps(static_cast<int>(y))) job.scaler.pushRow(job.row.data() + skip);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// ---- writing

struct PngWriteJob {
    // Borrowed: the caller's image must outlive the job.
    const Image* image = nullptr;
    int level = 6;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[256] = {};
    std::FILE* file = nullptr;                   // either this
    std::vector<std::uint8_t>* memory = nullptr; // or this
    int writeErrno = 0;
    std::vector<png_text> texts; // point into the caller's PngText, which outlive the job

    PngWriteJob() = default;
    PngWriteJob(const PngWriteJob&) = delete;
    PngWriteJob& operator=(const PngWriteJob&) = delete;
    ~PngWriteJob() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// Turns a failed allocation into false, because it is called from inside libpng, where a C++
// exception must not pass. The caller then raises png_error after the catch block has been left.
[[nodiscard]] bool append(std::vector<std::uint8_t>& to, const std::uint8_t* data, std::size_t n) noexcept {
    try {
        to.insert(to.end(), data, data + n);
        return true;
    } catch (const std::bad_alloc&) { return false; }
}

void writeToSink(png_structp png, png_bytep data, std::size_t n) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    if (job->file) {
        if (std::fwrite(data, 1, n, job->file) != n) {
            job->writeErrno = errno;
            png_error(png, "write failed");
        }
    } else if (!append(*job->memory, data, n)) {
        png_error(png, "out of memory");
    }
}

// Has to be supplied even though memory needs no flushing: without it libpng falls back to its own
// flush, which takes the I/O pointer for a FILE*.
void flushSink(png_structp png) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    if (job->file && std::fflush(job->file) != 0) {
        job->writeErrno = errno;
        png_error(png, "flush failed");
    }
}

bool runPngWrite(PngWriteJob& job) {
    png_structp png = job.png;
    png_infop info = job.info;
    if (setjmp(png_jmpbuf(png))) return false;

    const Image& im = *job.image;
    png_set_write_fn(png, &job, writeToSink, flushSink);
    png_set_IHDR(png, info, static_cast<png_uint_32>(im.width()), static_cast<png_uint_32>(im.height()), 8,
                 im.format() == PixelFormat::RGBA32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, job.level);
    // Set before png_write_info so that the text chunks come ahead of the pixel data; readPngText
    // gives up at the first IDAT.
    if (!job.texts.empty()) png_set_text(png, info, job.texts.data(), static_cast<int>(job.texts.size()));
    png_write_info(png, info);
    for (int y = 0; y < im.height(); ++y) png_write_row(png, im.row(y));
    png_write_end(png, info);
    return true;
}

// Accepts 1 to 79 printable Latin-1 characters with no space at either end. The cast matters where
// char is signed: 0xE9 would compare as -23 and be refused, but as 233 it passes.
[[nodiscard]] bool usableKeyword(std::string_view k) noexcept {
    if (k.empty() || k.size() > 79 || k.front() == ' ' || k.back() == ' ') return false;
    return std::all_of(k.begin(), k.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 32 && u <= 126) || u >= 161;
    });
}

[[nodiscard]] bool startWrite(PngWriteJob& job, const Image& image, int level,
                              std::span<const PngText> texts = {}) {
    // runPngWrite reads height() rows straight from the image, so its buffer must really hold that
    // many.
    if (image.empty() || image.bytes().size() != static_cast<std::size_t>(image.stride()) * image.height()) {
        log::error("PNG: cannot encode an empty image");
        return false;
    }
    for (const PngText& t : texts) {
        // The text is passed on as a C string, so a zero byte inside would cut it short; it is
        // refused instead.
        if (!usableKeyword(t.keyword) || t.text.find('\0') != std::string::npos) {
            log::error("PNG: a text chunk named '", t.keyword, "' cannot be written");
            return false;
        }
        png_text entry{};
        entry.compression = PNG_TEXT_COMPRESSION_NONE;
        entry.key = const_cast<char*>(t.keyword.c_str());
        entry.text = const_cast<char*>(t.text.c_str());
        entry.text_length = t.text.size();
        job.texts.push_back(entry);
    }
    job.image = &image;
    // Out-of-range levels are moved to the nearest end: 12 becomes 9, and -1 becomes 0, which
    // means no compression.
    job.level = std::clamp(level, 0, 9);
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job.error, onPngError, onPngWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) {
        log::error("PNG: out of memory creating the encoder");
        return false;
    }
    return true;
}

} // namespace

// Owns the job outside the frame that calls setjmp, so it is destroyed normally whichever way
// runPngRead ends. Failure gives an empty image, and rows already scaled are dropped with the job.
Image codec::decodePng(ByteSource& source, const DecodeOptions& options, std::string_view name) {
    PngReadJob job;
    job.source = &source;
    job.options = options;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job.error, onPngError, onPngWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) {
        log::error("PNG ", name, ": out of memory creating the decoder");
        return {};
    }
    if (!runPngRead(job)) {
        log::error("PNG ", name, ": cannot decode: ", job.error);
        return {};
    }
    return job.scaler.take();
}

// An empty result means failure, already logged; a finished PNG has at least its signature. Output
// written before an error is discarded.
std::vector<std::uint8_t> encodePng(const Image& image, int compressionLevel,
                                    std::span<const PngText> texts) {
    std::vector<std::uint8_t> out;
    PngWriteJob job;
    if (!startWrite(job, image, compressionLevel, texts)) return {};
    job.memory = &out;
    try {
        // Guesses a quarter of the raw size: a stride of 5760 and 1080 rows reserve 1,556,224
        // bytes.
        out.reserve(static_cast<std::size_t>(image.stride()) * image.height() / 4 + 1024);
    } catch (const std::bad_alloc&) {
        // reserve is only a hint
    }
    if (!runPngWrite(job)) {
        log::error("PNG: cannot encode ", image.width(), "x", image.height(), ": ", job.error);
        return {};
    }
    return out;
}

// Walks the chunks directly, without libpng or any pixel decoding, and returns the first matching
// tEXt ahead of the pixel data. A matching chunk whose text exceeds maxLength is passed over and
// the search goes on.
std::optional<std::string> readPngText(std::span<const std::uint8_t> bytes, std::string_view keyword,
                                       std::size_t maxLength) {
    static constexpr std::array<std::uint8_t, 8> kSignature{137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
        return std::nullopt;
    // Big-endian read with no bounds check of its own; callers make sure four bytes remain at
    // `at`.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    std::size_t at = kSignature.size();
    // Every length is checked against the bytes left before anything is read by it.
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = be32(at);
        // The 12 bytes are length, type and checksum, four each. With 100 bytes left, a length up
        // to 88 fits. Subtracting on this side, after the loop has ensured at least 12, avoids any
        // wraparound.
        if (length > bytes.size() - at - 12) return std::nullopt;
        const std::uint8_t* type = bytes.data() + at + 4;
        const std::uint8_t* data = type + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
        // The length test comes first: it keeps the subtraction from wrapping and the separator
        // inside the chunk. A 5-letter keyword in a 20-byte chunk leaves 14 bytes of text after
        // the zero.
        if (std::memcmp(type, "tEXt", 4) == 0 && length > keyword.size() &&
            length - keyword.size() - 1 <= maxLength &&
            std::memcmp(data, keyword.data(), keyword.size()) == 0 && data[keyword.size()] == 0) {
            // The checksum covers the type and the data but not the length field, hence length + 4
            // bytes from `type`. It is computed for the matching chunk only, and a mismatch ends
            // the search.
            const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), type, length + 4));
            if (crc != be32(at + 8 + length)) return std::nullopt;
            return std::string(reinterpret_cast<const char*>(data) + keyword.size() + 1,
                               length - keyword.size() - 1);
        }
        // From the signature's end at 8, a 13-byte IHDR leads to 8 + 12 + 13 = 33.
        at += 12 + std::size_t{length};
    }
    return std::nullopt;
}

// The picture is encoded completely in memory first, so a failed encode leaves whatever is at
// `path` untouched.
bool writePng(const Image& image, const std::string& path, int compressionLevel) {
    const std::vector<std::uint8_t> png = encodePng(image, compressionLevel); // logs its failure
    if (png.empty()) return false;
    // Beside the target, flushed, renamed over it; a folder, pipe or device there is refused.
    std::string why;
    if (!writeFileAtomically(path, png, why)) {
        log::error("PNG: cannot write ", path, ": ", why);
        return false;
    }
    return true;
}

} // namespace bailo
