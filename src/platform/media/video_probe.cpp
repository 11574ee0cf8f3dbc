#include "platform/media/video_probe.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/core/log.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace bailo {

namespace {

enum class Walk { Whole, Broken, Stopped };

// Visits the file's top-level MP4 boxes in order (their four-letter type) until `visit`
// returns false. Whole: the boxes follow one another up to exactly the file's end (a last
// box of size 0 runs to the end); Broken: a box runs past the end or cannot be read, as in a
// file cut short by a full disk or a crash.
template <typename Visit>
Walk walkTopLevelBoxes(const std::string& path, Visit&& visit) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const std::uint64_t total = std::filesystem::file_size(path, ec);
    if (!in || ec) return Walk::Broken;
    std::uint64_t pos = 0;
    while (pos < total) {
        unsigned char h[16];
        in.seekg(static_cast<std::streamoff>(pos));
        if (total - pos < 8 || !in.read(reinterpret_cast<char*>(h), 8)) return Walk::Broken;
        std::uint64_t size =
            (std::uint64_t{h[0]} << 24) | (std::uint64_t{h[1]} << 16) | (std::uint64_t{h[2]} << 8) | h[3];
        const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
        if (size == 0) return visit(type) ? Walk::Whole : Walk::Stopped;
        if (size == 1) {
            if (total - pos < 16 || !in.read(reinterpret_cast<char*>(h + 8), 8)) return Walk::Broken;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
        }
        if (size < 8 || size > total - pos) return Walk::Broken;
        if (!visit(type)) return Walk::Stopped;
        pos += size;
    }
    return Walk::Whole;
}

// Whether the index ('moov') comes before the media data ('mdat').
bool moovBeforeMdat(const std::string& path) {
    bool first = false;
    (void)walkTopLevelBoxes(path, [&](std::string_view type) {
        if (type == "moov") first = true;
        return type != "moov" && type != "mdat";
    });
    return first;
}

} // namespace

VideoInfo probeVideo(const std::string& path) {
    VideoInfo info;
    AVFormatContext* fmt = nullptr;
    if (int rc = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr); rc < 0) {
        char buf[256];
        av_strerror(rc, buf, sizeof buf);
        info.error = buf;
        return info;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        info.error = "cannot read the streams";
        avformat_close_input(&fmt);
        return info;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* s = fmt->streams[i];
        const AVCodecParameters* p = s->codecpar;
        const char* name = avcodec_get_name(p->codec_id);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && info.videoCodec.empty()) {
            info.videoCodec = name;
            info.width = p->width;
            info.height = p->height;
            if (s->avg_frame_rate.den) info.fps = av_q2d(s->avg_frame_rate);
            info.frames = s->nb_frames;
            if (s->duration > 0)
                info.durationSeconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && info.audioCodec.empty()) {
            info.audioCodec = name;
        }
    }
    if (info.durationSeconds <= 0 && fmt->duration > 0)
        info.durationSeconds = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    if (const AVDictionaryEntry* c = av_dict_get(fmt->metadata, "comment", nullptr, 0))
        info.comment = c->value;
    avformat_close_input(&fmt);
    info.ok = !info.videoCodec.empty();
    if (!info.ok) info.error = "no video stream";
    info.indexAtFront = moovBeforeMdat(path);
    return info;
}

bool mp4BoxesCoverFile(const std::string& path) {
    return walkTopLevelBoxes(path, [](std::string_view) { return true; }) == Walk::Whole;
}

std::string finishedVideoProblem(const std::string& path, int width, int height, double seconds,
                                 double tolerance) {
    if (!mp4BoxesCoverFile(path)) return "it is cut short or not an MP4 file";
    const VideoInfo v = probeVideo(path);
    if (!v.ok) return v.error.empty() ? "it does not open as a video" : v.error;
    if (v.videoCodec != "h264") return log::cat("its video is ", v.videoCodec, ", not H.264");
    if (v.audioCodec != "aac")
        return v.audioCodec.empty() ? "it has no sound track"
                                    : log::cat("its sound is ", v.audioCodec, ", not AAC");
    if (v.width != width || v.height != height)
        return log::cat("its pictures are ", v.width, "x", v.height, ", not ", width, "x", height);
    if (!(v.durationSeconds > 0)) return "it has no length";
    // An encoder that stopped half way may still close a well-formed file: it is shorter
    // than the time recorded.
    if (std::fabs(v.durationSeconds - seconds) > tolerance)
        return log::cat("it lasts ", v.durationSeconds, " s of the ", seconds, " s recorded");
    if (!v.indexAtFront) return "its index is not in front";
    return {};
}

} // namespace bailo
