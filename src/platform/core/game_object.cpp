/*
 * Keeps the tree of game objects, works out world poses from the local ones stored in it, and
 * tells the engine when components become active or inactive. World values are not cached: a query
 * walks up the parent links, so a parent's change shows at once in its descendants. Active state
 * runs the other way, down from an object through refreshActive, which setActive, createChild,
 * setParent and keepAlive all use. Owning pointers move between child lists and scene root lists
 * while the objects keep their addresses.
 */
#include "platform/core/game_object.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

// ---- Transform ----

Transform* Transform::parent() const { return owner_.parent_ ? &owner_.parent_->transform_ : nullptr; }

// Each parent's matrix goes on the left, so a point passes through this object's own transform
// first and the root's last.
Mat4 Transform::localToWorld() const {
    Mat4 m = localMatrix();
    for (const GameObject* p = owner_.parent_; p; p = p->parent_) m = p->transform_.localMatrix() * m;
    return m;
}

Vec3 Transform::position() const {
    return owner_.parent_ ? owner_.parent_->transform_.localToWorld().transformPoint(localPosition)
                          : localPosition;
}

Quat Transform::rotation() const {
    Quat q = localRotation;
    for (const GameObject* p = owner_.parent_; p; p = p->parent_) q = p->transform_.localRotation * q;
    return q;
}

// A plain product per axis, 2 on the parent and 3 here giving 6. Rotations between the levels are
// ignored, so it cannot express the skew they cause with uneven scales.
Vec3 Transform::lossyScale() const {
    Vec3 s = localScale;
    for (const GameObject* p = owner_.parent_; p; p = p->parent_) s = s.scaled(p->transform_.localScale);
    return s;
}

void Transform::setPosition(Vec3 world) {
    localPosition = owner_.parent_ ? owner_.parent_->transform_.worldToLocal().transformPoint(world) : world;
}

// World rotation is parent times local, so the parent's inverse goes on the left to get the local
// part back. Normalizing keeps rounding errors from building up.
void Transform::setRotation(Quat world) {
    localRotation =
        owner_.parent_ ? (owner_.parent_->transform_.rotation().inverse() * world).normalized() : world;
}

void Transform::lookAt(Vec3 worldTarget, Vec3 worldUp) {
    Vec3 f = (worldTarget - position()).normalized();
    if (f.length() < 1e-6f) return;
    Vec3 r = worldUp.cross(f).normalized();
    if (r.length() < 1e-6f) r = Vec3{1, 0, 0};
    Vec3 u = f.cross(r);
    // Rotation whose +Z is f and +Y is u (the engine's forward axis is +Z).
    float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
    Quat q;
    float tr = m00 + m11 + m22;
    // Each branch divides by a component that is not near zero. Facing +Z gives a trace of 3, s =
    // 4 and w = 1. Facing -Z with +Y up gives a diagonal of -1, 1, -1 and a trace of -1, so the
    // third branch runs: s = 4 and y = 1, a half turn about Y.
    if (tr > 0) {
        float s = std::sqrt(tr + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    setRotation(q.normalized());
}

// ---- Component ----

Transform& Component::transform() const noexcept { return owner_->transform(); }

bool Component::isActiveAndEnabled() const noexcept {
    return enabled_ && owner_ && owner_->activeInHierarchy();
}

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // On an inactive object only the flag changes; isActiveAndEnabled combines it with the
    // object's state later.
    if (!owner_ || !owner_->activeInHierarchy()) return;
    if (on)
        engine().componentActivated(this);
    else if (enabledCalled_) {
        // Cleared before the hook, so that a hook which disables its component again does not run
        // onDisable twice.
        enabledCalled_ = false;
        try {
            onDisable();
        } catch (const std::exception& e) {
            log::error("Exception in ", typeName(), ".onDisable: ", e.what());
        }
    }
}

RoutineId Component::startRoutine(Routine routine) {
    return engine().startRoutine(*this, std::move(routine));
}
void Component::stopRoutine(RoutineId id) { engine().stopRoutine(id); }
void Component::stopAllRoutines() { engine().stopRoutinesOf(*this); }

// ---- GameObject ----

GameObject::GameObject(std::string name) : name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

int GameObject::siblingIndex() const noexcept {
    // A root is looked up in its scene's list. An object with neither parent nor scene searches
    // its own children, is not found there and gets 0.
    const auto& list = parent_ ? parent_->children_ : (scene_ ? scene_->roots_ : children_);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return 0;
}

void GameObject::setSiblingIndex(int index) {
    if (!parent_) return;
    auto& list = parent_->children_;
    const int from = siblingIndex();
    const int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    if (from == to) return;
    // Moves the owning pointer itself: references to this object stay valid.
    auto self = std::move(list[static_cast<std::size_t>(from)]);
    // The index is the final place, counted after the removal: moving A to 2 in A B C D leaves B C
    // D, then gives B C A D.
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(self));
}

