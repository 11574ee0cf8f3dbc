/*
 * Checks and measures triangle meshes, computes their world boxes, and generates or merges shapes.
 * Shape functions fill a Grid with vertices and then triangles, finish() turns it into a Mesh, and
 * MeshBuilder copies such meshes through a transform into one vertex and index list. Content
 * handed to a Mesh passes through validateAndMeasure(), which repairs indices and ranges and
 * records the boxes that worldBounds() and skinnedWorldBounds() later transform.
 */
#include "platform/render/mesh.h"

#include "platform/core/log.h"

#include <algorithm>

namespace bailo {

Aabb transformAabb(const Aabb& box, const Mat4& m) noexcept {
    // An invalid box reports centre 0 and size 0, so without this check it would come out as a
    // valid point at the matrix's translation.
    if (!box.valid()) return {};
    // Each output axis is the translation plus the extreme of every column's contribution.
    const Vec3 c = transformPoint(m, box.center());
    const Vec3 e = box.size() * 0.5f;
    // Absolute values let each column only widen the box. A 90 degree turn about Z with e = (2, 1,
    // 0) gives r = (1, 2, 0).
    const Vec3 r{std::fabs(m.at(0, 0)) * e.x + std::fabs(m.at(0, 1)) * e.y + std::fabs(m.at(0, 2)) * e.z,
                 std::fabs(m.at(1, 0)) * e.x + std::fabs(m.at(1, 1)) * e.y + std::fabs(m.at(1, 2)) * e.z,
                 std::fabs(m.at(2, 0)) * e.x + std::fabs(m.at(2, 1)) * e.y + std::fabs(m.at(2, 2)) * e.z};
    return {c - r, c + r};
}

Mesh::Mesh(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices, std::vector<SubMesh> subMeshes)
    : vertices_(std::move(vertices)), indices_(std::move(indices)), subMeshes_(std::move(subMeshes)) {
    validateAndMeasure();
}

void Mesh::assign(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices,
                  std::vector<SubMesh> subMeshes) {
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
    subMeshes_ = std::move(subMeshes);
    validateAndMeasure();
    // Touched last, so the new version stands for content already repaired and measured.
    stamp_.touch();
}

// The order matters: whole triangles first, so the index loop can read t + 1 and t + 2, then the
// indices, then the sub-mesh ranges against the final index count.
void Mesh::validateAndMeasure() {
    if (indices_.size() % 3 != 0) {
        log::error("Mesh '", name, "': ", indices_.size(),
                   " indices is not whole triangles; dropping the rest");
        // With 8 indices, 8 % 3 = 2, so the last 2 go and 6 stay.
        indices_.resize(indices_.size() - indices_.size() % 3);
    }
    const auto vertexCount = static_cast<std::uint32_t>(vertices_.size());
    std::size_t bad = 0;
    for (std::size_t t = 0; t < indices_.size(); t += 3) {
        if (indices_[t] >= vertexCount || indices_[t + 1] >= vertexCount || indices_[t + 2] >= vertexCount) {
            // Keep the index layout (sub-mesh ranges stay valid) but make the triangle empty.
            indices_[t] = indices_[t + 1] = indices_[t + 2] = 0;
            ++bad;
        }
    }
    if (bad) log::error("Mesh '", name, "': ", bad, " triangles reference missing vertices; dropped");

    const auto total = static_cast<std::uint32_t>(indices_.size());
    if (subMeshes_.empty() && total > 0) subMeshes_.push_back({0, total});
    for (SubMesh& s : subMeshes_) {
        const SubMesh before = s;
        // The start is settled first because the room left depends on it, and start <= total keeps
        // the unsigned subtraction below from wrapping. With total = 12, the range 7+9 becomes
        // start 6 and count min(9, 6) = 6.
        s.firstIndex = std::min(s.firstIndex - s.firstIndex % 3, total);
        s.indexCount = std::min(s.indexCount - s.indexCount % 3, total - s.firstIndex);
        if (s != before)
            log::error("Mesh '", name, "': sub-mesh range ", before.firstIndex, "+", before.indexCount,
                       " outside ", total, " indices; clamped");
    }

    // assign() runs this on a mesh that may already have boxes, and extend() can only grow them,
    // so old ones must go first.
    bounds_ = {};
    boneBounds_.clear();
    for (const Vertex& v : vertices_) {
        bounds_.extend(v.position);
        // The list reaches up to the highest bone used. Vertices on bones 0 and 3 give four boxes,
        // with 1 and 2 left invalid.
        if (v.bone >= boneBounds_.size()) boneBounds_.resize(v.bone + 1u);
        boneBounds_[v.bone].extend(v.position);
    }
}

Aabb worldBounds(const Mesh& mesh, const Mat4& model) noexcept { return transformAabb(mesh.bounds(), model); }

Aabb skinnedWorldBounds(const Mesh& mesh, const Mat4& model, std::span<const Mat4> bones) noexcept {
    if (bones.empty()) return worldBounds(mesh, model);
    // Bones past the given matrices or past kMaxBones follow the model matrix alone: with 40
    // matrices usable is 32, so bone 35 gets just model.
    const std::size_t usable = std::min<std::size_t>(bones.size(), kMaxBones);
    Aabb out;
    const auto& perBone = mesh.boneBounds();
    for (std::size_t b = 0; b < perBone.size(); ++b) {
        if (!perBone[b].valid()) continue;
        out.extend(transformAabb(perBone[b], b < usable ? model * bones[b] : model));
    }
    return out;
}

// ---------------------------------------------------------------------------------------

std::uint32_t MeshBuilder::beginSubMesh() {
    // The range starts at the current end of the index list and is empty until add() fills it.
    // Sub-meshes are therefore contiguous runs, and an earlier one cannot be reopened.
    subMeshes_.push_back({static_cast<std::uint32_t>(indices_.size()), 0});
    return static_cast<std::uint32_t>(subMeshes_.size() - 1);
}

MeshBuilder& MeshBuilder::add(const Mesh& part, const Placement& placement) {
    if (subMeshes_.empty()) beginSubMesh();
    const Mat4& m = placement.transform;
    // Normals go through the inverse transpose so that squashed spheres keep true normals.
    const Mat4 normalMatrix = transpose(inverse(m));
    // A negative determinant means mirroring: scale (-1, 1, 1) gives -1 and would turn
    // counter-clockwise triangles clockwise. Swapping two corners in the index loop turns them
    // back.
    const bool mirrored = determinant3(m) < 0;
    // Part indices count from 0, so they are shifted by the vertices already here: with 24
    // present, index 5 becomes 29. Take this before appending.
    const auto base = static_cast<std::uint32_t>(vertices_.size());

    vertices_.reserve(vertices_.size() + part.vertices().size());
    for (Vertex v : part.vertices()) {
        v.position = transformPoint(m, v.position);
        v.normal = normalize(transformDirection(normalMatrix, v.normal));
        // The part's own bone numbers are lost, so a part that was already skinned ends up rigid
        // on this one bone.
        v.bone = placement.bone;
        if (placement.color) v.color = *placement.color;
        vertices_.push_back(v);
    }
    const auto& src = part.indices();
    indices_.reserve(indices_.size() + src.size());
    for (std::size_t t = 0; t + 2 < src.size(); t += 3) {
        indices_.push_back(base + src[t]);
        indices_.push_back(base + src[mirrored ? t + 2 : t + 1]);
        indices_.push_back(base + src[mirrored ? t + 1 : t + 2]);
    }
    // Measured from the sub-mesh's start, so repeated add() calls extend one range: start 36 with
    // 108 indices in total gives 72.
    subMeshes_.back().indexCount = static_cast<std::uint32_t>(indices_.size()) - subMeshes_.back().firstIndex;
    return *this;
}

Mesh MeshBuilder::build() {
    Mesh mesh(std::move(vertices_), std::move(indices_), std::move(subMeshes_));
    // A moved-from vector has an unspecified content; clearing makes the builder reliably empty
    // and reusable.
    vertices_.clear();
    indices_.clear();
    subMeshes_.clear();
    return mesh;
}

// ---------------------------------------------------------------------------------------

namespace shapes {
namespace {

// Grid of (columns+1) x (rows+1) vertices laid out so that, seen from outside, column
// grows to the right and row grows upwards; that makes (bl, br, tr), (bl, tr, tl) front faces.
struct Grid {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;

