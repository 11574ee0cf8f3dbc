/*
 * Parses JSON text once into a tree held by a shared Document, then hands out JsonValue handles
 * made of that document, a raw pointer to one node, the node's kind and its path. Indexing walks
 * from handle to handle, and the as-reads convert the node it ends on. Failures travel inside the
 * handles: a document with an error makes every handle on it Invalid, and a null node makes it
 * Missing. Each read switches on the stored kind before touching the node, so absent data ends in
 * the caller's fallback.
 */
#include "platform/net/json_reader.h"

#include "platform/core/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace bailo::net {

using Json = nlohmann::json;

// A non-empty error is the failure flag that the JsonValue constructor tests; root then stays
// null. After parse() the document is shared as const, so node pointers into root stay valid for
// as long as any handle holds it.
struct JsonValue::Document {
    Json root;
    std::string error;
};

namespace {

// error() returns a reference, so a handle without a document needs a string that outlives the
// call.
const std::string& emptyString() noexcept {
    static const std::string empty;
    return empty;
}

// The pointer must be a non-null Json node. Callers make sure by testing the kind first: any kind
// other than Invalid or Missing implies a node.
[[nodiscard]] const Json& nodeOf(const void* node) noexcept { return *static_cast<const Json*>(node); }

[[nodiscard]] JsonValue::Kind kindOf(const Json& j) noexcept {
    switch (j.type()) {
    case Json::value_t::null: return JsonValue::Kind::Null;
    case Json::value_t::boolean: return JsonValue::Kind::Bool;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return JsonValue::Kind::Number;
    case Json::value_t::string: return JsonValue::Kind::String;
    case Json::value_t::array: return JsonValue::Kind::Array;
    case Json::value_t::object: return JsonValue::Kind::Object;
    // Parsing JSON text yields neither of these two types; they are listed so that the switch
    // covers the whole enum.
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
    }
    return JsonValue::Kind::Missing;
}

// Bracket depth, counted outside strings. The parser itself is iterative, but a value
// nested thousands deep is never a real document and would make every recursive walk
// over it (ours or a caller's) a stack hazard.
[[nodiscard]] bool tooDeep(std::string_view text, int limit, std::size_t& where) noexcept {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            // Brackets inside a string add nothing: {"a":"[["} has depth 1.
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            // With a limit of 256 the 256th open bracket still passes; the 257th stops the scan
            // and its byte offset goes to the caller.
            if (++depth > limit) {
                where = i;
                return true;
            }
        } else if (c == ']' || c == '}')
            --depth;
    }
    // Balance is not checked here. Surplus or mismatched closing brackets only change the count
    // and are left for the parser to reject.
    return false;
}

