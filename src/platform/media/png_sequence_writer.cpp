/*
 * Turns pushed images into numbered PNG files on a worker thread that the constructor starts and
 * the destructor joins. push() hands frames to run() through a bounded queue, and run() encodes
 * them outside the lock so that a slow disk does not block the counters. One mutex guards the
 * queue, the stop flag and the counts. Both sides wait on the same condition variable, hence the
 * notify_all calls.
 */
#include "platform/media/png_sequence_writer.h"

#include <cstdio>
#include <filesystem>

#include "platform/core/log.h"
#include "platform/media/image_codec.h"

namespace bailo {

PngSequenceWriter::PngSequenceWriter(std::string dir, std::size_t maxQueued)
    : dir_(std::move(dir)), maxQueued_(maxQueued ? maxQueued : 1) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) log::error("Cannot create the frames folder ", dir_, ": ", ec.message());
    worker_ = std::thread([this] { run(); });
}

PngSequenceWriter::~PngSequenceWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void PngSequenceWriter::push(Image frame) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return queue_.size() < maxQueued_ || stop_; });
    queue_.push_back(std::move(frame));
    cv_.notify_all();
}

int PngSequenceWriter::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

int PngSequenceWriter::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void PngSequenceWriter::run() {
    while (true) {
        Image img;
        int index = 0;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return !queue_.empty() || stop_; });
            // Stop alone does not end the loop: the queue must be empty as well, so frames queued
            // before destruction still reach the disk.
            if (queue_.empty()) return;
            img = std::move(queue_.front());
            queue_.pop_front();
            // The number is used up even if the write fails, so a failure on frame 3 leaves a gap
            // between 000002 and 000004.
            index = next_++;
            cv_.notify_all();
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", index);
        bool ok = writePng(img, (std::filesystem::path(dir_) / name).string(), 1);
        std::lock_guard lock(mutex_);
        (ok ? written_ : failed_)++;
        if (!ok && failed_ == 1) log::error("Cannot write frames into ", dir_);
    }
}

} // namespace bailo
