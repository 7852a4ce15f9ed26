#include "OrgCore/Export/GridTable.h"

#include <algorithm>
#include <set>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::GridTable {

std::optional<std::vector<Cell>> cells(std::u16string_view text) {
    // Lines end at line feeds only: a CR stays in its line as a character.
    std::vector<std::u16string_view> kept;
    for (const auto line : ExportText::splitLines(text))
        if (line.find_first_not_of(u" \t") != std::u16string_view::npos) kept.push_back(line);
    std::size_t indent = SIZE_MAX;
    for (const auto line : kept)
        indent = std::min(indent, line.find_first_not_of(u" \t"));
    if (kept.empty()) indent = 0;
    std::vector<TableEl::CharRow> lines;
    for (const auto line : kept)
        lines.push_back(TableEl::characters(line.substr(indent)));
    const auto rects = TableEl::rects(lines);
    if (!rects) return std::nullopt;
    std::vector<Cell> out;
    for (const auto& [rect, colspan, rowspan] : *rects) {
        Cell c;
        c.row = rect.top;
        c.colspan = colspan;
        c.rowspan = rowspan;
        for (auto l = rect.top + 1; l < rect.bottom; ++l) {
            const auto& row = lines[static_cast<std::size_t>(l)];
            const auto end = std::min<std::int64_t>(rect.right, static_cast<std::int64_t>(row.size()));
            std::u16string piece;
            for (auto x = rect.left + 1; x < end; ++x)
                piece += row[static_cast<std::size_t>(x)];
            c.lines.emplace_back(ExportText::trimSpacesTabs(piece));
        }
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace quivane::GridTable

namespace quivane::TableEl {

std::optional<std::vector<Cell>> cells(std::u16string_view text) {
    return GridTable::cells(text);
}

CharRow characters(std::u16string_view text) {
    CharRow row;
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        row.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        return true;
    });
    return row;
}

std::optional<std::vector<CellRect>> rects(const std::vector<CharRow>& lines) {
    if (lines.size() < 3) return std::nullopt;
    auto at = [&](size_t line, std::int64_t column) -> std::u16string_view {
        const CharRow& row = lines[line];
        return column >= 0 && static_cast<size_t>(column) < row.size()
                   ? std::u16string_view(row[size_t(column)])
                   : std::u16string_view();
    };
    auto side = [](std::u16string_view c) { return c == u"-" || c == u"+"; };
    std::set<std::int64_t> corners;
    std::vector<size_t> borders;
    for (size_t l = 0; l < lines.size(); ++l) {
        bool border = false;
        for (std::int64_t p = 0; p < static_cast<std::int64_t>(lines[l].size()); ++p) {
            if (at(l, p) != u"+") continue;
            corners.insert(p);
            if (side(at(l, p + 1)) || side(at(l, p - 1))) border = true;
        }
        if (border) borders.push_back(l);
    }
    std::vector<CellRect> cells;
    for (size_t t : borders) {
        if (t + 1 >= lines.size()) continue;
        for (std::int64_t p = 0; p < static_cast<std::int64_t>(lines[t].size()); ++p) {
            if (at(t, p) != u"+" || at(t, p + 1) != u"-") continue;
            if (at(t + 1, p) != u"|" && at(t + 1, p) != u"+") continue;
            std::optional<std::int64_t> right;
            for (std::int64_t r = p + 1; r < static_cast<std::int64_t>(lines[t].size()); ++r)
                if (at(t, r) == u"+" && (at(t + 1, r) == u"|" || at(t + 1, r) == u"+")) {
                    right = r;
                    break;
                }
            if (!right) return std::nullopt;
            std::optional<size_t> bottom;
            for (size_t b = t + 1; b < lines.size(); ++b)
                if (at(b, p) == u"+" && side(at(b, p + 1))) {
                    bottom = b;
                    break;
                }
            if (!bottom || *bottom == t + 1) return std::nullopt;
            CellRect cell;
            cell.rect = {static_cast<std::int64_t>(t), p, *right, static_cast<std::int64_t>(*bottom)};
            cell.colspan = 1 + std::count_if(corners.begin(), corners.end(),
                                             [&](auto c) { return p < c && c < *right; });
            cell.rowspan = 1 + std::count_if(borders.begin(), borders.end(),
                                             [&](auto l) { return t < l && l < *bottom; });
            cells.push_back(cell);
        }
    }
    if (cells.empty()) return std::nullopt;
    return cells;
}

} // namespace quivane::TableEl
