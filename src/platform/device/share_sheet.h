// The system share sheet: hands files (and an optional text) to whatever the user picks,
// and reports back once the sheet closes.
//
// Desktop stand-in: in a window session (the engine on the real-time clock) the folder of
// the first file is opened with the desktop's file manager (`xdg-open`), from which the
// user drags it into any app; in a headless run nothing is launched and the request is
// written to the log. Either way every request is kept in a list that tests read, and the
// callback comes in a later frame, as a real sheet's would. A phone build plugs in the
// platform's share intent (with a chooser, whose pick is the target) through `backend`.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bailo {

struct ShareRequest {
    std::vector<std::string> files; // full paths, attached in order
    std::string contentType;        // empty: let the target work it out
    std::string text;
};

// What the sheet reports: "Shared" (handed to a target), "NotShared" (nothing was handed
// over, the request was only recorded, or the file was missing) or "Unknown".
struct ShareOutcome {
    std::string result;
    std::string target; // the app or program it went to; empty when none
};

class ShareSheet {
public:
    using Done = std::function<void(const ShareOutcome&)>;

    void share(ShareRequest request, Done done);
    [[nodiscard]] const std::vector<ShareRequest>& requests() const noexcept { return requests_; }

    // A phone build: shows the real sheet and calls the completion itself (on the main thread).
    std::function<void(const ShareRequest&, Done)> backend;

private:
    std::vector<ShareRequest> requests_;
};

[[nodiscard]] ShareSheet& shareSheet();

// True when the app runs in a window on a desktop, where desktop programs may be launched.
[[nodiscard]] bool desktopSession();

} // namespace bailo
