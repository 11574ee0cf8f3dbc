// Two-dimensional bodies, as small as the photo manipulator's swipe needs: a body that takes
// forces at a point and moves under them each fixed tick, a circle collider, and a circle
// cast that sweeps a circle along a line and reports every collider it touches.
//
// Units are those of the objects' world space (screen pixels on the UI canvas); a body
// moves its object in x and y and turns it about z. No gravity, no contacts between bodies.
// Main thread only.
#pragma once

#include <vector>

#include "platform/core/game_object.h"

namespace bailo {

class Rigidbody2D : public Component {
    BAILO_COMPONENT(Rigidbody2D)
public:
    float mass = 1;    // > 0
    float inertia = 1; // about z, > 0
    float drag = 0;    // velocity lost per second, as a fraction
    float angularDrag = 0.05f;
    Vec2 velocity{};           // world units per second
    float angularVelocity = 0; // degrees per second, counter-clockwise

    void AddForce(Vec2 force);
    // A force off the centre also turns the body.
    void AddForceAtPosition(Vec2 force, Vec2 position);
    // What the next tick will apply.
    [[nodiscard]] Vec2 pendingForce() const noexcept { return force_; }
    [[nodiscard]] float pendingTorque() const noexcept { return torque_; }
    [[nodiscard]] Vec2 worldCenterOfMass() const;

    void fixedUpdate() override;

private:
    Vec2 force_{};
    float torque_ = 0;
};

class CircleCollider2D : public Component {
    BAILO_COMPONENT(CircleCollider2D)
public:
    float radius = 50;
    Vec2 offset{};
    [[nodiscard]] Vec2 worldCenter() const;
    [[nodiscard]] float worldRadius() const; // scaled by the larger of the object's x and y scale
    // The body on this object or its nearest ancestor.
    [[nodiscard]] Rigidbody2D* attachedRigidbody() const;
};

struct RaycastHit2D {
    Ref<CircleCollider2D> collider;
    Ref<Rigidbody2D> rigidbody; // empty for a collider without a body
    Vec2 point{};               // on the collider's surface
    Vec2 normal{};              // away from the collider
    Vec2 centroid{};            // where the cast circle was when it touched
    float distance = 0;
};

namespace Physics2D {
// Sweeps a circle of `radius` from `origin` along `direction` (a unit vector, or zero for a
// cast that does not move) over `distance`, and returns every enabled collider of the live
// scenes it touches, nearest first. Colliders already overlapping the start are hit at 0.
[[nodiscard]] std::vector<RaycastHit2D> CircleCastAll(Vec2 origin, float radius, Vec2 direction,
                                                      float distance);
} // namespace Physics2D

} // namespace bailo
