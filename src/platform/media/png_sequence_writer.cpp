/*
 * Takes frames from the main thread into a bounded queue, and one worker thread numbers them and
 * saves them as PNG files, reporting back through two atomic counters.
 */
#include "platform/media/png_sequence_writer.h"

#include <cstdio>
#include <filesystem>

#include "platform/core/log.h"
#include "platform/media/image_codec.h"

namespace bailo {

// A queue size of 0 is raised to 1. A folder that cannot be created is logged but does not stop
// construction.
PngSequenceWriter::PngSequenceWriter(std::string dir, std::size_t maxQueued)
    : dir_(std::move(dir)),
      worker_([this](Image& frame) { write(frame); }, {.name = "bailo-frames",
                                                       .maxQueued = maxQueued ? maxQueued : 1,
                                                       .whenFull = WhenFull::Wait,
                                                       .onStop = OnStop::Drain}) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) log::error("Cannot create the frames folder ", dir_, ": ", ec.message());
}

PngSequenceWriter::~PngSequenceWriter() { worker_.stop(); }

void PngSequenceWriter::push(Image frame) {
    if (!worker_.push(std::move(frame))) {
        // Only when no thread could be started (logged): the frame is counted as lost.
        ++failed_;
    }
}

void PngSequenceWriter::write(Image& frame) {
    char name[32];
    // The number is used up even when the write fails, so a lost frame leaves a gap.
    std::snprintf(name, sizeof name, "frame_%06d.png", next_++);
    const bool ok = writePng(frame, (std::filesystem::path(dir_) / name).string(), 1);
    if (ok)
        ++written_;
    else if (++failed_ == 1)
        log::error("Cannot write frames into ", dir_);
}

} // namespace bailo
