#include "platform/render/renderer.h"

#include <algorithm>

namespace bailo {

// Reads at once and keeps the pixels until they are taken: right, only not overlapped.
std::uint64_t Renderer::beginRead(const RenderTarget* target, RectI rect, PixelFormat format,
                                  RowOrder order) {
    FinishedRead read;
    read.ok = readPixelsInto(target, rect, format, order, read.pixels);
    if (!read.ok) return 0;
    read.ticket = ++lastTicket_;
    // A caller that never takes its reads must not make this grow without end.
    while (finishedReads_.size() >= static_cast<std::size_t>(kReadsInFlight)) finishedReads_.pop_front();
    finishedReads_.push_back(std::move(read));
    return lastTicket_;
}

bool Renderer::takeRead(std::uint64_t ticket, Image& out) {
    const auto it = std::find_if(finishedReads_.begin(), finishedReads_.end(),
                                 [ticket](const FinishedRead& r) { return r.ticket == ticket; });
    if (ticket == 0 || it == finishedReads_.end()) return false;
    const bool ok = it->ok;
    if (ok) std::swap(out, it->pixels);
    finishedReads_.erase(it);
    return ok;
}

} // namespace bailo
