// The preference store: 32-bit integers and strings by key, kept in memory and written to
// one file only on save(). A read after a write sees the written value whether or not a
// save came in between. save() replaces the file atomically (temporary file, flush to disk,
// rename, flush the folder), so a crash at any moment leaves the old or the new contents.
// Runs that share a data folder take turns to save (an exclusive lock on the folder) and
// each writes only the keys it changed over what the file holds then, so no run's saved
// changes are lost to another's. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>

namespace bailo {

class Prefs {
public:
    // No file: values live in memory only (tests, and a data folder that cannot be used).
    Prefs() = default;
    // Loads `path` if it exists. An unreadable or corrupt file (or one that is no plain file,
    // or larger than kMaxFileBytes) is logged, kept beside as `<path>.corrupt` (or
    // `<path>.corrupt-N` when that is taken), and the store starts empty.
    explicit Prefs(std::string path);

    [[nodiscard]] int getInt(const std::string& key, int defaultValue = 0) const;
    void setInt(const std::string& key, int value);
    [[nodiscard]] std::string getString(const std::string& key, const std::string& defaultValue = "") const;
    void setString(const std::string& key, const std::string& value);
    // Writes every pending change to the file. False (and logged) when it could not; the
    // values stay in memory and the next save tries again.
    bool save();

    [[nodiscard]] bool hasKey(const std::string& key) const { return values_.contains(key); }
    void deleteKey(const std::string& key);
    [[nodiscard]] bool dirty() const noexcept { return dirty_; }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    // No real store comes near this; a bigger file is damaged and is not read.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    // The file format, exposed for tests and tools.
    using Value = std::variant<std::int32_t, std::string>;
    using Map = std::map<std::string, Value>;
    [[nodiscard]] static std::string serialize(const Map& values);
    // False when the text is not a complete, well-formed store (truncated, wrong checksum, ...).
    [[nodiscard]] static bool parse(const std::string& text, Map& out, std::string& error);

private:
    void load();
    std::string path_;
    Map values_;
    std::set<std::string> changed_; // set or deleted since the last save
    bool dirty_ = false;
};

// The running app's store (in memory until the app gives it a file).
[[nodiscard]] Prefs& prefs();

} // namespace bailo
