#include "platform/input/key_layers.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"

namespace bailo {

void KeyLayers::add(Component& owner, int rank, std::function<bool()> open) {
    // Only a reference is kept: the owner may go at any time.
    Ref<Component> ref(&owner);
    std::erase_if(layers_, [&](const Layer& l) { return l.owner == ref; });
    layers_.push_back({std::move(ref), rank, std::move(open)});
}

void KeyLayers::beginFrame() {
    std::erase_if(layers_, [](const Layer& l) { return !l.owner || l.owner->isDestroyed(); });
    int top = key_rank::kScreen;
    // An open test may register another layer: the walk goes over a copy.
    const std::vector<Layer> layers = layers_;
    for (const Layer& l : layers) {
        if (l.rank <= top) continue;
        Component* c = l.owner.get();
        if (!c || c->isDestroyed()) continue;
        bool open = false;
        try {
            open = l.open ? l.open() : c->isActiveAndEnabled();
        } catch (const std::exception& e) {
            log::error("KeyLayers: the open test of '", c->gameObject().name(), "' failed: ", e.what());
        }
        if (open) top = l.rank;
    }
    top_ = top;
}

bool KeyLayers::keyFor(Key key, int rank) const { return rank == top_ && input().getKeyDown(key); }

KeyLayers& keyLayers() { return engine().state<KeyLayers>(); }

} // namespace bailo
