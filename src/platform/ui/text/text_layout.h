// Lays UTF-8 text out in a box: word wrap, alignment, line spacing and best-fit sizing.
//
// Coordinates are screen pixels with y down, relative to the box's top-left corner. Glyph
// quads are snapped to whole pixels so atlas texels map 1:1 and text stays sharp.
//
// Wrapping breaks at spaces; a word wider than the box is broken between characters. "\n"
// always breaks ("\r\n" too). Characters the font lacks are left out (logged once each by the
// font) and the rest lays out as if they were not there. Invalid UTF-8 shows U+FFFD.
#pragma once

#include "platform/ui/text/font.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bailo::text {

enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Middle, Bottom };

struct LayoutOptions {
    // 0 leaves that side unbounded: no wrapping (width) or no vertical alignment (height).
    float boxWidth = 0;
    float boxHeight = 0;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wrap = true;
    float lineSpacing = 1.0f; // times the font's line height
    // Picks the largest pixel size in [minPixelSize, maxPixelSize] at which the text fits the
    // box; maxPixelSize 0 means the requested size. When none fits, minPixelSize is used.
    bool bestFit = false;
    int minPixelSize = 8;
    int maxPixelSize = 0;

    friend bool operator==(const LayoutOptions&, const LayoutOptions&) = default;
};

struct QuadRect {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const QuadRect&, const QuadRect&) = default;
};

struct GlyphQuad {
    QuadRect rect;                // where to draw, relative to the box's top-left
    QuadRect uv;                  // the same glyph on its atlas page, 0..1, v = 0 at the top row
    PixelRect texels;             // the same region in atlas pixels
    int page = 0;                 // atlas page
    std::uint32_t charIndex = 0;  // code point index in the source text
    std::uint32_t byteOffset = 0; // first byte of that code point in the source text
};

struct TextLine {
    std::uint32_t firstChar = 0; // code point range in the source, trailing spaces excluded
    std::uint32_t endChar = 0;
    float x = 0;        // left edge after alignment
    float baseline = 0; // y of the baseline
    float width = 0;
};

struct TextLayout {
    std::vector<GlyphQuad> quads;
    std::vector<TextLine> lines;
    float width = 0;  // widest line
    float height = 0; // top of the first line to the bottom of the last
    float x = 0;      // top-left of the text block after alignment
    float y = 0;
    int pixelSize = 0; // the size used, after clamping and best fit
    bool fits = true;  // the block lies within the box's bounded sides
    std::uint64_t atlasEpoch = 0;

    [[nodiscard]] int lineCount() const noexcept { return static_cast<int>(lines.size()); }
};

struct TextSize {
    float width = 0;
    float height = 0;
    int lineCount = 0;
};

// Rasterises missing glyphs into the font's atlas; the quads refer to its pages.
[[nodiscard]] TextLayout layoutText(std::string_view text, Font& font, int pixelSize,
                                    const LayoutOptions& options = {});

// Size of the block with wrapping and line spacing applied, without touching the atlas.
// Alignment and best fit are ignored.
[[nodiscard]] TextSize measureText(std::string_view text, Font& font, int pixelSize,
                                   const LayoutOptions& options = {});

// Labels relayout every frame; this returns the same layout while text, font, size and options
// are unchanged and the atlas still holds its glyphs. Least recently used entries go first.
// Entries are keyed by the font's address: a cache must not outlive the FontLibrary it saw.
class TextLayoutCache {
public:
    explicit TextLayoutCache(std::size_t capacity = 256);
    ~TextLayoutCache();
    TextLayoutCache(const TextLayoutCache&) = delete;
    TextLayoutCache& operator=(const TextLayoutCache&) = delete;

    // Never null. Shared so an entry evicted later stays valid for whoever holds it.
    [[nodiscard]] std::shared_ptr<const TextLayout> get(std::string_view text, Font& font, int pixelSize,
                                                        const LayoutOptions& options = {});
    void clear() noexcept;
    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] std::uint64_t hits() const noexcept { return hits_; }
    [[nodiscard]] std::uint64_t misses() const noexcept { return misses_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
};

} // namespace bailo::text
