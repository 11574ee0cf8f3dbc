// FFmpeg backend of VideoRecorder.
//
// The owner thread places pictures on the frame timeline, copies them into a fixed pool of
// buffers and queues them with the audio blocks, in push order. One worker converts,
// encodes and muxes them; it alone touches the FFmpeg state once start() has handed it over.
//
// That worker is a WorkerThread, not a JobWorker: its queue is paced by the picture pool (a
// push waits for a free buffer, while sound blocks never wait), one recording's encoder lives
// on the thread from open to close, and a cancel drops what is queued mid-stream.
#include "platform/core/job_worker.h"
#include "platform/core/log.h"
#include "platform/media/frame_timeline.h"
#include "platform/media/recorder_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace bailo {
namespace {

[[nodiscard]] std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void forwardFfmpegLog(void* object, int level, const char* format, std::va_list args) {
    // FFmpeg's levels grow as messages matter less, so this drops info, verbose and debug output
    // and keeps warnings and errors.
    if (level > AV_LOG_WARNING) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (n == 0) return;
    if (level <= AV_LOG_ERROR)
        log::error("FFmpeg: ", line);
    else
        log::warn("FFmpeg: ", line);
}

// FFmpeg prints to stderr by default, and encoders chat at info level.
void routeFfmpegLog() {
    static std::once_flag once;
    // The callback is global to the process, so one installation serves every recorder.
    std::call_once(once, [] { av_log_set_callback(forwardFfmpegLog); });
}

// swscale's SIMD input loaders may read a little past the last pixel.
constexpr std::size_t kSimdSlack = 64;
constexpr std::int64_t kTrimEveryPictures = 30;

// Everything FFmpeg for one recording.
struct Encoder {
    RecorderSettings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr; // the last picture, YUV 4:2:0, repeated to fill gaps
    AVFrame* sound = nullptr;   // one AAC frame of planar float
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    AVAudioFifo* fifo = nullptr;
    std::vector<float> planar;   // deinterleaving scratch, channel after channel
    std::int64_t nextFrame = 0;  // next video pts, in frames
    std::int64_t nextSample = 0; // next audio pts, in samples
    bool havePicture = false;
    bool fileOpen = false;

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        sws_freeContext(scaler);
        if (fifo) av_audio_fifo_free(fifo);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // avformat_free_context does not close the output, so this must happen first, while format
        // still exists. finishFile() clears fileOpen once it has closed the file itself.
        if (format && fileOpen) avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

// Encoder steps return an error text, empty on success.
using Error = std::string;

// Moves the packets the codec has ready into the file. Called after each frame sent, because an
// encoder whose output is not collected stops accepting input. EAGAIN means it wants more input
// and EOF that a flush is complete; both are normal ends here.
[[nodiscard]] Error drain(Encoder& e, AVCodecContext* codec, AVStream* stream) {
    for (;;) {
        int r = avcodec_receive_packet(codec, e.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
        if (r < 0) return log::cat(codec->codec->name, " encoder failed: ", avError(r));
        // The muxer may replace the stream's time base when the header is written, so timestamps
        // are converted here. With a codec base of 1/30 and a stream base of 1/15360, pts 3 (0.1
        // s) becomes 1536.
        av_packet_rescale_ts(e.packet, codec->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next receive.
        // Interleaving sorts audio and video by time, so the two encoders need not deliver in
        // step.
        r = av_interleaved_write_frame(e.format, e.packet);
        if (r < 0) return log::cat("writing the file failed: ", avError(r));
        // Writes are buffered, so a full disk can show up only in the I/O context and not in the
        // return value above.
        if (e.format->pb->error < 0)
            return log::cat("writing the file failed: ", avError(e.format->pb->error));
    }
}

// Gives the frame the next consecutive pts, which keeps the output rate constant however unevenly
// pictures arrive. A null frame takes no number and flushes the encoder; no picture may be sent
// after it.
[[nodiscard]] Error sendPicture(Encoder& e, AVFrame* frame) {
    if (frame) frame->pts = e.nextFrame++;
    const int r = avcodec_send_frame(e.video, frame);
    if (r < 0) return log::cat("H.264 encoder refused a frame: ", avError(r));
    return drain(e, e.video, e.videoStream);
}

// Encodes one picture at timeline slot index. Slots skipped since the last picture are first
// filled with that one: with nextFrame 5 and index 8, the old picture goes out as 5, 6 and 7 and
// the new one as 8. This must happen before the conversion below, which overwrites e.picture.
[[nodiscard]] Error encodePicture(Encoder& e, const std::uint8_t* rgba, int width, int height,
                                  std::int64_t index) {
    while (e.havePicture && e.nextFrame < index)
        if (Error err = sendPicture(e, e.picture); !err.empty()) return err;

    // The encoder may still hold a reference to the last picture's planes.
    int r = av_frame_make_writable(e.picture);
    if (r < 0) return log::cat("out of memory for a video frame: ", avError(r));
    const int outW = e.settings.width;
    const int outH = e.settings.height;
    // An odd source size was rounded down: crop the last column / row rather than rescale.
    const int srcW = width == outW + 1 ? outW : width;
    const int srcH = height == outH + 1 ? outH : height;
    SwsContext* before = e.scaler;
    // Keeps the context while the sizes stay the same and builds a new one when the source size
    // changes, so callers may change their picture size during a recording.
    e.scaler = sws_getCachedContext(e.scaler, srcW, srcH, AV_PIX_FMT_RGBA, outW, outH, AV_PIX_FMT_YUV420P,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!e.scaler) return log::cat("cannot convert ", width, "x", height, " RGBA to the video size");
    if (e.scaler != before) {
        // sRGB in, BT.709 limited range out, matching the colour tags on the stream.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks the RGB source as full range and the 0 the output as limited range.
        // Brightness 0 with contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point,
        // leaves the picture otherwise unchanged.
        sws_setColorspaceDetails(e.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    const std::uint8_t* planes[1] = {rgba};
    // The stride follows the uncropped width: pushVideoFrame() packs rows without padding, so a
    // 361-pixel source has rows of 1444 bytes even though only 360 pixels of each are read.
    const int strides[1] = {width * 4};
    sws_scale(e.scaler, planes, strides, 0, srcH, e.picture->data, e.picture->linesize);
    e.havePicture = true;
    // At the very start the first picture also covers the slots before it.
    while (e.nextFrame <= index)
        if (Error err = sendPicture(e, e.picture); !err.empty()) return err;
    return {};
}

// Sends the given number of samples from the fifo, or flushes the AAC encoder when it is 0. The
// count must not exceed the encoder's frame_size, because e.sound has buffers for no more than
// that.
[[nodiscard]] Error sendSound(Encoder& e, int samples) {
    if (samples > 0) {
        int r = av_frame_make_writable(e.sound);
        if (r < 0) return log::cat("out of memory for an audio frame: ", avError(r));
        e.sound->nb_samples = samples;
        if (av_audio_fifo_read(e.fifo, reinterpret_cast<void**>(e.sound->data), samples) != samples)
            return "audio buffer underrun";
        // Audio time is purely a running sample count, in units of 1 / sample rate.
        e.sound->pts = e.nextSample;
        e.nextSample += samples;
    }
    const int r = avcodec_send_frame(e.audio, samples > 0 ? e.sound : nullptr);
    if (r < 0) return log::cat("AAC encoder refused a frame: ", avError(r));
    return drain(e, e.audio, e.audioStream);
}

// Splits interleaved samples into one run per channel, as the encoder's planar format requires,
// and sends the complete frames. Stereo L0 R0 L1 R1 becomes L0 L1 R0 R1, with the second plane
// starting at offset 2. Needs at least one channel, which pushAudio() ensures by ignoring sound in
// a recording without an audio track.
[[nodiscard]] Error encodeSound(Encoder& e, const std::vector<float>& interleaved) {
    const int ch = e.settings.audioChannels;
    const int frames = static_cast<int>(interleaved.size() / static_cast<std::size_t>(ch));
    e.planar.resize(interleaved.size());
    // Eight entries match the largest channel count that normalize() lets through.
    void* planes[8] = {};
    for (int c = 0; c < ch; ++c) {
        float* p = e.planar.data() + static_cast<std::size_t>(c) * frames;
        planes[c] = p;
        for (int i = 0; i < frames; ++i) p[i] = interleaved[static_cast<std::size_t>(i) * ch + c];
    }
    // The fifo copies the samples and grows when needed, so a block may have any length. With a
    // frame size of 1024, three pushes of 480 hold 1440 samples: one frame goes out and 416 wait
    // for the next block.
    if (av_audio_fifo_write(e.fifo, planes, frames) < frames) return "out of memory for audio";
    // AAC takes exactly frame_size samples per frame; only the last one may be shorter.
    while (av_audio_fifo_size(e.fifo) >= e.audio->frame_size)
        if (Error err = sendSound(e, e.audio->frame_size); !err.empty()) return err;
    return {};
}

// Forces the finished file to disk before run() renames it, so that the final name does not appear
// for data still sitting in the page cache. A new read-only descriptor is enough, because fsync
// works on the file and not on the handle that wrote it.
[[nodiscard]] Error syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return log::cat("cannot reopen the file: ", std::strerror(errno));
    const int r = ::fsync(fd);
    // Saved at once, because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    // EINVAL and EROFS mean that this kind of file cannot be synced, not that data was lost, so
    // they do not fail the recording.
    if (r != 0 && err != EINVAL && err != EROFS) return log::cat("fsync failed: ", std::strerror(err));
    return {};
}

// Flush both encoders, write the index, close. The file is complete only if all succeed.
[[nodiscard]] Error finishFile(Encoder& e, const std::string& part) {
    // The timeline may hold audio alone; such a file is refused, and run() then deletes it.
    if (e.nextFrame == 0) return "no video frames were recorded";
    if (e.audio) {
        // Fewer than frame_size samples are left, as encodeSound() has sent the full frames. They
        // go out as the one short frame, and the call with 0 then flushes the encoder. Both
        // encoders must be flushed before the trailer, since the index has to list their last
        // packets.
        const int rest = av_audio_fifo_size(e.fifo);
        if (rest > 0)
            if (Error err = sendSound(e, rest); !err.empty()) return err;
        if (Error err = sendSound(e, 0); !err.empty()) return err;
    }
    if (Error err = sendPicture(e, nullptr); !err.empty()) return err;
    // With +faststart the trailer also rewrites the file to move the index in front.
    int r = av_write_trailer(e.format);
    if (r < 0) return log::cat("writing the index failed: ", avError(r));
    if (e.format->pb->error < 0) return log::cat("writing the index failed: ", avError(e.format->pb->error));
    r = avio_closep(&e.format->pb);
    // Cleared even if closing failed: avio_closep has already reset the pointer, and the
    // destructor must not close it again.
    e.fileOpen = false;
    if (r < 0) return log::cat("closing the file failed: ", avError(r));
    return syncFile(part);
}

[[nodiscard]] std::unique_ptr<Encoder> openEncoder(const std::string& part, const RecorderSettings& s) {
    auto e = std::make_unique<Encoder>();
    e->settings = s;
    auto fail = [&](const std::string& what) {
        log::error("Recorder: cannot start ", part, ": ", what);
        // Read before the reset destroys the encoder. The part file is deleted only if this call
        // opened it, and only after the reset has closed it.
        const bool created = e->fileOpen;
        e.reset();
        if (created) ::unlink(part.c_str());
        return nullptr;
    };
    int r = avformat_alloc_output_context2(&e->format, nullptr, "mp4", part.c_str());
    if (r < 0 || !e->format) return fail(log::cat("no mp4 muxer: ", avError(r)));
    // MP4 keeps codec parameters in its header instead of repeating them in the stream. The flag
    // has to be set before avcodec_open2, which produces that data, and the parameters are copied
    // to the stream only afterwards.
    const bool globalHeader = (e->format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return fail("the libx264 encoder is not available");
    e->videoStream = avformat_new_stream(e->format, nullptr);
    e->video = avcodec_alloc_context3(h264);
    if (!e->videoStream || !e->video) return fail("out of memory");
    AVCodecContext* v = e->video;
    v->width = s.width;
    v->height = s.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{1, s.fps};
    v->framerate = AVRational{s.fps, 1};
    v->sample_aspect_ratio = AVRational{1, 1};
    v->bit_rate = s.videoBitRate;
    v->gop_size = std::max(1, static_cast<int>(std::lround(s.keyFrameSeconds * s.fps)));
    v->thread_count = s.threads;
    v->color_range = AVCOL_RANGE_MPEG;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->colorspace = AVCOL_SPC_BT709;
    if (globalHeader) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = av_opt_set(v->priv_data, "preset", s.preset.c_str(), 0)) < 0)
        return fail(log::cat("cannot set preset '", s.preset, "': ", avError(r)));
    // No B-frames and no frames buffered for the lookahead threads: at this bit rate a dance
    // at 540x1170 keeps 49.8 dB PSNR (51.3 with superfast's three B-frames), for a fifth less
    // encoder CPU and 33 MB less memory, which the weak devices and two-core exports need more.
    v->max_b_frames = 0;
    if ((r = av_opt_set(v->priv_data, "x264-params", "sync-lookahead=0", 0)) < 0)
        return fail(log::cat("cannot set the x264 lookahead: ", avError(r)));
    if ((r = avcodec_open2(v, h264, nullptr)) < 0)
        return fail(log::cat("cannot open libx264 (preset '", s.preset, "'): ", avError(r)));
    if ((r = avcodec_parameters_from_context(e->videoStream->codecpar, v)) < 0) return fail(avError(r));
    e->videoStream->time_base = v->time_base;
    e->videoStream->avg_frame_rate = v->framerate;

    if (s.audioChannels > 0) {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        if (!aac) return fail("the AAC encoder is not available");
        e->audioStream = avformat_new_stream(e->format, nullptr);
        e->audio = avcodec_alloc_context3(aac);
        if (!e->audioStream || !e->audio) return fail("out of memory");
        AVCodecContext* a = e->audio;
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = s.audioSampleRate;
        av_channel_layout_default(&a->ch_layout, s.audioChannels);
        a->bit_rate = s.audioBitRate;
        a->time_base = AVRational{1, s.audioSampleRate};
        if (globalHeader) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((r = avcodec_open2(a, aac, nullptr)) < 0)
            return fail(log::cat("cannot open the AAC encoder at ", s.audioSampleRate, " Hz: ", avError(r)));
        if ((r = avcodec_parameters_from_context(e->audioStream->codecpar, a)) < 0) return fail(avError(r));
        e->audioStream->time_base = a->time_base;
        // The frame size is known only once the encoder is open, so the fifo and the sound frame
        // are created after that. Four frames is a starting size, not a limit.
        e->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.audioChannels, a->frame_size * 4);
        e->sound = av_frame_alloc();
        if (!e->fifo || !e->sound) return fail("out of memory");
        e->sound->format = AV_SAMPLE_FMT_FLTP;
        e->sound->sample_rate = s.audioSampleRate;
        e->sound->nb_samples = a->frame_size;
        if ((r = av_channel_layout_copy(&e->sound->ch_layout, &a->ch_layout)) < 0 ||
            (r = av_frame_get_buffer(e->sound, 0)) < 0)
            return fail(log::cat("out of memory: ", avError(r)));
    }

    e->picture = av_frame_alloc();
    e->packet = av_packet_alloc();
    if (!e->picture || !e->packet) return fail("out of memory");
    e->picture->format = AV_PIX_FMT_YUV420P;
    e->picture->width = s.width;
    e->picture->height = s.height;
    if ((r = av_frame_get_buffer(e->picture, 0)) < 0) return fail(log::cat("out of memory: ", avError(r)));

    if ((r = avio_open(&e->format->pb, part.c_str(), AVIO_FLAG_WRITE)) < 0) return fail(avError(r));
    e->fileOpen = true;
    if (!s.comment.empty()) av_dict_set(&e->format->metadata, "comment", s.comment.c_str(), 0);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(e->format, &options);
    av_dict_free(&options);
    if (r < 0) return fail(log::cat("cannot write the file header: ", avError(r)));
    return e;
}

// Encoding is bulk work: the thread that renders and pushes frames should win the CPU.
// SCHED_BATCH keeps encoder threads from preempting it on wake-up (on two busy cores this
// took a push from ~2 ms to ~0.2 ms of wall time), the nice value gives it the larger
// share. Linux keeps both per thread, and x264's threads inherit them from this one.
void lowerThreadPriority() noexcept {
    const auto self = static_cast<id_t>(::gettid());
    // getpriority may return -1 as a valid nice value, so only errno tells an error apart, and it
    // must be cleared first.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    // Adds 5 to the current value and stops at 19, the weakest: 0 becomes 5 and 17 becomes 19. A
    // failure here is only logged, since recording works without it.
    if (errno == 0 && ::setpriority(PRIO_PROCESS, self, std::min(nice + 5, 19)) != 0)
        log::warn("Recorder: cannot lower the encoder's priority: ", std::strerror(errno));
    const sched_param param{};
    if (const int r = pthread_setschedparam(pthread_self(), SCHED_BATCH, &param); r != 0)
        log::warn("Recorder: cannot make the encoder a batch thread: ", std::strerror(r));
}

class FfmpegRecorder final : public VideoRecorder {
public:
    explicit FfmpegRecorder(MainQueueHandle queue) : queue_(std::move(queue)) { routeFfmpegLog(); }

    ~FfmpegRecorder() override {
        if (state_ == State::Recording) cancel();
        worker_.join();
    }

    bool start(const std::string& path, const RecorderSettings& settings) override;
    bool recording() const noexcept override { return state_ == State::Recording; }
    void pushVideoFrame(const std::uint8_t* rgba, int width, int height, int strideBytes, bool bottomUp,
                        double mediaTimeSeconds) override;
    void pushAudio(const float* interleaved, int frameCount) override;
    void finishAsync(Done done) override;
    void cancel() override;

private:
    struct Item {
        // Finish is the default kind, so an empty Item is the end marker that finishAsync()
        // queues.
        enum class Kind : std::uint8_t { Picture, Sound, Finish } kind = Kind::Finish;
        int slot = -1; // pool buffer of a picture
        int width = 0;
        int height = 0;
        std::int64_t index = 0;     // timeline slot of a picture
        std::vector<float> samples; // interleaved sound
    };
    enum class State : std::uint8_t { Idle, Recording, Closing };

    void run(const std::string& part, const RecorderSettings& settings,
             std::promise<bool>& opened); // worker thread
    void post(Done done, RecordingResult result) const;

    MainQueueHandle queue_;

    // Owner thread only.
    State state_ = State::Idle;
    RecorderSettings settings_;
    std::string path_;
    FrameTimeline timeline_;
    std::int64_t samples_ = 0;
    int waits_ = 0;
    bool badInputLogged_ = false;
    bool cancelled_ = false;
    WorkerThread worker_;

    // Shared with the worker, under mutex_. pool_ itself is sized in start() before the
    // worker exists; a slot's bytes belong to whoever holds the slot index.
    std::mutex mutex_;
    std::condition_variable itemsReady_;
    std::condition_variable slotFreed_;
    std::deque<Item> items_;
    std::vector<std::vector<std::uint8_t>> pool_;
    std::vector<int> freeSlots_;
    bool abort_ = false;
    Done done_;
    RecordingResult pending_; // counts known to the owner when the finish was asked
    // Set by the worker and read by the push methods without the lock, so that pictures and sound
    // are no longer copied for a recording that cannot succeed.
    std::atomic<bool> failed_{false};
    std::atomic<bool> workerDone_{true};
};

void FfmpegRecorder::post(Done done, RecordingResult result) const {
    if (!done) return;
    if (!queue_.post([done = std::move(done), r = std::move(result)]() mutable { done(std::move(r)); }))
        log::warn("Recorder: main queue is gone; finish result dropped");
}

bool FfmpegRecorder::start(const std::string& path, const RecorderSettings& settings) {
    if (state_ == State::Recording) {
        log::error("Recorder: start(", path, ") while already recording ", path_);
        return false;
    }
    if (state_ == State::Closing) {
        // A cancelled worker stops at the next item, so waiting for it is short; a
        // finishing one may be moving megabytes.
        if (!workerDone_.load() && !cancelled_) {
            log::error("Recorder: start(", path, ") while ", path_, " is still finishing");
            return false;
        }
        state_ = State::Idle;
    }
    worker_.join();
    if (path.empty()) {
        log::error("Recorder: start with an empty path");
        return false;
    }
    auto s = recorder::normalize(settings);
    if (!s) return false;
    const std::string part = path + ".part";
    settings_ = *s;
    path_ = path;
    timeline_.reset(s->fps);
    samples_ = 0;
    waits_ = 0;
    badInputLogged_ = false;
    cancelled_ = false;
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        pool_.assign(static_cast<std::size_t>(s->queueFrames), {});
        freeSlots_.clear();
        for (int i = s->queueFrames - 1; i >= 0; --i) freeSlots_.push_back(i);
        abort_ = false;
        done_ = nullptr;
        pending_ = {};
    }
    failed_ = false;
    workerDone_ = false;
    // The encoder is opened on the worker so that x264's own threads inherit its lower
    // priority; start() still waits for the outcome, which takes a few milliseconds.
    // Shared because a thread's body is a copyable std::function; only the body holds it, so
    // a body stopped by an error breaks the promise rather than leaving start() waiting.
    auto opened = std::make_shared<std::promise<bool>>();
    std::future<bool> isOpen = opened->get_future();
    if (!worker_.start("bailo-recorder",
                       [this, part, s = *s, opened = std::move(opened)] { run(part, s, *opened); })) {
        log::error("Recorder: cannot start the encoder thread");
        workerDone_ = true;
        return false;
    }
    bool isOpened = false;
    try {
        isOpened = isOpen.get();
    } catch (const std::future_error&) {
        // The worker stopped by an error before it said (logged by the worker).
        workerDone_ = true;
    }
    if (!isOpened) {
        worker_.join();
        return false;
    }
    state_ = State::Recording;
    log::info("Recorder: recording ", path, " (", s->width, "x", s->height, " at ", s->fps, " fps, preset ",
              s->preset, ", ", s->threads, " threads)");
    return true;
}

void FfmpegRecorder::pushVideoFrame(const std::uint8_t* rgba, int width, int height, int strideBytes,
                                    bool bottomUp, double mediaTimeSeconds) {
    if (state_ != State::Recording || failed_.load(std::memory_order_relaxed)) return;
    // The size limit keeps width * 4 within an int and the largest picture at 65,536 x 16,384
    // bytes, or 1 GiB.
    const bool sane = rgba && width > 0 && height > 0 && width <= 16384 && height <= 16384;
    const int rowBytes = sane ? width * 4 : 0;
    if (strideBytes == 0) strideBytes = rowBytes;
    if (!sane || strideBytes < rowBytes || !FrameTimeline::validTime(mediaTimeSeconds)) {
        if (!badInputLogged_)
            log::error("Recorder: dropping bad frame (", width, "x", height, ", stride ", strideBytes,
                       ", time ", mediaTimeSeconds, "); further bad input is dropped silently");
        badInputLogged_ = true;
        return;
    }
    const FrameTimeline::Placement at = timeline_.place(mediaTimeSeconds);
    // The timeline has no free slot for this picture. Leaving here saves the copy and avoids
    // waiting for a buffer.
    if (!at.accepted) return;
    if (at.fill > settings_.fps)
        log::warn("Recorder: media time jumped to ", mediaTimeSeconds, " s; repeating the last picture ",
                  at.fill, " times");

    int slot = -1;
    {
        std::unique_lock lock(mutex_);
        if (freeSlots_.empty()) {
            if (waits_++ == 0) log::warn("Recorder: the encoder is behind; video pushes wait for it");
            // Failure and abort also end the wait. If there is still no free slot after it, the
            // picture is dropped, since the recording will not be completed.
            slotFreed_.wait(lock, [&] { return !freeSlots_.empty() || failed_.load() || abort_; });
            if (freeSlots_.empty()) return;
        }
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    }
    // Used without the lock: the index is out of freeSlots_ and not yet queued, so this thread
    // alone holds the buffer. The copy therefore does not hold up the worker.
    std::vector<std::uint8_t>& buffer = pool_[static_cast<std::size_t>(slot)];
    try {
        buffer.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height) + kSimdSlack);
    } catch (const std::bad_alloc&) {
        log::error("Recorder: out of memory copying a ", width, "x", height, " frame");
        std::lock_guard lock(mutex_);
        // Without this the slot would be missing for the rest of the recording, and the pool would
        // shrink with each failure.
        freeSlots_.push_back(slot);
        return;
    }
    for (int y = 0; y < height; ++y) {
        // Turns bottom-up input the right way round: with 4 rows, output row 0 comes from source
        // row 3. Copying only rowBytes of each row also removes the padding of a wider stride.
        const int from = bottomUp ? height - 1 - y : y;
        std::memcpy(buffer.data() + static_cast<std::size_t>(y) * rowBytes,
                    rgba + static_cast<std::size_t>(from) * static_cast<std::size_t>(strideBytes),
                    static_cast<std::size_t>(rowBytes));
    }
    {
        std::lock_guard lock(mutex_);
        Item item;
        item.kind = Item::Kind::Picture;
        item.slot = slot;
        item.width = width;
        item.height = height;
        item.index = at.index;
        items_.push_back(std::move(item));
    }
    itemsReady_.notify_one();
}

