/*
 * Collects objects below a parent into pointer lists. Three searches share one recursive walk and
 * differ in the test they pass to it; the fourth lists direct children only.
 */
#include "ui/helper.h"

namespace bailo::Helper {

namespace {

// Every descendant of `parent` (not `parent` itself) for which keep() holds, in pre-order.
template <typename Keep>
std::vector<GameObject*> descendants(const GameObject& parent, Keep keep) {
    std::vector<GameObject*> out;
    for (int i = 0; i < parent.childCount(); ++i)
        parent.child(i)->visit([&](const GameObject& g) {
            // The walk hands out const objects while callers receive mutable pointers, hence the
            // cast.
            if (keep(g)) out.push_back(const_cast<GameObject*>(&g));
            // Returned even when keep() fails, so that matches below a rejected object are still
            // found.
            return true;
        });
    return out;
}

} // namespace

Objects FindObjectsInChildrenWithTag(const GameObject* parent, const std::string& tag) {
    // An empty tag gives none, the same answer as a missing parent, not an empty list.
    if (!parent || tag.empty()) return std::nullopt;
    return descendants(*parent, [&](const GameObject& g) { return g.compareTag(tag); });
}

Objects FindObjectsInChildrenByName(const GameObject* parent, const std::string& name) {
    if (!parent || name.empty()) return std::nullopt;
    return descendants(*parent, [&](const GameObject& g) { return g.name() == name; });
}

Objects FindObjectsInChildrenWithoutTag(const GameObject* parent) {
    if (!parent) return std::nullopt;
    return descendants(*parent, [](const GameObject&) { return true; });
}

Objects FindObjectsInChildrenWithoutTagNoRecursive(const GameObject* parent) {
    if (!parent) return std::nullopt;
    std::vector<GameObject*> out;
    out.reserve(static_cast<std::size_t>(parent->childCount()));
    for (int i = 0; i < parent->childCount(); ++i) out.push_back(parent->child(i));
    return out;
}

} // namespace bailo::Helper
