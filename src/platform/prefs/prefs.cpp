/*
 * Turns a map of keys and values into checksummed text and back, and merges this run's changes
 * into the stored file. load() runs from the constructor and fills values_; after that the getters
 * and setters touch only memory, and each change records its key in changed_. save() takes the
 * folder lock, reads the file anew, lays the keys in changed_ over it and hands the serialized
 * result to AtomicFile. Both load() and save() pass a file that cannot be read or parsed to
 * keepAside() before they go on.
 */
#include "platform/prefs/prefs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

constexpr const char* kMagic = "BAILOTEO-PREFS 1\n";

// Hashes the first n bytes of s. Both constants are part of the file format: change either and
// every existing store fails its checksum in parse().
std::uint64_t fnv1a(const std::string& s, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Length-prefixed fields, so keys and values may hold any bytes (newlines, spaces, NULs).
void putField(std::string& out, const std::string& s) {
    // The length counts bytes: "abc" becomes "3:abc".
    out += std::to_string(s.size());
    out += ':';
    out += s;
}

// A cursor over text it does not own, so the text must outlive it. After a failed read pos stays
// near the offending byte, and parse() reports that position.
struct Reader {
    const std::string& t;
    std::size_t pos = 0;
    bool number(unsigned long long& v, char terminator) {
        std::size_t start = pos;
        v = 0;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            // Stops at a 14th digit, so v cannot overflow however long the run of digits is.
            if (pos - start > 12) return false;
            v = v * 10 + static_cast<unsigned>(t[pos] - '0');
            ++pos;
        }
        if (pos == start || pos >= t.size() || t[pos] != terminator) return false;
        ++pos;
        return true;
    }
    bool field(std::string& s) {
        unsigned long long n = 0;
        // Comparing with the bytes left, rather than adding n to pos, avoids any wraparound;
        // number() has already ensured pos is at most t.size().
        if (!number(n, ':') || n > t.size() - pos) return false;
        s.assign(t, pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        return true;
    }
    bool expect(char c) {
        if (pos >= t.size() || t[pos] != c) return false;
        ++pos;
        return true;
    }
};

} // namespace

// One line per entry, then a closing line with the entry count and the checksum. For {"a": 5} the
// lines after the header are "i 1:a 5" and "end 1 " followed by 16 hex digits. The map is sorted,
// so equal contents give equal bytes.
std::string Prefs::serialize(const Map& values) {
    std::string out = kMagic;
    for (const auto& [key, value] : values) {
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            out += "i ";
            putField(out, key);
            out += ' ';
            out += std::to_string(*i);
        } else {
            out += "s ";
            putField(out, key);
            out += ' ';
            putField(out, std::get<std::string>(value));
        }
        out += '\n';
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, "end %zu ", values.size());
    out += tail;
    // The hash covers everything so far, including "end N " but not its own digits; parse() must
    // hash exactly the same span.
    std::snprintf(tail, sizeof tail, "%016llx\n", static_cast<unsigned long long>(fnv1a(out, out.size())));
    out += tail;
    return out;
}

