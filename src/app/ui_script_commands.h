// Script commands that act as a person on the screen (taps, drags, pinches, typing, the back
// key) and check what a person would see (scene objects shown, texts, locked buttons).
#pragma once

#include "app/script_runner.h"

namespace bailo {

class AppHost;
void addUiScriptCommands(ScriptRunner& runner, AppHost& host);

} // namespace bailo
