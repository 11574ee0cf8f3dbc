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
    std::string comment;       // the file's "comment" tag, empty without one
};

[[nodiscard]] VideoInfo probeVideo(const std::string& path);

// Whether the file's top-level MP4 boxes follow one another up to exactly its end: a file
// cut short (a full disk, a crash) ends inside its last box.
[[nodiscard]] bool mp4BoxesCoverFile(const std::string& path);

// Empty when `path` holds the whole H.264 + AAC video of that size, lasting `seconds` within
// `tolerance`, with its index in front (ready to stream); else what is wrong, for a log line.
[[nodiscard]] std::string finishedVideoProblem(const std::string& path, int width, int height, double seconds,
                                               double tolerance);

} // namespace bailo
