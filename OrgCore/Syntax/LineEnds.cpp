#include "OrgCore/Syntax/LineEnds.h"

#include <vector>

namespace quivane {

bool usesCRLF(std::u16string_view text) {
    const auto lf = text.find(u'\n');
    return lf != std::u16string_view::npos && lf > 0 && text[lf - 1] == u'\r';
}

void endLinesInCRLF(std::u16string_view oldText, TextEdit& edit, std::int64_t& point) {
    // Text put at a line end between the CR and the LF of a pair (or a joined
    // line) goes before the CR: the edit takes the CR in and ends its last
    // line again below.
    const auto at = static_cast<size_t>(edit.range.start);
    if (at > 0 && at < oldText.size() && oldText[at - 1] == u'\r' && oldText[at] == u'\n' &&
        (edit.replacement.empty() || edit.replacement.front() != u'\n')) {
        edit.range.start -= 1;
        if (point > edit.range.start) point -= 1;
    }
    const auto start = edit.range.start;
    const auto& r = edit.replacement;
    std::u16string out;
    out.reserve(r.size() + 8);
    std::vector<std::int64_t> added; // positions in the new text before which a CR went
    auto previous = [&]() -> char16_t {
        if (!out.empty()) return out.back();
        return start > 0 ? oldText[static_cast<size_t>(start - 1)] : u'\0';
    };
    for (size_t k = 0; k < r.size(); ++k) {
        if (r[k] == u'\n' && previous() != u'\r') {
            added.push_back(start + static_cast<std::int64_t>(k));
            out.push_back(u'\r');
        }
        out.push_back(r[k]);
    }
    // A line the edit ended (or emptied) before an old line feed ends in CR LF too.
    const auto end = static_cast<size_t>(edit.range.end);
    if (end < oldText.size() && oldText[end] == u'\n' && previous() != u'\r') {
        added.push_back(start + static_cast<std::int64_t>(r.size()));
        out.push_back(u'\r');
    }
    if (added.empty()) return;
    std::int64_t shift = 0;
    for (const std::int64_t a : added)
        if (a < point) ++shift;
    point += shift;
    edit.replacement = std::move(out);
}

std::u16string endLinesInCRLF(std::u16string_view oldText, std::u16string_view newText, bool crlf,
                              std::int64_t* point) {
    if (!crlf) return std::u16string(newText);
    auto edits = TextEdit::between(oldText, newText);
    if (edits.empty()) return std::u16string(newText);
    std::int64_t p = point ? *point : 0;
    endLinesInCRLF(oldText, edits.front(), p);
    if (point) *point = p;
    return edits.front().apply(oldText);
}

} // namespace quivane
