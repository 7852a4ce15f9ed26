#include "OrgCore/Links/Search/LinkSearch.h"

#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::Links {

SearchResult search(std::u16string_view option, std::u16string_view text, const OrgTree& tree) {
    if (splitWords(option).empty()) return SearchResult::failed(u"Invalid search string \"" + std::u16string(option) + u"\"");
    static const Regex breakBlanks(uR"(\n[ \t]*)");
    const std::u16string n = breakBlanks.replaceAll(option, u" ");
    const bool starred = n.starts_with(u"*");
    const auto optionWords = splitWords(starred ? option.substr(1) : option);
    const DocumentModel model(tree, SemanticSettings());

    if (n.starts_with(u"#")) {
        const std::u16string id = n.substr(1);
        for (const auto& heading : model.headings)
            for (const auto& property : heading.properties())
                if (toUpperFull(property.key) == u"CUSTOM_ID" && property.value == id)
                    return SearchResult::found(heading.headingRange.start);
        return SearchResult::failed(u"No match for custom ID: " + id);
    }
    if (n.size() >= 2 && n.front() == u'(' && n.back() == u')') {
        const std::u16string label = n.substr(1, n.size() - 2);
        if (auto at = Coderef::search(label, text, tree)) return SearchResult::found(*at);
        return SearchResult::failed(u"No match for coderef: " + label);
    }
    if (n.size() > 1 && n.front() == u'/' && n.back() == u'/')
        return SearchResult::occur(std::u16string(option.substr(1, option.size() - 2)));

    if (!starred) {
        std::u16string targetWords, nameWords;
        for (const auto& word : optionWords) {
            if (!targetWords.empty()) targetWords += u"(?:[ \t\n]+)";
            if (!nameWords.empty()) nameWords += u"[ \t]+";
            targetWords += Coderef::escapeLiteral(word);
            nameWords += Coderef::escapeLiteral(word);
        }
        const Regex target(u"(?<!<)<<" + targetWords + u">>(?!>)", Regex::caseInsensitive);
        if (auto m = target.search(text)) return SearchResult::found(m->start());
        const Regex name(u"^[ \t]*#\\+NAME: +" + nameWords + u"[ \t]*$", Regex::caseInsensitive | Regex::multiline);
        if (auto m = name.search(text)) {
            const auto lineStart = text.rfind(u'\n', static_cast<size_t>(m->start()));
            return SearchResult::found(lineStart == std::u16string_view::npos || m->start() == 0
                                           ? 0
                                           : static_cast<std::int64_t>(lineStart) + 1);
        }
    }
    std::vector<std::u16string> wanted;
    for (const auto& word : optionWords)
        wanted.push_back(toUpperFull(word));
    for (const auto& heading : model.headings) {
        std::vector<std::u16string> have;
        for (const auto& word : splitWords(normalizedTitle(heading.title)))
            have.push_back(toUpperFull(word));
        if (have == wanted) return SearchResult::found(heading.headingRange.start);
    }
    return SearchResult::failed(u"No match for fuzzy expression: " + n);
}

} // namespace quivane::Links
