/*
 * Opens a media file with libavformat and copies the facts of its first video and first audio
 * stream into a VideoInfo. It then reads the file again with a plain stream to learn the order of
 * its top-level boxes. Failures come back in the error field, and the format context is closed on
 * each path that follows a successful open.
 */
#include "platform/media/video_probe.h"

#include <cstdint>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace bailo {

namespace {

// Walks the top-level MP4 boxes to see whether the index comes first.
bool moovBeforeMdat(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t pos = 0;
    for (int guard = 0; guard < 64 && in; ++guard) {
        unsigned char h[16];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(h), 8)) return false;
        // The big-endian size counts the box's own header: bytes 00 00 00 20 mean 32, so the next
        // box starts at pos + 32. A size of 1 says that the real size follows the type as 64 bits.
        std::uint64_t size =
            (std::uint64_t{h[0]} << 24) | (std::uint64_t{h[1]} << 16) | (std::uint64_t{h[2]} << 8) | h[3];
        std::string type(reinterpret_cast<char*>(h + 4), 4);
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(h + 8), 8)) return false;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
        }
        if (type == "moov") return true;
        if (type == "mdat") return false;
        // Also catches 0, a box that runs to the end of the file, which would leave pos where it
        // is.
        if (size < 8) return false;
        pos += size;
    }
    return false;
}

} // namespace

VideoInfo probeVideo(const std::string& path) {
    VideoInfo info;
    AVFormatContext* fmt = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close here.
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
            // Counted in time_base units: 153600 at 1/15360 is 10 s. Without it, the container's
            // duration is used below.
            if (s->duration > 0)
                info.durationSeconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && info.audioCodec.empty()) {
            info.audioCodec = name;
        }
    }
    if (info.durationSeconds <= 0 && fmt->duration > 0)
        info.durationSeconds = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    avformat_close_input(&fmt);
    info.ok = !info.videoCodec.empty();
    if (!info.ok) info.error = "no video stream";
    info.indexAtFront = moovBeforeMdat(path);
    return info;
}

} // namespace bailo
