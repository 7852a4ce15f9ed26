#include "OrgCore/Semantic/CodeSyntax.h"

#include <algorithm>
#include <span>

#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::CodeSyntax {

using namespace ModelText;

BeginLine beginLine(std::u16string_view line) {
    // The keyword is known to be "#+begin_src": its eleven characters are
    // dropped unread.
    std::size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    line.remove_prefix(i);
    const std::u16string_view afterKeyword = line.substr(afterCharacters(line, 11));
    BeginLine out;
    const auto words = splitAtWhiteSpace(afterKeyword);
    std::size_t w = 0;
    if (w < words.size() && words[w][0] != u'-' && words[w][0] != u'+' && words[w][0] != u':')
        out.language = words[w++];
    while (w < words.size() && words[w][0] != u':')
        out.switches.push_back(words[w++]);
    if (w < words.size()) {
        // From the first header word to the end, as one view.
        const auto startAt = static_cast<std::size_t>(words[w].data() - afterKeyword.data());
        out.header = afterKeyword.substr(startAt);
    }
    return out;
}

std::optional<CallLine> callLine(std::u16string_view line) {
    static const Regex pattern(
        u"^[ \\t]*#\\+CALL:[ \\t]*([^\\s(\\[]+)(?:\\[([^\\]]*)\\])?\\((.*?)\\)[ \\t]*(.*?)[ \\t]*\\r?\\n?$",
        Regex::caseInsensitive);
    const auto match = pattern.matchAt(line, 0);
    if (!match || !pattern.matchesWhole(line)) return std::nullopt;
    CallLine out{match->group(line, 1), std::nullopt, match->group(line, 3), std::nullopt};
    if (match->matched(2)) out.inside = match->group(line, 2);
    if (match->matched(4) && !match->group(line, 4).empty()) out.end = match->group(line, 4);
    return out;
}

std::optional<InlineSource> inlineSource(std::u16string_view text) {
    static const Regex pattern(u"^src_([^\\s\\[{]+)(?:\\[([^\\]]*)\\])?\\{(.*)\\}$", Regex::dotAll);
    const auto match = pattern.matchAt(text, 0);
    if (!match || match->end() != static_cast<std::int64_t>(text.size())) return std::nullopt;
    InlineSource out{match->group(text, 1), std::nullopt, match->group(text, 3)};
    if (match->matched(2)) out.header = match->group(text, 2);
    return out;
}

std::optional<std::int64_t> headingAt(std::int64_t position, const DocumentModel& model) {
    // Headings are in document order: the last one starting at or before.
    const auto after =
        std::upper_bound(model.headings.begin(), model.headings.end(), position,
                         [](std::int64_t at, const HeadingInfo& h) { return at < h.headingRange.start; });
    if (after == model.headings.begin()) return std::nullopt;
    return static_cast<std::int64_t>(after - model.headings.begin()) - 1;
}

std::optional<std::u16string> layeredProperty(std::optional<std::int64_t> heading, const DocumentModel& model,
                                              const std::function<bool(const std::u16string& key)>& matches) {
    std::vector<std::span<const Property>> lists{model.fileProperties};
    if (heading && *heading >= 0 && *heading < static_cast<std::int64_t>(model.headings.size())) {
        for (auto ancestor : model.ancestors(*heading))
            lists.push_back(model.headings[static_cast<std::size_t>(ancestor)].properties());
        lists.push_back(model.headings[static_cast<std::size_t>(*heading)].properties());
    }
    std::optional<std::u16string> value;
    for (const auto list : lists)
        for (const auto& property : list) {
            if (!matches(property.key)) continue;
            if (property.additive && value)
                *value += u" " + property.value;
            else
                value = property.value;
        }
    return value;
}

std::vector<std::u16string> headerProperties(std::u16string_view language,
                                             std::optional<std::int64_t> heading,
                                             const DocumentModel& model) {
    std::vector<std::u16string> texts;
    for (const std::u16string& name :
         {std::u16string(u"header-args"), u"header-args:" + toLowerFull(language)}) {
        if (auto value = layeredProperty(heading, model,
                                         [&](const std::u16string& key) { return toLowerFull(key) == name; }))
            texts.push_back(std::move(*value));
    }
    return texts;
}

} // namespace quivane::CodeSyntax
