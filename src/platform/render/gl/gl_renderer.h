// OpenGL 3.3 core backend shared by the headless (EGL) and windowed (SDL) surfaces.
// Backend-only header: includes GL through libepoxy.
#pragma once

#include "platform/render/renderer.h"

#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bailo::gl {

// Whoever made the context: the renderer makes it current before touching GL.
class GlContext {
public:
    GlContext() = default;
    virtual ~GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    [[nodiscard]] virtual bool makeCurrent() noexcept = 0;
};

enum class ScreenKind : std::uint8_t {
    Offscreen,          // the renderer owns an FBO that plays the screen (headless)
    DefaultFramebuffer, // framebuffer 0 of a window; its size comes from setScreenSize
};

// The mesh programs come in a textured form and one for materials without a main texture.
enum class ProgramId : std::uint8_t {
    MeshUnlit,
    MeshUnlitUntextured,
    MeshLit,
    MeshLitUntextured,
    MeshLitFlat, // lit, for faces whose corners share one normal: lit at the corners
    MeshLitFlatUntextured,
    // The four above for meshes whose vertex colours are all white: no colour to read per pixel.
    MeshUnlitPlain,
    MeshUnlitUntexturedPlain,
    MeshLitPlain,
    MeshLitUntexturedPlain,
    MeshAlphaMask,
    MeshFace,
    Ui,
    Count
};

struct Program {
    GLuint id = 0;
    bool failed = false;          // compile or link failed once: never retried, items skipped
    std::uint64_t passSerial = 0; // last pass whose camera/light uniforms were set
    GLint viewProj = -1, model = -1, modelNormal = -1, skin = -1, skinNormal = -1, boneCount = -1;
    GLint mainTexST = -1, color = -1, lightDir = -1, lightColor = -1, ambient = -1, toonSteps = -1,
          emission = -1;
    GLint mask = -1;
    GLint faceGain = -1;
    GLint faceMouth = -1, faceJaw = -1, faceEyeL = -1, faceEyeR = -1, faceBrows = -1, faceSing = -1;
};

class GlRenderer final : public Renderer {
public:
    // `context` must be current. Returns null (logged) when the GL version or the screen fails.
    [[nodiscard]] static std::unique_ptr<GlRenderer> create(std::unique_ptr<GlContext> context,
                                                            ScreenKind screen, SizeI size);
    ~GlRenderer() override;

    void render(const FrameDrawList& frame) override;
    [[nodiscard]] Image readPixels(const RenderTarget* target, RectI rect, PixelFormat format,
                                   RowOrder order) override;
    bool readPixelsInto(const RenderTarget* target, RectI rect, PixelFormat format, RowOrder order,
                        Image& out) override;
    // Through a ring of pixel-pack buffers, each fenced, so glReadPixels returns at once.
    [[nodiscard]] std::uint64_t beginRead(const RenderTarget* target, RectI rect, PixelFormat format,
                                          RowOrder order) override;
    bool takeRead(std::uint64_t ticket, Image& out) override;
    [[nodiscard]] SizeI screenSize() const noexcept override { return screenSize_; }
    void setScreenSize(SizeI size) override;
    [[nodiscard]] RenderStats stats() const noexcept override;
    [[nodiscard]] const RendererInfo& info() const noexcept override { return info_; }
    void collectGarbage() override;
    bool prepare(const std::shared_ptr<const Texture>& texture) override;
    bool warmSome() override;

private:
    struct MeshEntry {
        std::weak_ptr<const Mesh> owner;
        std::uint64_t version = 0;
        GLuint vao = 0, vbo = 0, ibo = 0;
        // Per sub-mesh: how many of its indices are flat triangles (one normal and one bone
        // at all three corners). The index buffer holds the mesh's indices, then from
        // `flatFirstAt` on a copy with each sub-mesh's flat triangles moved to its front.
        std::vector<std::uint32_t> flatIndices;
        std::uint32_t flatFirstAt = 0;
        bool plainColour = false; // every vertex colour is opaque white
    };
    struct TextureEntry {
        std::weak_ptr<const Texture> owner;
        std::uint64_t version = 0;
        GLuint id = 0;
        int width = 0, height = 0;
        TextureFormat format = TextureFormat::RGBA8;
        bool mipmaps = false;
    };
    struct TargetEntry {
        std::weak_ptr<const RenderTarget> owner;
        GLuint fbo = 0, depth = 0;
        GLuint attachedTexture = 0;
        std::uint64_t attachedVersion = 0; // version of the colour texture when attached
    };
    // A material's properties resolved once per version rather than looked up per draw.
    struct MaterialEntry {
        std::weak_ptr<const Material> owner;
        std::uint64_t version = 0;
        ProgramId program = ProgramId::MeshUnlit;
        std::shared_ptr<const Texture> mainTexOwner; // re-read on every version
        Vec4 mainTexST{1, 1, 0, 0};
        Vec4 color{1, 1, 1, 1};
        Vec3 emission{};
        float toonSteps = 0;
        Vec3 faceGain{1, 1, 1};
        // A singing face's points and pose (face_warp.h); face[1].w == 0 for every other material.
        std::array<Vec4, 6> face{};
    };
    struct Surface {
        GLuint fbo = 0;
        SizeI size;
        GLuint colorTexture = 0; // non-zero when the target's colour is a texture
    };
    // Bound GL state, to skip redundant calls. Reset at the start of each frame.
    struct State {
        GLuint program = 0, vao = 0, texture = 0;
        int blend = -1, cull = -1, depthTest = -1, depthWrite = -1, frontCw = -1, scissor = -1;
    };