// Entries collect in a local map and reach out only once the checksum and the count have matched,
// so on failure out is empty, never half filled.
bool Prefs::parse(const std::string& text, Map& out, std::string& error) {
    out.clear();
    std::size_t magicLen = std::strlen(kMagic);
    if (text.compare(0, magicLen, kMagic) != 0) {
        error = "missing header";
        return false;
    }
    Reader r{text, magicLen};
    Map values;
    while (r.pos < text.size()) {
        char kind = text[r.pos];
        if (kind == 'e') {
            if (text.compare(r.pos, 4, "end ") != 0) break;
            r.pos += 4;
            unsigned long long count = 0;
            if (!r.number(count, ' ')) break;
            std::size_t sumAt = r.pos;
            // Exactly 16 digits and a newline must remain, so anything appended after the closing
            // line is refused.
            if (text.size() - sumAt != 17 || text.back() != '\n') break;
            unsigned long long sum = std::strtoull(text.substr(sumAt, 16).c_str(), nullptr, 16);
            if (sum != fnv1a(text, sumAt)) {
                error = "checksum mismatch";
                return false;
            }
            // values holds distinct keys, so a file that repeats a key and counts both entries
            // fails here.
            if (count != values.size()) {
                error = "entry count mismatch";
                return false;
            }
            out = std::move(values);
            return true;
        }
        if ((kind != 'i' && kind != 's') || r.pos + 1 >= text.size() || text[r.pos + 1] != ' ') break;
        r.pos += 2;
        std::string key;
        if (!r.field(key) || !r.expect(' ')) break;
        if (kind == 'i') {
            std::size_t start = r.pos;
            if (r.pos < text.size() && text[r.pos] == '-') ++r.pos;
            while (r.pos < text.size() && text[r.pos] >= '0' && text[r.pos] <= '9') ++r.pos;
            if (r.pos == start || r.pos >= text.size() || text[r.pos] != '\n') break;
            long long v = std::strtoll(text.substr(start, r.pos - start).c_str(), nullptr, 10);
            // strtoll saturates on huge input, so such numbers are refused here too, as is
            // 2147483648, one past the int32 maximum.
            if (v < INT32_MIN || v > INT32_MAX) break;
            values[key] = static_cast<std::int32_t>(v);
        } else {
            std::string value;
            if (!r.field(value) || r.pos >= text.size() || text[r.pos] != '\n') break;
            values[key] = std::move(value);
        }
        // Both branches stop on the entry's newline; this steps over it to the next entry.
        ++r.pos;
    }
    // Every break above lands here, and so does text that ends without its closing line.
    error = "truncated or malformed at byte " + std::to_string(r.pos);
    return false;
}

Prefs::Prefs(std::string path) : path_(std::move(path)) { load(); }

namespace {

// Reads a whole store file, refusing what no store could be: not a plain file (a folder, a
// device that never ends) or bigger than any real store.
bool readStoreFile(const std::string& path, std::string& text, std::string& error) {
    static_assert(kSettingsFileKind.maxBytes == Prefs::kMaxFileBytes);
    return readInputFile(path, kSettingsFileKind, text, error);
}

// Moves a damaged store out of the way under a name nothing else has: an earlier damaged
// file (or anything else under ".corrupt") is kept too.
std::string keepAside(const std::string& path, std::error_code& ec) {
    // Tries ".corrupt", then ".corrupt-1" up to ".corrupt-999". The returned name is where the
    // file went only if ec is clear.
    for (int i = 0; i < 1000; ++i) {
        std::string aside = i == 0 ? path + ".corrupt" : log::cat(path, ".corrupt-", i);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            ec.clear();
            return aside;
        }
        // RENAME_NOREPLACE makes the kernel refuse a taken name, with no gap between the check and
        // the move.
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) { // no such flag here: check, then rename
            std::error_code e;
            if (std::filesystem::exists(std::filesystem::symlink_status(aside, e))) continue;
            if (::rename(path.c_str(), aside.c_str()) == 0) {
                ec.clear();
                return aside;
            }
        }
        ec = std::error_code(errno, std::generic_category());
        return aside;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return path + ".corrupt";
}

// An exclusive lock on the store's folder for one save: saves of runs that share the folder
// take turns. Released when it goes out of scope.
struct FolderLock {
    int fd = -1;
    explicit FolderLock(const std::filesystem::path& dir) {
        fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        // Blocks until the current holder lets go; a signal that interrupts the wait only restarts
        // it.
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) {
                ::close(fd);
                // Tells save() that there is no lock, and keeps the destructor from closing the
                // descriptor again.
                fd = -1;
                return;
            }
    }
    ~FolderLock() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor twice.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
};

} // namespace

