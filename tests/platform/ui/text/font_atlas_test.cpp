/*
 * Checks the path from glyph coverage to atlas texels, first with hand-made blocks on small
 * atlases and then through fonts loaded from files. A font rasterises a glyph into its library's
 * atlas and hands back the region; version counters tell when texels changed, and the epoch tells
 * when all earlier regions became void. Each test builds its own atlas or library, so no state
 * passes between them. Where messages are checked, the LogCapture is created before the object
 * under test so that it also catches what construction logs. The font tests need default fonts
 * that load, and a regular one that has kerning but no U+4E2D.
 */
#include "platform/core/log.h"
#include "platform/ui/text/font.h"
#include "platform/ui/text/glyph_atlas.h"
#include "platform/ui/text/text_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace bailo::text {
namespace {

// ---- Atlas --------------------------------------------------------------------------------

std::vector<std::uint8_t> solid(int w, int h, std::uint8_t v) {
    // Each side is widened before multiplying, so the product is computed as a size and not as an
    // int.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), v);
}

// Edges are half-open, so rectangles that only touch don't overlap: with x 0 and width 9 against x
// 9, the test 9 < 9 is false.
bool overlaps(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Coverage goes only into alpha while the colour stays white, in the gap too. Filtering across a
// glyph's edge then blends transparency alone and draws no dark fringe.
TEST(GlyphAtlas, StoresCoverageInAlphaUnderWhite) {
    GlyphAtlas atlas({64, 2});
    std::vector<std::uint8_t> cov = {0, 128, 255, 7, 8, 9}; // 3x2
    const auto r = atlas.add(3, 2, cov, 3);
    ASSERT_TRUE(r);
    ASSERT_EQ(atlas.pageCount(), 1);
    const Image& page = atlas.page(0);
    EXPECT_EQ(page.format(), PixelFormat::RGBA32);
    EXPECT_EQ(page.width(), 64);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const Color32 p = page.pixel(r->rect.x + x, r->rect.y + y);
            EXPECT_EQ(p, (Color32{255, 255, 255, cov[static_cast<std::size_t>(y * 3 + x)]}));
        }
    // The gap around a glyph is transparent white, not black.
    EXPECT_EQ(page.pixel(r->rect.x - 1, r->rect.y), (Color32{255, 255, 255, 0}));
}

TEST(GlyphAtlas, RespectsPitch) {
    GlyphAtlas atlas({64, 1});
    std::vector<std::uint8_t> cov = {10, 20, 99, 30, 40, 99}; // 2x2 with a padding byte per row
    const auto r = atlas.add(2, 2, cov, 3);
    ASSERT_TRUE(r);
    // Row 1, column 1 is byte 1 * 3 + 1 = 4, which holds 40. Code that stepped by the width of 2
    // would read byte 3 and get 30.
    EXPECT_EQ(atlas.page(0).pixel(r->rect.x + 1, r->rect.y + 1).a, 40);
    EXPECT_FALSE(atlas.add(2, 2, std::span(cov).first(4), 3)) << "buffer shorter than pitch * rows";
}

TEST(GlyphAtlas, PacksWithoutOverlapThenOpensPages) {
    GlyphAtlas atlas({32, 3});
    const auto cov = solid(9, 9, 255);
    std::vector<AtlasRegion> regions;
    // At most three 9-pixel blocks fit across 32 pixels, and three down, so nine is the most a
    // page can hold and the tenth needs another page. Three pages are plenty, which is why the
    // epoch must still be 0.
    for (int i = 0; i < 10; ++i) {
        const auto r = atlas.add(9, 9, cov, 9);
        ASSERT_TRUE(r);
        regions.push_back(*r);
    }
    EXPECT_GT(atlas.pageCount(), 1);
    EXPECT_EQ(atlas.epoch(), 0u);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto& a = regions[i];
        // The lower bound is 1 because the gap is also kept at the left and top page edges.
        EXPECT_GE(a.rect.x, 1);
        EXPECT_GE(a.rect.y, 1);
        EXPECT_LE(a.rect.x + a.rect.w, 32);
        EXPECT_LE(a.rect.y + a.rect.h, 32);
        // Starting at i + 1 checks each pair once. Regions on different pages may share
        // coordinates, so only those on the same page are compared.
        for (std::size_t j = i + 1; j < regions.size(); ++j)
            if (a.page == regions[j].page) {
                EXPECT_FALSE(overlaps(a.rect, regions[j].rect)) << i << " vs " << j;
            }
    }
}

