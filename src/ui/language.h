// The language rule: a Spanish device gets the Spanish variant, every other language (and
// an unknown one) the English variant. Chosen when shown, never stored. Every caller that
// shows language-dependent content goes through here.
#pragma once

#include <string>

#include "platform/core/wall_clock.h"

namespace bailo {

[[nodiscard]] bool deviceIsSpanish();

template <typename T>
[[nodiscard]] const T& byLanguage(const T& spanish, const T& english) {
    return deviceIsSpanish() ? spanish : english;
}
[[nodiscard]] inline std::string byLanguage(const char* spanish, const char* english) {
    return deviceIsSpanish() ? spanish : english;
}

// 15 November to 31 December, by the device's local date.
[[nodiscard]] bool isChristmasSeason(const LocalDateTime& date) noexcept;

} // namespace bailo
