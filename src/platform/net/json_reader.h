// A forgiving reader for JSON documents that come from the network.
//
// Servers drift: keys go missing, numbers arrive as strings, a field turns null. The
// reader never throws and never stops the caller; every read names the value the
// caller wants when the document does not say otherwise:
//
//     JsonValue doc = JsonValue::parse(body);
//     if (!doc.valid()) log::warn("config: ", doc.error());
//     int tipo = doc["ubicaciones"][0].getInt("tipo", -1);
//     std::string red = doc.getString("red", "");
//
// Rules, the same for keyed reads (getX(key, fallback)) and reads of the value itself
// (asX(fallback)):
//   - a missing key, an index past the end, or anything read from a failed parse gives
//     the fallback, silently;
//   - JSON null gives the fallback, silently; isNull() tells it apart from a missing
//     key, and string reads can ask for "" instead (NullString::AsEmpty);
//   - a value of the wrong type gives the fallback and a warning naming its path;
//   - integer reads accept numbers written as strings ("12", " -3 ", "12.5" reads 12):
//     servers often quote them. Fractions are cut toward zero;
//   - numbers beyond the target type's range are clamped to it (int: int32 range);
//   - bool reads accept true/false, the numbers 0 and 1, and the strings "true",
//     "false", "1", "0" (any letter case).
//
// Values are cheap to copy: they share the parsed document and keep it alive.
// Thread-safety: a JsonValue is read-only; copies may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bailo::net {

class JsonValue {
public:
    enum class Kind { Invalid, Missing, Null, Bool, Number, String, Array, Object };
    // How string reads treat JSON null.
    enum class NullString { UseFallback, AsEmpty };

    static constexpr std::size_t kMaxDocumentBytes = 16u * 1024u * 1024u;
    static constexpr int kMaxDepth = 256; // Deeper documents are refused, not parsed.

    // A missing value: every read gives its fallback.
    JsonValue() noexcept = default;

    // Never throws. On failure the result is not valid() and error() says why (with the
    // byte offset); a warning is logged. An empty or blank text is a failure.
    [[nodiscard]] static JsonValue parse(std::string_view text) noexcept;

    // False for a failed parse and every value reached from it.
    [[nodiscard]] bool valid() const noexcept { return kind_ != Kind::Invalid; }
    // The parse error; empty when the parse succeeded.
    [[nodiscard]] const std::string& error() const noexcept;

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool exists() const noexcept { return kind_ != Kind::Invalid && kind_ != Kind::Missing; }
    [[nodiscard]] bool isNull() const noexcept { return kind_ == Kind::Null; }
    [[nodiscard]] bool isBool() const noexcept { return kind_ == Kind::Bool; }
    [[nodiscard]] bool isNumber() const noexcept { return kind_ == Kind::Number; }
    [[nodiscard]] bool isString() const noexcept { return kind_ == Kind::String; }
    [[nodiscard]] bool isArray() const noexcept { return kind_ == Kind::Array; }
    [[nodiscard]] bool isObject() const noexcept { return kind_ == Kind::Object; }

    // The place of this value in its document ("ubicaciones[0].tipo"), for log lines.
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    // Object members. Indexing something that is not an object gives a missing value
    // (with a warning when the value exists but has another type).
    [[nodiscard]] bool has(std::string_view key) const noexcept;
    [[nodiscard]] bool isNull(std::string_view key) const noexcept;
    [[nodiscard]] JsonValue operator[](std::string_view key) const noexcept;
    [[nodiscard]] JsonValue operator[](const char* key) const noexcept {
        return (*this)[std::string_view(key)];
    }
    [[nodiscard]] std::vector<std::string> keys() const;

    // Array elements; a negative index or one past the end gives a missing value.
    [[nodiscard]] JsonValue operator[](std::size_t index) const noexcept;
    [[nodiscard]] JsonValue operator[](int index) const noexcept;
    // The elements of an array; empty for anything else (with a warning when the value
    // exists and is neither an array nor null).
    [[nodiscard]] std::vector<JsonValue> items() const;

    // Number of array elements or object members; 0 for anything else.
    [[nodiscard]] std::size_t size() const noexcept;

    [[nodiscard]] int asInt(int fallback) const noexcept;
    [[nodiscard]] std::int64_t asInt64(std::int64_t fallback) const noexcept;
    [[nodiscard]] double asDouble(double fallback) const noexcept;
    [[nodiscard]] bool asBool(bool fallback) const noexcept;
    [[nodiscard]] std::string asString(std::string_view fallback,
                                       NullString nulls = NullString::UseFallback) const noexcept;

    [[nodiscard]] int getInt(std::string_view key, int fallback) const noexcept {
        return (*this)[key].asInt(fallback);
    }
    [[nodiscard]] std::int64_t getInt64(std::string_view key, std::int64_t fallback) const noexcept {
        return (*this)[key].asInt64(fallback);
    }
    [[nodiscard]] double getDouble(std::string_view key, double fallback) const noexcept {
        return (*this)[key].asDouble(fallback);
    }
    [[nodiscard]] bool getBool(std::string_view key, bool fallback) const noexcept {
        return (*this)[key].asBool(fallback);
    }
    [[nodiscard]] std::string getString(std::string_view key, std::string_view fallback,
                                        NullString nulls = NullString::UseFallback) const noexcept {
        return (*this)[key].asString(fallback, nulls);
    }

private:
    struct Document;

    JsonValue(std::shared_ptr<const Document> doc, const void* node, std::string path) noexcept;
    [[nodiscard]] JsonValue child(const void* node, std::string path) const noexcept;
    [[nodiscard]] JsonValue missing(std::string path) const noexcept;
    void warnType(const char* wanted) const noexcept;
    [[nodiscard]] std::optional<std::int64_t> readInt64() const noexcept;

    // The node is a value inside doc_'s tree; doc_ keeps it alive. Its type lives only in
    // the source file so that this header stays free of the parser's headers.
    std::shared_ptr<const Document> doc_;
    const void* node_ = nullptr;
    Kind kind_ = Kind::Missing;
    std::string path_;
};

[[nodiscard]] const char* jsonKindName(JsonValue::Kind kind) noexcept;

} // namespace bailo::net
