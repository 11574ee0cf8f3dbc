// The bindable operations of the faces subsystem's components, under the names the scenes
// and scripts use (`call CargarCaras.Refresh`).
#pragma once

namespace bailo::faces {

void registerFaceComponentBindings();

} // namespace bailo::faces
