// Logging: three levels, any number of sinks. Thread-safe: workers may log,
// sinks are called under one lock in the order lines arrive.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace bailo {

enum class LogLevel { Info, Warning, Error };

[[nodiscard]] const char* logLevelName(LogLevel level) noexcept;

namespace log {

using Sink = std::function<void(LogLevel, std::string_view)>;

// Writes one line to every sink. Called from any thread.
void write(LogLevel level, std::string_view text);

template <typename... Parts>
[[nodiscard]] std::string cat(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

template <typename... Parts>
void info(const Parts&... parts) {
    write(LogLevel::Info, cat(parts...));
}
template <typename... Parts>
void warn(const Parts&... parts) {
    write(LogLevel::Warning, cat(parts...));
}
template <typename... Parts>
void error(const Parts&... parts) {
    write(LogLevel::Error, cat(parts...));
}

// `text` with the values of the query parameters that identify the device or its user
// (id_dispositivo, device_id, android_id, advertising_id) replaced by "***": addresses that
// carry them are logged through this, so no log line holds the id.
[[nodiscard]] std::string withoutIds(std::string_view text);

// Sinks are identified by the id returned here; removal is safe from inside a sink.
int addSink(Sink sink);
void removeSink(int id);

// Stderr output: on by default; quiet turns off Info lines there (other sinks still get them).
void setStderr(bool enabled, bool quiet = false);
// Appends every line to a file; empty path closes it. Returns false when the file cannot be opened.
bool setFile(const std::string& path);

} // namespace log

// Collects lines for tests; removes itself when it goes out of scope.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        LogLevel level;
        std::string text;
    };
    [[nodiscard]] std::vector<Line> lines() const;
    [[nodiscard]] bool contains(std::string_view fragment) const;
    [[nodiscard]] int count(std::string_view fragment) const;
    void clear();

private:
    struct State;
    State* state_;
    int sink_;
};

} // namespace bailo
