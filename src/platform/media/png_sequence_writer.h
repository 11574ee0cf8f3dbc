// Writes frames as numbered PNG files on a worker thread, so that looking at what a
// headless run shows costs the frame loop one copy of the pixels.
#pragma once

#include <atomic>
#include <string>

#include "platform/core/job_worker.h"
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
    [[nodiscard]] int written() const { return written_.load(); }
    [[nodiscard]] int failed() const { return failed_.load(); }

private:
    void write(Image& frame);
    std::string dir_;
    int next_ = 1; // worker thread only
    std::atomic<int> written_{0};
    std::atomic<int> failed_{0};
    JobWorker<Image> worker_; // last: joined before the rest goes
};

} // namespace bailo
