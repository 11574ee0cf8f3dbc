// The preference file on arbitrary bytes, loaded the way the app loads it at start: a file
// that parses gives exactly the values the parser read, one that does not is moved aside and
// the store starts empty; and what the parser accepts, the writer writes back the same.
// Most random edits break the checksum, so each input is also tried with its checksum fixed,
// which lets the fuzzer reach the accepting paths.
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

using namespace bailo;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string g_path;
std::filesystem::path g_dir;

// The file's own checksum: FNV-1a 64 of everything before it.
std::string withChecksum(std::string text) {
    const std::size_t end = text.rfind("end ");
    if (end == std::string::npos) return text;
    std::size_t at = end + 4;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at >= text.size() || text[at] != ' ') return text;
    text.resize(at + 1);
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char sum[32];
    std::snprintf(sum, sizeof sum, "%016llx\n", static_cast<unsigned long long>(h));
    return text + sum;
}

void check(const std::string& text) {
    Prefs::Map parsed;
    std::string error;
    const bool ok = Prefs::parse(text, parsed, error);
    require(ok == error.empty());
    if (!ok) require(parsed.empty());

    if (ok) {
        // Written back and read again, the values are the same.
        Prefs::Map again;
        std::string error2;
        require(Prefs::parse(Prefs::serialize(parsed), again, error2));
        require(again == parsed);
    }

    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        require(out.good());
    }
    const Prefs loaded(g_path);
    std::error_code ec;
    const bool aside = std::filesystem::exists(g_path + ".corrupt", ec);
    require(aside != ok);
    require(std::filesystem::exists(g_path, ec) == ok);
    for (const auto& [key, value] : parsed) {
        require(loaded.hasKey(key));
        if (const auto* i = std::get_if<std::int32_t>(&value))
            require(loaded.getInt(key, *i == 0 ? 1 : 0) == *i);
        else
            require(loaded.getString(key, "\x01") == std::get<std::string>(value));
    }
    require(!loaded.dirty());
    std::filesystem::remove(g_path, ec);
    std::filesystem::remove(g_path + ".corrupt", ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log::setStderr(false);
    const char* tmp = std::getenv("TMPDIR");
    g_dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
            ("bailo-fuzz-prefs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_dir);
    g_path = (g_dir / "prefs.txt").string();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text);
    const std::string fixed = withChecksum(text);
    if (fixed != text) check(fixed);
    return 0;
}
