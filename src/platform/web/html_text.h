// A readable plain rendering of an HTML page for the web view stand-in: the title, and the
// text with tags removed, scripts and styles dropped, entities decoded and block elements
// turned into line breaks. Not a browser: enough to show what a page says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bailo::web {

struct PlainPage {
    std::string title;
    std::string text;
};

// Never fails; at most `maxChars` bytes of text are kept (cut at a UTF-8 boundary).
[[nodiscard]] PlainPage htmlToPlain(std::string_view html, std::size_t maxChars = 4000);

} // namespace bailo::web
