#include "OrgApp/Import/EmacsImportRows.h"

namespace quivane {

namespace {

std::u16string joinedDetail(const std::u16string& first, const std::u16string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + u" \u00B7 " + second;
}

} // namespace

std::vector<EmacsImportRow>
emacsImportRows(const EmacsImport& result,
                const std::vector<std::pair<std::u16string, std::vector<EmacsImport::Item>>>& groups,
                const std::set<std::int64_t>& selected) {
    using Kind = EmacsImportRow::Kind;
    std::vector<EmacsImportRow> rows;
    for (const auto& [title, items] : groups) {
        rows.push_back({Kind::section, title, u"", 0, false});
        for (const auto& item : items)
            rows.push_back({Kind::item, item.summary,
                            joinedDetail(item.name == item.summary ? u"" : item.name, item.source), item.id,
                            selected.count(item.id) > 0});
    }
    if (result.problems.empty() && result.unsupported.empty() && result.unreadable.empty()) return rows;
    rows.push_back({Kind::section, u"Not imported", u"", 0, false});
    for (const auto& problem : result.problems)
        rows.push_back({Kind::problem, problem, u"", 0, false});
    for (const auto* notes : {&result.unsupported, &result.unreadable})
        for (const auto& note : *notes)
            rows.push_back({Kind::note, note.name, note.reason + u" \u00B7 " + note.source, note.id, false});
    return rows;
}

} // namespace quivane
