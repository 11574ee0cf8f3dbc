/*
 * A fixed-size queue of stereo frames that overwrites its oldest content when full. readPos_ and
 * count_ describe what is queued, and the write position is derived from them. Each public method
 * takes the mutex; copyIn and copyOut rely on their caller holding it.
 */
#include "platform/audio/audio_ring.h"

#include <algorithm>
#include <cstring>

namespace bailo {

// At least one frame, since positions are taken modulo the capacity. Each frame takes two floats.
AudioRing::AudioRing(int capacityFrames)
    : data_(static_cast<std::size_t>(std::max(capacityFrames, 1)) * 2),
      capacity_(std::max(capacityFrames, 1)) {}

int AudioRing::write(const float* interleaved, int frames) noexcept {
    if (frames <= 0) return 0;
    std::lock_guard lock(mutex_);
    int dropped = 0;
    // A block larger than the ring keeps its newest frames: with capacity 4, six frames lose their
    // first two. Whatever was queued is then dropped by the overflow step.
    if (frames > capacity_) {
        dropped += frames - capacity_;
        interleaved += static_cast<std::ptrdiff_t>(frames - capacity_) * 2;
        frames = capacity_;
    }
    // With capacity 4, three queued and two arriving, the overflow is 1: the oldest frame is
    // skipped and count_ falls to 2, leaving exactly the room copyIn needs.
    const int overflow = count_ + frames - capacity_;
    if (overflow > 0) {
        readPos_ = (readPos_ + overflow) % capacity_;
        count_ -= overflow;
        dropped += overflow;
    }
    copyIn(interleaved, frames);
    return dropped;
}

void AudioRing::copyIn(const float* src, int frames) noexcept {
    const int writePos = (readPos_ + count_) % capacity_;
    // Splits the copy at the end of the storage: writing two frames at position 3 of 4 puts one
    // there and one at position 0.
    const int first = std::min(frames, capacity_ - writePos);
    std::memcpy(&data_[static_cast<std::size_t>(writePos) * 2], src,
                sizeof(float) * 2 * static_cast<std::size_t>(first));
    if (frames > first) {
        std::memcpy(data_.data(), src + static_cast<std::ptrdiff_t>(first) * 2,
                    sizeof(float) * 2 * static_cast<std::size_t>(frames - first));
    }
    count_ += frames;
}

int AudioRing::read(float* interleaved, int frames) noexcept {
    if (frames <= 0) return 0;
    int got = 0;
    {
        std::lock_guard lock(mutex_);
        got = std::min(frames, count_);
        copyOut(interleaved, got);
    }
    // Done after the lock is released, as it touches just the caller's buffer and need not hold up
    // a writer.
    if (got < frames) {
        std::memset(interleaved + static_cast<std::ptrdiff_t>(got) * 2, 0,
                    sizeof(float) * 2 * static_cast<std::size_t>(frames - got));
    }
    return got;
}

void AudioRing::copyOut(float* dst, int frames) noexcept {
    if (frames <= 0) return;
    const int first = std::min(frames, capacity_ - readPos_);
    std::memcpy(dst, &data_[static_cast<std::size_t>(readPos_) * 2],
                sizeof(float) * 2 * static_cast<std::size_t>(first));
    if (frames > first) {
        std::memcpy(dst + static_cast<std::ptrdiff_t>(first) * 2, data_.data(),
                    sizeof(float) * 2 * static_cast<std::size_t>(frames - first));
    }
    readPos_ = (readPos_ + frames) % capacity_;
    count_ -= frames;
}

int AudioRing::queued() const noexcept {
    std::lock_guard lock(mutex_);
    return count_;
}

} // namespace bailo