    // The vertices must already be stored row by row from `first`, since addTriangle() reads their
    // positions. With first = 0 and 4 columns the stride is 5, so row 1, column 2 has bl 7, br 8,
    // tl 12 and tr 13.
    void addCells(std::uint32_t first, int columns, int rows) {
        const auto stride = static_cast<std::uint32_t>(columns + 1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const std::uint32_t bl =
                    first + static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(c);
                const std::uint32_t br = bl + 1, tl = bl + stride, tr = tl + 1;
                addTriangle(bl, br, tr);
                addTriangle(bl, tr, tl);
            }
    }
    // Pole rows collapse to a point; their empty triangles are left out.
    void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec3 pa = vertices[a].position, e1 = vertices[b].position - pa, e2 = vertices[c].position - pa;
        const Vec3 n = cross(e1, e2);
        // The squared cross product equals both squared edge lengths times the squared sine of the
        // angle at a, so the test drops slivers with a sine up to 1e-6 at whatever scale. When a
        // and b coincide both sides are 0, hence <= and not <.
        if (dot(n, n) <= 1e-12f * dot(e1, e1) * dot(e2, e2)) return;
        indices.insert(indices.end(), {a, b, c});
    }
    [[nodiscard]] std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(vertices.size()); }
    [[nodiscard]] Mesh finish(const char* name) {
        Mesh m(std::move(vertices), std::move(indices));
        m.name = name;
        return m;
    }
};

// Direction around the Y axis for u in [0, 1]: back (-Z) at 0, front (+Z) at 0.5.
Vec3 around(float u) noexcept {
    const float a = 2 * kPi * u;
    return {-std::sin(a), 0, -std::cos(a)};
}

// Unit direction at latitude t in [0, 1] (south pole to north pole) and longitude u. The
// poles are exact so that their rows collapse to one point.
Vec3 latLong(float t, float u) noexcept {
    if (t <= 0) return {0, -1, 0};
    if (t >= 1) return {0, 1, 0};
    // Latitude runs from -pi/2 to pi/2: t = 0.75 gives 45 degrees, about 0.707 outwards and 0.707
    // up, still of length 1.
    const float phi = (t - 0.5f) * kPi;
    return around(u) * std::cos(phi) + Vec3{0, std::sin(phi), 0};
}

// `right` and `up` reach from the centre to the edges, so they are half sizes. Their cross product
// must point along `normal`, or the face winds inwards.
void addFlatFace(Grid& g, Vec3 center, Vec3 right, Vec3 up, Vec3 normal) {
    const std::uint32_t first = g.size();
    for (int r = 0; r <= 1; ++r)
        for (int c = 0; c <= 1; ++c) {
            Vertex v;
            v.position = center + right * (c ? 1.0f : -1.0f) + up * (r ? 1.0f : -1.0f);
            v.normal = normal;
            v.uv = {static_cast<float>(c), static_cast<float>(r)};
            g.vertices.push_back(v);
        }
    g.addCells(first, 1, 1);
}

// Adds a fan around its own centre vertex. The rim is not shared with the side wall, whose normals
// point elsewhere, so the edge stays sharp. `slices` divides below; callers clamp it to at least
// 3.
void addDisc(Grid& g, Vec3 center, float radius, int slices, bool facingUp) {
    const std::uint32_t mid = g.size();
    Vertex c;
    c.position = center;
    c.normal = {0, facingUp ? 1.0f : -1.0f, 0};
    c.uv = {0.5f, 0.5f};
    g.vertices.push_back(c);
    for (int j = 0; j <= slices; ++j) {
        const Vec3 d = around(static_cast<float>(j) / static_cast<float>(slices));
        Vertex v = c;
        v.position = center + d * radius;
        // Seen from the cap's outside the rim reads like a clock face: uv from the top view.
        v.uv = {0.5f + 0.5f * d.x, 0.5f + 0.5f * (facingUp ? -d.z : d.z)};
        g.vertices.push_back(v);
    }
    // Seen from above the rim runs counter-clockwise (-Z, -X, +Z, +X), so an upward disc takes it
    // in order and a downward one swaps the two rim corners.
    for (int j = 0; j < slices; ++j) {
        const std::uint32_t a = mid + 1 + static_cast<std::uint32_t>(j);
        if (facingUp)
            g.addTriangle(mid, a, a + 1);
        else
            g.addTriangle(mid, a + 1, a);
    }
}

} // namespace

