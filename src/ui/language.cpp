/*
 * Answers the language and season questions from device data and a given date.
 */
#include "ui/language.h"

#include "platform/device/device.h"

namespace bailo {

bool deviceIsSpanish() { return device().systemLanguage == "Spanish"; }

bool isChristmasSeason(const LocalDateTime& d) noexcept {
    // 14 November fails, 15 November passes, and December passes on any day.
    return d.month == 12 || (d.month >= 11 && d.day >= 15);
}

} // namespace bailo
