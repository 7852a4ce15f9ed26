#include "OrgCore/Semantic/FileSummary.h"

#include <unordered_set>

#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

namespace {

// The value of the first line "#+KEY: value" in any letter case, anywhere in
// the raw text (blocks and drawers included); nothing when that first line's
// value is empty.
std::optional<std::u16string> keywordValue(std::u16string_view text, std::u16string_view key) {
    std::u16string pattern = uR"(^[ \t]*#\+)";
    pattern += key;
    pattern += uR"(:[ \t]*(.*?)[ \t]*$)";
    const Regex re(pattern, Regex::caseInsensitive | Regex::multiline);
    const auto m = re.search(text);
    if (!m) return std::nullopt;
    const auto value = m->group(text, 1);
    if (value.empty()) return std::nullopt;
    return std::u16string(value);
}

} // namespace

FileSummary::FileSummary(std::u16string_view text) {
    const auto tree = OrgParser::parse(text, OrgSettings::defaults());
    title = keywordValue(text, u"TITLE");
    author = keywordValue(text, u"AUTHOR");
    description = keywordValue(text, u"DESCRIPTION");
    const DocumentModel model(tree);

    // Tags are told apart by their code units.
    std::unordered_set<std::u16string> seen;
    const auto add = [&](std::u16string_view tag) {
        std::u16string t(tag);
        if (seen.insert(t).second) tags.push_back(std::move(t));
    };
    const auto fileTags = keywordValue(text, u"FILETAGS").value_or(u"");
    // Only colons and spaces separate file tags here; a tab does not.
    for (const auto tag : ModelText::splitWhere(fileTags, [](char16_t u) { return u == u':' || u == u' '; }))
        add(tag);
    for (const auto& heading : model.headings)
        for (const auto& tag : heading.localTags) add(tag);

    headings.reserve(model.headings.size());
    for (const auto& heading : model.headings) headings.push_back(Links::normalizedTitle(heading.title));
}

} // namespace quivane
