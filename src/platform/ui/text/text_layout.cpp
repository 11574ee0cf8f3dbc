/*
 * Turns UTF-8 text into positioned glyph quads. Text is decoded once into code points; arrange
 * breaks them into lines and measures the block, which bestFitSize repeats at several pixel sizes
 * when asked. layoutDecoded then aligns the block and placeGlyphs fetches glyphs and emits quads.
 * Line ranges are indices into the decoded vector, so the stages must share one vector, and
 * breaking and placement must add up advances and kerning alike or drawn lines would not match
 * their measured widths. The cache keeps finished layouts and reuses one only while the atlas
 * epoch it recorded is current.
 */
#include "platform/ui/text/text_layout.h"

#include "platform/core/log.h"
#include "platform/ui/text/rate_limit.h"
#include "platform/ui/text/utf8.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <list>
#include <unordered_map>

namespace bailo::text {

namespace {

// Widths are sums of fractional advances; a line that fits exactly must not wrap on rounding.
constexpr float kFitSlack = 0.01f;
// A tab moves the pen by four space advances from wherever it stands; there are no tab stops, so
// columns do not line up.
constexpr int kTabSpaces = 4;
// Counted in UTF-16 units, because truncateUtf16 does the cutting.
constexpr std::size_t kLoggedPrefix = 40;

struct Char {
    char32_t cp;
    std::uint32_t byteOffset;
};

// U+200B allows a break without adding width. The no-break space U+00A0 is neither here nor in
// isInvisible, so it is treated like a letter of its word.
[[nodiscard]] bool isBreakSpace(char32_t c) noexcept { return c == U' ' || c == U'\t' || c == 0x200B; }

// Control characters and format marks that have no ink and no advance: passing them to the
// font would only log them as missing.
[[nodiscard]] bool isInvisible(char32_t c) noexcept {
    // Tab falls in the first range, so code that gives a tab its width has to test for it before
    // asking here.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x00AD || c == 0x200B || c == 0x200C || c == 0x200D ||
           c == 0x2060 || c == 0xFEFF;
}

void reportInvalidUtf8(std::string_view text, std::size_t at) {
    // One limit serves all texts, so a second bad label within the interval is only counted, not
    // logged.
    static detail::SharedLogRateLimit limit;
    std::uint64_t held = 0;
    if (!limit.allow(held)) return;
    const std::string_view prefix = truncateUtf16(text, kLoggedPrefix);
    log::warn("text: invalid UTF-8 at byte ", at, " of \"", sanitizeUtf8(prefix),
              prefix.size() < text.size() ? "..." : "", "\"; shown as U+FFFD (", held, " similar held back)");
}

// Yields one entry per decoding step, with U+FFFD for each malformed sequence. Only the first bad
// position is kept, so a text full of errors makes a single report.
[[nodiscard]] std::vector<Char> decode(std::string_view text) {
    std::vector<Char> chars;
    // A step covers at least one byte, so the byte count is an upper bound on the entries.
    chars.reserve(text.size());
    std::size_t firstInvalid = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Step s = decodeUtf8At(text, pos);
        if (!s.valid && firstInvalid == std::string_view::npos) firstInvalid = pos;
        chars.push_back({s.codePoint, static_cast<std::uint32_t>(pos)});
        pos += s.length;
    }
    if (firstInvalid != std::string_view::npos) reportInvalidUtf8(text, firstInvalid);
    return chars;
}

// NaN, infinite and negative sizes all become 0, which the rest of the layout reads as an
// unbounded side.
[[nodiscard]] float sanitized(float v) noexcept { return std::isfinite(v) && v > 0 ? v : 0.f; }

[[nodiscard]] LayoutOptions sanitized(LayoutOptions o) noexcept {
    o.boxWidth = sanitized(o.boxWidth);
    o.boxHeight = sanitized(o.boxHeight);
    // A spacing of 0 is kept and puts all lines on one baseline; only a non-finite value falls
    // back to 1.
    o.lineSpacing = std::isfinite(o.lineSpacing) ? std::clamp(o.lineSpacing, 0.f, 100.f) : 1.f;
    return o;
}

// Half-open range of indices into the decoded characters. The width stops at the last drawn
// character, so trailing spaces do not count.
struct Line {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    float width = 0;
};

// Everything that depends on the glyph sequence but not on where the block ends up.
class Shaper {
public:
    Shaper(Font& font, int pixelSize) : font_(font), px_(pixelSize) {}

