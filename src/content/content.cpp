#include "content/content.h"

#include "platform/core/engine.h"

namespace bailo::content {

void install(Engine& engine) {
    // The start-up scene; its controller arrives with the shell.
    engine.scenes().registerScene(kFirstScene, [](Scene& s) { s.create("Main Camera"); });
}

} // namespace bailo::content
