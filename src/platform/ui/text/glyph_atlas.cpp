/*
 * Packs 8-bit glyph coverage into square RGBA pages. add() checks the block, tries the existing
 * pages in order through place() and opens another page when none has room, clearing the atlas
 * first if the page limit is reached. place() only reserves space; add() then copies the coverage
 * into the alpha channel and gives the page a new version. The returned region carries the current
 * epoch, which clear() advances, so holders can tell when their region is gone.
 */
#include "platform/ui/text/glyph_atlas.h"

#include "platform/core/log.h"

#include <algorithm>

namespace bailo::text {

namespace {

// Transparent texels between glyphs so linear filtering never picks up a neighbour.
constexpr int kGap = 1;
constexpr int kMinPageSize = 16;
constexpr int kMaxPageSize = 8192;
constexpr Color32 kClearTexel{255, 255, 255, 0};

} // namespace

// Shelf packing: glyphs of one size have similar heights, so rows of near-equal height
// waste little space and placement stays O(shelves).
struct GlyphAtlas::Page {
    // x is the next free column. It starts at kGap, as nextShelfY does, so glyphs at the page's
    // edge have a transparent border as well.
    struct Shelf {
        int y = 0;
        int height = 0;
        int x = kGap;
    };
    Image image;
    std::vector<Shelf> shelves;
    int nextShelfY = kGap;
    std::uint64_t version = 0;
};

GlyphAtlas::GlyphAtlas(GlyphAtlasOptions options)
    : pageSize_(std::clamp(options.pageSize, kMinPageSize, kMaxPageSize)),
      maxPages_(std::max(1, options.maxPages)) {
    if (pageSize_ != options.pageSize || maxPages_ != options.maxPages)
        log::warn("text: glyph atlas options out of range (page ", options.pageSize, ", pages ",
                  options.maxPages, "); using page ", pageSize_, ", pages ", maxPages_);
}

GlyphAtlas::~GlyphAtlas() = default;

const Image& GlyphAtlas::page(int index) const noexcept {
    static const Image kEmpty;
    if (index < 0 || index >= pageCount()) return kEmpty;
    return pages_[static_cast<std::size_t>(index)]->image;
}

std::uint64_t GlyphAtlas::pageVersion(int index) const noexcept {
    if (index < 0 || index >= pageCount()) return 0;
    return pages_[static_cast<std::size_t>(index)]->version;
}

void GlyphAtlas::newPage() {
    auto page = std::make_unique<Page>();
    page->image = Image(pageSize_, pageSize_, PixelFormat::RGBA32);
    page->image.fill(kClearTexel);
    // Page versions come from the atlas-wide counter, so a page 0 made after clear() does not
    // repeat a version of the old page 0.
    page->version = ++version_;
    pages_.push_back(std::move(page));
}

std::optional<PixelRect> GlyphAtlas::place(Page& page, int width, int height, int pageSize) {
    // Reuse a shelf only if it is not much taller than the glyph, or small glyphs would sit
    // in tall rows and waste most of a page.
    for (auto& shelf : page.shelves) {
        // The glyph must fill at least three quarters of the shelf's height: a 20 px shelf takes
        // heights 15 to 20, while 14 fails because 56 < 60.
        if (height <= shelf.height && height * 4 >= shelf.height * 3 && shelf.x + width + kGap <= pageSize) {
            PixelRect r{shelf.x, shelf.y, width, height};
            shelf.x += width + kGap;
            return r;
        }
    }
    // A new shelf is exactly as tall as its first glyph, and that height stays fixed because the
    // next shelf starts right below it.
    if (page.nextShelfY + height + kGap > pageSize || kGap + width + kGap > pageSize) return std::nullopt;
    Page::Shelf shelf{page.nextShelfY, height, kGap};
    page.nextShelfY += height + kGap;
    PixelRect r{shelf.x, shelf.y, width, height};
    shelf.x += width + kGap;
    page.shelves.push_back(shelf);
    return r;
}

std::optional<AtlasRegion> GlyphAtlas::add(int width, int height, std::span<const std::uint8_t> coverage,
                                           int pitch) {
    if (width <= 0 || height <= 0) return AtlasRegion{0, {}, epoch_};
    if (width + 2 * kGap > pageSize_ || height + 2 * kGap > pageSize_) return std::nullopt;
    // The last row needs no padding: a 10 x 4 block at pitch 16 needs 3 * 16 + 10 = 58 bytes, not
    // 64.
    if (pitch < width ||
        coverage.size() < static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height - 1) +
                              static_cast<std::size_t>(width)) {
        log::error("text: glyph bitmap ", width, "x", height, " with pitch ", pitch, " has only ",
                   coverage.size(), " bytes");
        return std::nullopt;
    }

    std::optional<PixelRect> rect;
    int pageIndex = 0;
    for (; pageIndex < pageCount(); ++pageIndex) {
        rect = place(*pages_[static_cast<std::size_t>(pageIndex)], width, height, pageSize_);
        if (rect) break;
    }
    if (!rect) {
        if (pageCount() >= maxPages_) {
            std::uint64_t held = 0;
            if (fullLog_.allow(held))
                log::warn("text: glyph atlas full (", maxPages_, " pages of ", pageSize_, "); clearing it (",
                          held, " more times since the last line)");
            // Runs before the region is built, so the new glyph carries the new epoch while those
            // placed before it become stale.
            clear();
        }
        newPage();
        pageIndex = pageCount() - 1;
        rect = place(*pages_.back(), width, height, pageSize_);
        if (!rect) return std::nullopt; // unreachable given the size check above
    }

    Page& page = *pages_[static_cast<std::size_t>(pageIndex)];
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src =
            coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        std::uint8_t* dst = page.image.row(rect->y + y) + static_cast<std::size_t>(rect->x) * 4;
        // Writes just the alpha byte; the white RGB from newPage() stays.
        for (int x = 0; x < width; ++x) dst[x * 4 + 3] = src[x];
    }
    page.version = ++version_;
    return AtlasRegion{pageIndex, *rect, epoch_};
}

void GlyphAtlas::clear() {
    pages_.clear();
    ++epoch_;
    ++version_;
}

} // namespace bailo::text
