// Scene objects: GameObject (name, tag, hierarchy, active flags, transform), Component (the
// unit of behaviour with its lifecycle hooks) and the typed searches over them.
//
// Lifecycle of a component, as the frame loop drives it:
//   awake()       once, when it exists on an active object (after the builder that made it returns)
//   onEnable()    each time it becomes enabled and active in the hierarchy
//   start()       once, before its first update, if enabled and active
//   fixedUpdate() each fixed-rate tick (0.02 s of game time)
//   update()      each frame
//   lateUpdate()  each frame, after every update, routine and animation of that frame
//   onDisable()   each time it stops being enabled and active (also before onDestroy)
//   onDestroy()   once, at the end of the frame in which it or its object was destroyed
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace bailo {

class Component;
class GameObject;
class Scene;
class Engine;

class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    Vec3 localPosition{};
    Quat localRotation{};
    Vec3 localScale{1, 1, 1};

    [[nodiscard]] GameObject& gameObject() const noexcept { return owner_; }
    [[nodiscard]] Transform* parent() const;

    [[nodiscard]] Mat4 localMatrix() const { return Mat4::trs(localPosition, localRotation, localScale); }
    [[nodiscard]] Mat4 localToWorld() const;
    [[nodiscard]] Mat4 worldToLocal() const { return localToWorld().inverse(); }
    [[nodiscard]] Vec3 position() const;
    [[nodiscard]] Quat rotation() const;
    [[nodiscard]] Vec3 lossyScale() const;
    void setPosition(Vec3 world);
    void setRotation(Quat world);
    [[nodiscard]] Vec3 localEulerAngles() const { return localRotation.toEuler(); }
    void setLocalEulerAngles(Vec3 deg) { localRotation = Quat::euler(deg); }
    [[nodiscard]] Vec3 forward() const { return rotation() * Vec3{0, 0, 1}; }
    [[nodiscard]] Vec3 right() const { return rotation() * Vec3{1, 0, 0}; }
    [[nodiscard]] Vec3 up() const { return rotation() * Vec3{0, 1, 0}; }
    void lookAt(Vec3 worldTarget, Vec3 worldUp = {0, 1, 0});

private:
    GameObject& owner_;
};

class Component : public Object {
public:
    Component() = default;
    ~Component() override = default;

    [[nodiscard]] GameObject& gameObject() const noexcept { return *owner_; }
    [[nodiscard]] Transform& transform() const noexcept;
    [[nodiscard]] virtual std::string_view typeName() const noexcept = 0;

    [[nodiscard]] bool enabled() const noexcept { return enabled_; }
    void setEnabled(bool on);
    // Enabled and its object active in the hierarchy: what the frame loop calls.
    [[nodiscard]] bool isActiveAndEnabled() const noexcept;
    [[nodiscard]] bool isDestroyed() const noexcept { return destroyMarked_; }

    // Starts a routine owned by this component; it runs at once up to its first wait.
    RoutineId startRoutine(Routine routine);
    void stopRoutine(RoutineId id);
    void stopAllRoutines();

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

private:
    friend class GameObject;
    friend class Engine;
    GameObject* owner_ = nullptr; // the owner outlives its components
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false; // onEnable ran without a matching onDisable
    bool destroyMarked_ = false;
    bool destroyed_ = false;        // onDestroy ran
    unsigned char phases_ = 0;      // which per-frame hooks the class overrides
    std::size_t registryIndex_ = 0; // slot in the engine's component list
};

// Declares the class name used by scripts, bindings and logs.
#define BAILO_COMPONENT(Class)                                                                               \
public:                                                                                                      \
    static constexpr std::string_view staticTypeName() noexcept { return #Class; }                           \
    [[nodiscard]] std::string_view typeName() const noexcept override { return #Class; }

namespace detail {
enum Phase : unsigned char { kUpdate = 1, kLateUpdate = 2, kFixedUpdate = 4 };
template <typename T>
constexpr unsigned char phasesOf() {
    unsigned char p = 0;
    if constexpr (!std::is_same_v<decltype(&T::update), void (Component::*)()>) p |= kUpdate;
    if constexpr (!std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>) p |= kLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::fixedUpdate), void (Component::*)()>) p |= kFixedUpdate;
    return p;
}
} // namespace detail

