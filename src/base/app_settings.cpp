/*
 * Hands out the one AppSettings kept in the engine's typed state.
 */
#include "base/app_settings.h"

#include "platform/core/engine.h"

namespace bailo {

AppSettings& appSettings() { return engine().state<AppSettings>(); }

} // namespace bailo
