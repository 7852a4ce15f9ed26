/*
 * Builds the new text in one pass over the edits sorted by start, copying what lies between them
 * from the old text, so their offsets need no shifting.
 */
#include "OrgCore/Commands/Engine/ApplyEdits.h"

#include <algorithm>
#include <stdexcept>

namespace quivane {

std::u16string applyEdits(std::u16string_view text, std::vector<TextEdit> edits) {
    const auto length = static_cast<std::int64_t>(text.size());
    for (const auto& e : edits) {
        if (e.range.start > e.range.end) throw std::invalid_argument("A text edit has a reversed range.");
        if (e.range.start < 0 || e.range.end > length)
            throw std::out_of_range("A text edit reaches outside the text.");
    }
    std::sort(edits.begin(), edits.end(),
              [](const TextEdit& a, const TextEdit& b) { return a.range.start < b.range.start; });
    std::u16string out;
    std::int64_t at = 0;
    for (const auto& e : edits) {
        // Edits that merely touch pass: after [2,4) at is 4, and an edit starting at 4 goes on
        // from there.
        if (e.range.start < at) throw std::invalid_argument("Two text edits overlap.");
        out.append(text.substr(static_cast<size_t>(at), static_cast<size_t>(e.range.start - at)));
        out.append(e.replacement);
        at = e.range.end;
    }
    out.append(text.substr(static_cast<size_t>(at)));
    return out;
}

} // namespace quivane
