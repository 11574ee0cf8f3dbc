/*
 * Registers three script commands that write a sample picture, test a video file, and count files
 * or share requests. Each command pairs a checking function, which looks only at the words of the
 * script line, with a running function, which touches folders, the share sheet or the video. Both
 * report by string: empty means success, anything else is the message. For a video, the words
 * become a VideoChecks, the first word becomes a path, the file is probed, and the properties are
 * compared one after another until one fails.
 */
#include "app/media_script_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "content/assets/sample_faces.h"
#include "platform/device/device.h"
#include "platform/device/share_sheet.h"
#include "platform/media/image_codec.h"
#include "platform/media/video_probe.h"

namespace bailo {

namespace fs = std::filesystem;

namespace {

// from_chars stops at the first character it cannot use, so the end pointer is compared too: "12x"
// stops after 12 and is refused. Empty text and numbers too large for int fail through the error
// code.
bool toInt(const std::string& s, int& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// strtod also reads "nan", "inf" and negative numbers, so these are turned away after the parse.
// By then v has been overwritten, even though the result is false.
bool toNumber(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v) && v >= 0;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// What the script asks of a video. A duration of 0 is a real request, which is why "not asked" is
// -1; tolerance counts only together with a duration.
struct VideoChecks {
    bool h264 = false, aac = false;
    int width = 0, height = 0; // 0: not checked
    double fps = -1;           // below 0: not checked
    double duration = -1, tolerance = 0.5;
};

// The checks after WHICH; empty when they all parse, else what does not.
std::string parseVideoChecks(const std::vector<std::string>& args, VideoChecks& c) {
    // Starts at 1 because args[0] names the video.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "h264") {
            c.h264 = true;
        } else if (a == "aac") {
            c.aac = true;
        } else if (a == "size" || a == "fps") {
            if (i + 1 >= args.size()) return "'" + a + "' wants a value after it";
            // Advancing i here consumes the value, so the loop does not take it for a check of its
            // own.
            const std::string& v = args[++i];
            if (a == "fps") {
                if (!toNumber(v, c.fps) || c.fps == 0) return "'" + v + "' is not a frame rate";
                continue;
            }
            // "1080x1920" splits at index 4 into 1080 and 1920. A second x, as in "1080x1920x2",
            // stays in the height part, where toInt refuses it.
            auto x = v.find('x');
            if (x == std::string::npos || !toInt(v.substr(0, x), c.width) ||
                !toInt(v.substr(x + 1), c.height) || c.width <= 0 || c.height <= 0)
                return "'" + v + "' is not WxH";
        } else if (startsWith(a, "duration")) {
            // Eight is the length of "duration". From "duration≈12.5±1" this leaves "≈12.5±1"; the
            // loop strips the separator, the ± (two bytes in UTF-8) splits off tolerance 1, and
            // 12.5 remains as the duration.
            std::string rest = a.substr(8);
            for (const char* sep : {"\xE2\x89\x88", "~", "="}) // ≈, ~ or =
                if (startsWith(rest, sep)) {
                    rest = rest.substr(std::string(sep).size());
                    break;
                }
            // An unchanged length means that no separator was stripped, as with "duration" alone
            // or "duration12".
            if (rest.size() == a.size() - 8) return "'" + a + "' is not duration≈SECONDS";
            const auto pm = rest.find("\xC2\xB1"); // ±
            if (pm != std::string::npos) {
                if (!toNumber(rest.substr(pm + 2), c.tolerance))
                    return "'" + a + "' has no tolerance after ±";
                rest = rest.substr(0, pm);
            }
            if (!toNumber(rest, c.duration)) return "'" + a + "' is not duration≈SECONDS";
        } else {
            return "unknown check '" + a + "' (h264, aac, size WxH, fps N, duration≈S)";
        }
    }
    return {};
}

// The file WHICH names, or empty with `error` set.
std::string resolveVideo(const std::string& which, std::string& error) {
    if (which == "latest" || which == "gallery") {
        const std::string folder = which == "latest" ? device().dataDir : device().galleryDir;
        auto videos = videosNewestFirst(folder);
        if (videos.empty()) error = "no video in " + folder;
        return videos.empty() ? std::string() : videos.front();
    }
    if (which == "shared") {
        const auto& requests = shareSheet().requests();
        if (requests.empty()) {
            error = "nothing was handed to the share sheet";
            return {};
        }
        const ShareRequest& last = requests.back();
        // Only the most recent request counts, and it must hold exactly one file; with several
        // there would be no telling which one to check.
        if (last.files.size() != 1) {
            error = "the last share held " + std::to_string(last.files.size()) + " files, not one video";
            return {};
        }
        return last.files.front();
    }
    // Any other word is taken as a path, so a file really named "latest" has to be written
    // "./latest".
    return which;
}

// Returns the first problem found, in this order: the words, the path, opening the file, then the
// properties. Later checks rely on the earlier ones, since the probed values mean something only
// once v.ok holds.
std::string checkVideo(const std::vector<std::string>& args) {
    VideoChecks c;
    if (std::string e = parseVideoChecks(args, c); !e.empty()) return e;
    std::string error;
    const std::string path = resolveVideo(args[0], error);
    if (path.empty()) return error;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return "there is no file " + path;
    const VideoInfo v = probeVideo(path);
    if (!v.ok) return path + " does not open as a video" + (v.error.empty() ? "" : ": " + v.error);
    std::ostringstream seen;
    // What the probe found goes into every property failure, so that the message shows the actual
    // values beside the wanted one.
    seen << v.videoCodec << (v.audioCodec.empty() ? "" : " + " + v.audioCodec) << ", " << v.width << "x"
         << v.height << ", " << v.fps << " fps, " << v.durationSeconds << " s";
    auto fail = [&](const std::string& what) { return path + " " + what + " (it is " + seen.str() + ")"; };
    if (c.h264 && v.videoCodec != "h264") return fail("is not H.264");
    if (c.aac && v.audioCodec != "aac")
        return fail(v.audioCodec.empty() ? "has no sound" : "has no AAC sound");
    // Testing the width alone is enough: the parser accepts a size only when both numbers are
    // above 0.
    if (c.width > 0 && (v.width != c.width || v.height != c.height))
        return fail("is not " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // The half-frame margin lets 29.97 pass for a wanted 30.
    if (c.fps > 0 && std::abs(v.fps - c.fps) > 0.5) return fail("does not play at that frame rate");
    // Both ends are included: "duration=10" with the default tolerance accepts 9.5 to 10.5
    // seconds.
    if (c.duration >= 0 && std::abs(v.durationSeconds - c.duration) > c.tolerance) {
        std::ostringstream want;
        want << "does not last " << c.duration << " s";
        return fail(want.str());
    }
    return {};
}

// Counts regular files directly in the folder, without descending. The extension must be passed in
// lower case with its dot, because names are lowered before comparing. A folder that cannot be
// opened sets ec and gives 0 instead of throwing.
int countFiles(const std::string& folder, const std::string& extension) {
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        // The unsigned char parameter matters: tolower is undefined for the negative values a
        // plain char may hold.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        if (ext == extension && it->is_regular_file(ec)) ++n;
    }
    return n;
}

const char* const kCountKinds = "gallery, recordings, faces or shares";

// The kinds named here must match kCountKinds and the branches of the expect-count command, whose
// last branch takes any remaining word as shares.
std::string validateCount(const ScriptLine& l) {
    const std::string& what = l.args[0];
    if (what != "gallery" && what != "recordings" && what != "faces" && what != "shares")
        return "'" + what + "' is not " + kCountKinds;
    int n;
    if (!toInt(l.args[1], n) || n < 0) return "'" + l.args[1] + "' is not a count";
    return {};
}

// A sample face as a photo: the drawn face on a soft backdrop, as a camera would frame it.
Image samplePhoto(int index) {
    const Image face = content::sampleFace(index, 720);
    // The photo is 180 rows taller than the requested face size of 720, so the offset of 90 used
    // below leaves equal bands above and below a face of that height.
    Image photo(720, 900, PixelFormat::RGB24);
    photo.fill({158, 201, 232, 255});
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const Color32 f = face.pixel(x, y), b = photo.pixel(x, y + 90);
            const int a = f.a;
            // Integer alpha blend: with s = 200, d = 100 and a = 128 it gives (25600 + 12700) /
            // 255 = 150. Alpha 0 keeps the backdrop and 255 keeps the face exactly.
            auto mix = [a](std::uint8_t s, std::uint8_t d) {
                return static_cast<std::uint8_t>((s * a + d * (255 - a)) / 255);
            };
            photo.setPixel(x, y + 90, {mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b), 255});
        }
    return photo;
}

} // namespace

