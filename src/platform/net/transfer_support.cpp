#include "platform/net/transfer_support.h"

#include "platform/core/log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace bailo::net::detail {

namespace {

// Folds ASCII letters only and ignores the locale, so address matching gives the same result in
// every environment.
[[nodiscard]] char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] bool startsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i]) return false;
    return true;
}

// -1 marks a character that is no hex digit; callers test the sign.
[[nodiscard]] int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Scheme schemeOf(std::string_view url) noexcept {
    if (startsWithNoCase(url, "https://")) return Scheme::Https;
    if (startsWithNoCase(url, "http://")) return Scheme::Http;
    if (startsWithNoCase(url, "file://")) return Scheme::File;
    return Scheme::Unsupported;
}

std::string redactUrl(std::string_view url) {
    // Cutting the query and fragment first keeps a "://", '/' or '@' inside them from being taken
    // for part of the address. With neither present, cut is npos and head is the whole text.
    const auto cut = url.find_first_of("?#");
    std::string_view head = url.substr(0, cut);
    const auto sep = head.find("://");
    if (sep == std::string_view::npos) return std::string(head.substr(0, 64));
    const std::size_t authorityStart = sep + 3;
    const auto pathStart = head.find('/', authorityStart);
    std::string_view authority =
        head.substr(authorityStart, pathStart == std::string_view::npos ? std::string_view::npos
                                                                        : pathStart - authorityStart);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string out(head.substr(0, authorityStart));
    out.append(authority);
    if (pathStart != std::string_view::npos) out.append(head.substr(pathStart));
    return out;
}

bool hasLineBreak(std::string_view text) noexcept {
    // NUL needs its own search because it would end the "\r\n" literal early if it were added
    // there.
    return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

FilePath filePathFromUrl(std::string_view url) {
    FilePath out;
    if (schemeOf(url) != Scheme::File) {
        out.error = "not a file:// address";
        return out;
    }
    std::string_view rest = url.substr(7);
    // The cut comes before decoding, so an escaped %3F or %23 stays in the path as a plain '?' or
    // '#'.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    // The length test turns the prefix match into an exact one: "LOCALHOST" passes,
    // "localhost.example" does not.
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) {
        out.error = "file:// address names a host";
        return out;
    }
    if (slash == std::string_view::npos) {
        out.error = "file:// address has no path";
        return out;
    }
    const std::string_view encoded = rest.substr(slash);
    out.path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '%') {
            out.path.push_back(c);
            continue;
        }
        // The tests run in this order to keep both lookups inside the text: for a trailing "%4" hi
        // is -1 at once, and the second digit is not read.
        const int hi = i + 2 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(encoded[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            out.error = "file:// address has a broken %-escape";
            out.path.clear();
            return out;
        }
        const char decoded = static_cast<char>(hi * 16 + lo);
        // A NUL would end the path early wherever it is used as a C string, naming a different
        // file from the one in the address.
        if (decoded == '\0') {
            out.error = "file:// address holds a NUL byte";
            out.path.clear();
            return out;
        }
        out.path.push_back(decoded);
        i += 2;
    }
    out.ok = true;
    return out;
}

FileRead readFileCapped(const std::string& path, std::size_t maxBytes) {
    FileRead out;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
        out.error = "no such file";
        return out;
    }
    // status() follows symbolic links, so a link to a regular file is accepted. Folders, devices
    // and pipes are refused; opening a pipe could block.
    if (!fs::is_regular_file(st)) {
        out.error = "not a regular file";
        return out;
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        out.error = log::cat("cannot stat: ", ec.message());
        return out;
    }
    if (size > maxBytes) {
        out.error = log::cat("file of ", size, " bytes exceeds the limit of ", maxBytes);
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.error = log::cat("cannot open: ", std::strerror(errno));
        return out;
    }
    out.body.resize(static_cast<std::size_t>(size));
    in.read(out.body.data(), static_cast<std::streamsize>(size));
    // The file may have changed size since the stat; read what is there, within the cap.
    out.body.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        out.error = "read error";
        out.body.clear();
        return out;
    }
    // Reading exactly the measured size stops short of end of file, so peek() looks for one more
    // byte. Finding one means the file grew after file_size(), and a cut-off body is not returned.
    // A file that shrank has already set eof and passes with the bytes it gave.
    if (!in.eof() && in.peek() != std::char_traits<char>::eof()) {
        out.error = log::cat("file grew past the limit of ", maxBytes, " bytes while being read");
        out.body.clear();
        return out;
    }
    out.ok = true;
    return out;
}

CaBundle buildCaBundle(const std::string& extraPath, const std::string& systemPath) {
    CaBundle out;
    const FileRead extra = readFileCapped(extraPath, kMaxCaFileBytes);
    if (!extra.ok) {
        out.error = log::cat("extra CA file ", extraPath, ": ", extra.error);
        return out;
    }
    if (extra.body.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        out.error = log::cat("extra CA file ", extraPath, " holds no PEM certificate");
        return out;
    }
    const FileRead system = readFileCapped(systemPath, kMaxCaFileBytes * 4);
    if (system.ok) {
        out.pem = system.body;
        // Without this newline the last line of the system bundle and the first line of the extra
        // file would run together and spoil the PEM markers.
        if (!out.pem.empty() && out.pem.back() != '\n') out.pem.push_back('\n');
    } else {
        // Set for any failed read of the system bundle, including one over its limit of 16 MiB;
        // the result then holds the extra file alone.
        out.systemMissing = true;
    }
    out.pem += extra.body;
    out.ok = true;
    return out;
}

} // namespace bailo::net::detail
