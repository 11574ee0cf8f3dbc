// The app's content: every scene builder, the bindable operations of every component class,
// and the app's settings, installed into an engine.
#pragma once

namespace bailo {
class Engine;
namespace content {

// The scene the app starts in.
inline constexpr const char* kFirstScene = "0_Inicio";

void install(Engine& engine);

} // namespace content
} // namespace bailo
