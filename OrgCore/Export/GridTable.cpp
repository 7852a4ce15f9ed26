#include "OrgCore/Export/GridTable.h"

#include <algorithm>
#include <set>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::GridTable {

std::optional<std::vector<Cell>> cells(std::u16string_view text) {
    std::vector<std::u32string> grid;
    for (auto line : ExportText::splitLines(text))
        grid.push_back(toScalars(line));
    while (!grid.empty() && ExportText::trimSpace(fromScalars(grid.back())).empty())
        grid.pop_back();
    if (grid.size() < 3) return std::nullopt;
    std::size_t indent = SIZE_MAX;
    for (const auto& l : grid)
        indent = std::min(indent, l.find_first_not_of(U" \t"));
    if (indent == std::u32string::npos) return std::nullopt;
    for (auto& l : grid) {
        l = l.substr(indent);
        while (!l.empty() && (l.back() == U' ' || l.back() == U'\t' || l.back() == U'\r'))
            l.pop_back();
    }
    const std::size_t width = grid[0].size();
    for (const auto& l : grid)
        if (l.size() != width || width < 3 || (l.front() != U'+' && l.front() != U'|')) return std::nullopt;
    if (grid.front().find_first_not_of(U"+-=") != std::u32string::npos ||
        grid.back().find_first_not_of(U"+-=") != std::u32string::npos)
        return std::nullopt;
    auto at = [&](std::size_t y, std::size_t x) -> char32_t { return grid[y][x]; };
    std::vector<std::size_t> cols, rows;
    for (std::size_t x = 0; x < width; ++x)
        if (at(0, x) == U'+') cols.push_back(x);
    for (std::size_t y = 0; y < grid.size(); ++y)
        if (at(y, 0) == U'+') rows.push_back(y);
    if (cols.size() < 2 || rows.size() < 2 || cols.back() != width - 1 || rows.back() != grid.size() - 1)
        return std::nullopt;
    std::vector<Cell> out;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        for (std::size_t j = 0; j + 1 < cols.size(); ++j) {
            const auto y = rows[i], x = cols[j];
            if (at(y, x) != U'+' || at(y + 1, x) != U'|' || (at(y, x + 1) != U'-' && at(y, x + 1) != U'='))
                continue;
            std::size_t k = j + 1;
            while (k < cols.size() && at(y + 1, cols[k]) != U'|')
                ++k;
            std::size_t m = i + 1;
            while (m < rows.size() && at(rows[m], x + 1) != U'-' && at(rows[m], x + 1) != U'=')
                ++m;
            if (k >= cols.size() || m >= rows.size()) return std::nullopt;
            Cell c;
            c.row = static_cast<std::int64_t>(i);
            c.colspan = static_cast<std::int64_t>(k - j);
            c.rowspan = static_cast<std::int64_t>(m - i);
            for (std::size_t yy = y + 1; yy < rows[m]; ++yy)
                c.lines.emplace_back(
                    ExportText::trimBlanks(fromScalars(grid[yy].substr(x + 1, cols[k] - x - 1))));
            out.push_back(std::move(c));
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace quivane::GridTable

namespace quivane::TableEl {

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