Mesh quad(Vec2 size) {
    Grid g;
    addFlatFace(g, {}, {size.x * 0.5f, 0, 0}, {0, size.y * 0.5f, 0}, {0, 0, 1});
    return g.finish("quad");
}

Mesh box(Vec3 size) {
    Grid g;
    const Vec3 h = size * 0.5f;
    struct Face {
        Vec3 normal, right, up;
    };
    static constexpr Face faces[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    // The component-wise product picks the half size of each axis. For size (2, 4, 6) the +Y face
    // has centre (0, 2, 0), right (1, 0, 0) and up (0, 0, -3).
    for (const Face& f : faces) addFlatFace(g, f.normal * h, f.right * h, f.up * h, f.normal);
    return g.finish("box");
}

Mesh ellipsoid(Vec3 radii, int slices, int stacks) {
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 2);
    Grid g;
    for (int i = 0; i <= stacks; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(stacks);
        // The last column sits where column 0 does but has u = 1. Sharing the vertices would run
        // the texture backwards across the last slice.
        for (int j = 0; j <= slices; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(slices);
            const Vec3 d = latLong(v, u);
            Vertex vert;
            vert.position = d * radii;
            // Dividing by the radii gives the true surface normal, which d alone is just for a
            // sphere. Radii (2, 1, 1) turn (0.707, 0.707, 0) into (0.354, 0.707, 0) before
            // normalising. No radius may be 0.
            vert.normal = normalize(Vec3{d.x / radii.x, d.y / radii.y, d.z / radii.z});
            vert.uv = {u, v};
            g.vertices.push_back(vert);
        }
    }
    g.addCells(0, slices, stacks);
    return g.finish("ellipsoid");
}

