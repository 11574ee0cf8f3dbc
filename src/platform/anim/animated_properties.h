// Named float values that clips animate on an object ("alpha", "tint.r", "glow"). The
// animation layer owns no UI: a component that shows something (a dialog fading its
// canvas, a label's colour) reads the value here, or listens to `changed`, and applies it.
// Animators and sequence tracks add this component to their targets on first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/game_object.h"

namespace bailo {

class AnimatedProperties : public Component {
    BAILO_COMPONENT(AnimatedProperties)
public:
    [[nodiscard]] std::optional<float> find(std::string_view name) const;
    [[nodiscard]] float get(std::string_view name, float fallback = 0) const;
    // Raises `changed` only when the value differs from the stored one.
    void set(std::string_view name, float value);
    [[nodiscard]] const std::vector<std::pair<std::string, float>>& values() const noexcept {
        return values_;
    }

    Event<const std::string&, float> changed;

private:
    std::vector<std::pair<std::string, float>> values_;
};

} // namespace bailo
