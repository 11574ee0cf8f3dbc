// Registers the operations of the dance-stage components that scenes bind to buttons,
// list notifications and animation events, and that scripts call.
#pragma once

namespace bailo {

void registerStageBindings();

} // namespace bailo
