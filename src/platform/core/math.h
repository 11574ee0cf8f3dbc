// Small linear algebra for transforms, rendering and UI.
//
// Conventions (OpenGL):
//  - right-handed world, +Y up, the camera looks down -Z in view space;
//  - Mat4 is column-major (m[col * 4 + row]) and multiplies column vectors: p' = M * p,
//    so A * B applies B first; the float array can go to glUniformMatrix4fv untransposed;
//  - projections map view-space depth to NDC z in [-1, 1];
//  - angles are radians unless a name says "Degrees";
//  - quaternions are unit (x, y, z, w) and rotate counter-clockwise about their axis
//    when looking from the axis tip towards the origin.
#pragma once

#include <cmath>
#include <cstdint>

namespace bailo {

inline constexpr float kPi = 3.14159265358979323846f;

[[nodiscard]] constexpr float radians(float degrees) noexcept { return degrees * (kPi / 180.0f); }
[[nodiscard]] constexpr float degrees(float radians) noexcept { return radians * (180.0f / kPi); }
[[nodiscard]] constexpr float lerp(float a, float b, float t) noexcept { return a + (b - a) * t; }
[[nodiscard]] constexpr float clamp01(float v) noexcept { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

struct Vec2 {
    float x = 0, y = 0;
    [[nodiscard]] float length() const noexcept { return std::sqrt(x * x + y * y); }
    [[nodiscard]] constexpr float dot(Vec2 o) const noexcept { return x * o.x + y * o.y; }
    constexpr Vec2& operator+=(Vec2 o) noexcept {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o) noexcept {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vec2& operator*=(float s) noexcept {
        x *= s;
        y *= s;
        return *this;
    }
    friend constexpr Vec2 operator-(Vec2 a) noexcept { return {-a.x, -a.y}; }
    friend constexpr Vec2 operator/(Vec2 a, float s) noexcept { return {a.x / s, a.y / s}; }
    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float s) noexcept { return {a.x * s, a.y * s}; }
    friend constexpr Vec2 operator*(float s, Vec2 a) noexcept { return a * s; }
    friend constexpr bool operator==(Vec2, Vec2) = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    [[nodiscard]] constexpr float dot(Vec3 o) const noexcept { return x * o.x + y * o.y + z * o.z; }
    [[nodiscard]] constexpr Vec3 cross(Vec3 o) const noexcept {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    [[nodiscard]] float length() const noexcept { return std::sqrt(dot(*this)); }
    [[nodiscard]] Vec3 normalized() const noexcept {
        float l = length();
        return l > 1e-12f ? Vec3{x / l, y / l, z / l} : Vec3{};
    }
    [[nodiscard]] constexpr Vec3 scaled(Vec3 o) const noexcept { return {x * o.x, y * o.y, z * o.z}; }
    static constexpr Vec3 one() noexcept { return {1, 1, 1}; }
    static constexpr Vec3 up() noexcept { return {0, 1, 0}; }
    static constexpr Vec3 forward() noexcept { return {0, 0, 1}; }
    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vec3 operator-(Vec3 a) noexcept { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vec3 operator*(Vec3 a, float s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator*(float s, Vec3 a) noexcept { return a * s; }
    friend constexpr Vec3 operator*(Vec3 a, Vec3 b) noexcept { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend constexpr Vec3 operator/(Vec3 a, float s) noexcept { return {a.x / s, a.y / s, a.z / s}; }
    constexpr Vec3& operator+=(Vec3 b) noexcept { return *this = *this + b; }
    constexpr Vec3& operator-=(Vec3 b) noexcept { return *this = *this - b; }
    constexpr Vec3& operator*=(float s) noexcept { return *this = *this * s; }
    friend constexpr bool operator==(Vec3, Vec3) = default;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) noexcept : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vec4(Vec3 v, float w_) noexcept : x(v.x), y(v.y), z(v.z), w(w_) {}
    [[nodiscard]] constexpr Vec3 xyz() const noexcept { return {x, y, z}; }
    friend constexpr Vec4 operator+(Vec4 a, Vec4 b) noexcept {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
    friend constexpr Vec4 operator-(Vec4 a, Vec4 b) noexcept {
        return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    }
    friend constexpr Vec4 operator*(Vec4 a, float s) noexcept { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
    friend constexpr Vec4 operator*(Vec4 a, Vec4 b) noexcept {
        return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
    }
    friend constexpr bool operator==(Vec4, Vec4) = default;
};

[[nodiscard]] constexpr float dot(Vec2 a, Vec2 b) noexcept { return a.x * b.x + a.y * b.y; }
[[nodiscard]] constexpr float dot(Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
[[nodiscard]] constexpr float dot(Vec4 a, Vec4 b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
[[nodiscard]] constexpr Vec3 cross(Vec3 a, Vec3 b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
[[nodiscard]] inline float length(Vec2 a) noexcept { return std::sqrt(dot(a, a)); }
[[nodiscard]] inline float length(Vec3 a) noexcept { return std::sqrt(dot(a, a)); }
// A zero vector stays zero instead of turning into NaNs.
[[nodiscard]] inline Vec3 normalize(Vec3 a) noexcept {
    const float len = length(a);
    return len > 1e-20f ? a / len : Vec3{};
}
[[nodiscard]] constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) noexcept { return a + (b - a) * t; }
[[nodiscard]] constexpr Vec4 lerp(Vec4 a, Vec4 b, float t) noexcept { return a + (b - a) * t; }
[[nodiscard]] constexpr Vec3 min(Vec3 a, Vec3 b) noexcept {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
[[nodiscard]] constexpr Vec3 max(Vec3 a, Vec3 b) noexcept {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    [[nodiscard]] static constexpr Quat identity() noexcept { return {}; }
    // Axis need not be unit length; a zero axis gives the identity.
    [[nodiscard]] static Quat fromAxisAngle(Vec3 axis, float radians) noexcept;
    // Euler angles in degrees about X (pitch), Y (yaw), Z (roll). Applied roll first, then
    // pitch, then yaw: q = yaw * pitch * roll, so "yaw" always turns about world up.
    [[nodiscard]] static Quat fromEulerDegrees(Vec3 degrees) noexcept;
    // Rotation turning +Z (model forward) towards `forward`, keeping `up` as close as possible.
    [[nodiscard]] static Quat lookRotation(Vec3 forward, Vec3 up = {0, 1, 0}) noexcept;
    // Game-code spellings: degrees, and the same axis order as fromEulerDegrees.
    [[nodiscard]] static Quat euler(float xDeg, float yDeg, float zDeg) noexcept {
        return fromEulerDegrees({xDeg, yDeg, zDeg});
    }
    [[nodiscard]] static Quat euler(Vec3 deg) noexcept { return fromEulerDegrees(deg); }
    [[nodiscard]] static Quat angleAxis(float degrees, Vec3 axis) noexcept {
        return fromAxisAngle(axis, radians(degrees));
    }
    [[nodiscard]] constexpr Quat inverse() const noexcept { return {-x, -y, -z, w}; } // unit quaternions
    [[nodiscard]] Quat normalized() const noexcept;
    // Euler angles in degrees (x pitch, y yaw, z roll), the inverse of fromEulerDegrees.
    [[nodiscard]] Vec3 toEuler() const noexcept;
    [[nodiscard]] Vec3 operator*(Vec3 v) const noexcept;

    friend constexpr Quat operator*(Quat a, Quat b) noexcept {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    friend constexpr bool operator==(Quat, Quat) = default;
};

[[nodiscard]] constexpr Quat conjugate(Quat q) noexcept { return {-q.x, -q.y, -q.z, q.w}; }
[[nodiscard]] constexpr float dot(Quat a, Quat b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
[[nodiscard]] Quat normalize(Quat q) noexcept;
[[nodiscard]] Vec3 rotate(Quat q, Vec3 v) noexcept;
// Shortest-arc interpolation; falls back to normalised lerp when the two are nearly equal.
[[nodiscard]] Quat slerp(Quat a, Quat b, float t) noexcept;

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column-major, identity by default

    [[nodiscard]] static constexpr Mat4 identity() noexcept { return {}; }
    [[nodiscard]] static constexpr Mat4 translation(Vec3 t) noexcept {
        Mat4 r;
        r.m[12] = t.x;
        r.m[13] = t.y;
        r.m[14] = t.z;
        return r;
    }
    [[nodiscard]] static constexpr Mat4 scale(Vec3 s) noexcept {
        Mat4 r;
        r.m[0] = s.x;
        r.m[5] = s.y;
        r.m[10] = s.z;
        return r;
    }
    [[nodiscard]] static Mat4 rotation(Quat q) noexcept;
    // translation * rotation * scale: scales first, then rotates, then moves.
    [[nodiscard]] static Mat4 trs(Vec3 t, Quat r, Vec3 s = {1, 1, 1}) noexcept;
    // fovY in radians, aspect = width / height; near and far are positive distances.
    [[nodiscard]] static Mat4 perspective(float fovY, float aspect, float near, float far) noexcept;
    [[nodiscard]] static Mat4 ortho(float left, float right, float bottom, float top, float near,
                                    float far) noexcept;
    // View matrix (world to view) of a camera at `eye` looking at `target`.
    [[nodiscard]] static Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up = {0, 1, 0}) noexcept;

    [[nodiscard]] constexpr float& at(int row, int col) noexcept { return m[col * 4 + row]; }
    [[nodiscard]] constexpr float at(int row, int col) const noexcept { return m[col * 4 + row]; }
    [[nodiscard]] constexpr Vec4 column(int c) const noexcept {
        return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2], m[c * 4 + 3]};
    }
    [[nodiscard]] constexpr Vec3 translationPart() const noexcept { return {m[12], m[13], m[14]}; }
    // Point (w = 1, divided by w when projective) and direction (w = 0) transforms.
    [[nodiscard]] Vec3 transformPoint(Vec3 p) const noexcept;
    [[nodiscard]] constexpr Vec3 transformVector(Vec3 v) const noexcept {
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                m[2] * v.x + m[6] * v.y + m[10] * v.z};
    }
    [[nodiscard]] Mat4 inverse() const noexcept;

    friend constexpr Mat4 operator*(const Mat4& a, const Mat4& b) noexcept {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
                r.m[c * 4 + row] = s;
            }
        return r;
    }
    friend constexpr Vec4 operator*(const Mat4& a, Vec4 v) noexcept {
        return {a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
                a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
                a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
                a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w};
    }
    friend constexpr bool operator==(const Mat4&, const Mat4&) = default;
};

// Affine point transform (w = 1, no divide).
[[nodiscard]] constexpr Vec3 transformPoint(const Mat4& a, Vec3 p) noexcept {
    return (a * Vec4{p.x, p.y, p.z, 1}).xyz();
}
// Point through a projective matrix, divided by w (NDC for a view-projection).
[[nodiscard]] Vec3 projectPoint(const Mat4& a, Vec3 p) noexcept;
[[nodiscard]] constexpr Vec3 transformDirection(const Mat4& a, Vec3 d) noexcept {
    return (a * Vec4{d.x, d.y, d.z, 0}).xyz();
}
[[nodiscard]] Mat4 transpose(const Mat4& a) noexcept;
// General 4x4 inverse; a singular matrix yields the identity (and a warning in the log).
[[nodiscard]] Mat4 inverse(const Mat4& a) noexcept;
// Determinant of the upper 3x3: negative when the transform mirrors (flips winding).
[[nodiscard]] float determinant3(const Mat4& a) noexcept;

// Integer rectangle in pixels, origin at the top-left of its target, y down.
struct RectI {
    int x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] constexpr bool empty() const noexcept { return width <= 0 || height <= 0; }
    friend constexpr bool operator==(RectI, RectI) = default;
};

// Linear RGBA colour, components 0..1, straight alpha.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend constexpr bool operator==(const Color&, const Color&) = default;
    static constexpr Color white() noexcept { return {1, 1, 1, 1}; }
    static constexpr Color black() noexcept { return {0, 0, 0, 1}; }
    static constexpr Color clear() noexcept { return {0, 0, 0, 0}; }
    static constexpr Color rgb(int r, int g, int b, int a = 255) noexcept {
        return {static_cast<float>(r) / 255.f, static_cast<float>(g) / 255.f, static_cast<float>(b) / 255.f,
                static_cast<float>(a) / 255.f};
    }
    [[nodiscard]] constexpr Color operator*(Color o) const noexcept {
        return {r * o.r, g * o.g, b * o.b, a * o.a};
    }
    [[nodiscard]] constexpr Vec4 vec4() const noexcept { return {r, g, b, a}; }
};

// A float rectangle, y up: (x, y) is the bottom-left corner.
struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] constexpr float xMax() const noexcept { return x + width; }
    [[nodiscard]] constexpr float yMax() const noexcept { return y + height; }
    [[nodiscard]] constexpr Vec2 center() const noexcept { return {x + width * 0.5f, y + height * 0.5f}; }
    [[nodiscard]] constexpr bool contains(Vec2 p) const noexcept {
        return p.x >= x && p.x <= xMax() && p.y >= y && p.y <= yMax();
    }
    friend constexpr bool operator==(const RectF&, const RectF&) = default;
};

struct SizeI {
    int width = 0, height = 0;
    friend constexpr bool operator==(SizeI, SizeI) = default;
};

} // namespace bailo
