/*
 * Fills a DeviceInfo from sysconf, /proc, /sys and environment variables, and decides whether a
 * screen size is one the app can be laid out for. probeDevice() begins with the struct's defaults
 * and overwrites the processor and memory figures only with positive readings, so a failed probe
 * leaves a plausible value behind. It returns a fresh object with no device id and the default
 * screen: setScreen() and loadOrCreateDeviceId() are separate steps, the second needing the data
 * folder. device() gives access to the one instance kept in the engine's state.
 */
#include "platform/device/device.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

namespace bailo {

namespace fs = std::filesystem;

void DeviceInfo::setScreen(int width, int height, int topInset) {
    // Both sides are raised to 1 before the clamp below: a height of 0 would give it an upper
    // bound of -1, under its lower bound, which std::clamp does not allow.
    screenWidth = std::max(1, width);
    screenHeight = std::max(1, height);
    // At least one row of pixels stays usable: a height of 100 with an inset of 150 gives an inset
    // of 99 and a safe height of 1. As y grows upwards, a cut at the top shortens the area and
    // leaves its origin at 0.
    int inset = std::clamp(topInset, 0, screenHeight - 1);
    safeArea = {0, 0, static_cast<float>(screenWidth), static_cast<float>(screenHeight - inset)};
}

std::string unsupportedScreenReason(int width, int height) {
    constexpr int kMinSide = 32, kMaxSide = 4096;
    // The longest over the shortest side of a 9:22 or 22:9 screen, with room for the pixels
    // that round a real screen's size (1080 x 2640 is exact; 1084 x 2640 is still a 9:22 phone).
    constexpr double kMostElongated = 22.0 / 9.0 * 1.005;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The size limits come before the ratio, so the division below never has a divisor under 32.
    if (width < kMinSide || height < kMinSide)
        return "the screen " + size + " is too small: each side needs at least " + std::to_string(kMinSide) +
               " pixels";
    if (width > kMaxSide || height > kMaxSide)
        return "the screen " + size + " is too large: each side may have at most " +
               std::to_string(kMaxSide) + " pixels";
    const double ratio =
        static_cast<double>(std::max(width, height)) / static_cast<double>(std::min(width, height));
    // Longer over shorter side, so portrait and landscape share one limit of about 2.457: 1080 x
    // 2640 gives 2.444 and passes, 1000 x 2500 gives 2.50 and is refused.
    if (ratio > kMostElongated) {
        // The size limits cap the ratio at 4096 / 32, so the longest text is "128.00" and fits.
        char r[16];
        std::snprintf(r, sizeof r, "%.2f", ratio);
        return "the screen " + size + " (" + r +
               ":1) is outside the app's shapes, from 9:22 (tall) to 22:9 (wide)";
    }
    return {};
}

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// `field` is matched as a prefix of the line, so it has to include the colon. The file counts in
// kB: "MemTotal: 16384000 kB" gives 16000. A missing file or field gives 0, which the caller takes
// as unknown.
int readMemInfoMB(const char* field) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            std::istringstream s(line.substr(std::string(field).size()));
            long long kb = 0;
            s >> kb;
            return static_cast<int>(kb / 1024);
        }
    }
    return 0;
}

// The cpufreq figure is in kHz (3600000 gives 3600) and is preferred because it is the maximum.
// Where it is missing, the first "cpu MHz" line of /proc/cpuinfo serves instead; 0 means neither
// could be read.
int readCpuMHz() {
    std::ifstream f("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long long khz = 0;
    if (f >> khz && khz > 0) return static_cast<int>(khz / 1000);
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) return static_cast<int>(std::atof(line.c_str() + colon + 1));
        }
    }
    return 0;
}

// XDG user folders: $XDG_VIDEOS_DIR etc. from the environment or ~/.config/user-dirs.dirs.
std::string xdgUserDir(const char* key, const char* fallbackName) {
    std::string v = env(key);
    std::string home = env("HOME");
    if (v.empty()) {
        std::string cfg = env("XDG_CONFIG_HOME");
        if (cfg.empty() && !home.empty()) cfg = home + "/.config";
        std::ifstream in(cfg + "/user-dirs.dirs");
        std::string line;
        std::string prefix = std::string(key) + "=";
        // The loop does not stop at a match, so the last assignment of a key wins, as it would if
        // a shell read the file. Quotes are stripped before $HOME is expanded: "$HOME/Clips" in
        // quotes becomes the home folder followed by /Clips.
        while (std::getline(in, line)) {
            if (line.rfind(prefix, 0) != 0) continue;
            v = line.substr(prefix.size());
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            auto h = v.find("$HOME");
            if (h != std::string::npos) v.replace(h, 5, home);
        }
    }
    if (v.empty()) v = (home.empty() ? std::string("/tmp") : home) + "/" + fallbackName;
    return v;
}

} // namespace