std::vector<std::string> videosNewestFirst(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".mp4" && it->is_regular_file(ec)) out.push_back(it->path().string());
    // Names are compared as text, so this order is by date only while the names keep fixed-width
    // fields: "9" would come before "10" here.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return fs::path(a).filename() > fs::path(b).filename();
    });
    return out;
}

void addMediaScriptCommands(ScriptRunner& runner) {
    runner.addCommand("sample-photo",
                      {2, 2, "FILE 1|2",
                       [](ScriptRunner&, const ScriptLine& l) -> std::string {
                           // Anything but "1" selects the second face; the check below is what
                           // limits the word to 1 or 2.
                           const int index = l.args[1] == "1" ? 0 : 1;
                           return writePng(samplePhoto(index), l.args[0]) ? "" : "cannot write " + l.args[0];
                       },
                       [](const ScriptLine& l) -> std::string {
                           return l.args[1] == "1" || l.args[1] == "2" ? ""
                                                                       : "'" + l.args[1] + "' is not 1 or 2";
                       }});
    // Running and checking share parseVideoChecks, so a new check word added there is known to
    // both.
    runner.addCommand("expect-video",
                      {1, -1, "latest|gallery|shared|PATH [h264] [aac] [size WxH] [fps N] [duration≈S]",
                       [](ScriptRunner&, const ScriptLine& l) { return checkVideo(l.args); },
                       [](const ScriptLine& l) {
                           VideoChecks c;
                           return parseVideoChecks(l.args, c);
                       }});
    runner.addCommand("expect-count",
                      {2, 2, "gallery|recordings|faces|shares N",
                       [](ScriptRunner&, const ScriptLine& l) -> std::string {
                           const std::string& what = l.args[0];
                           // atoi reports no errors, so this relies on validateCount, which
                           // accepts only whole numbers from 0 up that fit an int.
                           const int want = std::atoi(l.args[1].c_str());
                           int got = 0;
                           std::string where;
                           if (what == "gallery") {
                               got = countFiles(device().galleryDir, ".mp4");
                               where = "videos in the gallery " + device().galleryDir;
                           } else if (what == "recordings") {
                               got = countFiles(device().dataDir, ".mp4");
                               where = "recordings in " + device().dataDir;
                           } else if (what == "faces") {
                               got = countFiles((fs::path(device().dataDir) / "faces").string(), ".png");
                               where = "stored faces";
                           } else {
                               got = static_cast<int>(shareSheet().requests().size());
                               where = "share requests";
                           }
                           return got == want ? ""
                                              : std::to_string(got) + " " + where + ", expected " + l.args[1];
                       },
                       validateCount});
}

} // namespace bailo
