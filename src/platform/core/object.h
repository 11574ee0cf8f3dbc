// Identity and weak references. Every engine object carries an anchor that outlives it;
// a Ref holds the anchor, so reading a Ref after its target is destroyed gives empty
// instead of a dangling pointer. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace bailo {

class Object;

namespace detail {
struct Anchor {
    Object* target = nullptr; // cleared by ~Object
};
} // namespace detail

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete; // identity is the point of an Object
    Object& operator=(const Object&) = delete;

    [[nodiscard]] std::uint64_t instanceId() const noexcept { return id_; }
    [[nodiscard]] const std::shared_ptr<detail::Anchor>& anchor() const noexcept { return anchor_; }

private:
    std::shared_ptr<detail::Anchor> anchor_;
    std::uint64_t id_;
};

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {} // NOLINT: reads like the null it stands for
    Ref(T* target) {       // NOLINT: a raw pointer inside one call becomes a reference to keep
        if (target) {
            anchor_ = static_cast<const Object*>(target)->anchor();
            ptr_ = target;
        }
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.get()) {} // NOLINT

    [[nodiscard]] T* get() const noexcept { return anchor_ && anchor_->target ? ptr_ : nullptr; }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    void reset() noexcept {
        anchor_.reset();
        ptr_ = nullptr;
    }

    // Two references are equal when they name the same target, or when both read empty.
    template <typename U>
    bool operator==(const Ref<U>& o) const noexcept {
        return static_cast<const void*>(get()) == static_cast<const void*>(o.get());
    }
    bool operator==(std::nullptr_t) const noexcept { return get() == nullptr; }
    bool operator==(const T* p) const noexcept { return get() == p; }

private:
    std::shared_ptr<detail::Anchor> anchor_;
    T* ptr_ = nullptr; // valid only while anchor_->target is set
};

// Checked down-cast of a reference (empty when the target is not a U).
template <typename U, typename T>
[[nodiscard]] Ref<U> refCast(const Ref<T>& r) {
    return Ref<U>(dynamic_cast<U*>(r.get()));
}

} // namespace bailo
