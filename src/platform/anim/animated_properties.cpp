/*
 * Keeps a small list of name and value pairs that is searched linearly, and tells listeners after
 * a stored value has changed.
 */
#include "platform/anim/animated_properties.h"

namespace bailo {

std::optional<float> AnimatedProperties::find(std::string_view name) const {
    for (auto& [n, v] : values_)
        if (n == name) return v;
    return std::nullopt;
}

float AnimatedProperties::get(std::string_view name, float fallback) const {
    return find(name).value_or(fallback);
}

void AnimatedProperties::set(std::string_view name, float value) {
    for (auto& [n, v] : values_)
        if (n == name) {
            if (v == value) return;
            v = value;
            std::string key = n; // a listener may add names and move the storage
            changed.invoke(key, value);
            return;
        }
    // A new name raises `changed` whatever its value, even 0, which get() returns by default for a
    // missing name.
    values_.emplace_back(std::string(name), value);
    std::string key(name);
    changed.invoke(key, value);
}

} // namespace bailo
