// The full-screen movie player: plays a video file for the user.
//
// Desktop stand-in: the file is first checked on a worker by decoding its start with
// FFmpeg (so a file that would not play is reported, not handed on); then, in a window
// session (the engine on the real-time clock), it is handed to the desktop's own video
// player with `xdg-open`. A headless run shows nothing and writes what it decoded to the
// log. A phone build plugs in the platform's full-screen player through `backend`.
// Main thread only, except the check itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bailo {

struct MovieInfo {
    bool ok = false;   // the container opened and the first pictures decoded
    std::string error; // why not
    int width = 0;
    int height = 0;
    double durationSeconds = 0;
    std::string videoCodec; // FFmpeg's short names ("h264", "aac"); empty when absent
    std::string audioCodec;
    int framesDecoded = 0; // pictures decoded by the check
};

// Opens `path` and decodes up to `frames` pictures. Blocking: workers and tests only.
[[nodiscard]] MovieInfo probeMovie(const std::string& path, int frames = 3);

class MoviePlayer {
public:
    // `shown`: handed to something that shows it to the user.
    using Done = std::function<void(const MovieInfo& info, bool shown)>;

    MoviePlayer();
    ~MoviePlayer(); // waits for a check under way; queued ones are dropped
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Returns at once; `done` (if any) runs on the main thread in a later frame.
    void play(const std::string& path, Done done = {});
    [[nodiscard]] const std::vector<std::string>& requests() const noexcept { return requests_; }

    // A phone build: shows the file full screen and calls the completion itself.
    std::function<void(const std::string&, Done)> backend;

private:
    struct Worker;
    std::vector<std::string> requests_;
    std::unique_ptr<Worker> worker_;
};

[[nodiscard]] MoviePlayer& moviePlayer();

} // namespace bailo
