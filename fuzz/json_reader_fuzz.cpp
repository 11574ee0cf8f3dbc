// The JSON reader on arbitrary bytes: parse must never throw or crash, and every read of
// every value must stay within its contract whatever the document holds.
#include "platform/core/log.h"
#include "platform/net/json_reader.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using bailo::net::JsonValue;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void readEverything(const JsonValue& v) {
    const int i = v.asInt(-7);
    require(i >= INT_MIN && i <= INT_MAX);
    (void)v.asInt64(-7);
    (void)v.asDouble(-7.0);
    (void)v.asBool(true);
    const std::string s = v.asString("fallback");
    if (!v.isString()) require(s == "fallback");
    if (v.isNull()) require(v.asString("x", JsonValue::NullString::AsEmpty).empty());
    if (!v.isArray() && !v.isObject()) require(v.size() == 0);
    // Reads past the end and of absent keys must be quiet misses.
    require(!v[v.size()].exists());
    require(!v[-1].exists());
    require(v.getInt("\x01 no such key", 5) == 5 || v.has("\x01 no such key"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Thousands of warnings a second would make the run about terminal speed.
    bailo::log::setStderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const JsonValue doc = JsonValue::parse(text);
    require(doc.valid() == doc.error().empty());
    if (!doc.valid()) {
        require(doc.getInt("a", 3) == 3);
        require(!doc[0].valid());
        return 0;
    }

    // Also the way the app reads the configuration answer: one character off each end.
    if (size >= 4) (void)JsonValue::parse(text.substr(1, size - 2));

    std::vector<JsonValue> pending{doc};
    std::size_t visited = 0;
    while (!pending.empty() && visited < 20000) {
        const JsonValue v = pending.back();
        pending.pop_back();
        ++visited;
        readEverything(v);
        if (v.isArray()) {
            for (const JsonValue& item : v.items()) pending.push_back(item);
        } else if (v.isObject()) {
            for (const std::string& key : v.keys()) {
                require(v.has(key));
                (void)v.getInt(key, 0);
                (void)v.getString(key, "", JsonValue::NullString::AsEmpty);
                require(v.isNull(key) == v[key].isNull());
                pending.push_back(v[key]);
            }
        }
    }
    return 0;
}
