// Notices: a short line that tells the user what an action that shows nothing else did or
// could not do (no camera, nothing to share with, a save that failed, a button still locked).
//
// Any subsystem calls showNotice() with a text already in the device language; the scene
// layer installs the sink that draws it (a toast over every screen). Every notice is also
// written to the log as "Notice: " + text, so that a run without a screen keeps it too.
// Main thread only.
#pragma once

#include <functional>
#include <string>

namespace bailo {

// An empty text shows nothing and only forgets the last notice.
void showNotice(const std::string& text);
// The Spanish text on a Spanish device, the English one elsewhere.
void showNotice(const char* spanish, const char* english);
void setNoticeSink(std::function<void(const std::string&)> sink);
// The last notice shown in this engine; empty when none was.
[[nodiscard]] const std::string& lastNotice();

} // namespace bailo
