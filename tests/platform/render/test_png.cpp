/*
 * Encodes an Image as an 8-bit PNG through libpng so that tests can save frames. savePng turns a
 * bare name into a path in the output directory, and writePng opens the file and writes it row by
 * row.
 */
#include "test_png.h"

#include "platform/core/log.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bailo::test {

std::string outputPath(const std::string& name) {
    const char* bin = std::getenv("BAILO_BINARY_DIR");
    std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "test-output" / "render";
    // With an error code the call does not throw; a directory that could not be made shows up
    // later, when fopen fails.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / (name + ".png")).string();
}

bool writePng(const std::string& path, const Image& image) {
    if (image.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        log::error("Cannot open ", path, ": ", std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in any later png call
    // also lands in this branch, which frees the structs and closes the file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        log::error("Cannot write ", path);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()),
                 8, image.format() == PixelFormat::RGB24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

bool savePng(const std::string& name, const Image& image) { return writePng(outputPath(name), image); }

} // namespace bailo::test
