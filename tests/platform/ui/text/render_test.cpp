/*
 * Draws layouts into images in memory and scans the pixels, so the tests see what ends up on the
 * canvas and not just the computed positions. The path is layoutText, then drawTextLayout with the
 * same library's atlas, then inkBounds or a loop over the pixels; renderTextToImage does layout
 * and drawing in one call. Layout and atlas have to match, because the glyph pixels are read from
 * the atlas at drawing time. Some tests also write a PNG to look at.
 */
#include "platform/ui/text/text_render.h"

#include "text_test_support.h"

#include <gtest/gtest.h>

namespace bailo::text {
namespace {

using testing::inkBounds;
using testing::writePng;

// Mixes accents, inverted punctuation, letter pairs that kern and a forced line break, so one
// picture shows them together.
constexpr const char* kParagraph =
    "¡Bienvenidos a Bailoteo! Pon tu cara en un bailarín, elige la ropa y el baile, "
    "y comparte el vídeo. AVATAR Wavy kerning.\nSegunda línea: ñandú, pingüino, acción.";

class TextRenderTest : public ::testing::Test {
protected:
    // Glyphs land in this library's atlas during layout, so drawing has to be given the atlas of
    // the same library.
    FontLibrary lib;
};

TEST_F(TextRenderTest, InkStaysInsideTheBox) {
    // The 300 by 200 canvas is larger than the box on all sides, so ink that leaves the box still
    // lands on the canvas and is caught.
    const int boxX = 40, boxY = 30, boxW = 220, boxH = 120;
    const LayoutOptions o{
        .boxWidth = boxW, .boxHeight = boxH, .hAlign = HAlign::Center, .vAlign = VAlign::Middle};
    const TextLayout layout = layoutText("Baila conmigo esta noche", lib.regular(), 28, o);
    ASSERT_TRUE(layout.fits);
    Image canvas(300, 200, PixelFormat::RGBA32);
    // The layout's coordinates are relative to its box; the last two arguments move the box to its
    // place on the canvas.
    drawTextLayout(canvas, layout, lib.atlas(), {20, 30, 200, 255}, boxX, boxY);
    writePng(canvas, "ink_in_box.png");

    const auto ink = inkBounds(canvas);
    ASSERT_FALSE(ink.empty());
    EXPECT_GT(ink.count, 300);
    EXPECT_GE(ink.minX, boxX);
    EXPECT_GE(ink.minY, boxY);
    // maxX is inclusive, so the last allowed column is 40 + 220 - 1 = 259.
    EXPECT_LT(ink.maxX, boxX + boxW);
    EXPECT_LT(ink.maxY, boxY + boxH);
    // Middle alignment puts the ink roughly in the middle of the box.
    EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, boxX + boxW / 2.0, 6.0);
    // Looser than the horizontal check: the line height reserves room for ascenders and descenders
    // that the ink does not fill evenly.
    EXPECT_NEAR((ink.minY + ink.maxY) / 2.0, boxY + boxH / 2.0, 10.0);
}

TEST_F(TextRenderTest, ColourAndCoverage) {
    const Color32 red{230, 20, 40, 255};
    const Image img = renderTextToImage("Ola", lib.bold(), 40, {}, red);
    ASSERT_FALSE(img.empty());
    int solid = 0, partial = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Color32 p = img.pixel(x, y);
            // Alpha is replaced by 255 so that only the colour is compared. This includes fully
            // transparent pixels, which must carry the text colour too, or scaling the image would
            // blend a dark fringe into the edges.
            EXPECT_EQ((Color32{p.r, p.g, p.b, 255}), red) << "straight alpha keeps the colour everywhere";
            solid += p.a == 255;
            partial += p.a > 0 && p.a < 255;
        }
    EXPECT_GT(solid, 50);
    EXPECT_GT(partial, 10) << "edges are antialiased";
}

TEST_F(TextRenderTest, ColourAlphaScalesCoverage) {
    const Image full = renderTextToImage("I", lib.bold(), 40, {}, {0, 0, 0, 255});
    // The same text, font and size give images of equal dimensions, which lets one loop read both.
    const Image half = renderTextToImage("I", lib.bold(), 40, {}, {0, 0, 0, 128});
    int maxFull = 0, maxHalf = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            maxFull = std::max<int>(maxFull, full.pixel(x, y).a);
            maxHalf = std::max<int>(maxHalf, half.pixel(x, y).a);
        }
    EXPECT_EQ(maxFull, 255);
    // Coverage is multiplied by the colour's alpha: full coverage times 128 / 255 gives 128, with
    // 1 left for rounding.
    EXPECT_NEAR(maxHalf, 128, 1);
}