TEST(GlyphAtlas, VersionsBumpOnEveryChange) {
    GlyphAtlas atlas({32, 1});
    const auto cov = solid(4, 4, 200);
    const std::uint64_t v0 = atlas.version();
    ASSERT_TRUE(atlas.add(4, 4, cov, 4));
    const std::uint64_t v1 = atlas.version();
    const std::uint64_t p1 = atlas.pageVersion(0);
    EXPECT_GT(v1, v0);
    // Adding identical coverage again still takes new space; the atlas doesn't look for
    // duplicates, so reuse is up to the caller.
    ASSERT_TRUE(atlas.add(4, 4, cov, 4));
    EXPECT_GT(atlas.version(), v1);
    EXPECT_GT(atlas.pageVersion(0), p1);
    // An empty glyph changes no texel.
    const std::uint64_t v2 = atlas.version();
    ASSERT_TRUE(atlas.add(0, 0, {}, 0));
    EXPECT_EQ(atlas.version(), v2);
    // An index past the last page is answered with version 0 and an empty image, so callers need
    // no range check before asking.
    EXPECT_EQ(atlas.pageVersion(7), 0u);
    EXPECT_TRUE(atlas.page(7).empty());
}

TEST(GlyphAtlas, ClearsItselfWhenTheLastPageIsFull) {
    LogCapture logs;
    GlyphAtlas atlas({16, 1});
    const auto cov = solid(6, 6, 255);
    int added = 0;
    // At most four 6-pixel blocks fit on a 16-pixel page, so the fifth add at the latest must
    // clear it. That add succeeds as well, its block landing on the fresh page. The limit of 100
    // ends the loop if the epoch never moves.
    while (atlas.epoch() == 0 && added < 100) {
        ASSERT_TRUE(atlas.add(6, 6, cov, 6));
        ++added;
    }
    EXPECT_EQ(atlas.epoch(), 1u);
    EXPECT_EQ(atlas.pageCount(), 1);
    EXPECT_TRUE(logs.contains("atlas full"));
}

TEST(GlyphAtlas, RefusesBlocksLargerThanAPage) {
    GlyphAtlas atlas({16, 2});
    const auto cov = solid(20, 4, 255);
    // 20 pixels can't fit on a 16-pixel page even when it is empty, so the add fails up front,
    // without opening a page or clearing anything.
    EXPECT_FALSE(atlas.add(20, 4, cov, 20));
    EXPECT_EQ(atlas.pageCount(), 0);
}

// ---- Fonts --------------------------------------------------------------------------------

TEST(FontLibrary, RegistersRegularAndBold) {
    FontLibrary lib;
    Font& regular = lib.font("regular");
    Font& bold = lib.font("bold");
    ASSERT_TRUE(regular.valid());
    ASSERT_TRUE(bold.valid());
    // Addresses are compared because fonts are shared objects: the name, the accessor and the path
    // must all lead to the same one.
    EXPECT_EQ(&regular, &lib.regular());
    EXPECT_NE(&regular, &bold);
    EXPECT_EQ(regular.key(), kDefaultRegularFontPath);
    // A wider W shows that bold comes from a different face and isn't the regular one under a
    // second name.
    EXPECT_GT(bold.advance(U'W', 32), regular.advance(U'W', 32));
    EXPECT_EQ(&lib.load(kDefaultRegularFontPath), &regular) << "loaded once per path";
}

TEST(FontLibrary, MissingFileFallsBackToRegularAndLogsOnce) {
    LogCapture logs;
    FontLibrary lib;
    Font& a = lib.load("/nonexistent/Fiesta.ttf");
    // The second request for the same path must give the same fallback without logging again, so
    // the failed load has to be remembered.
    Font& b = lib.load("/nonexistent/Fiesta.ttf");
    EXPECT_EQ(&a, &lib.regular());
    EXPECT_EQ(&b, &lib.regular());
    EXPECT_EQ(logs.count("/nonexistent/Fiesta.ttf"), 1);
}

