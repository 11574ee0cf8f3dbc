// Small string and path helpers the app shares, so that each is written (and fixed) once.
// ASCII only where the name says so: keys, addresses and file names, not user text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bailo::strings {

[[nodiscard]] std::string asciiLower(std::string_view s);
// Every `from` by `to`, left to right, never inside what was put in; an empty `from` does nothing.
void replaceAll(std::string& s, std::string_view from, std::string_view to);
// The pieces between `separator`s, empty ones kept ("a,,b" is three, "" is one).
[[nodiscard]] std::vector<std::string> split(std::string_view s, char separator);
[[nodiscard]] inline bool startsWith(std::string_view s, std::string_view prefix) noexcept {
    return s.substr(0, prefix.size()) == prefix;
}
// `prefix` is given in lower case.
[[nodiscard]] bool startsWithNoCase(std::string_view s, std::string_view prefix) noexcept;

// The real path of `p` (links followed, "." and ".." gone, made absolute) when it is `folder`'s
// real path or lies inside it; none when it leads out, when either cannot be resolved, or
// when `folder` is empty. The parts of `p` that do not exist yet are taken as written.
[[nodiscard]] std::optional<std::filesystem::path> realPathInside(const std::filesystem::path& p,
                                                                  const std::filesystem::path& folder);
[[nodiscard]] inline bool isInside(const std::filesystem::path& p, const std::filesystem::path& folder) {
    return realPathInside(p, folder).has_value();
}

} // namespace bailo::strings
