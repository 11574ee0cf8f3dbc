/*
 * Keeps one sink and the last text per engine, and passes each notice to the log and then to the
 * sink.
 */
#include "ui/notice.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "ui/language.h"

namespace bailo {

namespace {
struct NoticeBoard {
    std::function<void(const std::string&)> sink;
    std::string last;
};
NoticeBoard& board() { return engine().state<NoticeBoard>(); }
} // namespace

void showNotice(const std::string& text) {
    NoticeBoard& b = board();
    // Stored before the sink is tried, so lastNotice() reports the text even when no sink is set
    // or it throws.
    b.last = text;
    if (text.empty()) return; // nothing to say
    log::info("Notice: ", text);
    if (!b.sink) return;
    try {
        b.sink(text);
    } catch (const std::exception& e) { log::error("Notice: could not be shown: ", e.what()); }
}

void showNotice(const char* spanish, const char* english) { showNotice(byLanguage(spanish, english)); }

void setNoticeSink(std::function<void(const std::string&)> sink) { board().sink = std::move(sink); }

const std::string& lastNotice() { return board().last; }

} // namespace bailo
