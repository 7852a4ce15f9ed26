#include "OrgCore/Links/Links.h"

#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::Links {

std::u16string normalizedTitle(std::u16string_view title) {
    if (title == u"COMMENT")
        title = {};
    else if (title.starts_with(u"COMMENT "))
        title.remove_prefix(8);

    static const Regex cookie(uR"(\[[0-9]*(%|/[0-9]*)\])");
    static const Regex blankRun(uR"([ \t]+)");
    const std::u16string spaced = blankRun.replaceAll(cookie.replaceAll(title, u" "), u" ");

    // Blanks are Unicode space separators and the tab; none is a surrogate.
    std::u16string_view trimmed = spaced;
    while (!trimmed.empty() && isBlankScalar(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && isBlankScalar(trimmed.back()))
        trimmed.remove_suffix(1);
    return std::u16string(trimmed);
}

} // namespace quivane::Links
