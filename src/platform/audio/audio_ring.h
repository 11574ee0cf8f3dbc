// Bounded FIFO of interleaved stereo frames between the main thread (writer) and a
// device thread (reader). A mutex rather than lock-free indices because overrun policy
// is "drop the oldest", which needs the writer to move the read side too; both sides
// hold the lock only for a memcpy.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace bailo {

class AudioRing {
public:
    explicit AudioRing(int capacityFrames);
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    // Writer thread. Returns how many old frames were dropped to make room; when one
    // block is larger than the whole ring only its newest frames are kept.
    int write(const float* interleaved, int frames) noexcept;
    // Reader thread. Fills `frames` frames; what the ring lacks is silence. Returns the
    // number of real frames copied.
    int read(float* interleaved, int frames) noexcept;

    [[nodiscard]] int queued() const noexcept;
    [[nodiscard]] int capacity() const noexcept { return capacity_; }

private:
    void copyIn(const float* src, int frames) noexcept;
    void copyOut(float* dst, int frames) noexcept;

    mutable std::mutex mutex_;
    std::vector<float> data_;
    int capacity_;
    int readPos_ = 0; // frames
    int count_ = 0;   // frames
};

} // namespace bailo
