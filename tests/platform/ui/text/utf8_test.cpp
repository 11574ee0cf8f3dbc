/*
 * Tests the conversions between UTF-8, UTF-16 and code points, mostly from tables that pair raw
 * bytes with the expected result. One decoding case feeds all the length, validity and repair
 * functions, so that they cannot disagree about the same input. Malformed input is never an error
 * here: it turns into U+FFFD, and the tests pin down how many of these appear and where decoding
 * resumes.
 */
#include "platform/ui/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bailo::text {
namespace {

using namespace std::string_literals;

// One row of the decoding table. Code points and UTF-16 units are listed apart because characters
// beyond U+FFFF take two units: "a", an emoji and "z" are 3 code points but 4 units.
struct DecodeCase {
    const char* name;
    // A std::string and not a char pointer, so that a row can hold a NUL in the middle; such a row
    // needs the s suffix, or the literal would end at the NUL.
    std::string bytes;
    std::u32string codePoints;
    std::size_t utf16Units;
    // Cannot be derived from the decoded text, since a U+FFFD may also be properly encoded in the
    // input.
    bool valid;
};

// Ill-formed input follows the "maximal subpart" rule: one U+FFFD per maximal prefix of a
// sequence that could have been valid, then decoding resumes at the offending byte.
const std::vector<DecodeCase> kDecodeCases = {
    {"empty", "", U"", 0, true},
    {"ascii", "Hola, mundo!", U"Hola, mundo!", 12, true},
    {"spanish", "ñáéíóú¿¡", U"ñáéíóú¿¡", 8, true},
    {"euro three bytes", "\xE2\x82\xAC", U"\u20AC", 1, true},
    {"emoji outside the BMP", "a\xF0\x9F\x92\x83z", U"a\U0001F483z", 4, true},
    {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", 2, true},
    {"nul is a character", "a\0b"s, U"a\0b"s, 3, true},
    {"lone continuation", "a\x80z", U"a\uFFFDz", 3, false},
    {"invalid lead bytes", "\xC0\xC1\xF5\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD", 4, false},
    {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD", 2, false},
    {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", 3, false},
    {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", 3, false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", 4, false},
    {"truncated at end", "ab\xE2\x82", U"ab\uFFFD", 3, false},
    {"truncated emoji at end", "\xF0\x9F\x92", U"\uFFFD", 1, false},
    {"truncated then ascii", "\xE2\x82z", U"\uFFFDz", 2, false},
    {"two byte lead then lead", "\xC3\xC3\xB1", U"\uFFFDñ", 2, false},
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, CodePointsLengthsAndValidity) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decodeUtf8(c.bytes), c.codePoints);
    // Counts must include the replacements: "ab" followed by two bytes of a cut sequence is 3 code
    // points, not 2 or 4.
    EXPECT_EQ(utf8CodePointCount(c.bytes), c.codePoints.size());
    EXPECT_EQ(utf16Length(c.bytes), c.utf16Units);
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(utf8ToUtf16(c.bytes).size(), c.utf16Units);
    // Sanitising is what decoding then re-encoding gives, and is itself valid.
    const std::string clean = sanitizeUtf8(c.bytes);
    EXPECT_TRUE(isValidUtf8(clean));
    // Compares against the table and not against decodeUtf8's result, so a decoding mistake cannot
    // hide on both sides.
    EXPECT_EQ(clean, encodeUtf8(c.codePoints));
    if (c.valid) { EXPECT_EQ(clean, c.bytes); }
}

// Turns the row's name into a test name. GoogleTest accepts only letters, digits and underscores
// there, so "above U+10FFFF" becomes "above_U_10FFFF"; names have to stay unique after that.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Decode, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& param) {
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Utf8DecodeAt, NeverReadsPastTheView) {
    // The view ends in the middle of a sequence whose tail is present in memory after it.
    const std::string backing = "x\xE2\x82\xAC";
    // Covers 'x', E2 and 82 and leaves out the final AC, though it lies right behind the view.
    // Reading it would yield a valid euro sign and fail the test.
    const std::string_view cut(backing.data(), 3);
    const Utf8Step s = decodeUtf8At(cut, 1);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.codePoint, kReplacementChar);
    // The two bytes present are consumed together as one replacement, so the next step starts at
    // the end of the view.
    EXPECT_EQ(s.length, 2);
    // A length of 0 means there is nothing left to decode, both exactly at the end and far past
    // it.
    EXPECT_EQ(decodeUtf8At(cut, 3).length, 0);
    EXPECT_EQ(decodeUtf8At(cut, 99).length, 0);
}

