/*
 * Plays a movie in two stages: a worker thread proves that the file decodes, then the main thread
 * acts on the result. play() packs the path, the callback and what it read from the engine into a
 * job. The worker runs probeMovie() on it and posts the job back together with its MovieInfo, and
 * finish() logs, launches the desktop's player and calls the callback. A set `backend` bypasses
 * all of this. The job carries everything the worker needs, so the two threads share no player
 * state.
 */
#include "platform/media/movie_player.h"

#include "platform/core/job_worker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/services.h"

namespace bailo {

namespace {

[[nodiscard]] std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Owns the four FFmpeg objects of one probe. The free functions accept null, so probeMovie() can
// return at any step, whichever of them exist by then.
struct Demuxer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    Demuxer() = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Pictures the decoder hands back now; false on a decoding error.
bool receiveAll(Demuxer& d, MovieInfo& info, std::string& error) {
    for (;;) {
        // EAGAIN means the decoder wants another packet, and EOF that it is fully drained after
        // the flush. Neither is a failure.
        const int r = avcodec_receive_frame(d.codec, d.frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            error = log::cat("decoding failed: ", avError(r));
            return false;
        }
        // Only the count matters here. One call may add several pictures, so the total can pass
        // the number asked for.
        ++info.framesDecoded;
        av_frame_unref(d.frame);
    }
}

} // namespace

MovieInfo probeMovie(const std::string& path, int frames) {
    MovieInfo info;
    Demuxer d;
    int r = avformat_open_input(&d.format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        info.error = log::cat("cannot open ", path, ": ", avError(r));
        return info;
    }
    if ((r = avformat_find_stream_info(d.format, nullptr)) < 0) {
        info.error = log::cat("cannot read the streams of ", path, ": ", avError(r));
        return info;
    }
    // The duration is in units of 1/AV_TIME_BASE second: 2,500,000 becomes 2.5 s. An unknown
    // duration stays 0 and does not fail the probe.
    if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
        info.durationSeconds = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    const AVCodec* decoder = nullptr;
    const int video = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // No decoder is asked for, since sound is only named and never decoded. A movie without sound
    // passes the check.
    const int audio = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) info.audioCodec = avcodec_get_name(d.format->streams[audio]->codecpar->codec_id);
    // A negative index means no usable video stream. The audio codec is already filled in by now,
    // so even this failure reports it.
    if (video < 0 || !decoder) {
        info.error = log::cat(path, " has no video that can be decoded");
        return info;
    }
    const AVCodecParameters* par = d.format->streams[video]->codecpar;
    info.videoCodec = avcodec_get_name(par->codec_id);
    info.width = par->width;
    info.height = par->height;
    d.codec = avcodec_alloc_context3(decoder);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.codec || !d.packet || !d.frame) {
        info.error = "out of memory";
        return info;
    }
    if ((r = avcodec_parameters_to_context(d.codec, par)) < 0 ||
        (r = avcodec_open2(d.codec, decoder, nullptr)) < 0) {
        info.error = log::cat("cannot open the ", info.videoCodec, " decoder: ", avError(r));
        return info;
    }
    std::string error;
    bool fine = true;
    // The count is tested before the read, so no packet is fetched once enough pictures are out.
    // av_read_frame() is negative both at the end of the file and on a read error; either one just
    // ends the loop, and the pictures decoded so far decide.
    while (fine && info.framesDecoded < frames && av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == video) {
            r = avcodec_send_packet(d.codec, d.packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                error = log::cat("decoding failed: ", avError(r));
                fine = false;
            } else {
                // Draining after each packet leaves the decoder room to accept the next one.
                fine = receiveAll(d, info, error);
            }
        }
        // Each packet read holds a reference to its data, including those of other streams, so it
        // is released on every turn.
        av_packet_unref(d.packet);
    }
    // Short files: the decoder still holds the pictures of its look-ahead.
    if (fine && info.framesDecoded < frames && avcodec_send_packet(d.codec, nullptr) >= 0)
        fine = receiveAll(d, info, error);
    // One picture is enough: a file holding a single picture passes even when three were asked
    // for. With `frames` at 0 nothing is decoded and the probe fails.
    info.ok = fine && info.framesDecoded > 0;
    if (!info.ok) info.error = error.empty() ? log::cat(path, " has no picture that decodes") : error;
    return info;
}

namespace {
// One check on its way to the worker and back. `desktop` and `queue` are read from the engine in
// play(), on the main thread, so that the worker need not ask the engine for them.
struct MovieJob {
    std::string path;
    bool desktop = false;
    MoviePlayer::Done done;
    MainQueueHandle queue;
};
} // namespace

struct MoviePlayer::Worker : JobWorker<MovieJob> {
    using Job = MovieJob;
    Worker() : JobWorker<MovieJob>(check) {}

    // On the worker thread.
    static void check(Job& job) {
        MovieInfo info = probeMovie(job.path);
        // Launching the desktop's player is left to the main thread, like every other
        // request to the desktop.
        const MainQueueHandle queue = job.queue; // the job itself moves into the completion
        if (!queue.post([job = std::move(job), info = std::move(info)] { finish(job, info); }))
            log::warn("Movie player: the app has gone; the result is dropped");
    }

    // Runs on the main thread from the posted completion. `shown` becomes true only when the
    // desktop's player was launched; a failed check, a headless run and a failed launch all report
    // false, and the callback is called in each case.
    static void finish(const Job& job, const MovieInfo& info) {
        bool shown = false;
        if (!info.ok) {
            log::error("Movie player: cannot play ", job.path, ": ", info.error);
        } else if (job.desktop) {
            shown = spawnDetached({"xdg-open", job.path});
            if (shown) log::info("Movie player: ", job.path, " handed to the desktop's video player");
        } else {
            log::info("Movie player (headless, not shown): ", job.path, ": ", info.width, "x", info.height,
                      ", ", info.durationSeconds, " s, ", info.videoCodec,
                      info.audioCodec.empty() ? "" : " + " + info.audioCodec, ", ", info.framesDecoded,
                      " pictures decoded");
        }
        if (job.done) job.done(info, shown);
    }
};

// Defined here rather than in the header because unique_ptr needs the complete Worker type to
// destroy it.
MoviePlayer::MoviePlayer() = default;
MoviePlayer::~MoviePlayer() = default;

void MoviePlayer::play(const std::string& path, Done done) {
    // Recorded before the branch, so requests() also lists movies given to a backend and files
    // that later fail the check.
    requests_.push_back(path);
    if (backend) {
        backend(path, std::move(done));
        return;
    }
    Worker::Job job{path, engine().clock().realTime(), std::move(done), engine().mainQueueHandle()};
    try {
        // Made by the first request that needs a check and kept for the later ones. Failure to
        // start a thread is reported as std::system_error.
        if (!worker_) worker_ = std::make_unique<Worker>();
    } catch (const std::system_error& e) {
        log::error("Movie player: cannot start its thread: ", e.what());
        return;
    }
    worker_->push(std::move(job));
}

MoviePlayer& moviePlayer() { return engine().state<MoviePlayer>(); }

} // namespace bailo