TEST(FontLibrary, UnreadableBytesFallBackToRegular) {
    LogCapture logs;
    FontLibrary lib;
    // A hundred equal bytes are not a font file. The name passed in must appear in the log, since
    // there is no path to point to.
    Font& f = lib.loadFromMemory("pack:broken.ttf", std::vector<std::uint8_t>(100, 0x5A));
    EXPECT_EQ(&f, &lib.regular());
    EXPECT_TRUE(logs.contains("pack:broken.ttf"));
}

TEST(FontLibrary, UnknownNameGivesRegularAndLogsOnce) {
    LogCapture logs;
    FontLibrary lib;
    EXPECT_EQ(&lib.font("titulo"), &lib.regular());
    EXPECT_EQ(&lib.font("titulo"), &lib.regular());
    EXPECT_EQ(logs.count("titulo"), 1);
    // Registering after failed lookups must still take effect, so the earlier fallback to regular
    // may not stick to the name.
    lib.registerFont("titulo", lib.bold());
    EXPECT_EQ(&lib.font("titulo"), &lib.bold());
}

TEST(FontLibrary, MissingBundledFontsFallBackToTheSystemOnes) {
    LogCapture logs;
    FontLibraryOptions opts;
    opts.regularPath = "/nonexistent/Bundled-Regular.ttf";
    opts.boldPath = "/nonexistent/Bundled-Bold.ttf";
    FontLibrary lib(opts);
    EXPECT_TRUE(lib.regular().valid());
    // The key names the file that was really loaded, which is how the test tells the system font
    // from the bundled one it asked for.
    EXPECT_EQ(lib.regular().key(), kDefaultRegularFontPath);
    EXPECT_EQ(lib.bold().key(), kDefaultBoldFontPath);
    EXPECT_EQ(&lib.load(opts.regularPath), &lib.regular());
    EXPECT_TRUE(logs.contains("Bundled-Regular.ttf"));
    EXPECT_TRUE(logs.contains("Bundled-Bold.ttf"));
}

// With neither bundled nor system files, the library still returns a usable Font reference.
// Callers get no glyphs and zero advances instead of a crash, while line breaks are still counted
// and the line height stays above zero, so layout code can go on working.
TEST(FontLibrary, NoFontAtAllStillAnswersWithoutGlyphs) {
    LogCapture logs;
    FontLibraryOptions opts;
    opts.regularPath = "/nonexistent/regular.ttf";
    opts.boldPath = "/nonexistent/bold.ttf";
    opts.systemRegularPath = "/nonexistent/system-regular.ttf";
    opts.systemBoldPath = "/nonexistent/system-bold.ttf";
    opts.atlas = {64, 1};
    FontLibrary lib(opts);
    Font& f = lib.regular();
    EXPECT_FALSE(f.valid());
    EXPECT_TRUE(layoutText("Hola", f, 20).quads.empty());
    EXPECT_EQ(layoutText("Hola\nmundo", f, 20).lineCount(), 2);
    EXPECT_FALSE(f.hasGlyph(U'A'));
    EXPECT_EQ(f.advance(U'A', 20), 0.f);
    EXPECT_FALSE(f.glyph(U'A', 20));
    EXPECT_GT(f.metrics(20).lineHeight, 0.f);
    EXPECT_TRUE(logs.contains("/nonexistent/regular.ttf"));
    EXPECT_TRUE(logs.contains("/nonexistent/system-regular.ttf"));
}

TEST(Font, MetricsScaleWithSize) {
    FontLibrary lib;
    Font& f = lib.regular();
    const FontMetrics small = f.metrics(12);
    const FontMetrics big = f.metrics(48);
    EXPECT_GT(small.ascender, 0.f);
    EXPECT_LT(small.descender, 0.f);
    // From 12 to 48 pixels is a factor of 4. The tolerance leaves room for rounding, which weighs
    // more at the small size.
    EXPECT_NEAR(big.lineHeight / small.lineHeight, 4.f, 0.5f);
    EXPECT_NEAR(f.advance(U'M', 48) / f.advance(U'M', 12), 4.f, 0.2f);
}