Mesh sphere(float radius, int slices, int stacks) {
    Mesh m = ellipsoid({radius, radius, radius}, slices, stacks);
    m.name = "sphere";
    return m;
}

Mesh cylinder(float radius, float height, int slices, bool caps) {
    slices = std::max(slices, 3);
    Grid g;
    const float h = height * 0.5f;
    for (int r = 0; r <= 1; ++r)
        for (int j = 0; j <= slices; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(slices);
            Vertex v;
            v.normal = around(u);
            v.position = v.normal * radius + Vec3{0, r ? h : -h, 0};
            v.uv = {u, static_cast<float>(r)};
            g.vertices.push_back(v);
        }
    g.addCells(0, slices, 1);
    if (caps) {
        addDisc(g, {0, h, 0}, radius, slices, true);
        addDisc(g, {0, -h, 0}, radius, slices, false);
    }
    return g.finish("cylinder");
}

Mesh capsule(float radius, float height, int slices, int stacksPerCap) {
    slices = std::max(slices, 3);
    stacksPerCap = std::max(stacksPerCap, 1);
    // A height below the diameter would make `half` negative and the caps overlap. Radius 0.5 with
    // height 0.6 becomes height 1 and half 0: a sphere, whose flat tube triangles addTriangle()
    // drops.
    height = std::max(height, 2 * radius);
    const float half = height * 0.5f - radius; // half of the straight part
    Grid g;
    // Rows: bottom pole up to the equator of the lower cap, then the upper cap's equator
    // to its pole; the pair of equator rows is the straight tube.
    int rows = 0;
    for (int cap = 0; cap <= 1; ++cap)
        for (int i = 0; i <= stacksPerCap; ++i, ++rows) {
            const float t = static_cast<float>(i) / static_cast<float>(stacksPerCap);
            const float latitude = cap ? 0.5f + 0.5f * t : 0.5f * t; // the lower cap ends at the equator
            for (int j = 0; j <= slices; ++j) {
                const float u = static_cast<float>(j) / static_cast<float>(slices);
                const Vec3 d = latLong(latitude, u);
                Vertex v;
                v.position = d * radius + Vec3{0, cap ? half : -half, 0};
                v.normal = d;
                // v follows the height, not the row number, so the texture is spread evenly along
                // Y. Radius 1 and height 4 put the equators at y = -1 and 1, so v = 0.25 and 0.75.
                v.uv = {u, height > 0 ? v.position.y / height + 0.5f : 0.5f};
                g.vertices.push_back(v);
            }
        }
    // `rows` counts vertex rows, one more than the rows of cells: 6 stacks per cap give 14 vertex
    // rows and 13 cell rows.
    g.addCells(0, slices, rows - 1);
    return g.finish("capsule");
}