void GameObject::attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    // The owner is set before the engine hears of the component, since transform() and
    // gameObject() follow this pointer unchecked.
    raw->owner_ = this;
    components_.push_back(std::move(c));
    Engine& e = engine();
    e.registerComponent(raw);
    if (activeInHierarchy_) e.componentActivated(raw);
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    bool parentActive = parent_ ? parent_->activeInHierarchy_ : (scene_ && scene_->isLoaded());
    refreshActive(parentActive);
}

void GameObject::refreshActive(bool parentActive) {
    bool now = parentActive && activeSelf_;
    // Children depend only on this result and their own flag, so if it is unchanged the whole
    // subtree is up to date and the walk stops.
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    Engine& e = engine();
    // Components of this object before those of its children: parents wake first.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (now)
            e.componentActivated(c);
        else
            e.componentDeactivated(c);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->refreshActive(now);
}

void GameObject::setSceneRecursive(Scene* s) {
    scene_ = s;
    for (auto& c : children_) c->setSceneRecursive(s);
}

GameObject* GameObject::createChild(std::string childName) {
    auto child = std::make_unique<GameObject>(std::move(childName));
    GameObject* raw = child.get();
    raw->parent_ = this;
    raw->scene_ = scene_;
    children_.push_back(std::move(child));
    // A new object starts inactive, so this call is what activates it under an active parent; by
    // now it is already linked into the tree.
    raw->refreshActive(activeInHierarchy_);
    return raw;
}

void GameObject::setParent(GameObject* newParent, bool worldPositionStays) {
    if (newParent == parent_ || newParent == this) return;
    // Parenting under a descendant would make a ring of owning pointers cut off from the scene.
    for (GameObject* p = newParent; p; p = p->parent_)
        if (p == this) {
            log::error("Cannot parent ", name_, " under its own descendant ", newParent->name_);
            return;
        }
    // Read before the links change, because all three are worked out through the current parent.
    Mat4 world = transform_.localToWorld();
    Quat worldRot = transform_.rotation();
    Vec3 worldScale = transform_.lossyScale();

    std::unique_ptr<GameObject> self;
    if (parent_) {
        auto& list = parent_->children_;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == this) {
                self = std::move(*it);
                list.erase(it);
                break;
            }
    } else if (scene_) {
        self = scene_->detachRoot(this);
    }
    if (!self) return;

    if (newParent) {
        parent_ = newParent;
        setSceneRecursive(newParent->scene_);
        newParent->children_.push_back(std::move(self));
    } else {
        parent_ = nullptr;
        Scene* s = scene_;
        s->adoptRoot(std::move(self));
    }
    if (worldPositionStays) {
        transform_.setPosition(world.transformPoint({0, 0, 0}));
        transform_.setRotation(worldRot);
        Vec3 ps = parent_ ? parent_->transform_.lossyScale() : Vec3{1, 1, 1};
        // Divides out the new parent's scale: a world scale of 6 under a parent of 2 becomes 3. An
        // axis the parent flattens to 0 gets 0 instead of a division by zero.
        transform_.localScale = {ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                                 ps.z != 0 ? worldScale.z / ps.z : 0};
    }
    // Comes after the pose is restored, so that components activated by the move find the object
    // in its final place.
    refreshActive(parent_ ? parent_->activeInHierarchy_ : (scene_ && scene_->isLoaded()));
}

// Takes one name per round: "a/b" looks for a, then for b inside it. The first living child with
// the name is followed without going back, so a second a that holds b is not tried. An empty path
// gives null, not this object.
GameObject* GameObject::find(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty() && cur) {
        auto slash = path.find('/');
        std::string_view head = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const GameObject* next = nullptr;
        for (auto& c : cur->children_)
            if (!c->destroyMarked_ && c->name_ == head) {
                next = c.get();
                break;
            }
        cur = next;
    }
    return const_cast<GameObject*>(cur == this ? nullptr : cur);
}

void destroy(GameObject* go) {
    if (go) engine().markDestroyed(go);
}

void destroy(Component* c) {
    if (c) engine().markDestroyed(c);
}

void keepAlive(GameObject* go) {
    if (!go || go->isDestroyed()) return;
    Scene& persistent = engine().scenes().persistentScene();
    if (go->scene() == &persistent && !go->parent()) return;
    // A child is first lifted to the root of its own scene with its world pose kept, since
    // detachRoot below takes roots.
    if (go->parent()) go->setParent(nullptr, true);
    Scene* from = go->scene();
    if (!from) return;
    auto self = from->detachRoot(go);
    if (!self) return;
    persistent.adoptRoot(std::move(self));
    go->refreshActive(persistent.isLoaded());
}

} // namespace bailo