    // Pen movement for `cp` after `prev` (0 at the start of a line), kerning included.
    [[nodiscard]] float step(char32_t prev, char32_t cp) {
        // Must come before the isInvisible test, which would give a tab no width. Tabs are not
        // kerned.
        if (cp == U'\t') return kTabSpaces * font_.advance(U' ', px_);
        if (isInvisible(cp)) return 0.f;
        const float kern = prev != 0 ? font_.kerning(prev, cp, px_) : 0.f;
        return kern + font_.advance(cp, px_);
    }
    // The kerning part of step alone: placeGlyphs needs the pen after kerning but before the
    // advance to position the glyph. Both must skip the same characters.
    [[nodiscard]] float kerning(char32_t prev, char32_t cp) {
        return prev != 0 && !isInvisible(cp) && cp != U'\t' ? font_.kerning(prev, cp, px_) : 0.f;
    }
    // Whether `cp` is drawn and so moves the kerning context along.
    [[nodiscard]] bool visible(char32_t cp) const noexcept { return !isInvisible(cp) && font_.hasGlyph(cp); }

    // Greedy: each line takes as many words as fit; a word alone too wide is split between
    // characters, and every line holds at least one visible character so the loop advances.
    void breakParagraph(const std::vector<Char>& chars, std::uint32_t b, std::uint32_t e, float maxWidth,
                        std::vector<Line>& out) {
        std::uint32_t i = b;
        // The body runs once even when b equals e, which is how a blank line gets its own empty
        // Line.
        do {
            const std::uint32_t lineStart = i;
            float pen = 0;
            char32_t prev = 0;
            // visibleEnd is one past the last drawn character and visibleWidth the pen just after
            // it; spaces move only the pen, so they stay out of a line's width until another glyph
            // follows.
            std::uint32_t visibleEnd = lineStart;
            float visibleWidth = 0;
            bool haveBreak = false;
            Line atBreak;
            std::uint32_t resumeAt = 0;
            bool broke = false;
            for (; i < e; ++i) {
                const char32_t cp = chars[i].cp;
                // For a character that turns out not to be visible this value is dropped below,
                // leaving pen and prev as they were, so its neighbours kern as if adjacent.
                const float adv = step(prev, cp);
                if (isBreakSpace(cp)) {
                    // Only the first space of a run records a break, since visibleEnd does not
                    // change during the run. Leading spaces record none, as a break there would
                    // produce an empty line.
                    if (visibleEnd > lineStart && (!haveBreak || atBreak.end != visibleEnd)) {
                        haveBreak = true;
                        atBreak = {lineStart, visibleEnd, visibleWidth};
                        resumeAt = i;
                    }
                    pen += adv;
                    // The zero-width space leaves prev alone, so the letters on either side of it
                    // still kern with each other.
                    if (cp != 0x200B) prev = cp;
                    continue;
                }
                if (!visible(cp)) continue;
                // Spaces never trigger a wrap; the next visible character does. With 3 px per
                // character and a 10 px limit, "ab cd" reaches 9 after the space and 12 with "c",
                // so the line "ab" is emitted with width 6 and the next one starts at "c". The
                // visibleEnd test lets a first character through even if it is too wide.
                if (pen + adv > maxWidth + kFitSlack && visibleEnd > lineStart) {
                    if (haveBreak) {
                        out.push_back(atBreak);
                        // Goes back to the first space of the break and skips the run, so the next
                        // line starts with the word that did not fit.
                        i = resumeAt;
                        while (i < e && isBreakSpace(chars[i].cp)) ++i;
                    } else {
                        // No break in this line, so it ends just before the overflowing character,
                        // which opens the next line. At 3 px each with a 10 px limit, "abcd"
                        // becomes "abc" and "d".
                        out.push_back({lineStart, i, visibleWidth});
                        splitWord_ = true;
                    }
                    broke = true;
                    break;
                }
                pen += adv;
                prev = cp;
                visibleEnd = i + 1;
                visibleWidth = pen;
            }
            // The paragraph's end was reached, so what remains is its last line, possibly with
            // nothing visible in it.
            if (!broke) {
                out.push_back({lineStart, visibleEnd, visibleWidth});
                return;
            }
        } while (i < e);
    }

