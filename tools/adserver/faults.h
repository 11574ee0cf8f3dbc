// Fault rules of the stand-in server: which requests are refused, stalled, answered with
// 500, with garbage or with a huge body. Thread-safe: handlers read the table from the server's pool threads
// while the control endpoint changes it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bailo::adserver {

enum class FaultMode {
    Ok,       // Answer normally.
    Refuse,   // Close the connection without an answer.
    Stall,    // Never answer; the connection is closed when the client gives up or the stall bound passes.
    Error500, // Status 500.
    Garbage,  // Status 200 with random bytes.
    Truncate, // Status 200 with the first half of the normal answer.
    Huge,     // Status 200 with a body far larger than any document (50 MiB by default), streamed.
};

[[nodiscard]] std::optional<FaultMode> parseFaultMode(std::string_view text) noexcept;
[[nodiscard]] const char* faultModeName(FaultMode mode) noexcept;

struct FaultRule {
    FaultMode mode = FaultMode::Ok;
    std::string path;   // Empty: every request. Otherwise matches paths equal to it or ending with it.
    int remaining = -1; // Requests left before the rule goes away; -1 = for ever.
};

// "stall", "500:/get_app_cliente", "refuse:/get_campanas_cliente:2" (mode[:path[:count]]).
[[nodiscard]] std::optional<FaultRule> parseFaultRule(std::string_view text, std::string& error);

class FaultTable {
public:
    // Replaces the rule for the same path. Ok with no path clears every rule; Ok with a
    // path exempts that path from a rule for every request.
    void set(FaultRule rule);
    // The fault for one request, counting it against a limited rule. Rules with a path
    // win over the rule for every request; the longest matching path wins among them.
    [[nodiscard]] FaultMode take(std::string_view requestPath);
    [[nodiscard]] std::string describe() const;

private:
    mutable std::mutex mutex_;
    std::vector<FaultRule> rules_;
};

[[nodiscard]] bool pathMatches(std::string_view rulePath, std::string_view requestPath) noexcept;

} // namespace bailo::adserver