Mesh cone(float radius, float height, int slices, bool cap) {
    slices = std::max(slices, 3);
    Grid g;
    const float h = height * 0.5f;
    // Perpendicular to the line from rim to apex, which goes inwards by radius and up by height.
    // Radius 3 and height 4 give 0.8 outwards and 0.6 up.
    const auto slant = [&](float u) { return normalize(around(u) * height + Vec3{0, radius, 0}); };
    // The apex is split per slice so that each side triangle gets its own mid normal.
    for (int j = 0; j < slices; ++j) {
        const float u0 = static_cast<float>(j) / static_cast<float>(slices);
        const float u1 = static_cast<float>(j + 1) / static_cast<float>(slices);
        const float um = (u0 + u1) * 0.5f;
        const std::uint32_t first = g.size();
        Vertex a, b, top;
        a.position = around(u0) * radius + Vec3{0, -h, 0};
        a.normal = slant(u0);
        a.uv = {u0, 0};
        b.position = around(u1) * radius + Vec3{0, -h, 0};
        b.normal = slant(u1);
        b.uv = {u1, 0};
        top.position = {0, h, 0};
        top.normal = slant(um);
        top.uv = {um, 1};
        g.vertices.insert(g.vertices.end(), {a, b, top});
        g.addTriangle(first, first + 1, first + 2);
    }
    if (cap) addDisc(g, {0, -h, 0}, radius, slices, false);
    return g.finish("cone");
}

Mesh torus(float majorRadius, float minorRadius, int rings, int sides) {
    rings = std::max(rings, 3);
    sides = std::max(sides, 3);
    Grid g;
    // Rows go round the tube starting at the outer equator and heading up, which keeps
    // the grid's right/up order seen from outside everywhere on the ring.
    for (int i = 0; i <= sides; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(sides);
        const float b = 2 * kPi * v;
        // Both directions repeat their first line at the end for the texture seam, so 24 rings and
        // 12 sides make 25 * 13 = 325 vertices.
        for (int j = 0; j <= rings; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(rings);
            const Vec3 d = around(u);
            Vertex vert;
            vert.normal = d * std::cos(b) + Vec3{0, std::sin(b), 0};
            // The tube's centre lies majorRadius from the axis. With radii 2 and 0.5 the outer
            // equator (b = 0) is 2.5 away and the inner one (b = pi) 1.5.
            vert.position = d * majorRadius + vert.normal * minorRadius;
            vert.uv = {u, v};
            g.vertices.push_back(vert);
        }
    }
    g.addCells(0, rings, sides);
    return g.finish("torus");
}

} // namespace shapes
} // namespace bailo
