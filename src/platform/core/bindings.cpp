/*
 * Looks up operations by class and name and turns them into listeners, with strict parsers for
 * their text arguments. bind() resolves the name at once but leaves the arguments to be parsed at
 * each call, so a wrong name is logged when binding and a wrong argument when the listener fires.
 */
#include "platform/core/bindings.h"

#include <charconv>
#include <cstdlib>

#include "platform/core/engine.h"

namespace bailo {

namespace detail {
// The whole text must be consumed: "12a" stops at the a and fails, and so does an empty string.
bool parseArg(const std::string& text, int& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}
bool parseArg(const std::string& text, double& out) {
    // For an empty text strtod stops where it began, which is also the end, so the test below
    // would accept it.
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}
bool parseArg(const std::string& text, float& out) {
    double d = 0;
    if (!parseArg(text, d)) return false;
    out = static_cast<float>(d);
    return true;
}
bool parseArg(const std::string& text, bool& out) {
    if (text == "true" || text == "1")
        out = true;
    else if (text == "false" || text == "0")
        out = false;
    else
        return false;
    return true;
}
} // namespace detail

Bindings& bindings() {
    static Bindings b;
    return b;
}

const Bindings::Operation* Bindings::find(std::string_view cls, std::string_view op) const {
    auto c = ops_.find(cls);
    if (c == ops_.end()) return nullptr;
    auto o = c->second.find(std::string(op));
    return o == c->second.end() ? nullptr : &o->second;
}

std::function<void()> Bindings::bind(Component* target, const std::string& op,
                                     std::vector<std::string> args) const {
    if (!target) {
        log::error("Binding '", op, "' to an empty target");
        return [] {};
    }
    const Operation* o = find(target->typeName(), op);
    if (!o) {
        log::error("No bindable operation ", target->typeName(), ".", op);
        return [] {};
    }
    // The listener holds a weak reference and its own copy of the invoker, so it does nothing once
    // the target is gone and needs no registry lookup.
    Ref<Component> ref(target);
    Invoker inv = o->invoke;
    return [ref, inv, args = std::move(args), op] {
        if (Component* c = ref.get()) {
            std::string err = inv(*c, args);
            if (!err.empty()) log::error("Calling ", c->typeName(), ".", op, ": ", err);
        }
    };
}

Component* findComponentByClass(std::string_view cls, bool includeInactive) {
    Engine& e = engine();
    Component* found = nullptr;
    auto search = [&](const Scene& s) {
        s.visit([&](const GameObject& g) {
            // Once something is found, later visits return here, so the first match in visiting
            // order stands.
            if (found) return false;
            if (!includeInactive && !g.activeInHierarchy()) return false;
            if (g.isDestroyed()) return false;
            for (auto& c : g.components())
                if (!c->isDestroyed() && c->typeName() == cls) {
                    found = c.get();
                    return false;
                }
            return true;
        });
    };
    if (Scene* a = e.scenes().activeScene()) search(*a);
    if (!found) search(e.scenes().persistentScene());
    return found;
}

} // namespace bailo
