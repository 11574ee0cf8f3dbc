// The GPU renderer: executes FrameDrawLists and reads pixels back.
// One renderer per GL context; call it from the render (main) thread only.
#pragma once

#include "platform/render/draw_list.h"
#include "platform/render/image.h"
#include "platform/render/math.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace bailo {

class RenderTarget;
class Texture;

// Row order of pixels returned by readPixels.
enum class RowOrder : std::uint8_t {
    TopDown,  // row 0 is the top of the rectangle: the Image convention (default)
    BottomUp, // row 0 is the bottom: OpenGL's own order, saves a flip for consumers that take it
};

struct RenderStats {
    // Last frame.
    int passes = 0;
    int drawCalls = 0;
    int triangles = 0;
    // GPU copies alive now.
    int meshes = 0;
    int textures = 0;
    int materials = 0;
    int renderTargets = 0;
    // Since creation.
    std::uint64_t frames = 0;
    std::uint64_t meshUploads = 0;
    std::uint64_t textureUploads = 0;
    std::uint64_t materialUpdates = 0; // material property sets re-read after a change
    std::uint64_t glErrors = 0;
};

struct RendererInfo {
    std::string vendor;
    std::string renderer;
    std::string version;
    int maxTextureSize = 0;
};

class Renderer {
public:
    Renderer() = default;
    virtual ~Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Runs the passes in order. Items that cannot be drawn (no mesh, bad sub-mesh,
    // missing shader) are skipped and logged once; the frame goes on.
    virtual void render(const FrameDrawList& frame) = 0;

    // Reads `rect` (pixels, top-left origin, clipped to the target) of a render target, or
    // of the screen when `target` is null. On a window, read after render() and before
    // present(). Returns an empty image when there is nothing to read.
    [[nodiscard]] virtual Image readPixels(const RenderTarget* target, RectI rect,
                                           PixelFormat format = PixelFormat::RGBA32,
                                           RowOrder order = RowOrder::TopDown) = 0;
    // The same into `out`, reusing its storage when size and format already match (per-frame capture).
    virtual bool readPixelsInto(const RenderTarget* target, RectI rect, PixelFormat format, RowOrder order,
                                Image& out) = 0;

    // Read-back that does not wait for the GPU: beginRead() queues a copy of `rect` of a
    // render target (or of the screen when null) into memory the driver fills while later
    // frames are drawn, and returns its ticket, 0 when nothing can be read (logged).
    // takeRead() hands those pixels over in `out` (reusing its storage), waiting only if the
    // copy is still under way; each ticket is taken once, and reads are taken oldest first.
    // False when the copy failed or the ticket is unknown. At most kReadsInFlight reads are
    // kept: starting another drops the oldest not yet taken.
    static constexpr int kReadsInFlight = 3;
    [[nodiscard]] virtual std::uint64_t beginRead(const RenderTarget* target, RectI rect, PixelFormat format,
                                                  RowOrder order);
    virtual bool takeRead(std::uint64_t ticket, Image& out);

    // Uploads `texture` now when its GPU copy is missing or out of date, and readies the UI
    // path to sample it (a software rasteriser builds code per sampling state on first use),
    // so that the frame that first draws it only draws. Call between frames. Returns false
    // when it cannot be uploaded (a draw then shows white, as it would anyway).
    virtual bool prepare(const std::shared_ptr<const Texture>& texture) {
        (void)texture;
        return false;
    }

    // Readies one more of the renderer's own programs for drawing (a software rasteriser
    // builds code for each on its first draw), so that the first frames of a new screen
    // only draw. Call between frames, once a frame; returns false once there is nothing left.
    virtual bool warmSome() { return false; }

    // The screen: the window's drawable in pixels, or the headless off-screen buffer.
    [[nodiscard]] virtual SizeI screenSize() const noexcept = 0;
    // Headless: reallocates the off-screen screen. Windowed: the window calls it on resize.
    virtual void setScreenSize(SizeI size) = 0;

    [[nodiscard]] virtual RenderStats stats() const noexcept = 0;
    [[nodiscard]] virtual const RendererInfo& info() const noexcept = 0;
    // Frees GPU copies of meshes, textures, materials and targets nobody holds any more.
    // render() does it at the start of every frame.
    virtual void collectGarbage() = 0;

private:
    // The waiting form of beginRead()/takeRead(), for backends without one of their own.
    struct FinishedRead {
        std::uint64_t ticket = 0;
        bool ok = false;
        Image pixels;
    };
    std::deque<FinishedRead> finishedReads_;
    std::uint64_t lastTicket_ = 0;
};

// OpenGL 3.3 core on EGL without any window; the screen is an off-screen RGBA8 + depth
// buffer of the given size. Returns null (and logs why) when no context can be made.
[[nodiscard]] std::unique_ptr<Renderer> createHeadlessRenderer(int width, int height);

} // namespace bailo
