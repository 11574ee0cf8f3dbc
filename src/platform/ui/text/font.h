// Fonts and the glyph atlas they rasterise into.
//
// A FontLibrary owns one rasteriser instance, one GlyphAtlas and every Font loaded through it;
// a Font is one typeface file usable at any pixel size, each size opened once and kept. Fonts
// are handed out by reference and live as long as their library.
//
// Nothing here is thread-safe: a library and its fonts belong to one thread. A worker that
// bakes text into textures creates its own FontLibrary (cheap: one file read per font).
//
// Failures never escape: a missing or unreadable font file falls back to the regular font,
// and a character the font lacks is left out of layouts. Each is logged once.
#pragma once

#include "platform/ui/text/glyph_atlas.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bailo::text {

inline constexpr const char* kDefaultRegularFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDefaultBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Larger requests are clamped: a bigger glyph would not fit an atlas page, and stage text
// that needs more is baked at this size and scaled on its quad.
inline constexpr int kMinPixelSize = 1;
inline constexpr int kMaxPixelSize = 512;

struct FontMetrics {
    float ascender = 0;   // above the baseline, positive
    float descender = 0;  // below the baseline, negative
    float lineHeight = 0; // baseline to baseline at line spacing 1
};

// Where a rasterised glyph sits relative to the pen on the baseline, and where in the atlas.
struct GlyphBitmap {
    int left = 0; // from the pen to the bitmap's left edge
    int top = 0;  // from the baseline up to the bitmap's top edge
    int width = 0;
    int height = 0;
    AtlasRegion region;
};

class FontLibrary;

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The path it was loaded from, or the key given to loadFromMemory.
    [[nodiscard]] const std::string& key() const noexcept;
    // False only when not even the fallback font could be read: such a font lays out nothing.
    [[nodiscard]] bool valid() const noexcept;
    [[nodiscard]] bool hasKerning() const noexcept;
    [[nodiscard]] bool hasGlyph(char32_t codePoint) const noexcept;

    [[nodiscard]] static int clampPixelSize(int pixelSize) noexcept;

    [[nodiscard]] FontMetrics metrics(int pixelSize);
    // Pen advance in pixels; 0 for a character the font lacks (logged once per character).
    [[nodiscard]] float advance(char32_t codePoint, int pixelSize);
    // Adjustment to the advance of `left` when `right` follows; 0 without kerning data.
    [[nodiscard]] float kerning(char32_t left, char32_t right, int pixelSize);
    // Rasterises into the atlas on first use. Nothing for a missing character; a blank one
    // (space) has width and height 0.
    [[nodiscard]] std::optional<GlyphBitmap> glyph(char32_t codePoint, int pixelSize);

    [[nodiscard]] GlyphAtlas& atlas() noexcept;
    [[nodiscard]] const GlyphAtlas& atlas() const noexcept;

private:
    friend class FontLibrary;
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

struct FontLibraryOptions {
    std::string regularPath = kDefaultRegularFontPath;
    std::string boldPath = kDefaultBoldFontPath;
    // Stand in when the two above cannot be loaded (say a bundled font is missing).
    std::string systemRegularPath = kDefaultRegularFontPath;
    std::string systemBoldPath = kDefaultBoldFontPath;
    GlyphAtlasOptions atlas;
};

class FontLibrary {
public:
    // Loads and registers "regular" and "bold" right away.
    explicit FontLibrary(FontLibraryOptions options = {});
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Loaded once per path; a path that cannot be loaded gives the regular font.
    [[nodiscard]] Font& load(const std::string& path);
    // For fonts shipped inside asset packs. A key already loaded returns that font unchanged.
    [[nodiscard]] Font& loadFromMemory(const std::string& key, std::vector<std::uint8_t> bytes);

    void registerFont(const std::string& name, Font& font);
    // Unknown names give the regular font (logged once per name).
    [[nodiscard]] Font& font(std::string_view name);
    [[nodiscard]] Font& regular() noexcept;
    [[nodiscard]] Font& bold() noexcept;

    [[nodiscard]] GlyphAtlas& atlas() noexcept;
    [[nodiscard]] const GlyphAtlas& atlas() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace bailo::text
