/*
 * Converts between audio clips and RIFF/WAVE bytes, building or loading the whole file in memory.
 * Writing emits a fixed 44-byte header and 16-bit samples in one go. Reading walks the chunks,
 * remembers the format and where the data lies, and converts to float only after the walk, so the
 * format chunk may come after the data.
 */
#include "platform/audio/wav.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace bailo {
namespace {

// Lowest byte first, as RIFF wants on any host: 0x01020304 is stored as 04 03 02 01.
void putU32(std::vector<char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putU16(std::vector<char>& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
void putTag(std::vector<char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

[[nodiscard]] std::uint32_t getU32(const unsigned char* p) noexcept {
    // The top byte is widened to unsigned before the shift, as a value of 0x80 or more would reach
    // the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
[[nodiscard]] std::uint16_t getU16(const unsigned char* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

bool writeWav(const std::string& path, const AudioClip& clip) {
    const std::uint16_t channels = static_cast<std::uint16_t>(clip.channels());
    const std::size_t sampleCount = clip.isPcm16() ? clip.pcm16().size() : clip.samples().size();
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(sampleCount) * 2;
    // The RIFF size field holds 36 + dataBytes in 32 bits, so the limit is tested in 64 bits
    // before anything is narrowed.
    if (dataBytes > 0xFFFFFFF0ull - 36) {
        log::error("wav: clip '", clip.name(), "' is too long for a WAV file");
        return false;
    }
    std::vector<char> out;
    out.reserve(44 + static_cast<std::size_t>(dataBytes));
    putTag(out, "RIFF");
    // The 36 is the 44-byte header less the tag and this size field, which do not count
    // themselves.
    putU32(out, static_cast<std::uint32_t>(36 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putU32(out, 16);
    putU16(out, 1); // integer PCM
    putU16(out, channels);
    putU32(out, static_cast<std::uint32_t>(clip.sampleRate()));
    putU32(out, static_cast<std::uint32_t>(clip.sampleRate()) * channels * 2);
    putU16(out, static_cast<std::uint16_t>(channels * 2));
    putU16(out, 16);
    putTag(out, "data");
    putU32(out, static_cast<std::uint32_t>(dataBytes));
    // The same 32768 scale the reader uses, so a round trip is off by half a step at most
    // (and exact for a 16-bit clip).
    for (std::int16_t v : clip.pcm16()) putU16(out, static_cast<std::uint16_t>(v));
    // dataBytes counted only one of the two sample lists, so the other must be empty for the
    // header to match what is written.
    for (float s : clip.samples()) putU16(out, static_cast<std::uint16_t>(AudioClip::toPcm16(s)));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        log::error("wav: cannot open '", path, "' for writing");
        return false;
    }
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) {
        log::error("wav: writing '", path, "' failed");
        return false;
    }
    return true;
}

AudioClipPtr readWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        log::error("wav: cannot open '", path, "'");
        return nullptr;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        log::error("wav: '", path, "' is not a RIFF/WAVE file");
        return nullptr;
    }
    int format = 0, channels = 0, rate = 0, bits = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        const std::size_t size = getU32(chunk + 4);
        // A chunk may claim more than the file holds; reads go by avail, which ends at the last
        // byte.
        const std::size_t avail = std::min(size, bytes.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 16) {
            format = getU16(chunk + 8);
            channels = getU16(chunk + 10);
            rate = static_cast<int>(getU32(chunk + 12));
            bits = getU16(chunk + 22);
            // WAVE_FORMAT_EXTENSIBLE keeps the real format in the sub-format GUID.
            if (format == 0xFFFE && avail >= 26) format = getU16(chunk + 32);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Points into bytes, so the conversion below must finish while that vector lives.
            data = chunk + 8;
            dataSize = avail;
            if (avail < size) log::warn("wav: '", path, "' is truncated; reading what is there");
        }
        // Steps by the claimed size, so a cut-off chunk ends the loop. An odd size has a pad byte:
        // a chunk of 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1); // chunks are word aligned
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (data == nullptr || (!pcm && !flt) || (channels != 1 && channels != 2)) {
        log::error("wav: '", path, "' has an unsupported layout (format ", format, ", ", bits, " bits, ",
                   channels, " channels)");
        return nullptr;
    }
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    // Rounds down to whole frames: 10 bytes of 16-bit stereo are 5 samples, of which 4 are kept.
    const std::size_t count =
        dataSize / width / static_cast<std::size_t>(channels) * static_cast<std::size_t>(channels);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * width;
        float v = 0.0f;
        if (flt) {
            std::memcpy(&v, p, 4);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128, so 0 becomes -1 and 255 becomes
            // 127/128.
            v = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<float>(static_cast<std::int16_t>(getU16(p))) / 32768.0f;
        } else if (bits == 24) {
            // The three bytes go to the top of the word and the shift back down copies the sign:
            // FF FF FF becomes 0xFFFFFF00, then -1.
            const std::int32_t s = static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) |
                                                             (static_cast<std::uint32_t>(p[2]) << 24)) >>
                                   8;
            v = static_cast<float>(s) / 8388608.0f;
        } else {
            v = static_cast<float>(static_cast<std::int32_t>(getU32(p))) / 2147483648.0f;
        }
        samples[i] = v;
    }
    return AudioClip::create(std::filesystem::path(path).stem().string(), rate, channels, std::move(samples));
}

} // namespace bailo
