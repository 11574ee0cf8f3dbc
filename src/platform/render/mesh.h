// CPU-side triangle meshes, their bounds, and procedural shapes to build cartoon bodies from.
//
// Front faces wind counter-clockwise. Texture coordinates follow OpenGL: (0,0) is the
// bottom-left of the image, v grows upwards. Skinning is rigid: each vertex follows one
// bone, world = model * bones[vertex.bone] * position; a vertex whose bone has no matrix
// in the draw follows the model matrix alone.
#pragma once

#include "platform/render/image.h"
#include "platform/render/math.h"
#include "platform/render/resource.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bailo {

inline constexpr int kMaxBones = 32; // bone matrices one draw can use

struct Vertex {
    Vec3 position;
    Vec3 normal{0, 0, 1};
    Vec2 uv;
    Color32 color{255, 255, 255, 255}; // multiplies the material colour
    std::uint8_t bone = 0;             // index into the draw's bone matrices
    std::uint8_t pad[3] = {};
};

// Triangles [firstIndex, firstIndex + indexCount) of the index buffer; one material each.
struct SubMesh {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    friend bool operator==(const SubMesh&, const SubMesh&) = default;
};

struct Aabb {
    Vec3 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
             std::numeric_limits<float>::max()};
    Vec3 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
             -std::numeric_limits<float>::max()};

    [[nodiscard]] constexpr bool valid() const noexcept {
        return min.x <= max.x && min.y <= max.y && min.z <= max.z;
    }
    [[nodiscard]] constexpr Vec3 center() const noexcept { return (min + max) * 0.5f; }
    [[nodiscard]] constexpr Vec3 size() const noexcept { return valid() ? max - min : Vec3{}; }
    constexpr void extend(Vec3 p) noexcept {
        min = bailo::min(min, p);
        max = bailo::max(max, p);
    }
    constexpr void extend(const Aabb& b) noexcept {
        if (!b.valid()) return;
        extend(b.min);
        extend(b.max);
    }
};

// Box around the transformed box (exact for the corners, conservative for the content).
[[nodiscard]] Aabb transformAabb(const Aabb& box, const Mat4& m) noexcept;

class Mesh {
public:
    Mesh() = default;
    // No sub-meshes given means one covering every index. Bad input (index out of range,
    // a partial triangle, a range past the end) is logged and dropped, never kept.
    Mesh(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices,
         std::vector<SubMesh> subMeshes = {});

    // Replaces the whole content; the GPU copy follows on the next draw.
    void assign(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices,
                std::vector<SubMesh> subMeshes = {});

    [[nodiscard]] const std::vector<Vertex>& vertices() const noexcept { return vertices_; }
    [[nodiscard]] const std::vector<std::uint32_t>& indices() const noexcept { return indices_; }
    [[nodiscard]] const std::vector<SubMesh>& subMeshes() const noexcept { return subMeshes_; }
    [[nodiscard]] std::size_t triangleCount() const noexcept { return indices_.size() / 3; }
    [[nodiscard]] bool empty() const noexcept { return indices_.empty(); }

    [[nodiscard]] const Aabb& bounds() const noexcept { return bounds_; } // bind pose
    // Bind-pose box of the vertices of each bone (invalid for a bone without vertices).
    [[nodiscard]] const std::vector<Aabb>& boneBounds() const noexcept { return boneBounds_; }

    [[nodiscard]] std::uint64_t id() const noexcept { return stamp_.id(); }
    [[nodiscard]] std::uint64_t version() const noexcept { return stamp_.version(); }

    std::string name; // shows up in logs

private:
    void validateAndMeasure();

    std::vector<Vertex> vertices_;
    std::vector<std::uint32_t> indices_;
    std::vector<SubMesh> subMeshes_;
    Aabb bounds_;
    std::vector<Aabb> boneBounds_;
    ResourceStamp stamp_;
};

// World box of a mesh drawn unskinned.
[[nodiscard]] Aabb worldBounds(const Mesh& mesh, const Mat4& model) noexcept;
// World box of a rigidly skinned mesh in the pose given by `bones` (same rule as the
// renderer). Costs one box transform per bone, not per vertex.
[[nodiscard]] Aabb skinnedWorldBounds(const Mesh& mesh, const Mat4& model,
                                      std::span<const Mat4> bones) noexcept;

// Where a part goes when merged into a bigger mesh.
struct Placement {
    Mat4 transform;               // part space to the merged mesh's (bind-pose) space
    std::uint8_t bone = 0;        // every vertex of the part follows this bone
    std::optional<Color32> color; // replaces the part's vertex colours when set
};

// Merges parts into one mesh, grouped in sub-meshes. Mirroring transforms keep faces
// pointing outwards (winding is flipped for them) and normals follow non-uniform scale.
class MeshBuilder {
public:
    // Opens a new sub-mesh and returns its index; parts added next go in it. The first
    // add() opens sub-mesh 0 when none is open.
    std::uint32_t beginSubMesh();
    // All triangles of `part`, whatever its sub-meshes, go in the current sub-mesh.
    MeshBuilder& add(const Mesh& part, const Placement& placement = {});

    [[nodiscard]] std::size_t vertexCount() const noexcept { return vertices_.size(); }
    [[nodiscard]] std::size_t subMeshCount() const noexcept { return subMeshes_.size(); }
    // Moves the data out; the builder is empty afterwards.
    [[nodiscard]] Mesh build();

private:
    std::vector<Vertex> vertices_;
    std::vector<std::uint32_t> indices_;
    std::vector<SubMesh> subMeshes_;
};

// Procedural shapes centred on the origin, one sub-mesh each, white vertices, bone 0.
// Round shapes have their axis along +Y and their texture seam at the back (-Z), u growing
// to the right seen from the front (+Z). Segment counts are clamped to sane minimums.
namespace shapes {
[[nodiscard]] Mesh quad(Vec2 size = {1, 1});   // in the XY plane, facing +Z
[[nodiscard]] Mesh box(Vec3 size = {1, 1, 1}); // flat faces, uv 0..1 on each
[[nodiscard]] Mesh ellipsoid(Vec3 radii, int slices = 24, int stacks = 16);
[[nodiscard]] Mesh sphere(float radius, int slices = 24, int stacks = 16);
[[nodiscard]] Mesh cylinder(float radius, float height, int slices = 24, bool caps = true);
// `height` is the whole length, hemispheres included (at least 2 * radius).
[[nodiscard]] Mesh capsule(float radius, float height, int slices = 24, int stacksPerCap = 6);
[[nodiscard]] Mesh cone(float radius, float height, int slices = 24, bool cap = true); // apex at +Y
// Ring around the Y axis in the XZ plane.
[[nodiscard]] Mesh torus(float majorRadius, float minorRadius, int rings = 24, int sides = 12);
} // namespace shapes

} // namespace bailo
