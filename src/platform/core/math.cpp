/*
 * Builds, combines and inverts rotations and 4x4 transforms, keeping no state of its own.
 * Directions and angles become unit quaternions, which the matrix builders expand into
 * column-major arrays; the quaternion formulas rely on that unit length, so the constructors
 * normalise their input or result. Degenerate input gets a fallback, such as the identity or a
 * substitute axis, instead of a division by zero. Rejected projections and singular inverses also
 * log a warning.
 */
#include "platform/core/math.h"

#include "platform/core/log.h"

namespace bailo {

Quat Quat::fromAxisAngle(Vec3 axis, float angle) noexcept {
    const Vec3 n = normalize(axis);
    if (n == Vec3{}) return {};
    // A quaternion stores half the angle because rotating a vector applies it twice: 90 degrees
    // about Z gives (0, 0, 0.7071, 0.7071).
    const float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

Quat Quat::fromEulerDegrees(Vec3 d) noexcept {
    const Quat pitch = fromAxisAngle({1, 0, 0}, radians(d.x));
    const Quat yaw = fromAxisAngle({0, 1, 0}, radians(d.y));
    const Quat roll = fromAxisAngle({0, 0, 1}, radians(d.z));
    // Normalising again removes the rounding error gathered by the two products.
    return normalize(yaw * pitch * roll);
}

namespace {

// Rotation matrix with orthonormal columns x, y, z to quaternion (Shepperd's method:
// pick the largest diagonal term so the square root never sees a tiny number).
Quat fromBasis(Vec3 x, Vec3 y, Vec3 z) noexcept {
    const float trace = x.x + y.y + z.z;
    Quat q;
    // In each branch s is four times the component being solved for, and the others come from sums
    // or differences of mirrored matrix entries. The identity has trace 3, so s = 4 and w = 1. A
    // half turn about X has trace -1 and takes the next branch, where s = 4 gives (1, 0, 0, 0).
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25f * s};
    } else if (x.x > y.y && x.x > z.z) {
        const float s = std::sqrt(1.0f + x.x - y.y - z.z) * 2.0f;
        q = {0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
    } else if (y.y > z.z) {
        const float s = std::sqrt(1.0f + y.y - x.x - z.z) * 2.0f;
        q = {(y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s};
    } else {
        const float s = std::sqrt(1.0f + z.z - x.x - y.y) * 2.0f;
        q = {(z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s};
    }
    return normalize(q);
}

} // namespace

Quat Quat::lookRotation(Vec3 forward, Vec3 up) noexcept {
    const Vec3 z = normalize(forward);
    if (z == Vec3{}) return {};
    Vec3 x = normalize(cross(up, z));
    // The cross product vanishes when up is zero or parallel to forward. World Y then stands in,
    // or X when forward is itself close to Y; with forward and up both (0, 1, 0), x becomes (0, 0,
    // 1).
    if (x == Vec3{}) x = normalize(cross(std::fabs(z.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}, z));
    // The order z cross x keeps the basis right-handed; swapping it would give a mirror, which no
    // quaternion can represent.
    return fromBasis(x, cross(z, x), z);
}

Quat normalize(Quat q) noexcept {
    const float len = std::sqrt(dot(q, q));
    // Falls back to the identity, unlike the vector version, which returns zero: a zero quaternion
    // is not a rotation.
    if (len < 1e-20f) return {};
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Vec3 rotate(Quat q, Vec3 v) noexcept {
    const Vec3 u{q.x, q.y, q.z};
    // Expands q * v * conjugate(q) into two cross products, valid only for unit q. For 90 degrees
    // about Z and v = (1, 0, 0), t is (0, 1.414, 0); adding t * w = (0, 1, 0) and u cross t = (-1,
    // 0, 0) gives (0, 1, 0).
    const Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}

Quat slerp(Quat a, Quat b, float t) noexcept {
    float d = dot(a, b);
    if (d < 0) { // q and -q are the same rotation: take the short way round
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Near-parallel inputs would divide by a sine close to zero below. The limit is an angle of
    // about 1.8 degrees between the quaternions, or 3.6 degrees of rotation. It also keeps the
    // acos argument within range when rounding pushes the dot product above 1.
    if (d > 0.9995f) {
        return normalize(
            Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
    }
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    const float wa = std::sin((1 - t) * theta) / s;
    const float wb = std::sin(t * theta) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

Mat4 Mat4::rotation(Quat q) noexcept {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // Starts as the identity, so the last row and column need no writes. Each of the first three
    // columns is the image of one axis.
    Mat4 r;
    r.m[0] = 1 - 2 * (yy + zz);
    r.m[1] = 2 * (xy + wz);
    r.m[2] = 2 * (xz - wy);
    r.m[4] = 2 * (xy - wz);
    r.m[5] = 1 - 2 * (xx + zz);
    r.m[6] = 2 * (yz + wx);
    r.m[8] = 2 * (xz + wy);
    r.m[9] = 2 * (yz - wx);
    r.m[10] = 1 - 2 * (xx + yy);
    return r;
}

Mat4 Mat4::trs(Vec3 t, Quat q, Vec3 s) noexcept {
    Mat4 r = rotation(q);
    for (int i = 0; i < 3; ++i) {
        // Scaling the columns equals multiplying by a scale matrix on the right, without two full
        // matrix products.
        r.m[i] *= s.x;
        r.m[4 + i] *= s.y;
        r.m[8 + i] *= s.z;
    }
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Mat4 Mat4::perspective(float fovY, float aspect, float near, float far) noexcept {
    Mat4 r;
    // The negated comparisons also reject NaN, which a plain "fovY <= 0" would let through. The
    // caller gets the identity.
    if (!(fovY > 0) || !(aspect > 0) || !(near > 0) || !(far > near)) {
        log::warn("Mat4::perspective: bad parameters fov=", fovY, " aspect=", aspect, " near=", near,
                  " far=", far);
        return r;
    }
    const float f = 1.0f / std::tan(fovY * 0.5f);
    r.m[0] = f / aspect;
    r.m[5] = f;
    r.m[10] = (far + near) / (near - far);
    // Makes clip w equal -z, the distance in front of the camera. With near 1 and far 3, m[10] is
    // -2 and m[14] is -3, so z = -1 maps to -1 / 1 = -1 and z = -3 to 3 / 3 = 1.
    r.m[11] = -1;
    r.m[14] = 2 * far * near / (near - far);
    r.m[15] = 0;
    return r;
}

Mat4 Mat4::ortho(float l, float r, float b, float t, float n, float f) noexcept {
    Mat4 o;
    if (r == l || t == b || f == n) {
        log::warn("Mat4::ortho: empty volume");
        return o;
    }
    // Maps each range onto -1 to 1: with l = 0 and r = 800 the scale is 0.0025 and the offset -1,
    // so 800 lands on 1.
    o.m[0] = 2 / (r - l);
    o.m[5] = 2 / (t - b);
    o.m[10] = -2 / (f - n);
    o.m[12] = -(r + l) / (r - l);
    o.m[13] = -(t + b) / (t - b);
    o.m[14] = -(f + n) / (f - n);
    return o;
}

Mat4 Mat4::lookAt(Vec3 eye, Vec3 target, Vec3 up) noexcept {
    const Vec3 f = normalize(target - eye);
    if (f == Vec3{}) return translation(-eye);
    Vec3 s = normalize(cross(f, up));
    if (s == Vec3{}) s = normalize(cross(f, std::fabs(f.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}));
    const Vec3 u = cross(s, f);
    Mat4 r;
    // The camera axes go into rows, not columns, since the inverse of a rotation is its transpose.
    // The third row is -f because the view looks down -Z: from eye (0, 0, 5) towards the origin,
    // m[14] is -5 and the origin lands at z = -5.
    r.m[0] = s.x;
    r.m[4] = s.y;
    r.m[8] = s.z;
    r.m[1] = u.x;
    r.m[5] = u.y;
    r.m[9] = u.z;
    r.m[2] = -f.x;
    r.m[6] = -f.y;
    r.m[10] = -f.z;
    r.m[12] = -dot(s, eye);
    r.m[13] = -dot(u, eye);
    r.m[14] = dot(f, eye);
    return r;
}

Vec3 projectPoint(const Mat4& a, Vec3 p) noexcept {
    const Vec4 h = a * Vec4{p.x, p.y, p.z, 1};
    // A point with w near zero has no finite projection, so its undivided coordinates are
    // returned.
    if (std::fabs(h.w) < 1e-20f) return h.xyz();
    return h.xyz() / h.w;
}

Mat4 transpose(const Mat4& a) noexcept {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) r.m[c * 4 + row] = a.m[row * 4 + c];
    return r;
}

Mat4 inverse(const Mat4& a) noexcept {
    const float* m = a.m;
    float inv[16];
    // Cofactors are stored already transposed, so dividing them by the determinant gives the
    // inverse directly.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // The limit is absolute, so tiny scales count as singular: a uniform 1e-11 has determinant
    // 1e-33. NaN fails the first comparison, hence the isfinite test.
    if (std::fabs(det) < 1e-30f || !std::isfinite(det)) {
        log::warn("inverse: singular matrix");
        return {};
    }
    Mat4 r;
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * invDet;
    return r;
}

float determinant3(const Mat4& a) noexcept {
    const float* m = a.m;
    // Translation and the projective row play no part; a scale of (-1, 1, 1) gives -1.
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

Quat Quat::normalized() const noexcept { return normalize(*this); }

Vec3 Quat::operator*(Vec3 v) const noexcept { return rotate(*this, v); }

Vec3 Quat::toEuler() const noexcept {
    // q = yaw(y) * pitch(x) * roll(z): read the angles back in that order.
    float sinx = 2.f * (w * x - y * z);
    // Rounding can push the sine just past 1, where asin returns NaN, so it is pinned to a quarter
    // turn. A 30 degree pitch has x = 0.2588 and w = 0.9659, giving sinx = 0.5.
    float ex = std::fabs(sinx) >= 1.f ? std::copysign(kPi / 2, sinx) : std::asin(sinx);
    float ey = std::atan2(2.f * (w * y + x * z), 1.f - 2.f * (x * x + y * y));
    float ez = std::atan2(2.f * (w * z + x * y), 1.f - 2.f * (x * x + z * z));
    return {degrees(ex), degrees(ey), degrees(ez)};
}

Vec3 Mat4::transformPoint(Vec3 p) const noexcept {
    Vec4 r = *this * Vec4{p, 1};
    // Affine results skip the division, and w = 0 returns the undivided coordinates.
    return r.w != 0.f && r.w != 1.f ? Vec3{r.x / r.w, r.y / r.w, r.z / r.w} : r.xyz();
}

// The qualification is required: a plain inverse(*this) would find this member, which takes no
// argument.
Mat4 Mat4::inverse() const noexcept { return bailo::inverse(*this); }

} // namespace bailo
