#include "OrgCore/Syntax/TextEdit.h"

#include <algorithm>
#include <stdexcept>

namespace quivane {

namespace {

bool isLowSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }
bool isHighSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }

} // namespace

std::u16string TextEdit::apply(std::u16string_view text) const {
    if (range.start > range.end) throw std::invalid_argument("A text edit has a reversed range.");
    if (range.start < 0 || range.end > static_cast<std::int64_t>(text.size()))
        throw std::out_of_range("A text edit reaches outside the text.");
    const auto lo = static_cast<std::size_t>(range.start);
    const auto hi = static_cast<std::size_t>(range.end);
    std::u16string out;
    out.reserve(text.size() - (hi - lo) + replacement.size());
    out.append(text.substr(0, lo));
    out.append(replacement);
    out.append(text.substr(hi));
    return out;
}

std::vector<TextEdit> TextEdit::between(std::u16string_view from, std::u16string_view to) {
    if (from == to) return {};
    const size_t limit = std::min(from.size(), to.size());
    size_t prefix = 0;
    while (prefix < limit && from[prefix] == to[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < limit - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) ++suffix;
    // Neither end of the edit may split a surrogate pair of either text.
    while (prefix > 0 && ((prefix < from.size() && isLowSurrogate(from[prefix])) ||
                          (prefix < to.size() && isLowSurrogate(to[prefix]))))
        --prefix;
    // (When the suffix is the whole of `from` there is no unit before it.)
    while (suffix > 0 && suffix < from.size() && isHighSurrogate(from[from.size() - suffix - 1])) --suffix;
    const auto lower = static_cast<std::int64_t>(prefix);
    const auto upper = static_cast<std::int64_t>(from.size() - suffix);
    return {TextEdit{{lower, upper}, std::u16string(to.substr(prefix, to.size() - suffix - prefix))}};
}

} // namespace quivane
