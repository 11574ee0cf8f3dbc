// Bindable operations: each component class registers the operations that scenes bind to
// buttons, list notifications and animation events, under the names the app uses for them.
// Scene builders bind through this registry and the script runner's `call` uses the same
// one, so a script exercises exactly what a button press does.
//
//   bindings().add<splashScript>("startPressed", &splashScript::startPressed);
//   button->onClick.add(bindings().bind(splash, "startPressed"));
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/log.h"

namespace bailo {

namespace detail {
bool parseArg(const std::string& text, int& out);
bool parseArg(const std::string& text, float& out);
bool parseArg(const std::string& text, double& out);
bool parseArg(const std::string& text, bool& out);
inline bool parseArg(const std::string& text, std::string& out) {
    out = text;
    return true;
}
} // namespace detail

class Bindings {
public:
    // Returns an empty string on success, else what went wrong (bad argument count or value).
    using Invoker = std::function<std::string(Component&, const std::vector<std::string>&)>;
    struct Operation {
        int arity = 0;
        Invoker invoke;
    };

    template <typename T, typename... Args>
    void add(const std::string& op, void (T::*fn)(Args...)) {
        Operation o;
        o.arity = static_cast<int>(sizeof...(Args));
        o.invoke = [fn, op](Component& c, const std::vector<std::string>& args) -> std::string {
            auto* self = dynamic_cast<T*>(&c);
            if (!self) return "component is not a " + std::string(T::staticTypeName());
            if (args.size() != sizeof...(Args))
                return std::string(T::staticTypeName()) + "." + op + " takes " +
                       std::to_string(sizeof...(Args)) + " argument(s), got " + std::to_string(args.size());
            return callWith<T, std::decay_t<Args>...>(self, fn, args, std::index_sequence_for<Args...>{});
        };
        ops_[std::string(T::staticTypeName())][op] = std::move(o);
    }

    [[nodiscard]] const Operation* find(std::string_view cls, std::string_view op) const;
    [[nodiscard]] bool hasClass(std::string_view cls) const { return ops_.contains(cls); }

    // A listener for a button or event that calls the operation on `target` if it still exists.
    [[nodiscard]] std::function<void()> bind(Component* target, const std::string& op,
                                             std::vector<std::string> args = {}) const;

private:
    template <typename T, typename... D, typename F, std::size_t... I>
    static std::string callWith(T* self, F fn, const std::vector<std::string>& args,
                                std::index_sequence<I...>) {
        std::tuple<D...> values;
        bool ok = true;
        std::string bad;
        ((ok = ok && detail::parseArg(args[I], std::get<I>(values)),
          (!ok && bad.empty() ? (bad = args[I], 0) : 0)),
         ...);
        if (!ok) return "argument '" + bad + "' has the wrong type";
        (self->*fn)(std::get<I>(values)...);
        return {};
    }

    std::map<std::string, std::map<std::string, Operation>, std::less<>> ops_;
};

// The process's registry (type information only, not state: it is filled once at start).
[[nodiscard]] Bindings& bindings();

// First live component whose class is `cls`, searching the active scene, then the persistent
// one, depth first. Inactive objects count when includeInactive.
[[nodiscard]] Component* findComponentByClass(std::string_view cls, bool includeInactive = false);

} // namespace bailo
