// The JSON reader on documents as servers really send them: missing keys, nulls, numbers
// in strings, values of the wrong type, huge numbers and bodies that are no JSON at all.
#include "platform/net/json_reader.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>

namespace bailo::net {
namespace {

// The tables below look these keys up by name, so changing a value can break several tests. The
// large numbers step through the ranges: 99999999999 is too big for a 32-bit int but fits 64 bits,
// 18446744073709551615 is beyond a signed 64-bit integer, and 1e300 needs a double.
constexpr const char* kDocument = R"({
  "int": 12, "neg": -7, "float": 12.9, "negfloat": -12.9,
  "str_num": "12", "str_pad": " 42 ", "str_plus": "+5", "str_float": "12.5", "str_exp": "1e3",
  "str_bad": "12abc", "str_empty": "", "str_hex": "0x10", "str_inf": "inf",
  "huge": 99999999999, "huge_neg": -99999999999, "huge_u64": 18446744073709551615,
  "huge_float": 1e300, "huge_str": "99999999999999999999999", "huge_neg_str": "-99999999999999999999999",
  "tiny_str": "1e-400",
  "null": null, "bool_t": true, "bool_f": false, "one": 1, "zero": 0, "two": 2,
  "s": "hola", "s_true": "TRUE", "s_false": " false", "s_zero": "0",
  "arr": [1, "2", null, {"x": 3}], "obj": {"inner": {"deep": "yes"}},
  "empty_arr": [], "empty_obj": {}
})";

class JsonReaderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each gets its own parse. Members are
    // initialised in order of declaration, so this parse is over before logs_ exists.
    JsonValue doc_ = JsonValue::parse(kDocument);
    LogCapture logs_;

    // Relies on the "json:" tag in the reader's log lines. If that tag changed, the checks for
    // zero warnings would pass without proving anything, and those for one would fail.
    [[nodiscard]] int warnings() const { return logs_.count("json:"); }
};

TEST_F(JsonReaderTest, IntReads) {
    struct Case {
        const char* key;
        int expected;
        bool warns;
    };
    // Fractions are cut towards zero, so -12.9 gives -12 and not -13, and values out of range
    // clamp to INT_MIN or INT_MAX without a warning. In strings, "1e3" gives 1000, while "12abc"
    // is refused whole instead of yielding 12. No row converts to -1, so seeing it proves that the
    // fallback was taken.
    const Case cases[] = {
        {"int", 12, false},
        {"neg", -7, false},
        {"float", 12, false},
        {"negfloat", -12, false},
        {"str_num", 12, false},
        {"str_pad", 42, false},
        {"str_plus", 5, false},
        {"str_float", 12, false},
        {"str_exp", 1000, false},
        {"huge", INT_MAX, false},
        {"huge_neg", INT_MIN, false},
        {"huge_u64", INT_MAX, false},
        {"huge_float", INT_MAX, false},
        {"huge_str", INT_MAX, false},
        {"huge_neg_str", INT_MIN, false},
        {"tiny_str", 0, false},
        {"null", -1, false},
        {"no_such_key", -1, false},
        {"str_bad", -1, true},
        {"str_empty", -1, true},
        {"str_hex", -1, true},
        {"str_inf", -1, true},
        {"s", -1, true},
        {"bool_t", -1, true},
        {"arr", -1, true},
        {"obj", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The rows share one capture, so without this each count would include the warnings of
        // earlier rows.
        logs_.clear();
        EXPECT_EQ(doc_.getInt(c.key, -1), c.expected);
        EXPECT_EQ(warnings(), c.warns ? 1 : 0);
        if (c.warns) { EXPECT_TRUE(logs_.contains(c.key)) << "warning does not name the key"; }
    }
}

TEST_F(JsonReaderTest, Int64AndDoubleReads) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* key;
        std::int64_t asInt64;
        double asDouble;
    };
    // 99999999999, which getInt clamps, comes through whole here. For huge_u64 the integer read
    // stops at kMax while the double keeps the magnitude.
    const Case cases[] = {
        {"int", 12, 12.0},
        {"float", 12, 12.9},
        {"huge", 99999999999, 99999999999.0},
        {"huge_u64", kMax, 18446744073709551615.0},
        {"huge_float", kMax, 1e300},
        {"huge_str", kMax, 99999999999999999999999.0},
        {"str_float", 12, 12.5},
        {"null", -1, -1.0},
        {"s", -1, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(doc_.getInt64(c.key, -1), c.asInt64);
        EXPECT_DOUBLE_EQ(doc_.getDouble(c.key, -1.0), c.asDouble);
    }
}