// Casting a double outside the int64 range is undefined behaviour, so both ends are tested before
// the cast. NaN would pass both tests, so callers must rule it out first.
[[nodiscard]] std::int64_t clampToInt64(double d) noexcept {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (d <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Brings an int64 into int range: 3000000000 becomes 2147483647 instead of wrapping to a negative
// number.
[[nodiscard]] int clampToInt(std::int64_t v) noexcept {
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Strips the four whitespace characters that JSON itself allows between tokens. The result is a
// view into the argument, empty when the text is all blank.
[[nodiscard]] std::string_view trimmed(std::string_view s) noexcept {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// "12", "+12", "-3", "12.5", "1e3"; nothing else. Out-of-range values clamp.
[[nodiscard]] std::optional<std::int64_t> int64FromText(std::string_view text) noexcept {
    std::string_view s = trimmed(text);
    // std::from_chars accepts a leading minus but no plus, so the plus is removed by hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    const char* const first = s.data();
    const char* const last = s.data() + s.size();

    // The integer read comes first because it is exact; a double loses whole numbers above 2^53.
    std::int64_t whole = 0;
    auto [end, ec] = std::from_chars(first, last, whole);
    // "12.5" and "1e3" stop the integer read early and fall through to the double read.
    // "99999999999999999999" is consumed to the end but does not fit, so it clamps by its sign.
    if (end == last) {
        if (ec == std::errc()) return whole;
        if (ec == std::errc::result_out_of_range)
            return s.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    }
    double d = 0.0;
    auto [dend, dec] = std::from_chars(first, last, d);
    // Text left over after the number, as in "12abc", means it is not a number at all.
    if (dend != last) return std::nullopt;
    if (dec == std::errc::result_out_of_range) {
        // A negative exponent means the value is too small to matter, not too large.
        const auto e = s.find_first_of("eE");
        // "1e-400" reads as 0, while "1e400" goes on to the clamp below.
        if (e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-') return 0;
        return s.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                : std::numeric_limits<std::int64_t>::max();
    }
    // from_chars also accepts "inf" and "nan"; refusing them here keeps NaN away from
    // clampToInt64().
    if (dec != std::errc() || !std::isfinite(d)) return std::nullopt;
    return clampToInt64(d);
}

[[nodiscard]] std::optional<double> doubleFromText(std::string_view text) noexcept {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double d = 0.0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole trimmed text must be one finite number; "12abc" and "inf" give nothing.
    if (end != s.data() + s.size() || ec != std::errc() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Folds only ASCII letters, so the result does not depend on the locale.
[[nodiscard]] bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

const char* jsonKindName(JsonValue::Kind kind) noexcept {
    switch (kind) {
    case JsonValue::Kind::Invalid: return "invalid document";
    case JsonValue::Kind::Missing: return "missing";
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "bool";
    case JsonValue::Kind::Number: return "number";
    case JsonValue::Kind::String: return "string";
    case JsonValue::Kind::Array: return "array";
    case JsonValue::Kind::Object: return "object";
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return "?";
}

// Settles the kind once, so later reads need not look at the document again. The error test comes
// before the null test because a failed document also has a null node and must give Invalid, not
// Missing. The body reads doc_, since the parameter has been moved from.
JsonValue::JsonValue(std::shared_ptr<const Document> doc, const void* node, std::string path) noexcept
    : doc_(std::move(doc)), node_(node), path_(std::move(path)) {
    if (doc_ && !doc_->error.empty())
        kind_ = Kind::Invalid;
    else if (!doc_ || node_ == nullptr)
        kind_ = Kind::Missing;
    else
        kind_ = kindOf(nodeOf(node_));
}

JsonValue JsonValue::parse(std::string_view text) noexcept {
    try {
        auto doc = std::make_shared<Document>();
        std::size_t where = 0;
        // The checks run from cheap to costly: an oversized text is never scanned, and one nested
        // too deeply never reaches the parser.
        if (text.size() > kMaxDocumentBytes) {
            doc->error =
                log::cat("document of ", text.size(), " bytes exceeds the limit of ", kMaxDocumentBytes);
        } else if (trimmed(text).empty()) {
            doc->error = "empty document";
        } else if (tooDeep(text, kMaxDepth, where)) {
            doc->error = log::cat("nesting deeper than ", kMaxDepth, " at byte ", where);
        } else {
            try {
                // When the parser throws, the assignment does not happen; the message stored by
                // the handler is what marks the document as failed.
                doc->root = Json::parse(text.begin(), text.end());
            } catch (const Json::exception& e) { doc->error = e.what(); }
        }
        if (!doc->error.empty()) {
            log::warn("json: cannot parse a document of ", text.size(), " bytes: ", doc->error);
            return JsonValue(std::move(doc), nullptr, std::string());
        }
        // The address is taken in its own statement because arguments are evaluated in no fixed
        // order, and doc is null once moved from. The Document stays in place on the heap, so the
        // pointer survives the move.
        const void* root = &doc->root;
        return JsonValue(std::move(doc), root, std::string());
    } catch (const std::exception& e) { log::error("json: parse failed: ", e.what()); } catch (...) {
        log::error("json: parse failed");
    }
    // Out of memory: a fresh Document may not be had either, so report a missing value.
    return JsonValue();
}

// Every handle shares the document, so a value reached from a failed parse reports the same error
// as the root.
const std::string& JsonValue::error() const noexcept { return doc_ ? doc_->error : emptyString(); }

JsonValue JsonValue::child(const void* node, std::string path) const noexcept {
    return JsonValue(doc_, node, std::move(path));
}

// Keeps the document although there is no node, so error() still works further down the chain.
JsonValue JsonValue::missing(std::string path) const noexcept {
    return JsonValue(doc_, nullptr, std::move(path));
}

// Gives lines such as "json: ubicaciones[0].tipo: expected number, found bool". The root has an
// empty path and shows as "(document)".
void JsonValue::warnType(const char* wanted) const noexcept {
    try {
        log::warn("json: ", path_.empty() ? std::string_view("(document)") : std::string_view(path_),
                  ": expected ", wanted, ", found ", jsonKindName(kind_));
    } catch (...) {
        // Logging is best effort; a reader must not throw because a log line could not be made.
    }
}

// A member whose value is null counts as present; isNull(key) tells the two apart.
bool JsonValue::has(std::string_view key) const noexcept {
    if (kind_ != Kind::Object) return false;
    const Json& j = nodeOf(node_);
    try {
        return j.find(key) != j.end();
    } catch (...) { return false; }
}

bool JsonValue::isNull(std::string_view key) const noexcept {
    if (kind_ != Kind::Object) return false;
    const Json& j = nodeOf(node_);
    try {
        const auto it = j.find(key);
        return it != j.end() && it->is_null();
    } catch (...) { return false; }
}

JsonValue JsonValue::operator[](std::string_view key) const noexcept {
    try {
        // The path grows with each step: "ubicaciones[0]" and "tipo" give "ubicaciones[0].tipo".
        std::string path = path_.empty() ? std::string(key) : log::cat(path_, '.', key);
        if (kind_ != Kind::Object) {
            if (kind_ == Kind::Invalid) return child(nullptr, std::move(path));
            // A wrong type warns once, at the step where it is met. The result is Missing, so
            // deeper steps and the final read stay silent.
            if (kind_ != Kind::Missing && kind_ != Kind::Null) warnType("object");
            return missing(std::move(path));
        }
        const Json& j = nodeOf(node_);
        // Uses find() because the library's own operator[] on a const object requires the key to
        // exist.
        const auto it = j.find(key);
        if (it == j.end()) return missing(std::move(path));
        return child(&*it, std::move(path));
    } catch (...) { return JsonValue(); }
}

JsonValue JsonValue::operator[](std::size_t index) const noexcept {
    try {
        std::string path = log::cat(path_, '[', index, ']');
        if (kind_ != Kind::Array) {
            if (kind_ == Kind::Invalid) return child(nullptr, std::move(path));
            if (kind_ != Kind::Missing && kind_ != Kind::Null) warnType("array");
            return missing(std::move(path));
        }
        const Json& j = nodeOf(node_);
        // The library does not check the index of a const array, so this test keeps the next line
        // in bounds.
        if (index >= j.size()) return missing(std::move(path));
        return child(&j[index], std::move(path));
    } catch (...) { return JsonValue(); }
}

// Takes plain literals such as doc[0]; without this overload 0 would be ambiguous between
// std::size_t and const char*. A negative index is caught before the cast could wrap it to a huge
// one, and its path still shows the number as given.
JsonValue JsonValue::operator[](int index) const noexcept {
    if (index < 0) {
        try {
            return missing(log::cat(path_, '[', index, ']'));
        } catch (...) { return JsonValue(); }
    }
    return (*this)[static_cast<std::size_t>(index)];
}

// Keys come in sorted order, not document order, because the library's default object is a
// std::map. Unlike items(), this does not warn about a wrong type.
std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> out;
    if (kind_ != Kind::Object) return out;
    const Json& j = nodeOf(node_);
    out.reserve(j.size());
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

std::vector<JsonValue> JsonValue::items() const {
    std::vector<JsonValue> out;
    if (kind_ != Kind::Array) {
        if (exists() && kind_ != Kind::Null) warnType("array");
        return out;
    }
    const Json& j = nodeOf(node_);
    out.reserve(j.size());
    // Each element holds its own share of the document, so it may outlive both the vector and this
    // value.
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(child(&j[i], log::cat(path_, '[', i, ']')));
    return out;
}

std::size_t JsonValue::size() const noexcept {
    // The kind is tested first because the library reports a size of 1 for strings, numbers and
    // booleans.
    if (kind_ != Kind::Array && kind_ != Kind::Object) return 0;
    return nodeOf(node_).size();
}

// Shared by asInt() and asInt64(). An empty result means "use the fallback", and any warning due
// has been logged by then.
std::optional<std::int64_t> JsonValue::readInt64() const noexcept {
    switch (kind_) {
    case Kind::Number: {
        const Json& j = nodeOf(node_);
        // Must come before the signed test, because is_number_integer() is also true for unsigned
        // values. Anything above 2^63 - 1 clamps to it.
        if (j.is_number_unsigned()) {
            const auto u = j.get_ref<const Json::number_unsigned_t&>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(u);
        }
        if (j.is_number_integer()) return j.get_ref<const Json::number_integer_t&>();
        // Integers too large for 64 bits also arrive here, since the parser stores them as
        // doubles.
        const double d = j.get_ref<const Json::number_float_t&>();
        if (std::isnan(d)) return std::nullopt;
        return clampToInt64(d);
    }
    case Kind::String: {
        if (auto v = int64FromText(nodeOf(node_).get_ref<const std::string&>())) return v;
        warnType("a number (or a string holding one)");
        return std::nullopt;
    }
    case Kind::Invalid:
    case Kind::Missing:
    case Kind::Null: return std::nullopt;
    case Kind::Bool:
    case Kind::Array:
    case Kind::Object: break;
    }
    warnType("number");
    return std::nullopt;
}

std::int64_t JsonValue::asInt64(std::int64_t fallback) const noexcept {
    return readInt64().value_or(fallback);
}

int JsonValue::asInt(int fallback) const noexcept {
    const auto v = readInt64();
    // Only a value that was read is clamped; the fallback is already an int.
    return v ? clampToInt(*v) : fallback;
}

double JsonValue::asDouble(double fallback) const noexcept {
    switch (kind_) {
    case Kind::Number: {
        const Json& j = nodeOf(node_);
        if (j.is_number_float()) {
            const double d = j.get_ref<const Json::number_float_t&>();
            return std::isnan(d) ? fallback : d;
        }
        // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        if (j.is_number_unsigned()) return static_cast<double>(j.get_ref<const Json::number_unsigned_t&>());
        return static_cast<double>(j.get_ref<const Json::number_integer_t&>());
    }
    case Kind::String: {
        if (auto v = doubleFromText(nodeOf(node_).get_ref<const std::string&>())) return *v;
        warnType("a number (or a string holding one)");
        return fallback;
    }
    case Kind::Invalid:
    case Kind::Missing:
    case Kind::Null: return fallback;
    case Kind::Bool:
    case Kind::Array:
    case Kind::Object: break;
    }
    warnType("number");
    return fallback;
}

bool JsonValue::asBool(bool fallback) const noexcept {
    switch (kind_) {
    case Kind::Bool: return nodeOf(node_).get_ref<const Json::boolean_t&>();
    case Kind::Number: {
        const Json& j = nodeOf(node_);
        // The library compares across number types, so 0.0 and 1.0 count as well. Other numbers,
        // such as 2, leave the switch and get the warning.
        if (j == 0) return false;
        if (j == 1) return true;
        break;
    }
    case Kind::String: {
        // Blanks around the word are ignored, so " TRUE " is true. Text such as "yes" or ""
        // matches nothing and ends in the warning.
        const std::string_view s = trimmed(nodeOf(node_).get_ref<const std::string&>());
        if (equalsIgnoreCase(s, "true") || s == "1") return true;
        if (equalsIgnoreCase(s, "false") || s == "0") return false;
        break;
    }
    case Kind::Invalid:
    case Kind::Missing:
    case Kind::Null: return fallback;
    case Kind::Array:
    case Kind::Object: break;
    }
    warnType("bool");
    return fallback;
}

// Numbers and booleans are not turned into text: 7 gives a warning and the fallback. AsEmpty
// applies to null alone; a missing key still gives the fallback.
std::string JsonValue::asString(std::string_view fallback, NullString nulls) const noexcept {
    try {
        switch (kind_) {
        case Kind::String: return nodeOf(node_).get_ref<const std::string&>();
        case Kind::Null: return nulls == NullString::AsEmpty ? std::string() : std::string(fallback);
        case Kind::Invalid:
        case Kind::Missing: return std::string(fallback);
        case Kind::Bool:
        case Kind::Number:
        case Kind::Array:
        case Kind::Object: break;
        }
        warnType("string");
        // Copying a string can run out of memory; the handler then returns an empty one, which
        // needs no allocation.
        return std::string(fallback);
    } catch (...) { return std::string(); }
}

} // namespace bailo::net