    // Whether some line so far had to split a word that was too wide on its own.
    [[nodiscard]] bool splitWord() const noexcept { return splitWord_; }

private:
    Font& font_;
    int px_;
    // Stays set once a word has been cut, so each measurement needs its own Shaper.
    bool splitWord_ = false;
};

struct Block {
    std::vector<Line> lines;
    float width = 0;
    float height = 0;
    FontMetrics metrics;
    float lineAdvance = 0;
    bool splitWord = false;
};

// Splits the text at newlines, breaks each paragraph and totals the block, without fetching any
// glyph images. Empty input gives a block with no lines; any other input gives at least one, which
// the height formula relies on.
[[nodiscard]] Block arrange(const std::vector<Char>& chars, Font& font, int px, const LayoutOptions& o) {
    Block block;
    if (chars.empty()) return block;
    Shaper shaper(font, px);
    // With an infinite limit the overflow test never succeeds, so only newlines end lines.
    const float maxWidth = o.wrap && o.boxWidth > 0 ? o.boxWidth : std::numeric_limits<float>::infinity();
    const auto n = static_cast<std::uint32_t>(chars.size());
    std::uint32_t b = 0;
    // Runs one past the last character so the text after the final newline becomes a paragraph
    // too: "a\n" gives two lines, the second empty.
    for (std::uint32_t i = 0; i <= n; ++i) {
        if (i < n && chars[i].cp != U'\n') continue;
        std::uint32_t e = i;
        // The e > b test keeps a blank paragraph from looking at a character that belongs to the
        // one before.
        if (e > b && chars[e - 1].cp == U'\r') --e;
        shaper.breakParagraph(chars, b, e, maxWidth, block.lines);
        b = i + 1;
    }
    block.splitWord = shaper.splitWord();
    block.metrics = font.metrics(px);
    block.lineAdvance = block.metrics.lineHeight * o.lineSpacing;
    for (const Line& l : block.lines) block.width = std::max(block.width, l.width);
    // The descender is subtracted, so it counts as negative below the baseline. With ascender 15,
    // descender -5, line advance 24 and three lines, the height is 20 + 2 * 24 = 68.
    block.height = block.metrics.ascender - block.metrics.descender +
                   static_cast<float>(block.lines.size() - 1) * block.lineAdvance;
    return block;
}

// Uses the same slack as the wrap test, so a line accepted there is not rejected here for
// rounding. A side of 0 always fits.
[[nodiscard]] bool fitsBox(const Block& b, const LayoutOptions& o) noexcept {
    return (o.boxWidth <= 0 || b.width <= o.boxWidth + kFitSlack) &&
           (o.boxHeight <= 0 || b.height <= o.boxHeight + kFitSlack);
}

[[nodiscard]] int bestFitSize(const std::vector<Char>& chars, Font& font, int pixelSize,
                              const LayoutOptions& o) {
    const int hi0 = Font::clampPixelSize(o.maxPixelSize > 0 ? o.maxPixelSize : pixelSize);
    // A minimum above the maximum is pulled down to it, so the range is never empty.
    const int lo0 = std::min(Font::clampPixelSize(o.minPixelSize), hi0);
    // Fitting is monotonic in size except for rare wrap coincidences, so bisection finds the
    // largest fitting size in a handful of measurements instead of one per size.
    int lo = lo0, hi = hi0, best = lo0;
    // best is the largest size that has passed so far. For 8 to 40 the first probe is 24; if it
    // fits, the next is 32, and if that fails, 28. When nothing passes, best is still the minimum.
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        // A size that has to cut a word in two does not fit: "COMPLEMENT-OS" reads worse
        // than a smaller "COMPLEMENTOS". Only when no size keeps the words whole is one cut.
        const Block b = arrange(chars, font, mid, o);
        if (fitsBox(b, o) && !b.splitWord) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

void placeGlyphs(const std::vector<Char>& chars, Font& font, int px, TextLayout& out) {
    // The caller may run this twice on the same layout, so quads from the earlier pass have to go.
    out.quads.clear();
    Shaper shaper(font, px);
    const GlyphAtlas& atlas = font.atlas();
    for (const TextLine& line : out.lines) {
        float pen = line.x;
        char32_t prev = 0;
        for (std::uint32_t i = line.firstChar; i < line.endChar; ++i) {
            const char32_t cp = chars[i].cp;
            if (isBreakSpace(cp)) {
                pen += shaper.step(prev, cp);
                if (cp != 0x200B) prev = cp;
                continue;
            }
            if (!shaper.visible(cp)) continue;
            pen += shaper.kerning(prev, cp);
            prev = cp;
            const auto g = font.glyph(cp, px);
            // A glyph without an image adds no quad but still advances the pen below.
            if (g && g->width > 0 && g->height > 0) {
                GlyphQuad q;
                // Only the quad is rounded; the pen keeps its fraction, so errors do not add up
                // along the line. The baseline is already whole, and top is subtracted because y
                // points down.
                q.rect = {std::round(pen + static_cast<float>(g->left)),
                          line.baseline - static_cast<float>(g->top), static_cast<float>(g->width),
                          static_cast<float>(g->height)};
                q.texels = g->region.rect;
                q.page = g->region.page;
                // One factor serves both axes, so pages are taken as square. On a 1024 px page,
                // texel 256 maps to 0.25.
                const float inv = 1.f / static_cast<float>(atlas.pageSize());
                q.uv = {static_cast<float>(q.texels.x) * inv, static_cast<float>(q.texels.y) * inv,
                        static_cast<float>(q.texels.w) * inv, static_cast<float>(q.texels.h) * inv};
                q.charIndex = i;
                q.byteOffset = chars[i].byteOffset;
                out.quads.push_back(q);
            }
            pen += font.advance(cp, px);
        }
    }
}

[[nodiscard]] TextLayout layoutDecoded(const std::vector<Char>& chars, Font& font, int pixelSize,
                                       const LayoutOptions& options) {
    TextLayout out;
    const LayoutOptions o = sanitized(options);
    int px = Font::clampPixelSize(pixelSize);
    if (o.bestFit && !chars.empty()) px = bestFitSize(chars, font, px, o);
    out.pixelSize = px;
    // Set before the early return so that an empty layout also carries the current epoch and
    // passes the checks in the cache and drawTextLayout.
    out.atlasEpoch = font.atlas().epoch();
    if (chars.empty()) return out;

    const Block block = arrange(chars, font, px, o);
    out.width = block.width;
    out.height = block.height;
    // A word cut in two does not clear this flag, although bestFitSize treats such a size as not
    // fitting.
    out.fits = fitsBox(block, o);

    // Without a box width, lines align against the widest one: centred lines of 100 and 60 start
    // at 0 and 20. A line wider than its box gets a negative x, for example -10 for 120 centred in
    // 100.
    const float refWidth = o.boxWidth > 0 ? o.boxWidth : block.width;
    const auto alignX = [&](float w) {
        switch (o.hAlign) {
        case HAlign::Left: return 0.f;
        case HAlign::Center: return std::round((refWidth - w) * 0.5f);
        case HAlign::Right: return std::round(refWidth - w);
        }
        return 0.f;
    };
    float top = 0;
    if (o.boxHeight > 0) {
        if (o.vAlign == VAlign::Middle) top = std::round((o.boxHeight - block.height) * 0.5f);
        if (o.vAlign == VAlign::Bottom) top = std::round(o.boxHeight - block.height);
    }
    out.y = top;
    out.x = alignX(block.width);
    out.lines.reserve(block.lines.size());
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const Line& l = block.lines[i];
        // Each baseline is computed from the top, not from the previous line, so rounding cannot
        // drift. With ascender 15 and advance 18.5 the baselines are 15, 34 and 52.
        const float baseline =
            std::round(top + block.metrics.ascender + static_cast<float>(i) * block.lineAdvance);
        out.lines.push_back({l.begin, l.end, alignX(l.width), baseline, l.width});
    }

    // A full atlas clears itself mid-pass, which leaves the glyphs placed before it stale;
    // one more pass places them all in the fresh atlas.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint64_t epoch = font.atlas().epoch();
        placeGlyphs(chars, font, px, out);
        // Stores the epoch from before the pass. If the atlas was cleared during both passes, the
        // layout stays marked stale, so drawTextLayout refuses it and the cache lays it out again.
        out.atlasEpoch = epoch;
        if (font.atlas().epoch() == epoch) return out;
    }
    static detail::SharedLogRateLimit limit;
    std::uint64_t held = 0;
    if (limit.allow(held))
        log::error("text: too many glyphs at ", px, " px for the whole glyph atlas (", chars.size(),
                   " characters); the text will not draw (", held, " similar held back)");
    return out;
}

} // namespace

