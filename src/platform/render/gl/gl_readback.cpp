// Read-back: pixels of the screen or a render target, at once or through pixel-pack buffers
// that the next frames collect.
#include "platform/render/gl/gl_renderer.h"

#include "platform/core/log.h"
#include "platform/render/gl/gl_renderer_util.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace bailo::gl {

// Returns an empty image on failure. Callers that read repeatedly can use readPixelsInto, which
// reuses the image they pass in.
Image GlRenderer::readPixels(const RenderTarget* target, RectI rect, PixelFormat format, RowOrder order) {
    Image out;
    if (!readPixelsInto(target, rect, format, order, out)) return {};
    return out;
}

// Finds the framebuffer to read and clips the rectangle to it, so the picture can come out smaller
// than asked. Null means the screen. Entries are only looked up, not created, so a target must
// have been drawn into before.
bool GlRenderer::readSource(const RenderTarget* rt, RectI rect, ReadSource& out) {
    out.fbo = screenKind_ == ScreenKind::Offscreen ? screenFbo_ : 0;
    SizeI size = screenSize_;
    if (rt) {
        const auto it = targets_.find(rt->id());
        const auto tex = textures_.find(rt->color()->id());
        if (it == targets_.end() || tex == textures_.end() || !it->second.attachedTexture) {
            log::warn("GL: readPixels from a render target that was never drawn into");
            return false;
        }
        out.fbo = it->second.fbo;
        size = {tex->second.width, tex->second.height}; // what the GPU holds, even if resized since
    }
    // A rectangle at (-10, 5) of 50x20 on a 30x100 target becomes (0, 5) of 30x20. One that lies
    // wholly outside ends up with no area and fails below.
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, size.width),
              y1 = std::min(rect.y + rect.height, size.height);
    out.rect = RectI{x0, y0, x1 - x0, y1 - y0};
    out.height = size.height;
    if (out.rect.empty()) {
        log::warn("GL: readPixels rectangle ", rect.x, ",", rect.y, " ", rect.width, "x", rect.height,
                  " is outside the ", size.width, "x", size.height, " target");
        return false;
    }
    return true;
}

bool GlRenderer::readPixelsInto(const RenderTarget* rt, RectI rect, PixelFormat format, RowOrder order,
                                Image& out) {
    if (!makeCurrent()) return false;
    ReadSource src;
    if (!readSource(rt, rect, src)) return false;
    const RectI& r = src.rect;
    // An image that already has the right size and format keeps its storage, so repeated reads
    // need no new allocation.
    if (out.width() != r.width || out.height() != r.height || out.format() != format)
        out = Image(r.width, r.height, format);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glReadBuffer(src.fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    // GL's default alignment of 4 pads rows: five RGB pixels would take 16 bytes instead of 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(r.x, glY(r, src.height), r.width, r.height, format == PixelFormat::RGB24 ? GL_RGB : GL_RGBA,
                 GL_UNSIGNED_BYTE, out.data());
    // GL delivers the bottom row first, so only a top-down order needs the flip.
    if (order == RowOrder::TopDown) flipRows(out.data(), out.stride(), out.height(), scratch_);
    // checkErrors just logs and counts, so failure shows as a change in the count.
    const std::uint64_t errorsBefore = stats_.glErrors;
    checkErrors("readPixels");
    return stats_.glErrors == errorsBefore;
}

