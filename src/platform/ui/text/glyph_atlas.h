// Glyph coverage packed into fixed-size pages, one GPU texture each.
//
// Pixel format: RGBA32 with RGB always white and the coverage in alpha (straight alpha).
// White rather than black under transparent texels keeps linear filtering at glyph edges
// from darkening tinted text. Rows are top first, like every Image; UVs follow that (v = 0 is
// the top row), and the GPU layer flips where OpenGL wants it.
//
// Pages never move or resize, so a placed glyph keeps its page and UVs until the atlas is
// cleared. When the last allowed page is full the atlas clears itself and bumps epoch():
// layouts made before hold stale UVs and must be redone (TextLayoutCache does that).
//
// Not thread-safe: used from the thread that owns the FontLibrary.
#pragma once

#include "platform/render/image.h"
#include "platform/ui/text/rate_limit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace bailo::text {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct AtlasRegion {
    int page = 0;
    PixelRect rect;
    std::uint64_t epoch = 0; // the atlas epoch the region belongs to
};

struct GlyphAtlasOptions {
    int pageSize = 1024;
    int maxPages = 4;
};

class GlyphAtlas {
public:
    explicit GlyphAtlas(GlyphAtlasOptions options = {});
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    [[nodiscard]] int pageSize() const noexcept { return pageSize_; }
    [[nodiscard]] int maxPages() const noexcept { return maxPages_; }
    [[nodiscard]] int pageCount() const noexcept { return static_cast<int>(pages_.size()); }
    // An empty image for an index out of range. References stay valid until clear().
    [[nodiscard]] const Image& page(int index) const noexcept;

    // Bumps whenever any texel changes, including clear().
    [[nodiscard]] std::uint64_t version() const noexcept { return version_; }
    // Bumps when that page's texels change; 0 for an index out of range.
    [[nodiscard]] std::uint64_t pageVersion(int index) const noexcept;
    // Bumps when placed glyphs are thrown away; regions from an older epoch are stale.
    [[nodiscard]] std::uint64_t epoch() const noexcept { return epoch_; }

    // Copies a width x height block of 8-bit coverage (rows `pitch` bytes apart, top first).
    // Nothing when the block cannot fit on an empty page. A 0-sized block gets an empty
    // region without using space.
    [[nodiscard]] std::optional<AtlasRegion> add(int width, int height,
                                                 std::span<const std::uint8_t> coverage, int pitch);

    void clear();

private:
    struct Page;
    [[nodiscard]] static std::optional<PixelRect> place(Page& page, int width, int height, int pageSize);
    void newPage();

    int pageSize_;
    int maxPages_;
    std::uint64_t version_ = 0;
    std::uint64_t epoch_ = 0;
    std::vector<std::unique_ptr<Page>> pages_;
    detail::LogRateLimit fullLog_;
};

} // namespace bailo::text