TEST(Font, KerningTightensPairs) {
    FontLibrary lib;
    Font& f = lib.regular();
    ASSERT_TRUE(f.hasKerning());
    // Negative kerning pulls the second letter closer; more than half a pixel at size 32 rules out
    // mere rounding noise.
    EXPECT_LT(f.kerning(U'A', U'V', 32), -0.5f);
    EXPECT_EQ(f.kerning(U'A', U'\u4E2D', 32), 0.f) << "no kerning with a missing glyph";
}

TEST(Font, GlyphsAreRasterisedOnceAndPlacedInTheAtlas) {
    FontLibrary lib;
    Font& f = lib.regular();
    const auto g = f.glyph(U'g', 40);
    ASSERT_TRUE(g);
    EXPECT_GT(g->width, 0);
    EXPECT_GT(g->height, 0);
    // With top measured up from the baseline, a height of 30 and a top of 21 would leave 9 rows
    // below it.
    EXPECT_GT(g->height, g->top) << "'g' descends below the baseline";
    const std::uint64_t v = lib.atlas().version();
    const auto again = f.glyph(U'g', 40);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->region.rect, g->region.rect);
    // An unchanged version shows that the second call wrote no texels, so the glyph came from the
    // cache.
    EXPECT_EQ(lib.atlas().version(), v);

    // Counts texels that are more than half covered, to prove that the region holds a drawn shape
    // and not just reserved space.
    int ink = 0;
    const Image& page = lib.atlas().page(g->region.page);
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x)
            ink += page.pixel(g->region.rect.x + x, g->region.rect.y + y).a > 128;
    EXPECT_GT(ink, 20);

    const auto space = f.glyph(U' ', 40);
    ASSERT_TRUE(space);
    // A space is a real glyph with no area. The result is present but has nothing to draw, unlike
    // a missing glyph, which gives no result.
    EXPECT_EQ(space->width * space->height, 0);
}

TEST(Font, GlyphIsRasterisedAgainAfterTheAtlasIsCleared) {
    FontLibrary lib;
    Font& f = lib.regular();
    ASSERT_TRUE(f.glyph(U'Q', 30));
    lib.atlas().clear();
    EXPECT_EQ(lib.atlas().pageCount(), 0);
    const auto g = f.glyph(U'Q', 30);
    ASSERT_TRUE(g);
    // Clearing voids every region handed out before, so a cached glyph counts only while its epoch
    // matches the atlas. The new region must carry the current one.
    EXPECT_EQ(g->region.epoch, lib.atlas().epoch());
    EXPECT_EQ(lib.atlas().pageCount(), 1);
}

TEST(Font, MissingGlyphIsLoggedOncePerCharacter) {
    LogCapture logs;
    FontLibrary lib;
    Font& f = lib.regular();
    EXPECT_FALSE(f.hasGlyph(U'\u4E2D'));
    EXPECT_FALSE(f.glyph(U'\u4E2D', 20));
    EXPECT_EQ(f.advance(U'\u4E2D', 20), 0.f);
    // A different size must not log again: the single message covers all four queries, so it is
    // kept per character and not per character and size.
    EXPECT_EQ(f.advance(U'\u4E2D', 30), 0.f);
    EXPECT_EQ(logs.count("U+4E2D"), 1);
}

TEST(Font, PixelSizeIsClamped) {
    LogCapture logs;
    FontLibrary lib;
    Font& f = lib.regular();
    // Sizes outside the range are served as the nearest limit, negative ones included, so a bad
    // size still gives a usable advance and leaves a log message.
    EXPECT_EQ(f.advance(U'M', 100000), f.advance(U'M', kMaxPixelSize));
    EXPECT_EQ(f.advance(U'M', -5), f.advance(U'M', kMinPixelSize));
    EXPECT_TRUE(logs.contains("clamped"));
}

} // namespace
} // namespace bailo::text