class GameObject : public Object {
public:
    explicit GameObject(std::string name = "GameObject");
    ~GameObject() override;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    [[nodiscard]] const std::string& tag() const noexcept { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    [[nodiscard]] bool compareTag(std::string_view t) const noexcept { return tag_ == t; }
    [[nodiscard]] int layer() const noexcept { return layer_; }
    void setLayer(int l) noexcept { layer_ = l; }

    [[nodiscard]] bool activeSelf() const noexcept { return activeSelf_; }
    [[nodiscard]] bool activeInHierarchy() const noexcept { return activeInHierarchy_; }
    void setActive(bool on);
    [[nodiscard]] bool isDestroyed() const noexcept { return destroyMarked_; }

    [[nodiscard]] Transform& transform() noexcept { return transform_; }
    [[nodiscard]] const Transform& transform() const noexcept { return transform_; }

    [[nodiscard]] GameObject* parent() const noexcept { return parent_; }
    [[nodiscard]] Scene* scene() const noexcept { return scene_; }
    [[nodiscard]] int childCount() const noexcept { return static_cast<int>(children_.size()); }
    [[nodiscard]] GameObject* child(int i) const noexcept {
        return i >= 0 && i < childCount() ? children_[static_cast<std::size_t>(i)].get() : nullptr;
    }
    [[nodiscard]] int siblingIndex() const noexcept;
    // Moves this object to place `index` among its parent's children (clamped), which sets
    // where it draws among them; a root object stays where it is.
    void setSiblingIndex(int index);
    // Moves this object under newParent (or to its scene's root when null). Keeps the
    // world pose when worldPositionStays, else keeps the local values.
    void setParent(GameObject* newParent, bool worldPositionStays = false);
    GameObject* createChild(std::string childName);
    // Direct child by name, or a path of names separated by '/'.
    [[nodiscard]] GameObject* find(std::string_view path) const;

    template <typename T, typename... A>
    T* addComponent(A&&... args) {
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = c.get();
        raw->phases_ = detail::phasesOf<T>();
        attach(std::move(c));
        return raw;
    }
    template <typename T>
    [[nodiscard]] T* getComponent() const {
        for (auto& c : components_)
            if (!c->destroyMarked_)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <typename T>
    [[nodiscard]] std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (!c->destroyMarked_)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Depth-first, this object first; inactive objects only when asked.
    template <typename T>
    [[nodiscard]] T* getComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        visit([&](const GameObject& g) {
            if (found || (!includeInactive && !g.activeInHierarchy())) return false;
            found = g.getComponent<T>();
            return !found;
        });
        return found;
    }
    template <typename T>
    [[nodiscard]] std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        visit([&](const GameObject& g) {
            if (!includeInactive && !g.activeInHierarchy()) return false;
            for (T* t : g.getComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    template <typename T>
    [[nodiscard]] T* getComponentInParent() const {
        for (const GameObject* g = this; g; g = g->parent_)
            if (T* t = g->getComponent<T>()) return t;
        return nullptr;
    }
    [[nodiscard]] const std::vector<std::unique_ptr<Component>>& components() const noexcept {
        return components_;
    }

    // Depth-first pre-order walk; the visitor returns false to skip an object's children.
    template <typename F>
    void visit(F&& f) const {
        if (!f(*this)) return;
        for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->visit(f);
    }

private:
    friend class Scene;
    friend class Engine;
    friend class Transform;
    friend void keepAlive(GameObject*);
    void attach(std::unique_ptr<Component> c);
    void refreshActive(bool parentActive);
    void setSceneRecursive(Scene* s);

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false; // true only once the object is in a live scene
    bool destroyMarked_ = false;
    Transform transform_;
    GameObject* parent_ = nullptr; // owner links: the parent owns us, the scene owns roots
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// Marks an object (with its children) or a component for destruction at the end of the frame.
void destroy(GameObject* go);
void destroy(Component* c);
// Moves a root object to the persistent scene, so that scene loads do not unload it.
void keepAlive(GameObject* go);

} // namespace bailo
