#include "OrgPresentation/Display/ShrunkColumns.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "OrgCore/Support/Unicode.h"
#include "OrgPresentation/Display/LineRange.h"

namespace quivane {

namespace {

bool startsTableLine(std::u16string_view text, TextRange line) {
    auto p = static_cast<std::size_t>(line.start);
    while (p < text.size() && (text[p] == u' ' || text[p] == u'\t'))
        ++p;
    return p < text.size() && text[p] == u'|';
}

} // namespace

std::vector<TableShrink::Segment> ShrunkColumns::segments() const {
    std::vector<TableShrink::Segment> all;
    for (const auto& [start, columns] : tables)
        for (const auto& [column, segs] : columns)
            all.insert(all.end(), segs.begin(), segs.end());
    return all;
}

std::vector<std::int64_t> ShrunkColumns::columns(std::int64_t tableStart) const {
    std::vector<std::int64_t> result;
    if (const auto it = tables.find(tableStart); it != tables.end())
        for (const auto& entry : it->second)
            result.push_back(entry.first);
    return result;
}

void ShrunkColumns::set(const std::vector<std::int64_t>& columns, TextRange table, std::u16string_view text) {
    Columns collected;
    for (const auto column : columns)
        collected[column] = TableShrink::segments(table, column, text);
    if (collected.empty())
        tables.erase(table.start);
    else
        tables[table.start] = std::move(collected);
}

ShrunkColumns ShrunkColumns::startup(const OrgTree& tree) {
    ShrunkColumns result;
    const auto& words = tree.settings().startup;
    if (std::none_of(words.begin(), words.end(), [](const auto& w) { return toLowerFull(w) == u"shrink"; }))
        return result;
    const auto text = std::make_shared<const std::u16string>(tree.text());
    const std::u16string_view view = *text;
    const auto length = static_cast<std::int64_t>(view.size());
    for (std::int64_t pos = 0; pos < length;) {
        const auto line = Presentation::lineRange(view, pos);
        std::optional<TextRange> table;
        if (startsTableLine(view, line)) table = TableShrink::table(line.start, text);
        if (table) {
            const auto cookies = TableShrink::cookieColumns(*table, view);
            if (!cookies.empty()) result.set(cookies, *table, view);
            // Each table is visited once, however many rows it has.
            pos = std::max(line.end, table->end + 1);
        } else {
            pos = std::max(line.end, pos + 1);
        }
    }
    return result;
}

ShrunkColumns::Change ShrunkColumns::change(std::u16string_view commandId, std::int64_t position,
                                            const Text& text) const {
    const auto table = TableShrink::table(position, text);
    if (!table) return NotInTable{};
    const std::u16string_view view = *text;
    if (commandId == u"org.table.shrink") return Set{TableShrink::cookieColumns(*table, view), *table};
    if (commandId == u"org.table.expand") return Set{{}, *table};
    if (const auto column = TableShrink::column(position, view))
        return Set{toggled(columns(table->start), {*column}), *table};
    return Ask{*table, columns(table->start), Presentation::lineRange(view, position).length() / 2};
}

std::vector<std::int64_t> ShrunkColumns::toggled(const std::vector<std::int64_t>& current,
                                                 const std::vector<std::int64_t>& toggle) {
    const std::set<std::int64_t> a(current.begin(), current.end()), b(toggle.begin(), toggle.end());
    std::vector<std::int64_t> result;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    return result;
}

std::vector<TextRange> ShrunkColumns::map(const TextEdit& edit, const Text& text, bool command) {
    if (tables.empty() || !text) return {};
    const std::u16string_view view = *text;
    const auto length = static_cast<std::int64_t>(view.size());
    const auto lo = edit.range.start, hi = edit.range.end;
    const auto delta = static_cast<std::int64_t>(edit.replacement.size()) - (hi - lo);
    const auto touches = [&](const TableShrink::Segment& s) {
        return s.range.start <= hi && s.range.end >= lo;
    };

    std::map<std::int64_t, Columns> moved;
    std::vector<TextRange> redraw;
    for (const auto& [start, columns] : tables) {
        bool touched = false;
        std::vector<std::int64_t> kept;
        for (const auto& [column, segs] : columns) {
            const bool hit = std::any_of(segs.begin(), segs.end(), touches);
            touched = touched || hit;
            if (command || !hit) kept.push_back(column);
        }
        const auto newStart = start < lo ? start : start >= hi ? start + delta : lo;
        const auto lookup = newStart < length ? newStart : std::max<std::int64_t>(length - 1, 0);
        const auto table = TableShrink::table(lookup, text);
        if (!table) continue;
        if (touched) redraw.push_back(*table);
        if (kept.empty()) continue;
        Columns fresh;
        for (const auto column : kept)
            fresh[column] = TableShrink::segments(*table, column, view);
        moved[table->start] = std::move(fresh);
    }
    tables = std::move(moved);
    return redraw;
}

} // namespace quivane
