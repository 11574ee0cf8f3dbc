/*
 * Changes and compares text byte by byte, and decides whether a path lies in a folder by resolving
 * both and comparing their elements.
 */
#include "platform/core/strings.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace bailo::strings {

namespace fs = std::filesystem;

std::string asciiLower(std::string_view s) {
    std::string out(s);
    // tolower is defined only for unsigned char values and EOF, so a negative char is converted
    // first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // An empty pattern matches everywhere, so the loop below would not end.
    if (from.empty()) return;
    // Replacing "a" by "aa" in "aa" goes on at 2 and then at 4, giving "aaaa".
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = s.find(separator, start);
        out.emplace_back(
            s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) noexcept {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

std::optional<fs::path> realPathInside(const fs::path& p, const fs::path& folder) {
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec || root.empty()) return std::nullopt;
    // A trailing slash adds an empty last element that nothing inside the folder would match; a
    // bare "/" is kept.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path(); // "/data/app/"
    fs::path real = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) return std::nullopt;
    // Compared element by element: "/data/app2" is not inside "/data/app".
    const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    (void)unused;
    // Reaching the end means every element of the folder matched, so the folder itself passes too.
    if (rootEnd != root.end()) return std::nullopt;
    return real;
}

} // namespace bailo::strings