    // Where a read-back comes from: the framebuffer, the rectangle clipped to it and its height.
    struct ReadSource {
        GLuint fbo = 0;
        RectI rect;
        int height = 0;
    };
    // A read-back under way: its pixels land in `buffer` once `fence` has passed.
    struct PackRead {
        std::uint64_t ticket = 0;
        GLuint buffer = 0;
        GLsync fence = nullptr;
        RectI rect;
        PixelFormat format = PixelFormat::RGBA32;
        RowOrder order = RowOrder::BottomUp;
    };

    GlRenderer(std::unique_ptr<GlContext> context, ScreenKind screen);
    bool readSource(const RenderTarget* rt, RectI rect, ReadSource& out);
    void releaseRead(PackRead& read);
    bool init(SizeI size);
    bool makeCurrent();

    void renderCamera(const CameraPass& pass, const FrameDrawList& frame);
    void renderUi(const UiPass& pass);
    void copy(const CopyPass& pass);
    void makeScreenOpaque();
    bool bindTarget(const std::shared_ptr<RenderTarget>& target, Surface& out);
    void finishTarget(const std::shared_ptr<RenderTarget>& target);
    void clearTarget(const Surface& s, const std::optional<RectI>& viewport, ClearFlags flags, Vec4 color,
                     float depth);

    Program* program(ProgramId id);
    MeshEntry* mesh(const std::shared_ptr<const Mesh>& m);
    const MaterialEntry* material(const std::shared_ptr<const Material>& m);
    GLuint texture(const std::shared_ptr<const Texture>& t, const Surface& drawingInto);
    TextureEntry* textureEntry(const std::shared_ptr<const Texture>& t);
    void warmUiSampling(GLuint texture);
    void warmCommonSampling();
    TargetEntry* target(const std::shared_ptr<RenderTarget>& rt);

    void setBlend(BlendMode mode);
    void setCull(CullMode mode, bool mirrored);
    void setDepth(bool test, bool write);
    void setScissor(const Surface& s, const std::optional<RectI>& rect);
    void bindTexture(GLuint id);
    void useProgram(const Program& p);
    bool allocateScreen(SizeI size);
    void checkErrors(const char* where);
    void warnOnce(const std::string& key, const std::string& text);

    std::unique_ptr<GlContext> context_;
    std::thread::id thread_ = std::this_thread::get_id(); // the one that created the context
    std::atomic<bool> wrongThreadLogged_{false};
    ScreenKind screenKind_;
    SizeI screenSize_;
    GLuint screenFbo_ = 0, screenColor_ = 0, screenDepth_ = 0;
    RendererInfo info_;
    std::array<Program, static_cast<std::size_t>(ProgramId::Count)> programs_{};
    GLuint white_ = 0;
    std::size_t programsWarmed_ = 0;           // of kWarmOrder (gl_resources.cpp)
    std::shared_ptr<const Mesh> warmTriangle_; // three corners on one point
    GLuint uiVao_ = 0, uiVbo_ = 0, uiIbo_ = 0;
    std::size_t uiQuadCapacity_ = 0;

    std::unordered_map<std::uint64_t, MeshEntry> meshes_;
    std::unordered_map<std::uint64_t, TextureEntry> textures_;
    std::unordered_map<std::uint64_t, TargetEntry> targets_;
    std::unordered_map<std::uint64_t, MaterialEntry> materials_;
    std::unordered_set<std::string> warned_;

    State state_;
    std::uint64_t passSerial_ = 0;
    RenderStats stats_;
    std::vector<std::uint8_t> scratch_;
    std::deque<PackRead> reads_;          // oldest first
    std::vector<GLuint> freePackBuffers_; // at most kReadsInFlight buffers exist
    std::uint64_t lastReadTicket_ = 0;
    // One draw: an item, or the flat or the other triangles of a lit one, which take programs
    // of their own and are sorted apart so that each program's draws go together.
    struct SortKey {
        std::uint32_t item;
        int queue;
        std::uint32_t program; // a ProgramId
        std::uint64_t material;
        float viewDepth;     // view-space z of the item's centre: more negative is farther
        std::uint32_t first; // indices [first, first + count) of the item's mesh
        std::uint32_t count;
    };
    std::vector<SortKey> order_;
    struct UiVertex {
        float x, y, u, v;
        std::uint8_t r, g, b, a;
    };
    std::vector<UiVertex> uiVertices_;
};

} // namespace bailo::gl