// Starts a copy into a buffer on the GPU's side and returns a ticket for takeRead, or 0 on
// failure. The pixels are those at the time of this call, whatever is drawn before they are
// collected.
std::uint64_t GlRenderer::beginRead(const RenderTarget* rt, RectI rect, PixelFormat format, RowOrder order) {
    if (!makeCurrent()) return 0;
    PackRead read;
    read.ticket = ++lastReadTicket_;
    read.format = format;
    read.order = order;
    if (reads_.size() >= static_cast<std::size_t>(kReadsInFlight)) {
        // A caller that does not take its reads must not make buffers pile up.
        warnOnce("readRing", "GL: a read-back was never taken; the oldest is dropped");
        // The ticket of the dropped read is no longer found, so takeRead returns false for it.
        releaseRead(reads_.front());
        reads_.pop_front();
    }
    ReadSource src;
    if (!readSource(rt, rect, src)) return 0;
    read.rect = src.rect;
    const int channels = format == PixelFormat::RGB24 ? 3 : 4;
    // Widening the first factor makes the whole product wide. 1920x1080 in RGBA needs 8,294,400
    // bytes.
    const auto bytes = static_cast<GLsizeiptr>(src.rect.width) * src.rect.height * channels;
    if (!freePackBuffers_.empty()) {
        read.buffer = freePackBuffers_.back();
        freePackBuffers_.pop_back();
    } else {
        glGenBuffers(1, &read.buffer);
    }
    const std::uint64_t errorsBefore = stats_.glErrors;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, read.buffer);
    // Fresh storage each time: the driver need not wait for anyone still using the old one.
    glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glReadBuffer(src.fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // While a pack buffer is bound, the last argument is an offset into it, so null means its
    // start and not client memory.
    glReadPixels(src.rect.x, glY(src.rect, src.height), src.rect.width, src.rect.height,
                 format == PixelFormat::RGB24 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Must follow glReadPixels: the fence signals once all commands before it are done, which has
    // to include the copy.
    read.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Left bound, it would make the next readPixelsInto treat its image pointer as an offset into
    // this buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Without a flush the copy would only start when someone waits for it.
    glFlush();
    checkErrors("beginRead");
    if (stats_.glErrors != errorsBefore || !read.fence) {
        releaseRead(read);
        return 0;
    }
    reads_.push_back(read);
    return lastReadTicket_;
}

// Hands over the pixels of one beginRead, waiting if they are not ready. A ticket works once: the
// read leaves the queue before the wait, so a failed attempt cannot be repeated.
bool GlRenderer::takeRead(std::uint64_t ticket, Image& out) {
    const auto it = std::find_if(reads_.begin(), reads_.end(),
                                 [ticket](const PackRead& r) { return r.ticket == ticket; });
    if (ticket == 0 || it == reads_.end()) return false;
    PackRead read = *it;
    reads_.erase(it);
    if (!makeCurrent()) {
        releaseRead(read);
        return false;
    }
    bool ok = true;
    // Waits only for this copy; a second of GPU work for one read-back means the GPU is lost.
    for (int i = 0; i < 10; ++i) {
        // Ten waits of 100 million nanoseconds add up to that second. The flush flag makes sure
        // the fence itself has reached the GPU, without which the wait might not end.
        const GLenum w = glClientWaitSync(read.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 100'000'000);
        if (w == GL_ALREADY_SIGNALED || w == GL_CONDITION_SATISFIED) break;
        if (w == GL_WAIT_FAILED || i == 9) {
            warnOnce("readWait", "GL: a read-back never completed");
            ok = false;
            break;
        }
    }
    const RectI& r = read.rect;
    const int channels = read.format == PixelFormat::RGB24 ? 3 : 4;
    const std::size_t row = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(channels);
    if (ok) {
        if (out.width() != r.width || out.height() != r.height || out.format() != read.format)
            out = Image(r.width, r.height, read.format);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, read.buffer);
        const auto* mapped = static_cast<const std::uint8_t*>(glMapBufferRange(
            GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(row * static_cast<std::size_t>(r.height)),
            GL_MAP_READ_BIT));
        if (!mapped) {
            warnOnce("readMap", "GL: a read-back buffer could not be mapped");
            ok = false;
        } else {
            const auto stride = static_cast<std::size_t>(out.stride());
            for (int y = 0; y < r.height; ++y) {
                // The buffer holds GL's bottom-up rows.
                const int to = read.order == RowOrder::TopDown ? r.height - 1 - y : y;
                std::memcpy(out.data() + static_cast<std::size_t>(to) * stride,
                            mapped + static_cast<std::size_t>(y) * row, row);
            }
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    const std::uint64_t errorsBefore = stats_.glErrors;
    checkErrors("takeRead");
    // Comes after the unmapping, since the buffer returns to the pool here and the next beginRead
    // may take it at once.
    releaseRead(read);
    return ok && stats_.glErrors == errorsBefore;
}

// Deletes the fence but keeps the buffer for reuse. Clearing both fields makes a second call on
// the same read harmless. The destructor relies on this order: it releases the pending reads first
// and then deletes the whole pool.
void GlRenderer::releaseRead(PackRead& read) {
    if (read.fence) glDeleteSync(read.fence);
    read.fence = nullptr;
    if (read.buffer) freePackBuffers_.push_back(read.buffer);
    read.buffer = 0;
}

} // namespace bailo::gl
