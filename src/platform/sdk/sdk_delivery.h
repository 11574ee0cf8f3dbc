// Later delivery of the SDK stand-ins' notifications. A phone SDK calls back from its own
// threads some time after a request; the adapters expect those calls on the main loop.
// Here a notification is due after a delay of frame time (unscaled, so a paused game does
// not stop ad loads) and is then run by the main-thread queue, frame step 5.
// Main thread only.
#pragma once

#include <functional>

namespace bailo::sdk {

// Runs `job` on the main thread once `seconds` of unscaled frame time have passed (0: in
// the next frame). Jobs due in the same frame run in the order they were scheduled.
void deliverAfter(double seconds, std::function<void()> job);

} // namespace bailo::sdk
