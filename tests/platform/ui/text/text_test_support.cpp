/*
 * Saves images as PNG files and finds the extent of the ink in them. Neither function asserts
 * anything: failure or absence shows in the return value, and the calling test decides.
 */
#include "text_test_support.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace bailo::text::testing {

std::string writePng(const Image& image, const std::string& name) {
    if (image.empty()) return {};
    const char* bin = std::getenv("BAILO_BINARY_DIR");
    std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "test-output" / "text";
    std::error_code ec;
    // With an error_code this does not throw, and an existing directory is no error. If it cannot
    // be created, the write below fails and gives the empty string.
    std::filesystem::create_directories(dir, ec);
    std::string path = (dir / name).string();

    png_image png{};
    // libpng's simplified API requires the version to be set and the other fields zeroed.
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = image.format() == PixelFormat::RGBA32 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.data(), image.stride(), nullptr)) return {};
    return path;
}

InkBounds inkBounds(const Image& image, Color32 background) {
    // Starts inside out, so the first ink pixel sets all four edges.
    InkBounds b{image.width(), image.height(), -1, -1, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const Color32 p = image.pixel(x, y);
            const bool ink = image.format() == PixelFormat::RGBA32
                                 ? p.a > 0
                                 : (p.r != background.r || p.g != background.g || p.b != background.b);
            if (!ink) continue;
            ++b.count;
            b.minX = std::min(b.minX, x);
            b.minY = std::min(b.minY, y);
            b.maxX = std::max(b.maxX, x);
            b.maxY = std::max(b.maxY, y);
        }
    }
    return b;
}

} // namespace bailo::text::testing
