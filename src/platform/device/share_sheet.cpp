/*
 * Records each share request, then passes it to the backend if there is one, or else plays the
 * sheet itself. In the second case it works out an outcome at once, by opening the first file's
 * folder on a desktop or just logging, and posts it to the main queue for the callback.
 */
#include "platform/device/share_sheet.h"

#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/services.h"

namespace bailo {

namespace fs = std::filesystem;

bool desktopSession() { return engine().clock().realTime(); }

ShareSheet& shareSheet() { return engine().state<ShareSheet>(); }

void ShareSheet::share(ShareRequest request, Done done) {
    requests_.push_back(request);
    std::string list;
    for (const auto& f : request.files) list += (list.empty() ? "" : ", ") + f;
    // The backend takes over the callback entirely; nothing below runs.
    if (backend) {
        backend(request, std::move(done));
        return;
    }

    // Stays "NotShared" unless the desktop branch below succeeds.
    ShareOutcome outcome{"NotShared", ""};
    std::error_code ec;
    // Only the first file is checked. With the error code overload, an unreadable path gives false
    // instead of throwing.
    const bool present = !request.files.empty() && fs::is_regular_file(request.files.front(), ec);
    if (!present) {
        log::error("Share sheet: nothing to share (", list.empty() ? "no file" : "missing: " + list, ")");
    } else if (desktopSession()) {
        const std::string folder = fs::path(request.files.front()).parent_path().string();
        // "Shared" here means that xdg-open was started, not that the user sent anything.
        if (spawnDetached({"xdg-open", folder})) {
            outcome = {"Shared", "xdg-open"};
            log::info("Share sheet: opened ", folder, " on the desktop to share ", list);
        } else {
            log::error("Share sheet: cannot open ", folder, " on the desktop");
        }
    } else {
        log::info("Share sheet (headless, nothing launched): ", list,
                  request.contentType.empty() ? "" : " as " + request.contentType,
                  request.text.empty() ? "" : " with text \"" + request.text + "\"");
    }
    // A sheet answers once it has closed, never inside the call that opened it.
    if (!engine().mainQueueHandle().post([done = std::move(done), outcome] {
            if (done) done(outcome);
        }))
        log::warn("Share sheet: the app has gone; the result is dropped");
}

} // namespace bailo
