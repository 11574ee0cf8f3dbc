// What one frame asks the GPU to draw: an ordered list of passes, each a 3D camera pass,
// a 2D pass of screen-pixel quads, or a copy of one surface into another. Scene-agnostic; the scene layer fills it every frame.
//
// Rectangles are in pixels of the pass's target with the origin at its top-left corner.
#pragma once

#include "platform/render/material.h"
#include "platform/render/math.h"
#include "platform/render/mesh.h"
#include "platform/render/texture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace bailo {

enum class ClearFlags : std::uint8_t { None = 0, Color = 1, Depth = 2, ColorDepth = 3 };
[[nodiscard]] constexpr ClearFlags operator|(ClearFlags a, ClearFlags b) noexcept {
    return static_cast<ClearFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
[[nodiscard]] constexpr bool has(ClearFlags set, ClearFlags flag) noexcept {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0;
}

struct DirectionalLight {
    Vec3 direction{-0.4f, -1.0f,
                   -0.6f};          // the way the light travels, world space (normalised by the renderer)
    Vec3 color{1, 1, 1};            // intensity included
    Vec3 ambient{0.3f, 0.3f, 0.3f}; // added to every lit surface
};

// A slice of FrameDrawList::bones.
struct BoneRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0; // 0 = unskinned; at most kMaxBones are used
};

struct DrawItem {
    std::shared_ptr<const Mesh> mesh;
    std::shared_ptr<const Material> material;
    Mat4 model;
    std::uint32_t subMesh = 0;
    BoneRange bones; // skinning matrices: world = model * bones[vertex.bone] * position
};

// Opaque items may be reordered to save state changes (the depth test makes that
// invisible); items from kQueueTransparent up are drawn far to near, ties in submission order.
struct CameraPass {
    Mat4 view;                     // world to view
    Mat4 projection;               // view to clip
    std::optional<RectI> viewport; // whole target when absent
    ClearFlags clear = ClearFlags::ColorDepth;
    Vec4 clearColor{0, 0, 0, 1};
    std::shared_ptr<RenderTarget> target; // the screen when null
    DirectionalLight light;
    std::vector<DrawItem> items;
};

enum class UiQuadKind : std::uint8_t {
    Textured,  // texture * colour
    AlphaMask, // colour, alpha scaled by texture red (glyphs from an R8 or RGBA atlas)
};

// Corners run top-left, top-right, bottom-right, bottom-left as seen on screen, so a
// rotated quad is just four other points.
struct UiQuad {
    std::shared_ptr<const Texture> texture;                    // plain colour when null
    std::array<Vec2, 4> corners{};                             // canvas units, y down
    std::array<Vec2, 4> uvs{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}; // default: the whole texture, upright
    Vec4 color{1, 1, 1, 1};                                    // tint, straight alpha
    std::optional<RectI> clip;                                 // canvas units; nothing outside it is touched
    UiQuadKind kind = UiQuadKind::Textured;

    [[nodiscard]] static UiQuad rect(float x, float y, float width, float height, Vec4 color = {1, 1, 1, 1},
                                     std::shared_ptr<const Texture> texture = {});
    // Rectangle of `size` centred on `center`, turned clockwise on screen by `degrees`.
    [[nodiscard]] static UiQuad rotated(Vec2 center, Vec2 size, float degrees, Vec4 color = {1, 1, 1, 1},
                                        std::shared_ptr<const Texture> texture = {});
    // Shows the part of the texture at (x, y, w, h) in texels, top-left origin as in the
    // Image it came from (glyph atlases, sprite sheets).
    UiQuad& setSourceRect(int textureWidth, int textureHeight, float x, float y, float w, float h) noexcept;
};

// Drawn in submission order with alpha blending, no depth.
struct UiPass {
    std::shared_ptr<RenderTarget> target; // the screen when null
    std::optional<Vec2>
        canvasSize; // size the quad coordinates span (design units); target pixels when absent
    ClearFlags clear = ClearFlags::None;
    Vec4 clearColor{0, 0, 0, 0};
    std::vector<UiQuad> quads;
};

// The colour of one surface copied into another, scaled to fill it (linear filtering): a
// picture already drawn, used again elsewhere instead of being drawn twice.
struct CopyPass {
    std::shared_ptr<RenderTarget> source; // the screen when null
    std::shared_ptr<RenderTarget> target; // never the screen
};

using RenderPass = std::variant<CameraPass, UiPass, CopyPass>;

struct FrameDrawList {
    std::vector<RenderPass> passes; // executed in order
    std::vector<Mat4> bones;        // storage for every item's BoneRange

    // Copies a pose in; several items (the sub-meshes of one body) can share the range.
    BoneRange addBones(std::span<const Mat4> pose) {
        const BoneRange r{static_cast<std::uint32_t>(bones.size()), static_cast<std::uint32_t>(pose.size())};
        bones.insert(bones.end(), pose.begin(), pose.end());
        return r;
    }
    // The two outer vectors keep their capacity for the next frame.
    void clear() noexcept {
        passes.clear();
        bones.clear();
    }
};

} // namespace bailo
