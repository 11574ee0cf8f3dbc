/*
 * Moves bodies by the forces gathered since the last tick and finds the circles that a moving
 * circle would touch. The AddForce methods only add to a sum, which fixedUpdate() turns into
 * velocity, clears, and then uses to move and turn the object. CircleCastAll() stands apart from
 * the motion: it tests the colliders where their transforms are at the time of the call.
 */
#include "faces/physics2d.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/ui/rect_transform.h"
#include "ui/layout_constraints.h"

namespace bailo {

void Rigidbody2D::AddForce(Vec2 force) {
    // A force that is not finite is dropped whole, because once in the velocity it would stay
    // there and spoil the position on each later tick.
    if (!std::isfinite(force.x) || !std::isfinite(force.y)) return;
    force_ += force;
}

Vec2 Rigidbody2D::worldCenterOfMass() const {
    Vec3 p = transform().position();
    return {p.x, p.y};
}

void Rigidbody2D::AddForceAtPosition(Vec2 force, Vec2 position) {
    if (!std::isfinite(force.x) || !std::isfinite(force.y) || !std::isfinite(position.x) ||
        !std::isfinite(position.y))
        return;
    force_ += force;
    const Vec2 arm = position - worldCenterOfMass();
    // The z part of the cross product, positive for counter-clockwise: a force of (0, 5) at an arm
    // of (10, 0) gives 50.
    torque_ += arm.x * force.y - arm.y * force.x;
}

void Rigidbody2D::fixedUpdate() {
    const float dt = static_cast<float>(engine().time().fixedDeltaTime);
    // A mass or inertia of zero or less counts as 1, which keeps the divisions valid.
    const float m = mass > 0 ? mass : 1, i = inertia > 0 ? inertia : 1;
    velocity += force_ * (dt / m);
    // Torque over inertia gives radians, while angularVelocity is kept in degrees.
    angularVelocity += degrees(torque_ * dt / i);
    force_ = {};
    torque_ = 0;
    // Dividing by 1 + drag * dt slows the body but cannot turn it round, however large the drag: 5
    // with a step of 0.02 s leaves 1 / 1.1, about 91 %.
    velocity *= 1.0f / (1.0f + std::max(0.0f, drag) * dt);
    angularVelocity *= 1.0f / (1.0f + std::max(0.0f, angularDrag) * dt);
    // A body at rest leaves its object's place alone, so layout or other code can set it.
    if (velocity.x == 0 && velocity.y == 0 && angularVelocity == 0) return;
    Transform& t = transform();
    const Vec3 p = t.position() + Vec3{velocity.x * dt, velocity.y * dt, 0};
    // A rectangle's place is its anchored position: moving only the Transform would be undone
    // by the next layout.
    if (auto* rt = gameObject().getComponent<RectTransform>())
        layout::setWorldPosition(*rt, p);
    else
        t.setPosition(p);
    if (angularVelocity != 0)
        t.localRotation = t.localRotation * Quat::angleAxis(angularVelocity * dt, {0, 0, 1});
}

Vec2 CircleCollider2D::worldCenter() const {
    const Vec3 p = transform().localToWorld().transformPoint({offset.x, offset.y, 0});
    return {p.x, p.y};
}

float CircleCollider2D::worldRadius() const {
    const Vec3 s = transform().lossyScale();
    return radius * std::max(std::fabs(s.x), std::fabs(s.y));
}

Rigidbody2D* CircleCollider2D::attachedRigidbody() const {
    return gameObject().getComponentInParent<Rigidbody2D>();
}

namespace Physics2D {

std::vector<RaycastHit2D> CircleCastAll(Vec2 origin, float radius, Vec2 direction, float distance) {
    std::vector<RaycastHit2D> hits;
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(distance)) return hits;
    distance = std::max(0.0f, distance);
    const bool moves = direction.length() > 1e-6f && distance > 0;
    auto test = [&](CircleCollider2D& c) {
        const Vec2 centre = c.worldCenter();
        const float reach = c.worldRadius() + std::max(0.0f, radius);
        const Vec2 f = origin - centre;
        float t = -1;
        if (f.dot(f) <= reach * reach) {
            t = 0;
        } else if (moves) {
            // |f + d t| = reach, d of unit length: t² + 2 (f·d) t + |f|² − reach² = 0.
            const float b = f.dot(direction), cc = f.dot(f) - reach * reach;
            const float disc = b * b - cc;
            if (disc >= 0) {
                // The smaller root is the first touch. From (0, 0) along (1, 0) to a centre at
                // (100, 0) with reach 30: b = -100, cc = 9100, disc = 900, so first = 100 - 30 =
                // 70. A negative root means the circle lies behind the start.
                const float first = -b - std::sqrt(disc);
                if (first >= 0 && first <= distance) t = first;
            }
        }
        if (t < 0) return;
        RaycastHit2D h;
        h.collider = &c;
        h.rigidbody = c.attachedRigidbody();
        h.centroid = moves ? origin + direction * t : origin;
        Vec2 away = h.centroid - centre;
        const float len = away.length();
        // With both centres in the same place there is no direction to take, so up is used.
        h.normal = len > 1e-6f ? away / len : Vec2{0, 1};
        h.point = centre + h.normal * c.worldRadius();
        h.distance = t;
        hits.push_back(h);
    };
    auto visit = [&](const Scene& s) {
        s.visit([&](const GameObject& g) {
            if (!g.activeInHierarchy() || g.isDestroyed()) return false;
            for (auto* c : g.getComponents<CircleCollider2D>())
                if (c->isActiveAndEnabled()) test(*c);
            return true;
        });
    };
    if (Scene* a = engine().scenes().activeScene()) visit(*a);
    visit(engine().scenes().persistentScene());
    // Stable, so hits at equal distance, such as several overlaps at 0, keep the order of the
    // visit, with the active scene before the persistent one.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.distance < b.distance; });
    return hits;
}

} // namespace Physics2D

} // namespace bailo
