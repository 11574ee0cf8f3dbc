// Reads what a video file holds (streams, size, frame rate, duration, where the index
// sits), so that a finished recording can be checked before it is reported as done.
// Blocks while it reads the file's headers: call it from a worker or a command-line tool.
#pragma once

#include <string>

namespace bailo {

struct VideoInfo {
    bool ok = false; // the file opened and holds a video stream
    std::string error;
    std::string videoCodec; // "h264"
    std::string audioCodec; // "aac", empty without audio
    int width = 0, height = 0;
    double fps = 0; // average frame rate
    double durationSeconds = 0;
    long long frames = 0;      // from the stream header when known
    bool indexAtFront = false; // the MP4 'moov' box comes before 'mdat'
};

[[nodiscard]] VideoInfo probeVideo(const std::string& path);

} // namespace bailo
