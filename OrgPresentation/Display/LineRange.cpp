#include "OrgPresentation/Display/LineRange.h"

#include <algorithm>

namespace quivane::Presentation {

TextRange lineRange(std::u16string_view text, std::int64_t offset) {
    const auto length = static_cast<std::int64_t>(text.size());
    offset = std::clamp<std::int64_t>(offset, 0, length);
    const auto at = [&](std::int64_t i) { return text[static_cast<std::size_t>(i)]; };
    // Between the two units of a CR LF the offset still belongs to that line.
    const bool insideCrLf = offset > 0 && offset < length && at(offset - 1) == u'\r' && at(offset) == u'\n';
    std::int64_t start = insideCrLf ? offset - 1 : offset;
    while (start > 0 && !isLineTerminator(at(start - 1)))
        --start;
    if (insideCrLf) return {start, offset + 1};
    std::int64_t end = offset;
    while (end < length && !isLineTerminator(at(end)))
        ++end;
    if (end < length) {
        ++end;
        if (at(end - 1) == u'\r' && end < length && at(end) == u'\n') ++end;
    }
    return {start, end};
}

} // namespace quivane::Presentation
