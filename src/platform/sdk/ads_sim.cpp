/*
 * Turns the ads-sim text into an AdsSimConfig and decides by a seeded draw whether a load gets an
 * ad. Parsing runs in layers: parseAdsSim splits the text into entries, applyEntry picks the
 * network or consent block, and the helpers below it hand the value to number or flag, which store
 * it only when it is well formed. A false from the bottom travels up and becomes one error message
 * at the top. AdsSim keeps the result with two random streams, so a fill depends on the seed and
 * on how many draws that network has already made.
 */
#include "platform/sdk/ads_sim.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

namespace bailo::sdk {

namespace {

std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// Accepts v only if strtod uses up the whole string and the result is finite and within lo..hi,
// both ends included; otherwise out stays untouched. For a fill (0 to 1), "0.5" passes, "0.5x"
// stops at the x and "1.5" is out of range.
bool number(const std::string& v, double lo, double hi, double& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (*end != '\0' || !std::isfinite(d) || d < lo || d > hi) return false;
    out = d;
    return true;
}

bool flag(const std::string& v, bool& out) {
    if (v == "1" || v == "true")
        out = true;
    else if (v == "0" || v == "false")
        out = false;
    else
        return false;
    return true;
}

// A day of latency is already "never" for any test; more is a typo.
constexpr double kMaxSeconds = 86400;

bool applyFormat(FormatSim& f, const std::string& key, const std::string& v) {
    if (key == "fill") return number(v, 0, 1, f.fill);
    if (key == "latency") return number(v, 0, kMaxSeconds, f.latency);
    if (key == "showfail") return flag(v, f.showFail);
    return false;
}

bool applyNetwork(NetworkSim& n, const std::string& format, const std::string& key, const std::string& v,
                  bool firstNetwork) {
    // With a format given, only the keys of applyFormat are known, so network-wide keys are
    // refused here: admob.reward=3 is accepted, admob.rewarded.reward=3 is an error.
    if (!format.empty()) {
        FormatSim* f = format == "banner"                    ? &n.banner
                       : format == "inter"                   ? &n.inter
                       : format == "rewarded"                ? &n.rewarded
                       : format == "appopen" && firstNetwork ? &n.appOpen
                                                             : nullptr;
        return f && applyFormat(*f, key, v);
    }
    if (key == "fail") return flag(v, n.initFail);
    if (key == "reward") return number(v, 0, kMaxSeconds, n.rewardSeconds);
    bool ok = true;
    // applyFormat stands before ok so that the call is made for each format, whatever the earlier
    // ones returned.
    for (FormatSim* f : {&n.banner, &n.inter, &n.rewarded, &n.appOpen}) ok = applyFormat(*f, key, v) && ok;
    // Without a format, latency also sets how long initialisation takes; admob.banner.latency=2
    // leaves initLatency as it was.
    if (ok && key == "latency") n.initLatency = n.banner.latency;
    return ok;
}

bool applyConsent(ConsentSim& c, const std::string& key, const std::string& v) {
    if (key == "latency") return number(v, 0, kMaxSeconds, c.latency);
    if (key == "fail") return flag(v, c.updateFail);
    if (key == "formfail") return flag(v, c.formFail);
    if (key == "required") {
        if (v == "auto")
            c.required = ConsentSim::Required::Auto;
        else if (v == "1" || v == "true")
            c.required = ConsentSim::Required::Yes;
        else if (v == "0" || v == "false")
            c.required = ConsentSim::Required::No;
        else
            return false;
        return true;
    }
    return false;
}

bool applyEntry(const std::string& entry, AdsSimConfig& out) {
    if (entry == "on" || entry == "off") {
        const char* v = entry == "on" ? "1" : "0";
        return applyNetwork(out.admob, "", "fill", v, true) && applyNetwork(out.unity, "", "fill", v, false);
    }
    // Splits at the first '=', then the name at its dots: admob.banner.fill=0 gives admob, banner
    // and fill with the value 0. Two parts mean no format; the last part is the key either way.
    auto eq = entry.find('=');
    if (eq == std::string::npos) return false;
    std::string name = trim(std::string_view(entry).substr(0, eq)),
                value = trim(std::string_view(entry).substr(eq + 1));
    std::vector<std::string> parts;
    std::stringstream in(name);
    for (std::string p; std::getline(in, p, '.');) parts.push_back(p);
    if (parts.size() < 2 || parts.size() > 3) return false;
    const std::string& net = parts[0];
    std::string format = parts.size() == 3 ? parts[1] : "";
    const std::string& key = parts.back();
    if (net == "consent") return format.empty() && applyConsent(out.consent, key, value);
    if (net == "admob") return applyNetwork(out.admob, format, key, value, true);
    if (net == "unity") return applyNetwork(out.unity, format, key, value, false);
    if (net == "all")
        return applyNetwork(out.admob, format, key, value, true) &&
               applyNetwork(out.unity, format, key, value, format != "appopen");
    return false;
}

} // namespace

bool parseAdsSim(std::string_view text, AdsSimConfig& out, std::string& error) {
    std::string body(text);
    std::string t = trim(text);
    if (!t.empty() && t[0] == '@') {
        // A settings file: a pipe, a device or a folder is refused unread, as is one of a size
        // no hand-written list reaches.
        std::string file, why;
        if (!readInputFile(t.substr(1), kSettingsFileKind, file, why)) {
            error = "the ads-sim file " + t.substr(1) + " " + why;
            return false;
        }
        // Flattens the file into the comma form that the loop below reads: "admob.fill=1 # all"
        // followed by "unity.fill=0" becomes "admob.fill=1 ,unity.fill=0,". The loop trims the
        // spaces and skips the empty entries left by blank or comment-only lines.
        std::istringstream f(file);
        std::stringstream all;
        std::string line;
        // Comments run to the end of their line; lines are entries like commas.
        while (std::getline(f, line)) all << line.substr(0, line.find('#')) << ',';
        body = all.str();
    }
    std::stringstream in(body);
    for (std::string entry; std::getline(in, entry, ',');) {
        entry = trim(entry);
        if (entry.empty()) continue;
        if (!applyEntry(entry, out)) {
            error = "bad ads-sim entry '" + entry + "' (NETWORK.[FORMAT.]KEY=VALUE, e.g. admob.fill=0.5)";
            return false;
        }
    }
    return true;
}

void AdsSim::configure(const AdsSimConfig& c, unsigned seed) {
    config = c;
    seed_ = seed;
    // Each network has its own stream, so adding draws to one leaves the other's fills alone.
    one_.seed(seed * 2654435761u + 1);
    two_.seed(seed * 2654435761u + 2);
    configured_ = true;
}

void AdsSim::configure(std::string_view text, unsigned seed) {
    AdsSimConfig c;
    std::string error;
    if (!parseAdsSim(text, c, error)) {
        log::error("Ad networks stand-in: ", error, "; using the defaults");
        // The parser leaves the entries before the bad one in c, so c is reset; otherwise half of
        // a refused text would take effect.
        c = AdsSimConfig{};
    }
    configure(c, seed);
}

std::mt19937& AdsSim::stream(std::string_view network) { return network == "unity" ? two_ : one_; }

bool AdsSim::fills(std::string_view network, double fill) {
    // A first draw without any configure call installs the default settings and seeds both streams
    // from seed_.
    if (!configured_) configure(AdsSimConfig{}, seed_);
    // The draw is at least 0 and below 1, so a fill of 0 never succeeds and a fill of 1 always
    // does. It is taken even for those two values, which keeps later results of the stream in
    // place when one fill is changed.
    double draw = std::uniform_real_distribution<double>(0.0, 1.0)(stream(network));
    return draw < fill;
}

AdsSim& adsSim() { return engine().state<AdsSim>(); }

} // namespace bailo::sdk
