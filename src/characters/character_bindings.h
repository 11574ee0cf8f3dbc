// The bindable operations of every component of the characters subsystem, registered once
// at start (content::install) so that scenes and scripts reach them by name.
#pragma once

namespace bailo {

void registerCharacterBindings();

} // namespace bailo
