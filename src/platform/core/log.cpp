/*
 * Replaces control characters in each message, then passes it to stderr, an optional file and the
 * registered callbacks under one process-wide lock. The callbacks, file and switches live in a
 * single static registry that the configuration calls change under the same lock. The capture
 * class is one more callback: it stores copies of lines behind its own mutex and unregisters
 * before freeing them.
 */
#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace bailo {

const char* logLevelName(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return "?";
}

namespace {

struct Registry {
    // Recursive because sinks run while it is held and may log, add or remove sinks on the same
    // thread; a plain mutex would deadlock.
    std::recursive_mutex mutex;
    std::vector<std::pair<int, log::Sink>> sinks;
    int nextId = 1;
    bool toStderr = true;
    bool quiet = false;
    std::ofstream file;
};

Registry& registry() {
    static Registry r; // process-wide by nature: the log outlives every engine
    return r;
}

} // namespace

namespace log {

std::string withoutIds(std::string_view text) {
    static constexpr std::string_view kKeys[] = {
        "id_dispositivo=", "device_id=", "android_id=", "advertising_id="};
    std::string out(text);
    for (const std::string_view key : kKeys) {
        for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            // A whole parameter name only: "xid_dispositivo=" is another parameter.
            if (at > 0 && out[at - 1] != '?' && out[at - 1] != '&' && out[at - 1] != ' ' &&
                out[at - 1] != '[')
                continue;
            const std::size_t valueAt = at + key.size();
            const std::size_t end = out.find_first_of("&#] \t\r\n", valueAt);
            // For "?device_id=42&x=1" the key is at 1, the value at 11 and its end at 13, giving
            // "?device_id=***&x=1". A value with no delimiter after it is masked to the end of the
            // text.
            out.replace(valueAt, (end == std::string::npos ? out.size() : end) - valueAt, "***");
        }
    }
    return out;
}

void write(LogLevel level, std::string_view raw) {
    // Lines may quote what came from outside (a server's garbage, a page's message): a line
    // break or escape sequence there must not forge lines or drive the terminal.
    std::string cleaned;
    std::string_view text = raw;
    // The unsigned cast keeps UTF-8 bytes from 0x80 up from comparing as negative and being
    // replaced.
    if (std::any_of(raw.begin(), raw.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
        })) {
        cleaned.assign(raw);
        for (char& c : cleaned)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = '?';
        text = cleaned;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.toStderr && !(r.quiet && level == LogLevel::Info)) {
        // The explicit length is needed because a string_view need not end in a null byte.
        std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level), static_cast<int>(text.size()), text.data());
    }
    if (r.file.is_open()) {
        r.file << '[' << logLevelName(level) << "] " << text << '\n';
        r.file.flush();
    }
    // A sink may remove itself (or others) while we iterate: walk a copy.
    auto sinks = r.sinks;
    // A sink removed during this loop still receives the current line from the copy.
    for (auto& [id, sink] : sinks) sink(level, text);
}

int addSink(Sink sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    int id = r.nextId++;
    r.sinks.emplace_back(id, std::move(sink));
    return id;
}

void removeSink(int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.sinks, [id](const auto& s) { return s.first == id; });
}

void setStderr(bool enabled, bool quiet) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.toStderr = enabled;
    r.quiet = quiet;
}

bool setFile(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The old file is closed first, so a failed open leaves no file logging at all.
    if (r.file.is_open()) r.file.close();
    if (path.empty()) return true;
    r.file.open(path, std::ios::app);
    return r.file.is_open();
}

} // namespace log

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

LogCapture::LogCapture() : state_(new State) {
    State* s = state_;
    sink_ = log::addSink([s](LogLevel level, std::string_view text) {
        std::lock_guard lock(s->mutex);
        s->lines.push_back({level, std::string(text)});
    });
}

LogCapture::~LogCapture() {
    // Must precede the delete: removal waits for the registry lock, so a write in progress on
    // another thread has finished using the state.
    log::removeSink(sink_);
    delete state_;
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

// Counts matching lines, not occurrences: a line holding the fragment twice adds one.
int LogCapture::count(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (const auto& l : state_->lines)
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

} // namespace bailo