TEST_F(JsonReaderTest, StringReads) {
    using NS = JsonValue::NullString;
    struct Case {
        const char* key;
        NS nulls;
        const char* expected;
        bool warns;
    };
    // Numbers are not turned into text: the string "12" is returned, but the number 12 gives "def"
    // and a warning. AsEmpty changes only the result for a null; a missing key or an object still
    // gives the fallback.
    const Case cases[] = {
        {"s", NS::UseFallback, "hola", false},     {"str_num", NS::UseFallback, "12", false},
        {"str_empty", NS::UseFallback, "", false}, {"null", NS::UseFallback, "def", false},
        {"null", NS::AsEmpty, "", false},          {"no_such_key", NS::AsEmpty, "def", false},
        {"int", NS::UseFallback, "def", true},     {"bool_t", NS::UseFallback, "def", true},
        {"arr", NS::UseFallback, "def", true},     {"obj", NS::AsEmpty, "def", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        logs_.clear();
        EXPECT_EQ(doc_.getString(c.key, "def", c.nulls), c.expected);
        EXPECT_EQ(warnings(), c.warns ? 1 : 0);
    }
}

TEST_F(JsonReaderTest, BoolReads) {
    struct Case {
        const char* key;
        bool fallback;
        bool expected;
        bool warns;
    };
    // Where a conversion is expected, the fallback is the opposite of the result, so a reader that
    // just returned the fallback would fail. The number 2 is neither 0 nor 1 and is refused with a
    // warning.
    const Case cases[] = {
        {"bool_t", false, true, false}, {"bool_f", true, false, false}, {"one", false, true, false},
        {"zero", true, false, false},   {"s_true", false, true, false}, {"s_false", true, false, false},
        {"s_zero", true, false, false}, {"null", true, true, false},    {"no_such_key", true, true, false},
        {"two", true, true, true},      {"s", false, false, true},      {"arr", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        logs_.clear();
        EXPECT_EQ(doc_.getBool(c.key, c.fallback), c.expected);
        EXPECT_EQ(warnings(), c.warns ? 1 : 0);
    }
}

TEST_F(JsonReaderTest, NullIsToldApartFromMissing) {
    EXPECT_TRUE(doc_.has("null"));
    EXPECT_TRUE(doc_.isNull("null"));
    EXPECT_TRUE(doc_["null"].isNull());
    EXPECT_TRUE(doc_["null"].exists());
    EXPECT_FALSE(doc_.has("no_such_key"));
    EXPECT_FALSE(doc_.isNull("no_such_key"));
    EXPECT_FALSE(doc_["no_such_key"].exists());
    EXPECT_FALSE(doc_.isNull("int"));
    // Indexing into null is as quiet as indexing into nothing.
    EXPECT_EQ(doc_["null"]["x"][3].getInt("y", 9), 9);
    EXPECT_EQ(warnings(), 0);
}

TEST_F(JsonReaderTest, NestedArraysAndObjects) {
    EXPECT_EQ(doc_["obj"]["inner"].getString("deep", ""), "yes");
    EXPECT_EQ(doc_["obj"]["nope"]["deeper"].getInt("x", 5), 5);
    const JsonValue arr = doc_["arr"];
    ASSERT_TRUE(arr.isArray());
    EXPECT_EQ(arr.size(), 4u);
    EXPECT_EQ(arr[0].asInt(-1), 1);
    EXPECT_EQ(arr[1].asInt(-1), 2);
    EXPECT_TRUE(arr[2].isNull());
    EXPECT_EQ(arr[3].getInt("x", -1), 3);
    EXPECT_EQ(arr[3]["x"].path(), "arr[3].x");
    EXPECT_FALSE(arr[4].exists());
    // A negative index gives a missing value, like one past the end; the zero count below shows
    // that neither warns.
    EXPECT_FALSE(arr[-1].exists());
    EXPECT_EQ(arr.items().size(), 4u);
    EXPECT_EQ(doc_["empty_arr"].size(), 0u);
    EXPECT_TRUE(doc_["empty_arr"].items().empty());
    EXPECT_TRUE(doc_["empty_obj"].isObject());
    EXPECT_EQ(doc_["obj"].keys(), std::vector<std::string>{"inner"});
    EXPECT_EQ(warnings(), 0);

    // Shape mismatches: a warning naming the path, then a missing value.
    EXPECT_FALSE(doc_["s"][0].exists());
    EXPECT_FALSE(doc_["arr"]["x"].exists());
    EXPECT_TRUE(doc_["int"].items().empty());
    // One warning for each of the three mismatches above; the sum works out only because the count
    // was zero before them.
    EXPECT_EQ(warnings(), 3);
    EXPECT_TRUE(logs_.contains("arr: expected object"));
}

TEST_F(JsonReaderTest, ValuesKeepTheirDocumentAlive) {
    JsonValue inner;
    {
        const JsonValue doc = JsonValue::parse(R"({"a": {"b": ["kept"]}})");
        inner = doc["a"]["b"];
    }
    // The object that parsed the text was destroyed with its scope, so inner must itself keep the
    // data it reads alive.
    EXPECT_EQ(inner[0].asString(""), "kept");
}

TEST(JsonParse, WholeDocuments) {
    using K = JsonValue::Kind;
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        K kind;
    };
    // The limit rows sit on either side of the boundary: 256 nested arrays pass and 257 fail,
    // while 1000 brackets inside a string count for nothing. The binary row passes its length, 4,
    // because its first byte is zero; built from the bare literal, the string would be empty and
    // repeat the first row.
    const Case cases[] = {
        {"empty body", "", false, K::Invalid},
        {"one blank", " ", false, K::Invalid},
        {"one brace", "{", false, K::Invalid},
        {"one digit", "1", true, K::Number},
        {"empty object", "{}", true, K::Object},
        {"empty array", "[]", true, K::Array},
        {"two quotes", "\"\"", true, K::String},
        {"three letters", "nul", false, K::Invalid},
        {"null", "null", true, K::Null},
        {"stray closer", "{}}", false, K::Invalid},
        {"a wrapped document", "[{\"a\":1}]", true, K::Array},
        {"wrapping characters left on", "({\"a\":1})", false, K::Invalid},
        {"trailing garbage", "{} x", false, K::Invalid},
        {"trailing comma", "[1,2,]", false, K::Invalid},
        {"single quotes", "{'a':1}", false, K::Invalid},
        {"NaN", "NaN", false, K::Invalid},
        {"number overflow", "[1e400]", false, K::Invalid},
        {"bad UTF-8 in a string", "{\"a\":\"\xff\"}", false, K::Invalid},
        {"binary", std::string("\x00\x01\x02\xff", 4), false, K::Invalid},
        {"HTML error page", "<html><body>502 Bad Gateway</body></html>", false, K::Invalid},
        {"truncated", R"({"ubicaciones":[{"id_ubicacion":"a-1")", false, K::Invalid},
        {"byte order mark", "\xEF\xBB\xBF{}", true, K::Object},
        {"nested at the limit", std::string(256, '[') + std::string(256, ']'), true, K::Array},
        {"nested past the limit", std::string(257, '[') + std::string(257, ']'), false, K::Invalid},
        {"brackets inside strings do not nest", "[\"" + std::string(1000, '[') + "\"]", true, K::Array},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the parse and anew for each row, so that it holds only what this parse logs.
        LogCapture logs;
        const JsonValue v = JsonValue::parse(c.text);
        EXPECT_EQ(v.valid(), c.valid) << v.error();
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.error().empty(), c.valid);
        EXPECT_EQ(logs.contains("json:"), !c.valid) << "a failed parse must be logged, a good one not";
    }
}