std::string languageNameFromCode(const std::string& code) {
    // Only the part before the first separator counts, in lower case: "es_ES.UTF-8" becomes "es",
    // and "C.UTF-8" becomes "c", which falls through to English below.
    std::string c;
    for (char ch : code) {
        if (ch == '_' || ch == '.' || ch == '-' || ch == '@') break;
        c += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    static const std::pair<const char*, const char*> kNames[] = {
        {"es", "Spanish"}, {"spanish", "Spanish"}, {"en", "English"},  {"english", "English"},
        {"fr", "French"},  {"de", "German"},       {"it", "Italian"},  {"pt", "Portuguese"},
        {"ca", "Catalan"}, {"eu", "Basque"},       {"gl", "Galician"}, {"nl", "Dutch"},
        {"ru", "Russian"}, {"ja", "Japanese"},     {"zh", "Chinese"},
    };
    for (auto& [k, n] : kNames)
        if (c == k) return n;
    // No locale, or the plain C one, means English; a real language missing from the table is
    // "Unknown", so callers can tell the two apart.
    return c.empty() || c == "c" || c == "posix" ? "English" : "Unknown";
}

DeviceInfo probeDevice() {
    DeviceInfo d;
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (cores > 0) d.processorCount = static_cast<int>(cores);
    if (int mhz = readCpuMHz(); mhz > 0) d.processorFrequencyMHz = mhz;
    if (int mem = readMemInfoMB("MemTotal:"); mem > 0) d.systemMemoryMB = mem;
    // A desktop's GPU memory is not something a portable program can read; software GL
    // shares system memory. A quarter of it, capped, stands for a mid-range phone's figure.
    d.graphicsMemoryMB = std::clamp(d.systemMemoryMB / 4, 512, 4096);

    // The usual POSIX precedence for message language; a variable set to an empty string counts as
    // unset.
    std::string lang = env("LC_ALL");
    if (lang.empty()) lang = env("LC_MESSAGES");
    if (lang.empty()) lang = env("LANG");
    std::string code = lang.substr(0, lang.find_first_of("_.@"));
    if (code.empty() || code == "C" || code == "POSIX") code = "en";
    d.localeLanguage = code;
    d.systemLanguage = languageNameFromCode(code);
    // Taken from the whole locale, since `code` has already lost its country: "es_MX.UTF-8" gives
    // "MX". Without an underscore followed by two characters the default country stays.
    auto us = lang.find('_');
    if (us != std::string::npos && lang.size() >= us + 3) d.localeCountry = lang.substr(us + 1, 2);

    std::string dataHome = env("XDG_DATA_HOME");
    if (dataHome.empty())
        dataHome = (env("HOME").empty() ? std::string("/tmp") : env("HOME")) + "/.local/share";
    d.dataDir = dataHome + "/bailoteo";
    d.galleryDir = xdgUserDir("XDG_VIDEOS_DIR", "Videos") + "/Bailoteo";
    d.picturesDir = xdgUserDir("XDG_PICTURES_DIR", "Pictures");
    return d;
}

namespace {
// Accepts only a first word of exactly 16 hex digits. A missing, unreadable or damaged file gives
// an empty string, so callers see them all as "no id".
std::string readDeviceId(const fs::path& file) {
    std::string text, why;
    if (!readInputFile(file.string(), FileKind{"device id", 4096}, text, why)) return {};
    std::istringstream in(text);
    std::string id;
    if (in >> id && id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return id;
    return {};
}
} // namespace

std::string runId() { return log::cat("run ", ::getpid()); }

std::string loadOrCreateDeviceId(const std::string& dataDir) {
    fs::path file = fs::path(dataDir) / "device-id";
    if (std::string id = readDeviceId(file); !id.empty()) return id;
    std::random_device rd;
    // Each call yields 32 bits, so two are joined to fill the 64.
    std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    char buf[17];
    // Zero padding keeps small values at 16 digits; a shorter id would be rejected by
    // readDeviceId() on the next run.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    std::string id = buf;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    // Written whole, then published only while the name is free: a run starting beside this
    // one either finds no id yet or the whole of one, and the first stored wins.
    std::string why;
    const std::string line = id + "\n";
    bool taken = false;
    AtomicFile out = AtomicFile::begin(file.string(), why);
    bool stored = out.open() && out.write(line.data(), line.size(), why) &&
                  out.commit(Publish::NeverReplace, why, &taken);
    // `taken` separates a name already in use from other failures such as a full disk; only the
    // former is worth a second look at the file.
    if (!stored && taken) {
        if (std::string first = readDeviceId(file); !first.empty()) {
            id = first; // another run stored one first
            stored = true;
        } else {
            stored = out.commit(Publish::Replace, why); // a damaged id file: replaced
        }
    }
    // A failed store is not fatal: the new id is still returned and serves for this run.
    if (!stored)
        log::warn("Cannot store the device id in ", file.string(), " (", why, "); it will change next run");
    return id;
}

DeviceInfo& device() { return engine().state<DeviceInfo>(); }

} // namespace bailo
