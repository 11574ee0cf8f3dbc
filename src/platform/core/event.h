// Events with listeners. Removing a listener (even from inside the call) only marks it;
// marked listeners are skipped and purged once no invocation is running, so removal while
// iterating is never a bug. Listeners added during an invocation run from the next one.
// Each listener is called itself, never a copy, so what a mutable listener keeps between
// calls stays with it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bailo {

using ListenerId = int;

template <typename... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    ListenerId add(Listener fn) {
        ListenerId id = next_++;
        listeners_.push_back({id, std::make_shared<Listener>(std::move(fn)), false});
        return id;
    }
    void remove(ListenerId id) {
        for (auto& l : listeners_)
            if (l.id == id) l.removed = true;
        purge();
    }
    void removeAll() {
        for (auto& l : listeners_) l.removed = true;
        purge();
    }
    [[nodiscard]] int count() const {
        int n = 0;
        for (auto& l : listeners_) n += l.removed ? 0 : 1;
        return n;
    }
    void invoke(Args... args) {
        ++depth_;
        // The vector may grow under us when a listener adds another: index, never iterate refs.
        std::size_t n = listeners_.size();
        for (std::size_t i = 0; i < n && i < listeners_.size(); ++i) {
            if (listeners_[i].removed) continue;
            // Held while it runs: a listener added meanwhile may move the entries, never the
            // function, and one removed (itself included) is only marked.
            const std::shared_ptr<Listener> fn = listeners_[i].fn;
            if (*fn) (*fn)(args...);
        }
        --depth_;
        purge();
    }
    void operator()(Args... args) { invoke(std::forward<Args>(args)...); }

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<Listener> fn;
        bool removed;
    };
    void purge() {
        if (depth_ == 0) std::erase_if(listeners_, [](const Entry& e) { return e.removed; });
    }
    std::vector<Entry> listeners_;
    ListenerId next_ = 1;
    int depth_ = 0;
};

} // namespace bailo