TEST(JsonParse, FailedDocumentReadsAsFallbacksQuietly) {
    const JsonValue v = JsonValue::parse("{\"a\": ");
    ASSERT_FALSE(v.valid());
    // Capturing starts after the parse, so the line logged for the failure itself is not counted
    // against the reads.
    LogCapture logs;
    EXPECT_EQ(v.getInt("a", 4), 4);
    EXPECT_EQ(v["a"]["b"][2].getString("c", "x"), "x");
    // A lookup in a failed document passes the failure on, so code holding only the child can
    // still tell.
    EXPECT_FALSE(v["a"].valid());
    EXPECT_FALSE(v["a"].error().empty());
    EXPECT_TRUE(v["a"].items().empty());
    EXPECT_EQ(v.size(), 0u);
    EXPECT_FALSE(logs.contains("json:")) << "one log line per bad document, not one per read";

    // A default-made value holds nothing but is no failure: valid() is true while exists() is
    // false.
    const JsonValue none;
    EXPECT_TRUE(none.valid());
    EXPECT_FALSE(none.exists());
    EXPECT_EQ(none.getInt("a", 3), 3);
}

TEST(JsonParse, OversizedDocumentIsRefusedUnparsed) {
    // The two brackets and two quotes make this four bytes longer than the limit. The text is
    // otherwise well-formed JSON, so its size is the only ground for refusing it.
    const std::string big = "[\"" + std::string(JsonValue::kMaxDocumentBytes, 'a') + "\"]";
    const JsonValue v = JsonValue::parse(big);
    EXPECT_FALSE(v.valid());
    EXPECT_NE(v.error().find("exceeds"), std::string::npos) << v.error();
}

} // namespace
} // namespace bailo::net