void Prefs::load() {
    std::error_code ec;
    // A missing file is a normal first start and is not logged. symlink_status does not follow
    // links, so a dangling link counts as existing and is handled as an unusable file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return;
    std::string text, error;
    if (readStoreFile(path_, text, error) && parse(text, values_, error)) return;
    const std::string aside = keepAside(path_, ec);
    log::error("Preference file ", path_, " is unusable (", error, "); kept as ", aside, ", starting empty",
               ec ? " (moving it failed: " + ec.message() + ")" : std::string());
    values_.clear();
}

int Prefs::getInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    // A key that holds a string gives the default; nothing is converted.
    if (const auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
    return defaultValue;
}

void Prefs::setInt(const std::string& key, int value) {
    values_[key] = static_cast<std::int32_t>(value);
    changed_.insert(key);
    dirty_ = true;
}

std::string Prefs::getString(const std::string& key, const std::string& defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return defaultValue;
}

void Prefs::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    changed_.insert(key);
    dirty_ = true;
}

void Prefs::deleteKey(const std::string& key) {
    // Deleting an absent key records nothing. Otherwise the key stays in changed_ while gone from
    // values_, which is how save() recognises a deletion.
    if (values_.erase(key)) {
        changed_.insert(key);
        dirty_ = true;
    }
}

bool Prefs::save() {
    // A memory-only store has nothing to write, so this counts as a successful save.
    if (path_.empty()) {
        changed_.clear();
        dirty_ = false;
        return true;
    }
    std::filesystem::path target(path_);
    // A bare file name has no parent path, so the current folder is the one locked and swept.
    std::filesystem::path dir =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Another run sharing the folder may have saved since this one loaded: under the lock the
    // file is read again and only this run's own changes go on top of it, so that neither
    // run's changes are lost.
    FolderLock folderLock(dir);
    if (folderLock.fd < 0)
        log::warn("Preferences: cannot lock ", dir.string(), " (", std::strerror(errno),
                  "); saving without it");
    // Every save holds the lock: a temporary file there now is one a killed save left behind.
    if (folderLock.fd >= 0) {
        const std::string name = target.filename().string();
        const std::string stem = name + ".tmp-"; // as earlier versions named it
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string other = e.path().filename().string();
            if (other.starts_with(stem) || isAtomicTempOf(other, name)) std::filesystem::remove(e.path(), ec);
        }
    }
    Map merged;
    if (std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) {
        std::string text, error;
        if (!readStoreFile(path_, text, error) || !parse(text, merged, error)) {
            const std::string aside = keepAside(path_, ec);
            log::error("Preference file ", path_, " is unusable (", error, "); kept as ", aside,
                       ", replaced by this run's values");
            merged = values_;
        }
    } else {
        // With no file to build on, everything in memory is written, not just the changed keys.
        merged = values_;
    }
    // Say the file holds a=1, b=2 and another run's c=3, while this run set a=5 and deleted b: the
    // result is a=5, c=3. If two runs changed the same key, the later save wins. The merged map is
    // not copied back, so this run's getters do not see c.
    for (const std::string& key : changed_) {
        auto it = values_.find(key);
        if (it == values_.end())
            merged.erase(key);
        else
            merged[key] = it->second;
    }
    std::string data = serialize(merged);
    std::string why;
    AtomicFile file = AtomicFile::begin(path_, why, 0600);
    // The steps stop at the first failure, so why describes the one that went wrong.
    if (!file.open() || !file.write(data.data(), data.size(), why) || !file.commit(Publish::Replace, why)) {
        log::error("Cannot save preferences to ", path_, ": ", why);
        return false;
    }
    // Reached only after the commit; a failed save keeps changed_, so the next one applies the
    // same keys again.
    changed_.clear();
    dirty_ = false;
    return true;
}

Prefs& prefs() { return engine().state<Prefs>(); }

} // namespace bailo
