// Writes frames as numbered PNG files on a worker thread, so that looking at what a
// headless run shows costs the frame loop one copy of the pixels.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/render/image.h"

namespace bailo {

class PngSequenceWriter {
public:
    // Files are `<dir>/frame_000001.png` and on; the folder is created.
    explicit PngSequenceWriter(std::string dir, std::size_t maxQueued = 8);
    ~PngSequenceWriter(); // writes what is queued, then stops
    PngSequenceWriter(const PngSequenceWriter&) = delete;
    PngSequenceWriter& operator=(const PngSequenceWriter&) = delete;

    // Main thread. Waits only when `maxQueued` frames are already waiting.
    void push(Image frame);
    [[nodiscard]] int written() const;
    [[nodiscard]] int failed() const;

private:
    void run();
    std::string dir_;
    std::size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Image> queue_;
    bool stop_ = false;
    int next_ = 1;
    int written_ = 0;
    int failed_ = 0;
    std::thread worker_;
};

} // namespace bailo