// Copies the block and queues it behind the pictures pushed before it. Sound takes no pool slot,
// so this does not wait when the encoder is behind.
void FfmpegRecorder::pushAudio(const float* interleaved, int frameCount) {
    if (state_ != State::Recording || settings_.audioChannels == 0 || frameCount <= 0 ||
        failed_.load(std::memory_order_relaxed))
        return;
    if (!interleaved) {
        if (!badInputLogged_)
            log::error("Recorder: dropping null audio buffer; further bad input is dropped silently");
        badInputLogged_ = true;
        return;
    }
    Item item;
    item.kind = Item::Kind::Sound;
    try {
        item.samples.assign(interleaved,
                            interleaved + static_cast<std::size_t>(frameCount) * settings_.audioChannels);
    } catch (const std::bad_alloc&) {
        log::error("Recorder: out of memory copying ", frameCount, " audio frames");
        return;
    }
    samples_ += frameCount;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    itemsReady_.notify_one();
}

void FfmpegRecorder::finishAsync(Done done) {
    if (state_ != State::Recording) {
        // Also the answer to a second finish while the first is under way; the first callback
        // stays in place.
        post(std::move(done), recorder::notRecording());
        return;
    }
    state_ = State::Closing;
    RecordingResult r;
    // The counts are taken now, on the owner thread, because the timeline and the sample count
    // belong to it. The worker adds the outcome to them later.
    r.frames = timeline_.frames();
    r.filledFrames = timeline_.filled();
    r.droppedFrames = timeline_.dropped();
    r.audioSamples = samples_;
    r.width = settings_.width;
    r.height = settings_.height;
    r.queueWaits = waits_;
    r.durationSeconds =
        std::max(static_cast<double>(r.frames) / settings_.fps,
                 settings_.audioChannels ? static_cast<double>(samples_) / settings_.audioSampleRate : 0.0);
    if (waits_ > 0) log::info("Recorder: video pushes waited for the encoder ", waits_, " times");
    {
        std::lock_guard lock(mutex_);
        done_ = std::move(done);
        pending_ = std::move(r);
        // Goes to the back of the queue, so everything pushed earlier is encoded before the file
        // is closed.
        items_.push_back(Item{});
    }
    itemsReady_.notify_one();
}

