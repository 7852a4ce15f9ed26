/*
 * Helpers shared by the presentation tests. The PrintTo overloads give GoogleTest a readable form
 * of ranges and runs when an assertion fails; it finds them by argument-dependent lookup, which is
 * why they sit in the namespace of the project's types. The text that describe builds for a role
 * is also compared directly in tests, so changing its wording changes expected values, not just
 * messages.
 */
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Styles/StyleRole.h"
#include "OrgPresentation/Theme/RGBA.h"

// Readable failures for colours and runs.
namespace quivane {

// A text of `intro` and then `part` repeated past 17 Mi units, large enough
// for the walks that split a document among threads; `parts` is set to the
// number of repeats.
inline std::u16string largeRepeat(std::u16string_view intro, std::u16string_view part, std::size_t& parts) {
    // The division rounds down, so the repeats stop less than one part short of 17 * 2^20 =
    // 17,825,792 units. An empty part would divide by zero.
    std::u16string text(intro);
    parts = (std::size_t{17} << 20) / part.size();
    for (std::size_t k = 0; k < parts; ++k)
        text += part;
    return text;
}

inline void PrintTo(const RGBA& c, std::ostream* os) {
    *os << utf16ToUtf8(c.hex()) << " (" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}

inline void PrintTo(const TextRange& r, std::ostream* os) { *os << "[" << r.start << "," << r.end << ")"; }

inline std::string describe(const StyleRole& r) {
    // Indexed by the numeric value of StyleRole::Kind, so the names must stay in the order of that
    // enum, with one entry for each kind. A kind added in the middle without its name would shift
    // all the later ones.
    static const char* names[] = {"heading",  "leadingStars", "todo",     "done",      "priority",       "tags",
                                  "bold",     "italic",       "underline", "strikeThrough", "verbatim",   "code",
                                  "markup",   "link",         "linkMarkup", "timestamp",  "footnote",      "cookie",
                                  "target",   "macro",        "latex",    "inlineSource", "comment",      "keyword",
                                  "metadata", "block",        "blockDelimiter", "table",  "rule",          "syntax"};
    std::string s = names[static_cast<int>(r.kind)];
    if (r.kind == StyleRole::Kind::heading) s += "(" + std::to_string(r.level) + ")";
    if (r.kind == StyleRole::Kind::syntax) s += "(" + utf16ToUtf8(rawValue(r.category)) + ")";
    return s;
}

inline void PrintTo(const StyleRole& r, std::ostream* os) { *os << describe(r); }

inline void PrintTo(const StyleRun& r, std::ostream* os) {
    *os << describe(r.role) << "[" << r.range.start << "," << r.range.end << ")";
}

inline void PrintTo(const IndentRun& r, std::ostream* os) {
    *os << "[" << r.range.start << "," << r.range.end << ") " << r.firstLine << "/" << r.wrapped;
}

inline void PrintTo(const CodeHighlight& h, std::ostream* os) {
    *os << utf16ToUtf8(rawValue(h.category)) << "[" << h.range.start << "," << h.range.end << ")";
}

} // namespace quivane
