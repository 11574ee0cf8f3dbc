/*
 * Gives the media tests their surroundings and an independent way to read results back. Scratch
 * folders, a small tmpfs and a forked child with a file size limit provide places where writing
 * can be made to fail. JPEG and noise generators produce input, and the MP4 readers look at a
 * finished file at three levels: raw boxes, ffprobe's report and decoded content. Both decoders
 * share one RAII wrapper around libavformat and libavcodec, which hands each decoded frame to a
 * callback.
 */
#include "media_test_support.h"

#include <cstdio>
#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bailo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bailo-media-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing
    // filesystem_error out of a destructor.
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

SmallDisk::SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // This body runs before dir_ is destroyed, so TempDir then removes a plain folder and not a
    // mount point. MNT_DETACH unmounts even while a file on it is still open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

int runWithFileSizeLimit(std::size_t limitBytes, const std::function<int()>& body) {
    // Output still buffered at the fork would exist in both processes and be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{limitBytes, limitBytes};
        // 120 means the limit could not be set and 121 that body threw. The parent sees just the
        // low 8 bits of a code, so body should return 0 to 255 and keep clear of these two.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
        int code = 121;
        try {
            code = body();
        } catch (...) {}
        // _exit skips the stdio flush and the exit handlers inherited from the test program, so
        // the child's messages are flushed by hand.
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal has no exit status and is reported as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::size_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    // A file that cannot be measured gives 0, the same as an empty one.
    return ec ? 0 : static_cast<std::size_t>(n);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> encodeJpeg(const Image& rgb, int quality, int exifOrientation) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate and grow the memory itself. The pointer
    // and size are final after jpeg_finish_compress, and the caller has to free the buffer.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(rgb.width());
    c.image_height = static_cast<JDIMENSION>(rgb.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (exifOrientation > 0) {
        // "Exif\0\0" + big-endian TIFF header + IFD0 with one SHORT entry (0x0112).
        const std::uint8_t o = static_cast<std::uint8_t>(exifOrientation);
        // A SHORT sits at the front of its four-byte value field, so orientation 6 is stored as 0
        // 6 0 0. The last four zeros say that no further IFD follows.
        const std::uint8_t exif[] = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                     0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, o,  0, 0, 0, 0, 0, 0};
        // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.row(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

Image noiseImage(int width, int height, PixelFormat format, std::uint32_t seed) {
    Image im(width, height, format);
    // Xorshift stays at zero once its state is zero; the +1 lets seed 0 start from 1.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : im.bytes()) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return im;
}

std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::vector<std::string> names;
    const auto bytes = readFile(path);
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        // Box sizes are big-endian and count the header itself, so adding the size to the box's
        // start lands on the next box.
        std::uint64_t size =
            (std::uint64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        names.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // Size 1 means that the real size is in the 8 bytes after the name.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | bytes[at + 8 + static_cast<std::size_t>(i)];
        } else if (size == 0) {
            break; // runs to the end of the file
        }
        // Less than a header cannot be a valid size, and a 0 here would keep the loop on the same
        // box.
        if (size < 8) break;
        at += size;
    }
    return names;
}

std::string ffprobeJson(const std::string& path, bool countFrames) {
    const std::string cmd = std::string("ffprobe -v error ") + (countFrames ? "-count_frames " : "") +
                            "-show_streams -show_format -of json '" + path + "' 2>/dev/null";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // If ffprobe exits with an error, partial output is thrown away, so callers get a complete
    // report or nothing.
    return ::pclose(p) == 0 ? out : std::string();
}

namespace {

// Opens a file and a decoder for its best stream of one type. The constructor returns early on
// failure and leaves codec null, which decode() treats as nothing to do; the destructor copes with
// whatever was reached, as the FFmpeg free functions accept null pointers.
struct Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    Input(const std::string& path, AVMediaType type) {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(format, nullptr) < 0) return;
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) return;
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = 1;
        // avcodec_free_context also nulls codec, which marks the input as unusable.
        if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
    }
    ~Input() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Calls `each` for every decoded frame, flushing at the end.
    template <typename F>
    void decode(F each) {
        if (!codec) return;
        auto receive = [&] {
            // One packet may yield no frame or several, so this reads until the decoder wants more
            // input or has ended.
            while (avcodec_receive_frame(codec, frame) == 0) {
                each(frame);
                // The frame's data is released here, so a callback must copy what it wants to
                // keep.
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                avcodec_send_packet(codec, packet);
                receive();
            }
            av_packet_unref(packet);
        }
        // A null packet starts draining. Without it, frames the decoder holds back for reordering
        // would be missing at the end.
        avcodec_send_packet(codec, nullptr);
        receive();
    }
};

} // namespace

std::vector<Image> decodeVideo(const std::string& path) {
    std::vector<Image> frames;
    Input in(path, AVMEDIA_TYPE_VIDEO);
    SwsContext* sws = nullptr;
    in.decode([&](AVFrame* f) {
        // The context is reused while size and format stay the same and replaced when they change.
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                   f->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The source is read as limited range (0) and the output written as full range (1). 1 <<
        // 16 is 1.0 in 16.16 fixed point, which leaves contrast and saturation alone.
        sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        // swscale writes whole SIMD blocks: give it an aligned, padded buffer, then copy.
        const int stride = (f->width * 3 + 63) & ~63;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * (f->height + 1));
        std::uint8_t* dst[1] = {buffer.data()};
        const int strides[1] = {stride};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, strides);
        Image im(f->width, f->height, PixelFormat::RGB24);
        for (int y = 0; y < f->height; ++y)
            std::memcpy(im.row(y), buffer.data() + static_cast<std::size_t>(y) * stride,
                        static_cast<std::size_t>(im.stride()));
        frames.push_back(std::move(im));
    });
    sws_freeContext(sws);
    return frames;
}

std::vector<float> decodeAudio(const std::string& path, int* sampleRate) {
    std::vector<float> samples;
    Input in(path, AVMEDIA_TYPE_AUDIO);
    if (sampleRate) *sampleRate = in.codec ? in.codec->sample_rate : 0;
    in.decode([&](AVFrame* f) {
        // In planar float, data[0] holds the first channel alone. Frames in another format add no
        // samples.
        if (f->format != AV_SAMPLE_FMT_FLTP) return;
        const auto* p = reinterpret_cast<const float*>(f->data[0]);
        samples.insert(samples.end(), p, p + f->nb_samples);
    });
    return samples;
}

} // namespace bailo::test
