// Helpers for the media tests: scratch folders, a JPEG writer, a small-disk sandbox and a
// probe that reads MP4 files back (ffprobe for the container, libavcodec for the content).
#pragma once

#include "platform/render/image.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bailo::test {

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }
    [[nodiscard]] std::vector<std::string> list() const; // names, sorted

private:
    std::string path_;
};

// A tmpfs of `bytes` mounted on a fresh folder, if this process may mount (root with
// CAP_SYS_ADMIN); ok() says whether it worked.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    [[nodiscard]] bool ok() const noexcept { return mounted_; }
    [[nodiscard]] const TempDir& dir() const noexcept { return dir_; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// Runs `body` in a forked child whose files may not grow past `limitBytes` (writes past it
// fail with EFBIG instead of raising SIGXFSZ). Returns the child's exit status, or -1.
[[nodiscard]] int runWithFileSizeLimit(std::size_t limitBytes, const std::function<int()>& body);

[[nodiscard]] bool fileExists(const std::string& path);
[[nodiscard]] std::size_t fileSize(const std::string& path);
[[nodiscard]] std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Baseline JPEG of an RGB24 image; exifOrientation 0 writes no EXIF block.
[[nodiscard]] std::vector<std::uint8_t> encodeJpeg(const Image& rgb, int quality = 92,
                                                   int exifOrientation = 0);

// Deterministic noise, so that PNG cannot compress it.
[[nodiscard]] Image noiseImage(int width, int height, PixelFormat format, std::uint32_t seed);

// --- MP4 reading

// Names of the top-level boxes in file order ("ftyp", "moov", "mdat", ...).
[[nodiscard]] std::vector<std::string> topLevelBoxes(const std::string& path);
// `ffprobe -v error -show_streams -show_format -of json`; empty string on failure.
[[nodiscard]] std::string ffprobeJson(const std::string& path, bool countFrames = false);
// Every video frame, decoded to RGB24, in presentation order.
[[nodiscard]] std::vector<Image> decodeVideo(const std::string& path);
// The first audio channel, decoded to float.
[[nodiscard]] std::vector<float> decodeAudio(const std::string& path, int* sampleRate = nullptr);

} // namespace bailo::test