TEST_F(TextRenderTest, BlendsOverAnOpaqueRgbBackground) {
    Image canvas(120, 60, PixelFormat::RGB24);
    canvas.fill({255, 255, 255, 255});
    const TextLayout layout = layoutText("Hola", lib.regular(), 32, {.boxWidth = 120, .boxHeight = 60});
    drawTextLayout(canvas, layout, lib.atlas(), {0, 0, 0, 255});
    // RGB24 has no alpha, so ink is whatever differs from the background. The white has to be
    // passed in, as the default black would count the blank canvas as ink.
    const auto ink = inkBounds(canvas, {255, 255, 255, 255});
    EXPECT_GT(ink.count, 100);
    int black = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) black += canvas.pixel(x, y) == Color32{0, 0, 0, 255};
    // Pixels with full coverage must end up pure black; any white left over from blending would
    // make them a dark grey.
    EXPECT_GT(black, 30);
}

TEST_F(TextRenderTest, ClipsAtTheImageEdges) {
    const TextLayout layout = layoutText("Baila", lib.regular(), 40);
    Image canvas(30, 20, PixelFormat::RGBA32);
    drawTextLayout(canvas, layout, lib.atlas(), {255, 255, 255, 255}, -15, -10);
    // Only the 5 by 5 px corner at the lower right remains for this draw, while the one before it
    // loses its top and left edges. Both must stay within the pixel buffer.
    drawTextLayout(canvas, layout, lib.atlas(), {255, 255, 255, 255}, 25, 15);
    EXPECT_FALSE(inkBounds(canvas).empty());
}

TEST_F(TextRenderTest, StaleLayoutIsNotDrawn) {
    const TextLayout layout = layoutText("Baila", lib.regular(), 30);
    // Starts a new epoch, after which the layout's rectangles may hold other glyphs or nothing.
    // Drawing nothing is better than drawing wrong letters.
    lib.atlas().clear();
    Image canvas(200, 60, PixelFormat::RGBA32);
    drawTextLayout(canvas, layout, lib.atlas(), {255, 255, 255, 255});
    EXPECT_TRUE(inkBounds(canvas).empty());
}

TEST_F(TextRenderTest, EmptyTextGivesAnEmptyOrBlankImage) {
    EXPECT_TRUE(renderTextToImage("", lib.regular(), 20, {}, {0, 0, 0, 255}).empty());
    // Without a box the image takes its size from the text, which is zero here. With a box it
    // keeps the box's size and stays transparent.
    const Image boxed =
        renderTextToImage("", lib.regular(), 20, {.boxWidth = 10, .boxHeight = 8}, {0, 0, 0, 255});
    EXPECT_EQ(boxed.width(), 10);
    EXPECT_EQ(boxed.height(), 8);
    EXPECT_TRUE(inkBounds(boxed).empty());
}

// Not an assertion-heavy test: it writes the picture a person should look at when layout
// changes, with the box outlined.
TEST_F(TextRenderTest, ParagraphPicture) {
    const int pad = 10, boxW = 360, boxH = 220;
    Image canvas(boxW + 2 * pad, boxH + 2 * pad, PixelFormat::RGB24);
    canvas.fill({250, 246, 236, 255});
    // The frame runs one pixel outside the box, over columns 9 and 370 around the box's 10 to 369,
    // so it never covers text that touches the edge.
    for (int x = pad - 1; x <= pad + boxW; ++x) {
        canvas.setPixel(x, pad - 1, {200, 80, 80, 255});
        canvas.setPixel(x, pad + boxH, {200, 80, 80, 255});
    }
    for (int y = pad - 1; y <= pad + boxH; ++y) {
        canvas.setPixel(pad - 1, y, {200, 80, 80, 255});
        canvas.setPixel(pad + boxW, y, {200, 80, 80, 255});
    }
    const LayoutOptions o{.boxWidth = boxW,
                          .boxHeight = boxH,
                          .hAlign = HAlign::Center,
                          .vAlign = VAlign::Middle,
                          .lineSpacing = 1.15f,
                          .bestFit = true,
                          .minPixelSize = 10,
                          .maxPixelSize = 40};
    const TextLayout layout = layoutText(kParagraph, lib.regular(), 40, o);
    drawTextLayout(canvas, layout, lib.atlas(), {30, 30, 60, 255}, pad, pad);
    EXPECT_TRUE(layout.fits);
    EXPECT_GE(layout.lineCount(), 4);
    // writePng returns an empty string on failure, so the test fails when the picture could not be
    // saved.
    EXPECT_FALSE(writePng(canvas, "paragraph.png").empty());
    EXPECT_FALSE(writePng(lib.atlas().page(0), "atlas_page0.png").empty());
}

} // namespace
} // namespace bailo::text
