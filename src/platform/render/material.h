// Materials: a built-in shader kind, named properties and the render state that goes with it.
// Plain CPU objects; the backend re-reads them when their version changes.
//
// Properties the built-in shaders read (others are kept for the scene layer but unused):
//   _MainTex     texture  albedo / glyph atlas (white when absent)
//   _MainTex_ST  colour   uv scale (x, y) and offset (z, w), default (1, 1, 0, 0)
//   _Color       colour   multiplies texture and vertex colour, default white
//   _ToonSteps   float    Lit only: 0 = smooth Lambert, N > 0 = N light bands for a cartoon look
//   _Emission    colour   Lit only: added after lighting (rgb), default black
//   _FaceGain    colour   Face only: per-channel gain on the photo before lighting (rgb), default 1
#pragma once

#include "platform/render/math.h"
#include "platform/render/resource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bailo {

class Texture;

enum class ShaderKind : std::uint8_t {
    Unlit,            // texture * colour * vertex colour
    Lit,              // the same, shaded by the pass's directional light plus ambient
    UnlitTransparent, // Unlit with alpha blending, drawn after the opaque items
    UI,               // unlit, blended, no depth test: overlays in a 3D pass
    AlphaMask,        // colour with alpha = colour.a * texture red: text from a glyph atlas
    Face,             // a photo face on a head: Lit, its colour corrected, seen through a soft
                      // face-shaped mask, blended over the head after the opaque items
};

enum class BlendMode : std::uint8_t { Opaque, Alpha, Additive };
enum class CullMode : std::uint8_t { Back, Front, None };

// Render queues: lower draws first. Items from kQueueTransparent up are sorted far to near.
inline constexpr int kQueueOpaque = 2000;
inline constexpr int kQueueFace = 2500; // after the heads they lie on, before anything transparent
inline constexpr int kQueueTransparent = 3000;
inline constexpr int kQueueOverlay = 4000;

namespace prop {
inline constexpr std::string_view kMainTex = "_MainTex";
inline constexpr std::string_view kMainTexST = "_MainTex_ST";
inline constexpr std::string_view kColor = "_Color";
inline constexpr std::string_view kToonSteps = "_ToonSteps";
inline constexpr std::string_view kEmission = "_Emission";
inline constexpr std::string_view kFaceGain = "_FaceGain";
} // namespace prop

class Material {
public:
    // Sets the render state to the kind's defaults (queue, blend, depth, culling).
    explicit Material(ShaderKind kind = ShaderKind::Unlit);
    [[nodiscard]] static std::shared_ptr<Material> create(ShaderKind kind) {
        return std::make_shared<Material>(kind);
    }

    [[nodiscard]] ShaderKind kind() const noexcept { return kind_; }
    void setKind(ShaderKind kind); // resets the render state to the new kind's defaults

    void setTexture(std::string_view name, std::shared_ptr<const Texture> texture);
    void setColor(std::string_view name, Vec4 color);
    void setFloat(std::string_view name, float value);
    [[nodiscard]] const std::shared_ptr<const Texture>& texture(std::string_view name) const noexcept;
    [[nodiscard]] Vec4 color(std::string_view name, Vec4 fallback = {1, 1, 1, 1}) const noexcept;
    [[nodiscard]] float floatValue(std::string_view name, float fallback = 0) const noexcept;

    // Shortcuts for the common properties.
    void setMainTexture(std::shared_ptr<const Texture> texture) {
        setTexture(prop::kMainTex, std::move(texture));
    }
    void setMainColor(Vec4 color) { setColor(prop::kColor, color); }

    [[nodiscard]] int renderQueue() const noexcept { return queue_; }
    [[nodiscard]] BlendMode blend() const noexcept { return blend_; }
    [[nodiscard]] CullMode cull() const noexcept { return cull_; }
    [[nodiscard]] bool depthTest() const noexcept { return depthTest_; }
    [[nodiscard]] bool depthWrite() const noexcept { return depthWrite_; }
    void setRenderQueue(int queue);
    void setBlend(BlendMode blend);
    void setCull(CullMode cull);
    void setDepth(bool test, bool write);

    [[nodiscard]] const std::vector<std::pair<std::string, std::shared_ptr<const Texture>>>&
    textures() const noexcept {
        return textures_;
    }
    [[nodiscard]] std::uint64_t id() const noexcept { return stamp_.id(); }
    [[nodiscard]] std::uint64_t version() const noexcept { return stamp_.version(); }

    std::string name; // shows up in logs

private:
    ShaderKind kind_;
    int queue_ = kQueueOpaque;
    BlendMode blend_ = BlendMode::Opaque;
    CullMode cull_ = CullMode::Back;
    bool depthTest_ = true;
    bool depthWrite_ = true;
    // A handful of entries each: a flat list beats a map here.
    std::vector<std::pair<std::string, std::shared_ptr<const Texture>>> textures_;
    std::vector<std::pair<std::string, Vec4>> colors_;
    std::vector<std::pair<std::string, float>> floats_;
    ResourceStamp stamp_;
};

} // namespace bailo
