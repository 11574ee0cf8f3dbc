// Pieces of HttpClient that need no network: address checks, log-safe addresses, file://
// reads and the combined CA bundle. Internal to platform/net; kept apart so tests can
// reach them without a server.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bailo::net::detail {

enum class Scheme { Http, Https, File, Unsupported };

// Case-insensitive, from the text before "://".
[[nodiscard]] Scheme schemeOf(std::string_view url) noexcept;

// scheme://host[:port]/path: no user name or password, no query, no fragment. Queries
// carry device ids and tokens, which do not belong in log files.
[[nodiscard]] std::string redactUrl(std::string_view url);

[[nodiscard]] bool hasLineBreak(std::string_view text) noexcept;

struct FilePath {
    bool ok = false;
    std::string path;  // Decoded local path.
    std::string error; // When !ok.
};
// "file:///a/b%20c.html?x#y" -> "/a/b c.html". The host must be empty or "localhost";
// the query and fragment are dropped (pages are loaded with their tracking query).
[[nodiscard]] FilePath filePathFromUrl(std::string_view url);

struct FileRead {
    bool ok = false;
    std::string body;
    std::string error;
};
// Reads a regular file of at most maxBytes bytes.
[[nodiscard]] FileRead readFileCapped(const std::string& path, std::size_t maxBytes);

inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr std::size_t kMaxCaFileBytes = 4u * 1024u * 1024u;

struct CaBundle {
    bool ok = false;
    std::string pem;   // System bundle (when readable) followed by the extra file.
    std::string error; // When !ok: the extra file is unusable.
    bool systemMissing = false;
};
// The extra file must hold at least one PEM certificate; the system bundle is optional
// (a system without one trusts only the extra CA).
[[nodiscard]] CaBundle buildCaBundle(const std::string& extraPath, const std::string& systemPath);

} // namespace bailo::net::detail
