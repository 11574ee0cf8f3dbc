// UTF-8 is the one text encoding inside the app. UTF-16 only matters at the edges: input
// boxes and the platform limit lengths in 16-bit units, so those are counted here too.
//
// Every function takes arbitrary bytes. Ill-formed input never throws and is never read past
// its end: each maximal ill-formed subsequence stands for one U+FFFD, which is what the
// Unicode standard recommends and what browsers do, so counts agree with the web views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bailo::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

struct Utf8Step {
    char32_t codePoint = kReplacementChar;
    std::uint8_t length = 0; // bytes consumed; 0 only at the end of the input
    bool valid = false;
};

// Decodes the sequence starting at byte `pos`. At or past the end: length 0.
[[nodiscard]] Utf8Step decodeUtf8At(std::string_view bytes, std::size_t pos) noexcept;

[[nodiscard]] std::u32string decodeUtf8(std::string_view bytes);
[[nodiscard]] bool isValidUtf8(std::string_view bytes) noexcept;
// Same text with every ill-formed subsequence replaced by U+FFFD.
[[nodiscard]] std::string sanitizeUtf8(std::string_view bytes);

// Surrogates and values above U+10FFFF are not characters: they are written as U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);
[[nodiscard]] std::string encodeUtf8(std::u32string_view codePoints);

[[nodiscard]] std::size_t utf8CodePointCount(std::string_view bytes) noexcept;
[[nodiscard]] std::size_t utf16Length(std::string_view bytes) noexcept;

// Longest prefix that takes at most `maxUnits` UTF-16 units. It ends on a sequence boundary,
// so neither a UTF-8 sequence nor a surrogate pair is ever cut in half.
[[nodiscard]] std::string_view truncateUtf16(std::string_view bytes, std::size_t maxUnits) noexcept;

// Unpaired surrogates in UTF-16 input become U+FFFD.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view bytes);
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view units);

} // namespace bailo::text
