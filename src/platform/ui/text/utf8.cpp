/*
 * Converts between UTF-8, UTF-16 and code points, replacing malformed input with U+FFFD. The
 * functions that read UTF-8 all step through it with decodeUtf8At, so they agree on where a bad
 * sequence ends and how many replacements it yields. Writing UTF-8 goes through appendUtf8, which
 * refuses surrogates and values that are too large.
 */
#include "platform/ui/text/utf8.h"

namespace bailo::text {

namespace {

[[nodiscard]] constexpr bool inRange(unsigned char b, unsigned char lo, unsigned char hi) noexcept {
    return b >= lo && b <= hi;
}

[[nodiscard]] constexpr bool isSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }

} // namespace

// Length is 0 only at or past the end; otherwise it is at least 1, which is what ends the callers'
// loops. A bad sequence covers the bytes that were acceptable so far: E2 82 41 gives one U+FFFD of
// length 2, then "A".
Utf8Step decodeUtf8At(std::string_view bytes, std::size_t pos) noexcept {
    if (pos >= bytes.size()) return {kReplacementChar, 0, false};
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char b0 = at(pos);
    if (b0 < 0x80) return {b0, 1, true};

    // The lead byte fixes the length and the allowed range of the second byte; the narrower
    // ranges after E0, ED, F0 and F4 are what rule out overlong forms, surrogates and values
    // above U+10FFFF without decoding first.
    int length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value = 0;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (inRange(b0, 0xC2, 0xDF)) {
        length = 2;
        value = b0 & 0x1F;
    } else if (inRange(b0, 0xE0, 0xEF)) {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (inRange(b0, 0xF0, 0xF4)) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte or an impossible lead byte is consumed alone.
        return {kReplacementChar, 1, false};
    }

    for (int i = 1; i < length; ++i) {
        const std::size_t p = pos + static_cast<std::size_t>(i);
        if (p >= bytes.size()) return {kReplacementChar, static_cast<std::uint8_t>(i), false};
        const unsigned char b = at(p);
        // The offending byte is not consumed, since it may start the next character.
        if (!inRange(b, lo, hi)) return {kReplacementChar, static_cast<std::uint8_t>(i), false};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3F);
        // The narrowed range applies to the second byte only.
        lo = 0x80;
        hi = 0xBF;
    }
    return {value, static_cast<std::uint8_t>(length), true};
}

std::u32string decodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step s = decodeUtf8At(bytes, pos);
        out.push_back(s.codePoint);
        pos += s.length;
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) noexcept {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step s = decodeUtf8At(bytes, pos);
        if (!s.valid) return false;
        pos += s.length;
    }
    return true;
}

// Valid sequences are copied byte for byte. The result can outgrow the input, because a single bad
// byte becomes the three bytes of U+FFFD.
std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step s = decodeUtf8At(bytes, pos);
        if (s.valid)
            out.append(bytes.substr(pos, s.length));
        else
            appendUtf8(out, kReplacementChar);
        pos += s.length;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    // Replacing first means the branches below only see encodable values; U+FFFD itself takes the
    // three-byte branch.
    if (isSurrogate(c) || c > kMaxCodePoint) c = kReplacementChar;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // U+1F600 comes out as F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) appendUtf8(out, c);
    return out;
}

std::size_t utf8CodePointCount(std::string_view bytes) noexcept {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < bytes.size(); ++n) pos += decodeUtf8At(bytes, pos).length;
    return n;
}

// Matches the length utf8ToUtf16 would produce, without building the string; a malformed sequence
// counts as one unit.
std::size_t utf16Length(std::string_view bytes) noexcept {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step s = decodeUtf8At(bytes, pos);
        units += s.codePoint >= 0x10000 ? 2 : 1;
        pos += s.length;
    }
    return units;
}

// Returns a view into the caller's bytes that never cuts a sequence or a surrogate pair. With a
// limit of 3, "ab" followed by U+1F600 stops after "ab", since the pair would need 4.
std::string_view truncateUtf16(std::string_view bytes, std::size_t maxUnits) noexcept {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Utf8Step s = decodeUtf8At(bytes, pos);
        const std::size_t need = s.codePoint >= 0x10000 ? 2 : 1;
        if (units + need > maxUnits) break;
        units += need;
        pos += s.length;
    }
    return bytes.substr(0, pos);
}

std::u16string utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step s = decodeUtf8At(bytes, pos);
        const char32_t c = s.codePoint;
        if (c >= 0x10000) {
            // The 20 bits left after the subtraction are split in half: U+1F600 gives 0xF600,
            // hence D83D and DE00.
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            // The decoder never yields a surrogate, so this unit cannot be mistaken for half of a
            // pair.
            out.push_back(static_cast<char16_t>(c));
        }
        pos += s.length;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        // The bound is checked before the next unit is read, so a high surrogate at the very end
        // is treated as lone.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00));
            // Skips the low half, which would otherwise be written again as U+FFFD.
            ++i;
        } else {
            appendUtf8(out, u); // a lone surrogate comes out as U+FFFD
        }
    }
    return out;
}

} // namespace bailo::text
