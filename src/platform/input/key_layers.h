// Who the back key, Enter and the arrow keys speak to: the topmost layer that is open.
//
// A screen, a panel over it, a dialog over that and a full-screen overlay (an ad, the photo
// picker) may all be on show at once, and each would close on the back key if it listened
// alone. Each of them instead registers its layer here with a rank and a test of whether it
// is open; at the start of every frame (frame step 1, after the input of the frame is built)
// the highest rank among the open layers is noted, and only code of that rank is told that
// the key is for it. Closing a layer in this frame therefore never lets the same press reach
// the layer under it: the rank stays as it was noted until the next frame.
//
// Layers of the same rank share the key (two dialogs open over each other both close).
// Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/input/input_event.h"

namespace bailo {

// Ranks, bottom up. The gaps leave room for layers in between.
namespace key_rank {
inline constexpr int kScreen = 0;    // the screen's own back button, its lists
inline constexpr int kPanel = 100;   // a panel over the screen (an editor, a gallery)
inline constexpr int kModal = 200;   // a dialog or popup that waits for an answer
inline constexpr int kOverlay = 300; // full-screen things over everything (ads, pickers)
} // namespace key_rank

class KeyLayers {
public:
    KeyLayers() = default;
    KeyLayers(const KeyLayers&) = delete;
    KeyLayers& operator=(const KeyLayers&) = delete;

    // Registers the layer of `owner`, open while `open` says so (by default: while the
    // owner is active and enabled). It leaves by itself when the owner is destroyed, so
    // nothing has to unregister; registering the same owner again replaces its entry.
    void add(Component& owner, int rank, std::function<bool()> open = {});

    // Notes the top open rank for this frame. InputSystem calls it after building the input.
    void beginFrame();
    // The highest rank open at the start of this frame (kScreen when nothing is open).
    [[nodiscard]] int topRank() const noexcept { return top_; }
    // Whether `key` went down this frame and is for code of `rank`.
    [[nodiscard]] bool keyFor(Key key, int rank) const;
    // The same for the back key.
    [[nodiscard]] bool backFor(int rank) const { return keyFor(Key::Escape, rank); }

private:
    struct Layer {
        Ref<Component> owner;
        int rank = 0;
        std::function<bool()> open;
    };
    std::vector<Layer> layers_;
    int top_ = key_rank::kScreen;
};

// The current engine's layers (created on first use).
[[nodiscard]] KeyLayers& keyLayers();

} // namespace bailo
