/*
 * Checks how layoutText turns a UTF-8 string, a font, a pixel size and a set of options into
 * positioned lines and quads, from wrapping and alignment to best fit, odd input and the layout
 * cache. GoogleTest builds a new fixture for each test, so a font library and atlas changed by one
 * test do not reach the next. Lines index code points through firstChar and an exclusive endChar;
 * quads tie a source character to a rectangle in the atlas. Those rectangles hold for one atlas
 * epoch only, which is why some tests clear or overflow the atlas and then look at the layouts and
 * the cache.
 */
#include "platform/core/log.h"
#include "platform/ui/text/text_layout.h"
#include "platform/ui/text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace bailo::text {
namespace {

// 58 code points, 50 of them visible and 8 spaces. The ü takes two bytes, so byte offsets and
// character indices drift apart after it.
constexpr const char* kSentence = "El pingüino baila salsa mientras la jirafa canta rancheras";

class TextLayoutTest : public ::testing::Test {
protected:
    // Must stay declared before font: members are initialised in declaration order, and font is a
    // reference obtained from this library.
    FontLibrary lib;
    Font& font = lib.regular();

    // Left edge of the leftmost quad, which can differ from a line's x by the glyph's side
    // bearing. Without quads it returns the 1e9 start value, so callers need a layout that draws
    // something.
    static float inkLeft(const TextLayout& l) {
        float v = 1e9f;
        for (const auto& q : l.quads) v = std::min(v, q.rect.x);
        return v;
    }
    static float inkRight(const TextLayout& l) {
        float v = -1e9f;
        for (const auto& q : l.quads) v = std::max(v, q.rect.x + q.rect.w);
        return v;
    }
    // Used for failure messages only. It takes code points because firstChar and endChar index
    // those and not bytes; anything beyond ASCII becomes '?', so "pingüino" prints as "ping?ino".
    static std::string textOfLine(const std::u32string& cps, const TextLine& line) {
        std::string out;
        for (auto i = line.firstChar; i < line.endChar; ++i)
            out.push_back(static_cast<char>(cps[i] < 128 ? cps[i] : '?'));
        return out;
    }
};

TEST_F(TextLayoutTest, EmptyStringHasNothing) {
    const TextLayout l = layoutText("", font, 24, {.boxWidth = 200, .boxHeight = 50});
    EXPECT_TRUE(l.quads.empty());
    // Empty text has no line at all, unlike "\n", which gives two empty ones in
    // NewlinesBreakLines.
    EXPECT_EQ(l.lineCount(), 0);
    EXPECT_EQ(l.width, 0.f);
    EXPECT_EQ(l.height, 0.f);
    EXPECT_TRUE(l.fits);
}

TEST_F(TextLayoutTest, SingleLineUnbounded) {
    const TextLayout l = layoutText("Hola", font, 24);
    ASSERT_EQ(l.lineCount(), 1);
    EXPECT_EQ(l.quads.size(), 4u);
    // The pen advances add up to the line width; the tolerance of one pixel leaves room for
    // rounding and slight kerning.
    EXPECT_NEAR(l.width,
                font.advance(U'H', 24) + font.advance(U'o', 24) + font.advance(U'l', 24) +
                    font.advance(U'a', 24),
                1.0f);
    const FontMetrics m = font.metrics(24);
    // The descender is subtracted because it lies below the baseline as a negative number. One
    // line takes no line gap: lineHeight only enters the height from the second line on.
    EXPECT_FLOAT_EQ(l.height, m.ascender - m.descender);
    for (std::size_t i = 0; i < l.quads.size(); ++i) EXPECT_EQ(l.quads[i].charIndex, i);
    // Quads sit on the baseline and carry UVs matching their texels.
    const float inv = 1.f / static_cast<float>(lib.atlas().pageSize());
    for (const auto& q : l.quads) {
        // None of the letters in "Hola" descends, so quads end at the baseline; the extra pixel
        // allows for round letters that overshoot it and for rounding.
        EXPECT_LE(q.rect.y + q.rect.h, l.lines[0].baseline + 1);
        EXPECT_EQ(q.rect.w, static_cast<float>(q.texels.w));
        EXPECT_FLOAT_EQ(q.uv.x, static_cast<float>(q.texels.x) * inv);
        EXPECT_FLOAT_EQ(q.uv.h, static_cast<float>(q.texels.h) * inv);
        // Whole-pixel positions, together with a quad as wide as its texels, map one texel to one
        // screen pixel.
        EXPECT_EQ(q.rect.x, std::round(q.rect.x)) << "snapped to whole pixels";
    }
}

TEST_F(TextLayoutTest, WrapsWordsInANarrowBox) {
    const float box = 150;
    const TextLayout l = layoutText(kSentence, font, 20, {.boxWidth = box});
    const std::u32string cps = decodeUtf8(kSentence);
    // Stops the test here if wrapping did not happen, since the checks per line below would then
    // prove little.
    ASSERT_GE(l.lineCount(), 3);
    EXPECT_TRUE(l.fits);
    std::size_t drawn = 0;
    for (const TextLine& line : l.lines) {
        EXPECT_LE(line.width, box) << textOfLine(cps, line);
        EXPECT_GT(line.width, 0.f);
        // Words are never split when they fit: lines start and end at word boundaries.
        EXPECT_NE(cps[line.firstChar], U' ');
        // The space at which a line breaks belongs to neither line: endChar stops on it and the
        // next firstChar lies past it.
        EXPECT_TRUE(line.endChar == cps.size() || cps[line.endChar] == U' ') << textOfLine(cps, line);
        // The comparison adds 1 for a visible character and 0 for a space, so drawn reaches 50 for
        // this sentence if no character is lost between lines.
        for (auto i = line.firstChar; i < line.endChar; ++i) drawn += cps[i] != U' ';
    }
    // Every visible character appears once, in order, and stays in the box.
    EXPECT_EQ(l.quads.size(), drawn);
    for (std::size_t i = 1; i < l.quads.size(); ++i)
        EXPECT_GT(l.quads[i].charIndex, l.quads[i - 1].charIndex);
    // Advances stay in the box; ink may overhang by a side bearing ('j' starts left of its pen).
    EXPECT_GE(inkLeft(l), -2.f);
    // Twice the tolerance of a rounding step, for the same overhang on the right side.
    EXPECT_LE(inkRight(l), box + 2);
    // Baselines step down by one line height.
    for (int i = 1; i < l.lineCount(); ++i)
        EXPECT_NEAR(l.lines[i].baseline - l.lines[i - 1].baseline, font.metrics(20).lineHeight, 1.0f);
}

TEST_F(TextLayoutTest, NoWrapKeepsOneLineAndReportsOverflow) {
    // With wrapping off, boxWidth no longer shapes the line but is still what fits is judged
    // against. The width stays the full one and is not clamped to the box.
    const TextLayout l = layoutText(kSentence, font, 20, {.boxWidth = 150, .wrap = false});
    EXPECT_EQ(l.lineCount(), 1);
    EXPECT_GT(l.width, 150.f);
    EXPECT_FALSE(l.fits);
}

TEST_F(TextLayoutTest, LongWordIsBrokenBetweenCharacters) {
    // 32 letters, far wider than the 100 px box at this size, so breaking at spaces alone cannot
    // make it fit.
    const std::string word = "Supercalifragilisticoespialidoso";
    const float box = 100;
    const TextLayout l = layoutText("a " + word, font, 20, {.boxWidth = box});
    ASSERT_GE(l.lineCount(), 3);
    // endChar 1 means the line covers just the 'a' at index 0; the space at index 1 is dropped at
    // the break.
    EXPECT_EQ(l.lines[0].endChar, 1u)
        << "the short word stays alone rather than sharing a line with a fragment";
    for (const auto& line : l.lines) {
        EXPECT_LE(line.width, box);
        // Guards against an empty line being put out before the long word is cut.
        EXPECT_GT(line.endChar, line.firstChar);
    }
    // 33 quads: the 'a' plus 32 letters. Cutting the word adds no hyphen and loses no letter.
    EXPECT_EQ(l.quads.size(), 1 + word.size());
}

TEST_F(TextLayoutTest, BoxNarrowerThanOneGlyphStillMakesProgress) {
    // No W fits in 3 px, so a line has to accept one character even when it is too wide; otherwise
    // breaking would never advance. The result is one W per line, with fits reporting the
    // overflow.
    const TextLayout l = layoutText("WWW", font, 30, {.boxWidth = 3});
    EXPECT_EQ(l.lineCount(), 3);
    EXPECT_EQ(l.quads.size(), 3u);
    EXPECT_FALSE(l.fits);
}

TEST_F(TextLayoutTest, NewlinesBreakLines) {
    struct Case {
        const char* text;
        int lines;
        std::size_t quads;
    };
    // "\r\n" counts as one break and draws nothing for the '\r'. A trailing newline opens one more
    // empty line, so "uno\n" has 2 lines and "\n" has 2 lines without quads.
    const Case cases[] = {
        {"uno\ndos", 2, 6}, {"uno\r\ndos", 2, 6}, {"uno\n\ntres", 3, 7}, {"uno\n", 2, 3}, {"\n", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TextLayout l = layoutText(c.text, font, 20, {.boxWidth = 500});
        EXPECT_EQ(l.lineCount(), c.lines);
        EXPECT_EQ(l.quads.size(), c.quads);
        const FontMetrics m = font.metrics(20);
        // Empty lines take their full share of the height: "uno\n\ntres" is ascender - descender
        // plus two line heights.
        EXPECT_NEAR(l.height, m.ascender - m.descender + static_cast<float>(c.lines - 1) * m.lineHeight,
                    0.01f);
    }
}

TEST_F(TextLayoutTest, TrailingSpacesDoNotCountTowardsWidth) {
    const TextLayout a = layoutText("Hola", font, 20);
    // Width ends at the last visible character, so that stray spaces at the end do not shift
    // centred or right-aligned text.
    const TextLayout b = layoutText("Hola   ", font, 20);
    EXPECT_FLOAT_EQ(a.width, b.width);
    const TextLayout c = layoutText("  Hola", font, 20);
    EXPECT_GT(c.width, a.width) << "leading spaces are the author's indentation";
}

TEST_F(TextLayoutTest, HorizontalAlignment) {
    const float box = 300;
    const TextLayout left = layoutText("Baila", font, 24, {.boxWidth = box, .hAlign = HAlign::Left});
    // The line width does not depend on the alignment, so the left-aligned layout supplies the w
    // from which the expected offsets are computed.
    const float w = left.lines[0].width;
    // Offsets are rounded so that lines start on whole pixels. With a box of 300 and a line of 61,
    // centring gives 119.5, which rounds to 120, and right alignment gives 239.
    const std::pair<HAlign, float> cases[] = {{HAlign::Left, 0.f},
                                              {HAlign::Center, std::round((box - w) / 2)},
                                              {HAlign::Right, std::round(box - w)}};
    for (const auto& [align, x] : cases) {
        SCOPED_TRACE(static_cast<int>(align));
        const TextLayout l = layoutText("Baila", font, 24, {.boxWidth = box, .hAlign = align});
        EXPECT_FLOAT_EQ(l.lines[0].x, x);
        // Compares the drawn quads as well, so that a line with the right x but unmoved quads
        // would fail. Quads are snapped to pixels, hence the tolerance.
        EXPECT_NEAR(inkLeft(l) - inkLeft(left), x, 1.0f);
    }
    // Centred ink has matching margins on both sides.
    const TextLayout c = layoutText("Baila", font, 24, {.boxWidth = box, .hAlign = HAlign::Center});
    // box - inkRight is the right margin. The 3 px cover unequal side bearings and rounding.
    EXPECT_NEAR(inkLeft(c), box - inkRight(c), 3.0f);
}

TEST_F(TextLayoutTest, CentreAlignsEachLineOnItsOwn) {
    const TextLayout l = layoutText("a\nancha ancha", font, 24, {.boxWidth = 400, .hAlign = HAlign::Center});
    ASSERT_EQ(l.lineCount(), 2);
    // 200 is the middle of the 400 px box. Rounding x to a whole pixel moves the centre by at most
    // half a pixel, which is where 0.51 comes from.
    for (const auto& line : l.lines) EXPECT_NEAR(line.x + line.width / 2, 200.f, 0.51f);
}

TEST_F(TextLayoutTest, UnboundedWidthAlignsToTheWidestLine) {
    // Without a boxWidth there is no edge to align to, so the widest line takes its place: "ancha"
    // starts at 0 and the short "a" is pushed right until both end at l.width.
    const TextLayout l = layoutText("a\nancha", font, 24, {.hAlign = HAlign::Right});
    ASSERT_EQ(l.lineCount(), 2);
    EXPECT_NEAR(l.lines[0].x + l.lines[0].width, l.width, 0.51f);
    EXPECT_FLOAT_EQ(l.lines[1].x, 0.f);
}

TEST_F(TextLayoutTest, VerticalAlignment) {
    const float boxH = 200;
    // Top alignment puts the block at y 0, so its height and baseline serve as the reference for
    // the other cases.
    const TextLayout top = layoutText("Hola", font, 24, {.boxWidth = 300, .boxHeight = boxH});
    const float h = top.height;
    const std::pair<VAlign, float> cases[] = {{VAlign::Top, 0.f},
                                              {VAlign::Middle, std::round((boxH - h) / 2)},
                                              {VAlign::Bottom, std::round(boxH - h)}};
    for (const auto& [align, y] : cases) {
        SCOPED_TRACE(static_cast<int>(align));
        const TextLayout l =
            layoutText("Hola", font, 24, {.boxWidth = 300, .boxHeight = boxH, .vAlign = align});
        EXPECT_FLOAT_EQ(l.y, y);
        // The offset is already part of the baselines; code that draws from them must not add l.y
        // again.
        EXPECT_NEAR(l.lines[0].baseline - top.lines[0].baseline, y, 0.01f);
    }
}

TEST_F(TextLayoutTest, LineSpacingScalesBaselineDistance) {
    const TextLayout one = layoutText("a\nb", font, 20, {.lineSpacing = 1.0f});
    const TextLayout two = layoutText("a\nb", font, 20, {.lineSpacing = 2.0f});
    const float d1 = one.lines[1].baseline - one.lines[0].baseline;
    const float d2 = two.lines[1].baseline - two.lines[0].baseline;
    EXPECT_NEAR(d2, 2 * d1, 1.0f);
    // Two lines have one gap between them, so doubling the spacing adds one baseline step and
    // leaves the first line's own height alone.
    EXPECT_NEAR(two.height - one.height, d1, 1.0f);
}

TEST_F(TextLayoutTest, MissingCharactersAreLeftOutAndTheRestLaysOut) {
    // Collects log messages while it is in scope, so it has to exist before the layouts whose
    // messages are counted below.
    LogCapture logs;
    const TextLayout with = layoutText("Baila \u4E2D\u6587 ya", font, 24);
    // Two spaces on purpose: removing both missing characters from the other text leaves the
    // spaces that stood on either side of them.
    const TextLayout without = layoutText("Baila  ya", font, 24);
    ASSERT_EQ(with.quads.size(), without.quads.size());
    EXPECT_NEAR(with.width, without.width, 0.01f);
    for (std::size_t i = 0; i < with.quads.size(); ++i) EXPECT_EQ(with.quads[i].rect, without.quads[i].rect);
    // The quads still point at the right source characters past the missing ones.
    EXPECT_EQ(with.quads.back().charIndex, 10u);
    // The last 'a' is character 10, but the two missing characters take three bytes each instead
    // of one, which adds 4 and puts it at byte 14.
    EXPECT_EQ(with.quads.back().byteOffset, 14u);
    (void)layoutText("\u4E2D", font, 24);
    // U+4E2D was laid out twice and logged once, so the report is made per character and not per
    // layout.
    EXPECT_EQ(logs.count("U+4E2D"), 1);
    EXPECT_EQ(logs.count("U+6587"), 1);
}

TEST_F(TextLayoutTest, InvalidUtf8ShowsReplacementAndIsLoggedSparingly) {
    LogCapture logs;
    // Precondition: without a glyph for U+FFFD the bad byte would draw nothing and the quad count
    // below would be 3.
    ASSERT_TRUE(font.hasGlyph(kReplacementChar));
    for (int i = 0; i < 50; ++i) {
        // The byte 0xFF can never occur in UTF-8. It becomes one U+FFFD that is one character and
        // one byte long, so '!' sits at character 3 and byte 3.
        const TextLayout l = layoutText("ok\xFF!", font, 20);
        ASSERT_EQ(l.quads.size(), 4u);
        EXPECT_EQ(l.quads[2].charIndex, 2u);
        EXPECT_EQ(l.quads[3].byteOffset, 3u);
    }
    // Fifty layouts of the same bad text may log one message at most, as text is often laid out
    // over and over.
    EXPECT_LE(logs.count("invalid UTF-8"), 1);
}

TEST_F(TextLayoutTest, KerningAppliesInLayout) {
    const TextLayout av = layoutText("AV", font, 48);
    // A and V slope towards each other and are kerned closer. Asking for more than a full pixel of
    // difference keeps rounding from passing as kerning.
    EXPECT_LT(av.width, font.advance(U'A', 48) + font.advance(U'V', 48) - 1.0f);
}

TEST_F(TextLayoutTest, MeasureMatchesLayout) {
    // Wrapping and a line spacing other than 1 are both in play, so the two functions have to
    // agree on more than a plain single line.
    const LayoutOptions o{.boxWidth = 160, .lineSpacing = 1.2f};
    const TextLayout l = layoutText(kSentence, font, 18, o);
    const TextSize s = measureText(kSentence, font, 18, o);
    EXPECT_EQ(s.lineCount, l.lineCount());
    EXPECT_FLOAT_EQ(s.width, l.width);
    EXPECT_FLOAT_EQ(s.height, l.height);
}

TEST_F(TextLayoutTest, BestFitShrinksUntilItFits) {
    const LayoutOptions o{.boxWidth = 200, .boxHeight = 60, .bestFit = true, .minPixelSize = 6};
    const TextLayout l = layoutText(kSentence, font, 64, o);
    EXPECT_LT(l.pixelSize, 64);
    EXPECT_GE(l.pixelSize, 6);
    EXPECT_TRUE(l.fits);
    EXPECT_LE(l.width, 200.f);
    EXPECT_LE(l.height, 60.f);
    // It is the largest size that fits, not merely one that does.
    LayoutOptions plain = o;
    plain.bestFit = false;
    // Best fit is switched off here, otherwise measuring would shrink the text again. The layout's
    // size is below 64, so one pixel more is still a size the search was allowed to choose.
    const TextSize bigger = measureText(kSentence, font, l.pixelSize + 1, plain);
    EXPECT_TRUE(bigger.width > 200.f || bigger.height > 60.f);
}

TEST_F(TextLayoutTest, BestFitKeepsTheMaximumWhenTextAlreadyFits) {
    const TextLayout l = layoutText("Sí", font, 30, {.boxWidth = 300, .boxHeight = 100, .bestFit = true});
    EXPECT_EQ(l.pixelSize, 30);
    // maxPixelSize replaces the requested size as the upper limit, even upwards: asked for 30 with
    // a maximum of 40, short text grows to 40.
    const TextLayout capped =
        layoutText("Sí", font, 30, {.boxWidth = 300, .boxHeight = 100, .bestFit = true, .maxPixelSize = 40});
    EXPECT_EQ(capped.pixelSize, 40);
}

TEST_F(TextLayoutTest, BestFitShrinksALongWordRatherThanCuttingIt) {
    // A tab caption two lines high: at full size the word only fits cut across the lines.
    const LayoutOptions o{.boxWidth = 200, .boxHeight = 80, .bestFit = true, .minPixelSize = 19};
    // Empty options set no box, so this is the width of the uncut word.
    ASSERT_GT(measureText("COMPLEMENTOS", font, 38, {}).width, 200.f) << "the word is wider than the box";
    LayoutOptions plain = o;
    plain.bestFit = false;
    // Two lines of 38 px fit the height of 80, so a search that looked at width and height alone
    // would accept the cut word at full size.
    EXPECT_EQ(layoutText("COMPLEMENTOS", font, 38, plain).lineCount(), 2) << "at full size it is cut";
    const TextLayout l = layoutText("COMPLEMENTOS", font, 38, o);
    EXPECT_LT(l.pixelSize, 38);
    EXPECT_EQ(l.lineCount(), 1) << "one word stays on one line";
    EXPECT_TRUE(l.fits);
    // Words that fit whole still wrap at full size.
    const float word = measureText("BAILARINES", font, 52, {}).width;
    const TextLayout two =
        layoutText("DOS BAILARINES", font, 52, {.boxWidth = word + 4, .boxHeight = 200, .bestFit = true});
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_EQ(two.pixelSize, 52);
    // When no size keeps the word whole, the smallest cuts it.
    const TextLayout cut = layoutText(
        "COMPLEMENTOS", font, 38, {.boxWidth = 40, .boxHeight = 200, .bestFit = true, .minPixelSize = 12});
    EXPECT_EQ(cut.pixelSize, 12);
    EXPECT_GT(cut.lineCount(), 1);
}

TEST_F(TextLayoutTest, BestFitStopsAtTheMinimum) {
    // Even 12 px is far too large for a 20 by 10 box. The search stops there, still returns quads
    // to draw and leaves it to fits to tell the caller.
    const TextLayout l = layoutText(kSentence, font, 40,
                                    {.boxWidth = 20, .boxHeight = 10, .bestFit = true, .minPixelSize = 12});
    EXPECT_EQ(l.pixelSize, 12);
    EXPECT_FALSE(l.fits);
    EXPECT_FALSE(l.quads.empty());
}

TEST_F(TextLayoutTest, NonsenseOptionsAreTamed) {
    // A NaN makes every ordered comparison false and an infinite spacing spreads into positions,
    // so such values must not steer the line breaking. The text comes out as one complete line.
    const TextLayout l =
        layoutText("Hola", font, 20, {.boxWidth = std::nanf(""), .boxHeight = -5, .lineSpacing = INFINITY});
    EXPECT_EQ(l.lineCount(), 1);
    EXPECT_EQ(l.quads.size(), 4u);
}

TEST_F(TextLayoutTest, AtlasClearedMidLayoutStillGivesValidQuads) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // One page of 64 px is small enough for a single alphabet to overflow it.
    FontLibraryOptions opts;
    opts.atlas = {64, 1}; // a couple of dozen 20 px glyphs per page
    LogCapture logs;
    // How many letters fill the page: the one that does not fit clears the atlas.
    std::size_t capacity = 0;
    {
        FontLibrary probe(opts);
        // Lays out one new letter per round until the epoch moves. A library of its own does the
        // counting, so that the one under test starts with an empty atlas.
        while (capacity < letters.size() && probe.atlas().epoch() == 0)
            (void)layoutText(letters.substr(capacity++, 1), probe.regular(), 20);
        ASSERT_EQ(probe.atlas().epoch(), 1u);
        // The loop also counted the letter that caused the clearing. If the 25th letter did it,
        // capacity goes from 25 back to 24.
        capacity -= 1;
        ASSERT_GE(capacity, 6u);
    }
    FontLibrary small(opts);
    // Leaves room for exactly three more letters. With a capacity of 24 this places letters 0 to
    // 20, and the next call asks for 21 to 26, where 24 no longer fits. The letters go in the same
    // order as in the probe, so that the page fills up the same way.
    const TextLayout first = layoutText(letters.substr(0, capacity - 3), small.regular(), 20);
    ASSERT_EQ(small.atlas().epoch(), 0u);
    // Its first three glyphs still fit, the fourth clears the atlas: all six must be redone.
    const TextLayout l = layoutText(letters.substr(capacity - 3, 6), small.regular(), 20);
    ASSERT_EQ(small.atlas().epoch(), 1u);
    EXPECT_EQ(l.atlasEpoch, small.atlas().epoch());
    // The earlier layout keeps the epoch it was made in, which is how its holder can tell that its
    // texels are no longer valid.
    EXPECT_NE(first.atlasEpoch, small.atlas().epoch());
    ASSERT_EQ(l.quads.size(), 6u);
    // Every quad's texels hold ink on the current page, none of it shared with another quad.
    for (std::size_t i = 0; i < l.quads.size(); ++i) {
        const auto& q = l.quads[i];
        const Image& page = small.atlas().page(q.page);
        int ink = 0;
        // Counts texels with any coverage. A quad kept from before the clearing could point at an
        // area that is now blank.
        for (int y = 0; y < q.texels.h; ++y)
            for (int x = 0; x < q.texels.w; ++x) ink += page.pixel(q.texels.x + x, q.texels.y + y).a > 0;
        EXPECT_GT(ink, 0) << q.charIndex;
        // The six letters differ, so no two may share a rectangle; quads from before and after the
        // clearing could otherwise land on the same spot.
        for (std::size_t j = i + 1; j < l.quads.size(); ++j) EXPECT_NE(q.texels, l.quads[j].texels);
    }
}

TEST_F(TextLayoutTest, TextLargerThanTheWholeAtlasIsReported) {
    FontLibraryOptions opts;
    opts.atlas = {64, 1};
    FontLibrary small(opts);
    LogCapture logs;
    // Repeats one text as a frame loop would. "too many glyphs" has to appear exactly once over
    // the 20 rounds, while "atlas full" may also be missing.
    for (int i = 0; i < 20; ++i) (void)layoutText("abcdefghijklmnopqrstuvwxyz", small.regular(), 20);
    EXPECT_LE(logs.count("atlas full"), 1) << "rate-limited: this repeats every frame";
    EXPECT_EQ(logs.count("too many glyphs"), 1);
}

// ---- Cache --------------------------------------------------------------------------------

TEST_F(TextLayoutTest, CacheReturnsTheSameLayoutUntilSomethingChanges) {
    TextLayoutCache cache(8);
    const LayoutOptions o{.boxWidth = 120};
    const auto a = cache.get("Hola", font, 20, o);
    // Builds the string anew, so that a hit proves the key compares the characters and not the
    // address of the text.
    const auto b = cache.get(std::string("Ho") + "la", font, 20, o);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(cache.hits(), 1u);

    // From here on one part of the key changes at a time: size, font, then options. Each gives a
    // new entry, which makes 4 with the first.
    EXPECT_NE(cache.get("Hola", font, 21, o).get(), a.get());
    EXPECT_NE(cache.get("Hola", lib.bold(), 20, o).get(), a.get());
    LayoutOptions centred = o;
    centred.hAlign = HAlign::Center;
    EXPECT_NE(cache.get("Hola", font, 20, centred).get(), a.get());
    EXPECT_EQ(cache.size(), 4u);
}

TEST_F(TextLayoutTest, CacheRelaysOutAfterTheAtlasIsCleared) {
    TextLayoutCache cache;
    const auto a = cache.get("Hola", font, 20);
    // Moves the atlas to another epoch, so the cached quads point at texels that are gone. The key
    // still matches; only the epoch tells that the entry is out of date.
    lib.atlas().clear();
    const auto b = cache.get("Hola", font, 20);
    // Since a is still held, its address cannot be reused, so a different pointer does mean a
    // different layout.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(b->atlasEpoch, lib.atlas().epoch());
    // The new layout has replaced the old one and is served again, rather than being rebuilt on
    // each call.
    EXPECT_EQ(cache.get("Hola", font, 20).get(), b.get());
}

TEST_F(TextLayoutTest, CacheEvictsTheLeastRecentlyUsed) {
    // Room for two entries. The lookups themselves change the order of use, so the calls below
    // cannot be swapped freely.
    TextLayoutCache cache(2);
    const auto a = cache.get("a", font, 20);
    const auto b = cache.get("b", font, 20);
    EXPECT_EQ(cache.get("a", font, 20).get(), a.get()); // a is now the most recent
    (void)cache.get("c", font, 20);                     // evicts b
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.get("a", font, 20).get(), a.get());
    // Asked for last because it adds an entry again and pushes out c. Holding the old b keeps its
    // address taken, so the pointers can only differ if the layout is new.
    EXPECT_NE(cache.get("b", font, 20).get(), b.get());
    EXPECT_EQ(b->quads.size(), 1u) << "an evicted layout stays valid for its holder";
}

} // namespace
} // namespace bailo::text