TextLayout layoutText(std::string_view text, Font& font, int pixelSize, const LayoutOptions& options) {
    return layoutDecoded(decode(text), font, pixelSize, options);
}

TextSize measureText(std::string_view text, Font& font, int pixelSize, const LayoutOptions& options) {
    const auto chars = decode(text);
    // Empty text reports no lines at all, whereas a lone newline reports two.
    if (chars.empty()) return {};
    const Block b = arrange(chars, font, Font::clampPixelSize(pixelSize), sanitized(options));
    return {b.width, b.height, static_cast<int>(b.lines.size())};
}

// ---------------------------------------------------------------------------------------------

namespace {

// Views into the key stored in the list entry, whose address never changes, so a lookup
// with the caller's string_view allocates nothing.
struct KeyView {
    std::string_view text;
    const Font* font;
    int pixelSize;
    const LayoutOptions* options;
    // Options are compared by value, because a lookup key points at the caller's object and a
    // stored key at the entry's copy.
    friend bool operator==(const KeyView& a, const KeyView& b) noexcept {
        return a.font == b.font && a.pixelSize == b.pixelSize && a.text == b.text && *a.options == *b.options;
    }
};

// The shifts make the result depend on order, so swapping box width and height gives a different
// combination.
[[nodiscard]] std::size_t mix(std::size_t h, std::size_t v) noexcept {
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
// The bit patterns of the two zeros differ, and the map needs equal keys to have equal hashes.
[[nodiscard]] std::size_t hashFloat(float f) noexcept {
    return f == 0.f ? 0 : std::bit_cast<std::uint32_t>(f); // +0 and -0 compare equal
}

struct KeyHash {
    [[nodiscard]] std::size_t operator()(const KeyView& k) const noexcept {
        const LayoutOptions& o = *k.options;
        std::size_t h = std::hash<std::string_view>{}(k.text);
        h = mix(h, std::hash<const void*>{}(k.font));
        h = mix(h, static_cast<std::size_t>(k.pixelSize));
        h = mix(h, hashFloat(o.boxWidth));
        h = mix(h, hashFloat(o.boxHeight));
        h = mix(h, hashFloat(o.lineSpacing));
        // Each option gets its own bits: Right, Middle and wrap without best fit give 2 + 16 + 256
        // = 274.
        h = mix(h, static_cast<std::size_t>(o.hAlign) | static_cast<std::size_t>(o.vAlign) << 4 |
                       static_cast<std::size_t>(o.wrap) << 8 | static_cast<std::size_t>(o.bestFit) << 9);
        h = mix(h, static_cast<std::size_t>(o.minPixelSize) << 16 ^ static_cast<std::size_t>(o.maxPixelSize));
        return h;
    }
};

} // namespace

struct TextLayoutCache::Impl {
    struct Entry {
        // Owned copy that the index key views. A short string may keep its characters inside the
        // object, so moving an entry would break the key; list nodes stay put.
        std::string text;
        const Font* font;
        int pixelSize;
        LayoutOptions options;
        std::shared_ptr<const TextLayout> layout;
        [[nodiscard]] KeyView key() const noexcept { return {text, font, pixelSize, &options}; }
    };
    std::size_t capacity = 1;
    std::list<Entry> order; // most recently used first
    // Its keys view strings owned by order, so an index element must go before its list node.
    // Being declared later, it is also destroyed first.
    std::unordered_map<KeyView, std::list<Entry>::iterator, KeyHash> index;
};

TextLayoutCache::TextLayoutCache(std::size_t capacity) : impl_(std::make_unique<Impl>()) {
    // At least 1, so the entry just inserted survives the eviction loop.
    impl_->capacity = std::max<std::size_t>(1, capacity);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TextLayoutCache::~TextLayoutCache() = default;

std::shared_ptr<const TextLayout> TextLayoutCache::get(std::string_view text, Font& font, int pixelSize,
                                                       const LayoutOptions& options) {
    const KeyView view{text, &font, pixelSize, &options};
    if (auto it = impl_->index.find(view); it != impl_->index.end()) {
        auto entry = it->second;
        // Splicing relinks the node without copying, so the iterator and the key in the index
        // remain valid.
        impl_->order.splice(impl_->order.begin(), impl_->order, entry);
        if (entry->layout->atlasEpoch == font.atlas().epoch()) {
            ++hits_;
            return entry->layout;
        }
        ++misses_;
        // The key is unchanged, so only the layout is replaced. Holders of the old one keep it
        // alive through their own pointer.
        entry->layout = std::make_shared<const TextLayout>(layoutText(text, font, pixelSize, options));
        return entry->layout;
    }
    ++misses_;
    auto layout = std::make_shared<const TextLayout>(layoutText(text, font, pixelSize, options));
    impl_->order.push_front({std::string(text), &font, pixelSize, options, layout});
    // The key is taken from the stored entry, not from view, whose text and options belong to the
    // caller and may be gone after this call.
    impl_->index.emplace(impl_->order.front().key(), impl_->order.begin());
    while (impl_->order.size() > impl_->capacity) {
        // Must precede pop_back, since the key being looked up reads the string in that node.
        impl_->index.erase(impl_->order.back().key());
        impl_->order.pop_back();
    }
    return layout;
}

void TextLayoutCache::clear() noexcept {
    // Cleared first so that no key is left viewing a freed string. The hit and miss counters keep
    // their values.
    impl_->index.clear();
    impl_->order.clear();
}

std::size_t TextLayoutCache::size() const noexcept { return impl_->order.size(); }

} // namespace bailo::text
