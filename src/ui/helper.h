// Scene-tree searches under one object. Descendants are visited depth first, each child
// before its own children, inactive ones included. "None" (an empty optional) and "an
// empty list" are different answers: callers tell a missing parent or a missing kind of
// component apart from "nothing matched". The pointers are for the current call only;
// keep Ref<T> across frames.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/game_object.h"

namespace bailo::Helper {

using Objects = std::optional<std::vector<GameObject*>>;

[[nodiscard]] Objects FindObjectsInChildrenWithTag(const GameObject* parent, const std::string& tag);
[[nodiscard]] Objects FindObjectsInChildrenByName(const GameObject* parent, const std::string& name);
[[nodiscard]] Objects FindObjectsInChildrenWithoutTag(const GameObject* parent);
[[nodiscard]] Objects FindObjectsInChildrenWithoutTagNoRecursive(const GameObject* parent);

// The first T on `parent` or below (inactive objects too when forceActive) whose object has
// the tag.
template <typename T>
[[nodiscard]] T* FindComponentInChildWithTag(const GameObject* parent, const std::string& tag,
                                             bool forceActive) {
    if (!parent || tag.empty()) return nullptr;
    for (T* c : parent->getComponentsInChildren<T>(forceActive))
        if (c->gameObject().compareTag(tag)) return c;
    return nullptr;
}

// Every such T. None when no T exists below at all, an empty list when some exist but none
// has the tag.
template <typename T>
[[nodiscard]] std::optional<std::vector<T*>>
FindComponentsInChildrenWithTag(const GameObject* parent, const std::string& tag, bool forceActive) {
    if (!parent || tag.empty()) return std::nullopt;
    std::vector<T*> all = parent->getComponentsInChildren<T>(forceActive);
    if (all.empty()) return std::nullopt;
    std::vector<T*> out;
    for (T* c : all)
        if (c->gameObject().compareTag(tag)) out.push_back(c);
    return out;
}

} // namespace bailo::Helper
