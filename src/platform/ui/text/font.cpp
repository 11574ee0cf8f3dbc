/*
 * Turns font files into measured and rasterised glyphs through FreeType. FontLibrary::Impl opens a
 * face over the bytes of a font and keeps the resulting Font under its key, or records a fallback
 * when that fails. Metrics, advances, kerning and bitmaps first go through Impl::size, which makes
 * the pixel size current on the face; characters then go through Impl::glyph, which looks one up
 * once per size and caches it. Bitmaps are made later, when Font::glyph asks for them. Fonts of
 * one library share its atlas, so a glyph is rasterised again once the atlas epoch has moved on.
 */
#include "platform/ui/text/font.h"

#include "platform/core/log.h"
#include "platform/ui/text/rate_limit.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace bailo::text {

namespace {

struct FtLibraryDeleter {
    void operator()(FT_Library lib) const noexcept { FT_Done_FreeType(lib); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using FtLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;

// Light hinting snaps only vertically: stems stay crisp at UI sizes while advances keep their
// design widths, so kerning and centring are not thrown off by per-glyph rounding.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT;

// Enough to cover every character a user could plausibly throw at one font; past that the
// set would only grow with hostile input.
constexpr std::size_t kMaxLoggedMissing = 512;

[[nodiscard]] std::string hexCodePoint(char32_t c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "U+";
    // At least four digits, as Unicode notation has it: 0x41 gives U+0041 and 0x1F600 gives
    // U+1F600.
    int digits = c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4;
    for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(c >> (i * 4)) & 0xF]);
    return out;
}

[[nodiscard]] std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Coverage as one byte per pixel, rows top first, whatever the rasteriser produced.
[[nodiscard]] bool coverageOf(const FT_Bitmap& bm, std::vector<std::uint8_t>& out) {
    const int w = static_cast<int>(bm.width);
    const int h = static_cast<int>(bm.rows);
    // Done before the early returns, so a blank glyph such as a space leaves an empty vector, not
    // the previous glyph's coverage in the reused buffer.
    out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    if (w == 0 || h == 0) return true;
    if (bm.buffer == nullptr) return false;
    // With a negative pitch the buffer starts at the bottom row.
    const int pitch = bm.pitch;
    // Finds row y counted from the top. With h = 10 and a pitch of -16, row 0 is read at byte 9 *
    // 16 = 144.
    const auto rowPtr = [&](int y) {
        const int from = pitch >= 0 ? y : (h - 1 - y);
        return bm.buffer + static_cast<std::ptrdiff_t>(from) * std::abs(pitch);
    };
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = rowPtr(y);
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            if (bm.num_grays == 256) {
                std::copy(src, src + w, dst);
            } else {
                // Stretches fewer grey levels to 0..255: with 17 levels maxGray is 16, so 8
                // becomes 8 * 255 / 16 = 127. The floor of 1 avoids a division by zero.
                const int maxGray = std::max(1, bm.num_grays - 1);
                for (int x = 0; x < w; ++x)
                    dst[x] = static_cast<std::uint8_t>(std::min(255, src[x] * 255 / maxGray));
            }
            break;
        case FT_PIXEL_MODE_MONO:
            // One bit per pixel, leftmost in the highest bit: x = 10 reads byte 1 with mask 0x80
            // >> 2 = 0x20.
            for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            break;
        case FT_PIXEL_MODE_BGRA:
            // A colour glyph is reduced to its alpha, the fourth byte, because the atlas stores
            // coverage and no colour.
            for (int x = 0; x < w; ++x) dst[x] = src[x * 4 + 3];
            break;
        default: return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct Font::Impl {
    // One character at one pixel size. The index and advance are filled on the first lookup, the
    // bitmap on the first Font::glyph call. A character the font lacks is stored as well, so its
    // lookup is not repeated.
    struct Glyph {
        FT_UInt index = 0; // 0: the font lacks the character
        float advance = 0;
        bool rasterised = false;
        bool unrasterisable = false; // too big for a page or an unusable bitmap; never retried
        GlyphBitmap bitmap;
    };
    struct Size {
        FT_Size handle = nullptr; // owned by the face
        FontMetrics metrics;
        std::unordered_map<char32_t, Glyph> glyphs;
    };

    GlyphAtlas* atlas = nullptr; // the owning library's
    std::string key;
    std::vector<std::uint8_t> bytes; // the face reads from these for as long as it lives
    // Declared after bytes so that it is destroyed first, while the memory it reads is still
    // there.
    FtFacePtr face;
    std::map<int, Size> sizes;
    std::unordered_set<char32_t> loggedMissing;
    detail::LogRateLimit sizeLog;
    detail::LogRateLimit rasterLog;
    std::vector<std::uint8_t> scratch;

    // Plausible proportions for a font that cannot be sized, so lines still get a height: 20 px
    // gives 16 above the baseline, 4 below and a line height of 24.
    [[nodiscard]] static FontMetrics guessedMetrics(int px) noexcept {
        return {0.8f * static_cast<float>(px), -0.2f * static_cast<float>(px), 1.2f * static_cast<float>(px)};
    }

    // The size object for `px`, made current. Null when the face cannot take that size.
    Size* size(int px) {
        if (!face) return nullptr;
        const int clamped = Font::clampPixelSize(px);
        if (clamped != px) {
            std::uint64_t held = 0;
            if (sizeLog.allow(held))
                log::warn("text: pixel size ", px, " for '", key, "' clamped to ", clamped, " (", held,
                          " similar held back)");
        }
        auto it = sizes.find(clamped);
        if (it == sizes.end()) {
            FT_Size handle = nullptr;
            // FT_Set_Pixel_Sizes works on the face's active size, so the new size object has to be
            // activated first; otherwise the previously active one would be rescaled. A width of 0
            // means the same as the height.
            if (FT_New_Size(face.get(), &handle) != 0 || FT_Activate_Size(handle) != 0 ||
                FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(clamped)) != 0) {
                std::uint64_t held = 0;
                if (sizeLog.allow(held)) log::error("text: '", key, "' cannot be sized to ", clamped, " px");
                // The failed size is not cached, so the next request for it tries again.
                if (handle) FT_Done_Size(handle);
                return nullptr;
            }
            Size s;
            s.handle = handle;
            // FreeType gives these in 26.6 fixed point, 64 units to the pixel: an ascender of 1216
            // is 19 px.
            const FT_Size_Metrics& m = face->size->metrics;
            s.metrics = {static_cast<float>(m.ascender) / 64.f, static_cast<float>(m.descender) / 64.f,
                         static_cast<float>(m.height) / 64.f};
            it = sizes.emplace(clamped, std::move(s)).first;
            return &it->second;
        }
        // An earlier call may have left the face at another size, and both glyph loading and
        // kerning use the active one.
        if (FT_Activate_Size(it->second.handle) != 0) return nullptr;
        return &it->second;
    }

    // Expects `s` to be the current size.
    Glyph& glyph(Size& s, char32_t cp) {
        auto it = s.glyphs.find(cp);
        if (it != s.glyphs.end()) return it->second;
        Glyph g;
        g.index = FT_Get_Char_Index(face.get(), cp);
        if (g.index == 0) {
            noteMissing(cp);
        } else if (FT_Load_Glyph(face.get(), g.index, kLoadFlags) == 0) {
            // The linear advance is 16.16 fixed point and not rounded by hinting: 786432 is 12 px.
            g.advance = static_cast<float>(face->glyph->linearHoriAdvance) / 65536.f;
        } else {
            std::uint64_t held = 0;
            if (rasterLog.allow(held))
                log::error("text: '", key, "' cannot load the glyph for ", hexCodePoint(cp));
            // From here on the character counts as missing at this size: its advance is 0 and
            // Font::glyph returns nothing for it.
            g.index = 0;
        }
        return s.glyphs.emplace(cp, g).first->second;
    }

    // The set is kept per font, so a character missing at several sizes is reported once. The
    // 513th insertion takes it over the limit and logs the closing line; later calls return at the
    // first test.
    void noteMissing(char32_t cp) {
        if (loggedMissing.size() > kMaxLoggedMissing || loggedMissing.contains(cp)) return;
        loggedMissing.insert(cp);
        if (loggedMissing.size() > kMaxLoggedMissing)
            log::warn("text: '", key, "' lacks many characters; no longer logging each one");
        else
            log::warn("text: '", key, "' has no glyph for ", hexCodePoint(cp), "; it is left out");
    }

    // Renders at the face's current size, so size() must have run for this glyph's size just
    // before. It also places a glyph anew after the atlas was cleared; the flag is dropped first
    // so that a failure does not leave a stale region in use.
    void rasterise(Glyph& g, char32_t cp) {
        g.rasterised = false;
        if (FT_Load_Glyph(face.get(), g.index, kLoadFlags | FT_LOAD_RENDER) != 0 ||
            !coverageOf(face->glyph->bitmap, scratch)) {
            std::uint64_t held = 0;
            if (rasterLog.allow(held))
                log::error("text: '", key, "' cannot rasterise ", hexCodePoint(cp), " (", held,
                           " similar held back)");
            g.unrasterisable = true;
            return;
        }
        const FT_GlyphSlot slot = face->glyph;
        const int w = static_cast<int>(slot->bitmap.width);
        const int h = static_cast<int>(slot->bitmap.rows);
        // scratch is tightly packed, so its pitch equals the width. A full atlas clears itself in
        // this call, which makes the regions of glyphs placed earlier stale; Font::glyph notices
        // that by their epoch.
        auto region = atlas->add(w, h, scratch, w);
        if (!region) {
            std::uint64_t held = 0;
            if (rasterLog.allow(held))
                log::warn("text: glyph ", hexCodePoint(cp), " of '", key, "' is ", w, "x", h,
                          " px, too big for an atlas page of ", atlas->pageSize(), "; it is left out");
            g.unrasterisable = true;
            return;
        }
        g.bitmap = {slot->bitmap_left, slot->bitmap_top, w, h, *region};
        g.rasterised = true;
    }
};

Font::Font(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Font::~Font() = default;

const std::string& Font::key() const noexcept { return impl_->key; }
bool Font::valid() const noexcept { return impl_->face != nullptr; }
bool Font::hasKerning() const noexcept { return impl_->face && FT_HAS_KERNING(impl_->face.get()); }

// Asks the character map directly, which needs no size, and neither caches nor logs a miss.
bool Font::hasGlyph(char32_t cp) const noexcept {
    return impl_->face && FT_Get_Char_Index(impl_->face.get(), cp) != 0;
}

int Font::clampPixelSize(int pixelSize) noexcept {
    return std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
}

FontMetrics Font::metrics(int pixelSize) {
    if (Impl::Size* s = impl_->size(pixelSize)) return s->metrics;
    return Impl::guessedMetrics(clampPixelSize(pixelSize));
}

float Font::advance(char32_t cp, int pixelSize) {
    Impl::Size* s = impl_->size(pixelSize);
    return s ? impl_->glyph(*s, cp).advance : 0.f;
}

float Font::kerning(char32_t left, char32_t right, int pixelSize) {
    if (!hasKerning()) return 0.f;
    Impl::Size* s = impl_->size(pixelSize);
    if (!s) return 0.f;
    const FT_UInt l = impl_->glyph(*s, left).index;
    const FT_UInt r = impl_->glyph(*s, right).index;
    if (l == 0 || r == 0) return 0.f;
    FT_Vector delta{};
    // Unfitted kerning keeps fractions of a pixel, in line with the unrounded advances. The result
    // is in 26.6 units, so -96 is -1.5 px.
    if (FT_Get_Kerning(impl_->face.get(), l, r, FT_KERNING_UNFITTED, &delta) != 0) return 0.f;
    return static_cast<float>(delta.x) / 64.f;
}

std::optional<GlyphBitmap> Font::glyph(char32_t cp, int pixelSize) {
    Impl::Size* s = impl_->size(pixelSize);
    if (!s) return std::nullopt;
    Impl::Glyph& g = impl_->glyph(*s, cp);
    if (g.index == 0 || g.unrasterisable) return std::nullopt;
    // A blank glyph takes no atlas space, so it stays usable across epochs. One with pixels is
    // rasterised again when its region dates from before the last clear.
    const bool blank = g.rasterised && (g.bitmap.width == 0 || g.bitmap.height == 0);
    if (!g.rasterised || (!blank && g.bitmap.region.epoch != impl_->atlas->epoch())) impl_->rasterise(g, cp);
    if (!g.rasterised) return std::nullopt;
    return g.bitmap;
}

GlyphAtlas& Font::atlas() noexcept { return *impl_->atlas; }
const GlyphAtlas& Font::atlas() const noexcept { return *impl_->atlas; }

// ---------------------------------------------------------------------------------------------

struct FontLibrary::Impl {
    // Declared first so that it is destroyed last: FT_Done_FreeType also destroys faces that are
    // still open, and the fonts below would then close theirs a second time.
    FtLibraryPtr ft;
    GlyphAtlas atlas;
    // The unique_ptr keeps a Font at a fixed address while the map grows; the references handed
    // out and the raw pointers below depend on that.
    std::unordered_map<std::string, std::unique_ptr<Font>> fonts; // by path or memory key
    std::unordered_map<std::string, Font*> fallbacks;             // keys that failed to load
    std::unordered_map<std::string, Font*> names;
    std::unordered_set<std::string> loggedUnknownNames;
    Font* regular = nullptr;
    Font* bold = nullptr;
    std::string systemRegularPath;

    Impl(const GlyphAtlasOptions& atlasOptions, std::string systemRegular)
        : atlas(atlasOptions), systemRegularPath(std::move(systemRegular)) {
        FT_Library lib = nullptr;
        // On failure ft stays null, open() refuses whatever it is given, and the regular font ends
        // up as a placeholder.
        if (const FT_Error err = FT_Init_FreeType(&lib); err != 0) {
            log::error("text: FreeType failed to start (error ", err, "); no text will show");
        } else {
            ft.reset(lib);
        }
    }

    // Null when the bytes are not a usable scalable font.
    Font* open(const std::string& key, std::vector<std::uint8_t> bytes) {
        if (!ft) return nullptr;
        auto impl = std::make_unique<Font::Impl>();
        impl->atlas = &atlas;
        impl->key = key;
        // Moved into place before the face is opened, because FreeType does not copy the bytes but
        // goes on reading them at this address.
        impl->bytes = std::move(bytes);
        FT_Face face = nullptr;
        if (const FT_Error err = FT_New_Memory_Face(ft.get(), impl->bytes.data(),
                                                    static_cast<FT_Long>(impl->bytes.size()), 0, &face);
            err != 0) {
            log::error("text: '", key, "' is not a font FreeType can read (error ", err, ")");
            return nullptr;
        }
        impl->face.reset(face);
        if (!FT_IS_SCALABLE(face)) {
            log::error("text: '", key, "' has only fixed-size bitmaps; an outline font is needed");
            return nullptr;
        }
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
            log::warn("text: '", key, "' has no Unicode character map; most characters will be missing");
        auto font = std::unique_ptr<Font>(new Font(std::move(impl)));
        Font* raw = font.get();
        // The key must not be in fonts yet, which load() and loadFromMemory() check through
        // find(). With a duplicate, emplace would keep the old entry and the new Font would be
        // destroyed, leaving raw dangling.
        fonts.emplace(key, std::move(font));
        return raw;
    }

    // Stands in for the regular font when even that is unreadable, so callers always get a font.
    Font* placeholder(const std::string& key) {
        // No face is set, so valid() is false, advances are 0, metrics are guessed and glyph()
        // returns nothing.
        auto impl = std::make_unique<Font::Impl>();
        impl->atlas = &atlas;
        impl->key = key;
        auto font = std::unique_ptr<Font>(new Font(std::move(impl)));
        Font* raw = font.get();
        fonts.emplace(key, std::move(font));
        return raw;
    }

    Font& fallbackFor(const std::string& key) {
        Font* f = regular;
        if (!f) {
            // Still loading the regular font itself: the system font stands in for a bundled one.
            f = key != systemRegularPath ? &load(systemRegularPath) : placeholder(key);
        }
        fallbacks.emplace(key, f);
        return *f;
    }

    // Paths and memory keys share one namespace, so a memory key equal to a loaded path returns
    // that font.
    Font* find(const std::string& key) {
        if (auto it = fonts.find(key); it != fonts.end()) return it->second.get();
        if (auto it = fallbacks.find(key); it != fallbacks.end()) return it->second;
        return nullptr;
    }

    Font& load(const std::string& path) {
        if (Font* f = find(path)) return *f;
        auto bytes = readFile(path);
        if (!bytes) {
            log::error("text: cannot read font file '", path, "'; using ",
                       regular
                           ? "the regular font"
                           : (path != systemRegularPath ? systemRegularPath : "no font: text will not show"));
            return fallbackFor(path);
        }
        if (Font* f = open(path, std::move(*bytes))) return *f;
        log::error("text: using ", regular ? "the regular font" : systemRegularPath, " instead of '", path,
                   "'");
        return fallbackFor(path);
    }
};

FontLibrary::FontLibrary(FontLibraryOptions options)
    : impl_(std::make_unique<Impl>(options.atlas, options.systemRegularPath)) {
    // The regular font comes first because fallbackFor() hands it out for later failures,
    // including that of boldPath.
    impl_->regular = &impl_->load(options.regularPath);
    Font* bold = &impl_->load(options.boldPath);
    // Getting the regular font back means that boldPath failed or leads to the same font. If
    // boldPath already is the system path, there is nothing else to try.
    if (bold == impl_->regular && options.boldPath != options.systemBoldPath) {
        Font* systemBold = &impl_->load(options.systemBoldPath);
        if (systemBold->valid()) {
            log::info("text: bold text uses '", options.systemBoldPath, "' instead");
            bold = systemBold;
        }
    }
    impl_->bold = bold;
    impl_->names["regular"] = impl_->regular;
    impl_->names["bold"] = impl_->bold;
}

FontLibrary::~FontLibrary() = default;

Font& FontLibrary::load(const std::string& path) { return impl_->load(path); }

// A key that failed once stays bound to its fallback, so later bytes under the same key are not
// looked at.
Font& FontLibrary::loadFromMemory(const std::string& key, std::vector<std::uint8_t> bytes) {
    if (Font* f = impl_->find(key)) return *f;
    if (Font* f = impl_->open(key, std::move(bytes))) return *f;
    log::error("text: using the regular font instead of '", key, "'");
    return impl_->fallbackFor(key);
}

// Replaces an earlier entry of that name, but regular() and bold() keep their own pointers. Just
// the address is stored, so the font must outlive its use under this name.
void FontLibrary::registerFont(const std::string& name, Font& font) { impl_->names[name] = &font; }

Font& FontLibrary::font(std::string_view name) {
    std::string key(name);
    if (auto it = impl_->names.find(key); it != impl_->names.end()) return *it->second;
    if (impl_->loggedUnknownNames.insert(key).second)
        log::warn("text: no font registered as '", key, "'; using the regular font");
    return *impl_->regular;
}

Font& FontLibrary::regular() noexcept { return *impl_->regular; }
Font& FontLibrary::bold() noexcept { return *impl_->bold; }
GlyphAtlas& FontLibrary::atlas() noexcept { return impl_->atlas; }
const GlyphAtlas& FontLibrary::atlas() const noexcept { return impl_->atlas; }

} // namespace bailo::text