struct EncodeCase {
    char32_t codePoint;
    std::string bytes;
};

TEST(Utf8Encode, CodePointsAndNonCharacters) {
    // The values sit at the edges where the length changes: 0x7FF is the last with two bytes and
    // 0x800 the first with three. 0xFFFF is encoded like any other, while a surrogate and a value
    // above 0x10FFFF become U+FFFD.
    const std::vector<EncodeCase> cases = {
        {U'A', "A"},
        {0xF1, "\xC3\xB1"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F483, "\xF0\x9F\x92\x83"},
        {0xD800, "\xEF\xBF\xBD"},   // surrogate
        {0x110000, "\xEF\xBF\xBD"}, // beyond Unicode
    };
    for (const auto& c : cases) {
        std::string out;
        appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, c.bytes) << std::hex << static_cast<unsigned>(c.codePoint);
    }
}

// The limit counts UTF-16 units, but the text is cut in UTF-8 bytes.
struct TruncateCase {
    const char* name;
    std::string bytes;
    std::size_t maxUnits;
    std::string expected;
};

TEST(Utf16Truncate, KeepsSequencesAndSurrogatePairsWhole) {
    const std::string dancer = "\xF0\x9F\x92\x83"; // two UTF-16 units
    // The cut comes before the first sequence that would exceed the limit. For "a", dancer, "b"
    // and 2 units, the dancer would bring the total to 3, so only "a" remains and "b" is not
    // pulled forward. The literal with \xFF is split because a following 'a' would be read as
    // another hex digit.
    const std::vector<TruncateCase> cases = {
        {"ascii", "abcdef", 3, "abc"},
        {"limit above length", "abc", 10, "abc"},
        {"zero", "abc", 0, ""},
        {"accents are one unit each", "ñáé", 2, "ñá"},
        {"pair fits exactly", "a" + dancer, 3, "a" + dancer},
        {"pair would be split", "a" + dancer + "b", 2, "a"},
        {"pair first, one unit", dancer, 1, ""},
        {"after a pair", dancer + "ñ", 3, dancer + "ñ"},
        {"invalid byte counts one",
         "\xFF\xFF"
         "a",
         1, "\xFF"},
        {"truncated tail kept whole", "a\xE2\x82", 2, "a\xE2\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view got = truncateUtf16(c.bytes, c.maxUnits);
        EXPECT_EQ(std::string(got), c.expected);
        EXPECT_LE(utf16Length(got), c.maxUnits);
        // Asked of valid input only: cutting keeps malformed bytes as they are and does not repair
        // them.
        if (isValidUtf8(c.bytes)) { EXPECT_TRUE(isValidUtf8(got)); }
    }
}

TEST(Utf16Convert, RoundTripsAndRepairsLoneSurrogates) {
    const std::string text = "¡Baila! \xF0\x9F\x92\x83 ñ";
    const std::u16string units = utf8ToUtf16(text);
    // 12 units for 11 code points, as the emoji takes two.
    EXPECT_EQ(units.size(), utf16Length(text));
    EXPECT_EQ(utf16ToUtf8(units), text);

    // The two surrogates would form the dancer if they were adjacent, but the 'b' keeps them
    // apart. Each becomes its own U+FFFD, and the 'b' after the first must not be swallowed as its
    // missing half.
    const std::u16string lone = {u'a', static_cast<char16_t>(0xD83D), u'b', static_cast<char16_t>(0xDC83)};
    EXPECT_EQ(utf16ToUtf8(lone), "a\xEF\xBF\xBD"
                                 "b\xEF\xBF\xBD");
    // A high surrogate as the last unit has nothing behind it to pair with, so the converter must
    // check for the end before looking ahead.
    const std::u16string highAtEnd = {u'a', static_cast<char16_t>(0xD83D)};
    EXPECT_EQ(utf16ToUtf8(highAtEnd), "a\xEF\xBF\xBD");
}

} // namespace
} // namespace bailo::text