void FfmpegRecorder::cancel() {
    if (state_ == State::Idle) return;
    {
        std::lock_guard lock(mutex_);
        abort_ = true;
    }
    itemsReady_.notify_all();
    slotFreed_.notify_all();
    if (state_ == State::Recording) log::info("Recorder: recording ", path_, " cancelled");
    state_ = State::Closing;
    cancelled_ = true;
}

void FfmpegRecorder::run(const std::string& part, const RecorderSettings& settings,
                         std::promise<bool>& opened) {
    lowerThreadPriority();
    std::unique_ptr<Encoder> encoder = openEncoder(part, settings);
    opened.set_value(encoder != nullptr);
    if (!encoder) {
        workerDone_ = true;
        return;
    }
    Encoder& e = *encoder;
    Error error;
    bool finishing = false;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            itemsReady_.wait(lock, [&] { return abort_ || !items_.empty(); });
            if (abort_) break;
            item = std::move(items_.front());
            items_.pop_front();
        }
        if (item.kind == Item::Kind::Finish) {
            finishing = true;
            break;
        }
        if (error.empty()) {
            if (item.kind == Item::Kind::Picture)
                error = encodePicture(e, pool_[static_cast<std::size_t>(item.slot)].data(), item.width,
                                      item.height, item.index);
            else
                error = encodeSound(e, item.samples);
            if (!error.empty()) {
                log::error("Recorder: ", part, ": ", error, "; the recording will fail");
                failed_ = true;
            }
        }
        if (item.kind == Item::Kind::Picture) {
            std::lock_guard lock(mutex_);
            freeSlots_.push_back(item.slot);
        }
        slotFreed_.notify_all();
        // The read-back copies the rasteriser allocates and frees every frame leave free
        // pages scattered through the heap, which the allocator keeps: handing them back once
        // a second of video, here off the frame loop, keeps a long recording from growing.
        if (item.kind == Item::Kind::Picture && item.index % kTrimEveryPictures == kTrimEveryPictures - 1)
            ::malloc_trim(0);
    }

    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        cancelled = abort_;
    }
    if (finishing && !cancelled && error.empty()) error = finishFile(e, part);
    encoder.reset(); // closes the file if still open
    RecordingResult result;
    Done done;
    {
        std::lock_guard lock(mutex_);
        result = std::move(pending_);
        done = std::move(done_);
    }
    if (cancelled && error.empty()) error = "cancelled";
    if (finishing && error.empty() && std::rename(part.c_str(), path_.c_str()) != 0)
        error = log::cat("cannot rename ", part, ": ", std::strerror(errno));
    result.ok = finishing && error.empty();
    if (result.ok) {
        result.path = path_;
        log::info("Recorder: finished ", path_, ": ", result.frames, " frames, ", result.durationSeconds,
                  " s");
    } else {
        ::unlink(part.c_str());
        result.error = error.empty() ? "cancelled" : error;
        if (finishing) log::error("Recorder: ", path_, " failed: ", result.error);
    }
    failed_ = true;
    slotFreed_.notify_all();
    // Before the post: once the result is seen, start() must find the worker done.
    workerDone_ = true;
    post(std::move(done), std::move(result));
}

} // namespace

std::unique_ptr<VideoRecorder> VideoRecorder::createFfmpeg(MainQueueHandle queue) {
    return std::make_unique<FfmpegRecorder>(std::move(queue));
}

} // namespace bailo
