/*
 * Turns an HTML page into a plain title and text in one pass, without building a document tree.
 * htmlToPlain() sends characters and decoded entities to the title or the text, depending on
 * whether a title element is open, and block tags leave line breaks there. These raw strings may
 * hold long runs of blanks and breaks, which tidy() reduces before cutUtf8() limits the length.
 * Malformed input raises no error: an unfinished tag, comment or script ends the page, and an
 * unknown entity stays as written.
 */
#include "platform/web/html_text.h"
#include "platform/core/strings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace bailo::web {

namespace {

std::string lower(std::string_view s) { return strings::asciiLower(s); }

void appendUtf8(std::string& out, std::uint32_t cp) {
    // Zero, surrogates and values past the last code point have no valid encoding here and become
    // U+FFFD, the replacement character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the high bits and each following byte six more: 0xE9 gives C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the entity starting at text[i] == '&'; returns how many bytes it used (0: not one).
std::size_t entity(std::string_view text, std::size_t i, std::string& out) {
    std::size_t semi = text.find(';', i);
    // Limits a name to 9 characters, so a bare ampersand does not pair up with a semicolon much
    // further on.
    if (semi == std::string_view::npos || semi - i > 10) return 0;
    std::string_view name = text.substr(i + 1, semi - i - 1);
    static const std::pair<const char*, const char*> kNamed[] = {
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", " "},
        {"copy", "\xC2\xA9"},
        {"aacute", "\xC3\xA1"},
        {"eacute", "\xC3\xA9"},
        {"iacute", "\xC3\xAD"},
        {"oacute", "\xC3\xB3"},
        {"uacute", "\xC3\xBA"},
        {"ntilde", "\xC3\xB1"},
        {"Ntilde", "\xC3\x91"},
        {"iexcl", "\xC2\xA1"},
        {"iquest", "\xC2\xBF"},
        {"uuml", "\xC3\xBC"},
    };
    // Compared with case, since ntilde and Ntilde are different letters. nbsp gives an ordinary
    // blank, which tidy() can then merge with its neighbours.
    for (auto& [n, v] : kNamed)
        if (name == n) {
            out += v;
            return semi - i + 1;
        }
    if (name.size() >= 2 && name[0] == '#') {
        std::uint32_t cp = 0;
        bool hex = name[1] == 'x' || name[1] == 'X';
        // For "#xE9" the digits are "E9", giving 14 * 16 + 9 = 233; "#233" gives the same
        // character.
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        for (char c : digits) {
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c))
                        ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                        : -1;
            if (d < 0) return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            if (cp > 0x10FFFF) cp = 0x110000; // stays invalid without overflowing
        }
        appendUtf8(out, cp);
        return semi - i + 1;
    }
    return 0;
}

// Case-insensitive search for an ASCII needle, without copying the text.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool isBlock(const std::string& tag) {
    static const char* kBlocks[] = {"p",      "br", "div", "h1",    "h2",      "h3",      "h4",
                                    "h5",     "h6", "li",  "tr",    "section", "article", "header",
                                    "footer", "ul", "ol",  "table", "hr"};
    for (const char* b : kBlocks)
        if (tag == b) return true;
    return false;
}

// Collapses runs of blanks into one, keeps single line breaks, trims each line.
std::string tidy(const std::string& raw) {
    std::string out;
    bool space = false, newline = true;
    for (char c : raw) {
        if (c == '\n') {
            if (!newline) out += '\n';
            newline = true;
            space = false;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            space = !newline;
        } else {
            if (space) out += ' ';
            out += c;
            space = newline = false;
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// max counts bytes, and the ellipsis comes on top of it.
void cutUtf8(std::string& s, std::size_t max) {
    if (s.size() <= max) return;
    // s[n] is the first byte to go. While it is a continuation byte the cut would split a
    // character, so it moves back: "a\xC3\xA9b" cut at 2 keeps just "a".
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    s += "\xE2\x80\xA6"; // an ellipsis says the page goes on
}

} // namespace

PlainPage htmlToPlain(std::string_view html, std::size_t maxChars) {
    PlainPage page;
    std::string text, title;
    bool inTitle = false;
    std::size_t i = 0;
    const std::size_t n = html.size();
    while (i < n) {
        char c = html[i];
        if (c == '<') {
            // Tested before the general tag case, because a comment may contain '>' and would
            // otherwise end too early.
            if (html.substr(i, 4) == "<!--") {
                std::size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? n : end + 3;
                continue;
            }
            std::size_t close = html.find('>', i + 1);
            if (close == std::string_view::npos) break; // a cut-off tag ends the page
            std::string_view inner = html.substr(i + 1, close - i - 1);
            bool ending = !inner.empty() && inner[0] == '/';
            std::size_t start = ending ? 1 : 0;
            // The name ends at the first other character, so "br/" and "br class" both give "br".
            std::size_t stop = start;
            while (stop < inner.size() &&
                   (std::isalnum(static_cast<unsigned char>(inner[stop])) || inner[stop] == '!'))
                ++stop;
            std::string tag = lower(inner.substr(start, stop - start));
            i = close + 1;
            if (!ending && (tag == "script" || tag == "style")) {
                // Their content is code, not text: skip to the matching end tag.
                std::size_t end = findNoCase(html, "</" + tag, i);
                if (end == std::string_view::npos) break;
                std::size_t gt = html.find('>', end);
                i = gt == std::string_view::npos ? n : gt + 1;
                continue;
            }
            if (tag == "title") {
                inTitle = !ending;
                continue;
            }
            // Opening and closing tags both add a break, and tidy() merges them:
            // "<p>One</p><p>Two</p>" becomes two lines. Other tags add nothing, so "a<b>b</b>"
            // gives "ab".
            if (isBlock(tag)) (inTitle ? title : text) += '\n';
            continue;
        }
        std::string& into = inTitle ? title : text;
        if (c == '&') {
            // A decoded "&lt;" goes straight to the output and is not read again as the start of a
            // tag. When nothing was decoded, the ampersand is copied below like any other
            // character.
            if (std::size_t used = entity(html, i, into)) {
                i += used;
                continue;
            }
        }
        into += c;
        ++i;
    }
    page.title = tidy(title);
    // Puts the title on one line. tidy() has already left single breaks and trimmed lines, so each
    // break becomes exactly one blank.
    for (char& ch : page.title)
        if (ch == '\n') ch = ' ';
    page.text = tidy(text);
    // Cut after tidying, so the limit is not used up by blanks that would be dropped anyway.
    cutUtf8(page.text, maxChars);
    cutUtf8(page.title, 200);
    return page;
}

} // namespace bailo::web
