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

std::u16string displayFormat(std::u16string_view text) {
    if (text.find(u"[[") == std::u16string_view::npos) return std::u16string(text);
    static const Regex link(uR"(\[\[((?:[^\]\[\\]|\\.)+)\](?:\[((?:.|\n)+?)\])?\])");
    const auto matches = link.findAll(text);
    std::u16string out(text);
    // From the last to the first, so earlier offsets stay valid.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        const auto shown = m->matched(2) ? m->group(text, 2) : m->group(text, 1);
        out.replace(size_t(m->start()), size_t(m->end() - m->start()), shown);
    }
    return out;
}

} // namespace quivane::Links
