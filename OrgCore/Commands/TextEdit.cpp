/*
 * Reduces the difference between two UTF-16 texts to a single replacement, and carries out a set
 * of replacements on a text. Both functions count offsets in UTF-16 units of the source text, so
 * the result of `between` can go straight to `applyEdits` with the same `from`.
 */
#include "OrgCore/Commands/TextEdit.h"

#include <algorithm>
#include <stdexcept>

namespace quivane {

namespace {

bool isLowSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }
bool isHighSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }

} // namespace

std::vector<TextEdit> TextEdit::between(std::u16string_view from, std::u16string_view to) {
    if (from == to) return {};
    const size_t limit = std::min(from.size(), to.size());
    size_t prefix = 0;
    while (prefix < limit && from[prefix] == to[prefix]) ++prefix;
    // The suffix may only use what the prefix left of the shorter text, or the two would overlap.
    // From "aa" to "aaa" the prefix takes 2 units and the suffix none, so the edit inserts "a" at
    // 2.
    size_t suffix = 0;
    while (suffix < limit - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) ++suffix;
    // Neither end of the edit may split a surrogate pair of either text.
    while (prefix > 0 && ((prefix < from.size() && isLowSurrogate(from[prefix])) ||
                          (prefix < to.size() && isLowSurrogate(to[prefix]))))
        --prefix;
    while (suffix > 0 && isHighSurrogate(from[from.size() - suffix - 1])) --suffix;
    const auto lower = static_cast<std::int64_t>(prefix);
    const auto upper = static_cast<std::int64_t>(from.size() - suffix);
    return {TextEdit{{lower, upper}, std::u16string(to.substr(prefix, to.size() - suffix - prefix))}};
}

std::u16string applyEdits(std::u16string_view text, std::vector<TextEdit> edits) {
    const auto length = static_cast<std::int64_t>(text.size());
    // Checked before the casts to size_t below, where a negative start would become a huge offset.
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
        // `at` is the end of the last replaced range, so ranges may touch: 4 to 6 after 2 to 4
        // passes, 3 to 6 throws.
        if (e.range.start < at) throw std::invalid_argument("Two text edits overlap.");
        out.append(text.substr(static_cast<size_t>(at), static_cast<size_t>(e.range.start - at)));
        out.append(e.replacement);
        at = e.range.end;
    }
    out.append(text.substr(static_cast<size_t>(at)));
    return out;
}

} // namespace quivane
