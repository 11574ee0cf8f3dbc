/*
 * Turns fault rules written as text into values, and picks the fault for each incoming request
 * from a shared table. Parsing needs no lock and touches no table; a parsed rule takes effect once
 * it is passed to set(). From then on take() chooses the most specific matching rule and uses up
 * its count in the same locked step, so two threads cannot both spend the last use.
 */
#include "faults.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace bailo::adserver {

namespace {

struct ModeName {
    FaultMode mode;
    const char* name;
};
constexpr ModeName kModes[] = {
    {FaultMode::Ok, "ok"},        {FaultMode::Refuse, "refuse"},   {FaultMode::Stall, "stall"},
    {FaultMode::Error500, "500"}, {FaultMode::Garbage, "garbage"}, {FaultMode::Truncate, "truncate"},
    {FaultMode::Huge, "huge"},
};

// An empty path stays empty because it means every request; "x" becomes "/x".
[[nodiscard]] std::string normalisedPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::string(path);
    return "/" + std::string(path);
}

} // namespace

std::optional<FaultMode> parseFaultMode(std::string_view text) noexcept {
    for (const ModeName& m : kModes)
        if (text == m.name) return m.mode;
    return std::nullopt;
}

const char* faultModeName(FaultMode mode) noexcept {
    for (const ModeName& m : kModes)
        if (m.mode == mode) return m.name;
    return "?";
}

std::optional<FaultRule> parseFaultRule(std::string_view text, std::string& error) {
    FaultRule rule;
    const auto firstColon = text.find(':');
    // Without a colon, firstColon is npos and substr yields the whole text, so a bare "stall"
    // parses.
    const auto mode = parseFaultMode(text.substr(0, firstColon));
    if (!mode) {
        error = "unknown fault mode in '" + std::string(text) +
                "' (ok, refuse, stall, 500, garbage, truncate, huge)";
        return std::nullopt;
    }
    rule.mode = *mode;
    if (firstColon == std::string_view::npos) return rule;
    std::string_view rest = text.substr(firstColon + 1);
    const auto secondColon = rest.find(':');
    rule.path = normalisedPath(rest.substr(0, secondColon));
    // "stall:/:2" therefore limits a rule for every request, just as "stall::2" does.
    if (rule.path == "/") rule.path.clear();
    if (secondColon != std::string_view::npos) {
        const std::string_view count = rest.substr(secondColon + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), value);
        // from_chars stops at the first non-digit, so the end check is what rejects "2x" and
        // "2:3"; an empty count fails through ec.
        if (ec != std::errc() || end != count.data() + count.size() || value < 1) {
            error = "fault count must be a positive integer in '" + std::string(text) + "'";
            return std::nullopt;
        }
        rule.remaining = value;
    }
    return rule;
}

bool pathMatches(std::string_view rulePath, std::string_view requestPath) noexcept {
    if (rulePath.empty()) return true;
    if (requestPath == rulePath) return true;
    // The size test keeps the subtraction from wrapping. With its leading slash, "/a" matches
    // "/v1/a" but not "/v1/ba".
    return requestPath.size() > rulePath.size() &&
           requestPath.substr(requestPath.size() - rulePath.size()) == rulePath;
}

void FaultTable::set(FaultRule rule) {
    rule.path = normalisedPath(rule.path);
    std::lock_guard lock(mutex_);
    if (rule.mode == FaultMode::Ok && rule.path.empty()) {
        rules_.clear();
        return;
    }
    // Keeps at most one rule per path, so take() never meets a tie: two matching suffixes of equal
    // length are the same path.
    std::erase_if(rules_, [&](const FaultRule& r) { return r.path == rule.path; });
    rules_.push_back(std::move(rule));
}

FaultMode FaultTable::take(std::string_view requestPath) {
    std::lock_guard lock(mutex_);
    auto best = rules_.end();
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!pathMatches(it->path, requestPath)) continue;
        if (best == rules_.end() || it->path.size() > best->path.size()) best = it;
    }
    if (best == rules_.end()) return FaultMode::Ok;
    // Copied first, since the erase below invalidates best. A count of 2 goes to 1, then 0 and
    // out; -1 is never decremented.
    const FaultMode mode = best->mode;
    if (best->remaining > 0 && --best->remaining == 0) rules_.erase(best);
    return mode;
}

std::string FaultTable::describe() const {
    std::lock_guard lock(mutex_);
    if (rules_.empty()) return "no faults";
    std::ostringstream out;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const FaultRule& r = rules_[i];
        if (i > 0) out << ", ";
        out << faultModeName(r.mode) << " for " << (r.path.empty() ? std::string("every path") : r.path);
        if (r.remaining > 0) out << " (" << r.remaining << " more)";
    }
    return out.str();
}

} // namespace bailo::adserver
