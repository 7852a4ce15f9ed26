#include "OrgCore/Export/GridTable.h"

#include <algorithm>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::GridTable {

std::optional<std::vector<Cell>> cells(std::u16string_view text) {
    std::vector<std::u32string> grid;
    for (auto line : ExportText::splitLines(text)) grid.push_back(toScalars(line));
    while (!grid.empty() && ExportText::trimSpace(fromScalars(grid.back())).empty()) grid.pop_back();
    if (grid.size() < 3) return std::nullopt;
    std::size_t indent = SIZE_MAX;
    for (const auto& l : grid) indent = std::min(indent, l.find_first_not_of(U" \t"));
    if (indent == std::u32string::npos) return std::nullopt;
    for (auto& l : grid) {
        l = l.substr(indent);
        while (!l.empty() && (l.back() == U' ' || l.back() == U'\t' || l.back() == U'\r')) l.pop_back();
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
            if (at(y, x) != U'+' || at(y + 1, x) != U'|' || (at(y, x + 1) != U'-' && at(y, x + 1) != U'=')) continue;
            std::size_t k = j + 1;
            while (k < cols.size() && at(y + 1, cols[k]) != U'|') ++k;
            std::size_t m = i + 1;
            while (m < rows.size() && at(rows[m], x + 1) != U'-' && at(rows[m], x + 1) != U'=') ++m;
            if (k >= cols.size() || m >= rows.size()) return std::nullopt;
            Cell c;
            c.row = static_cast<std::int64_t>(i);
            c.colspan = static_cast<std::int64_t>(k - j);
            c.rowspan = static_cast<std::int64_t>(m - i);
            for (std::size_t yy = y + 1; yy < rows[m]; ++yy)
                c.lines.emplace_back(ExportText::trimBlanks(fromScalars(grid[yy].substr(x + 1, cols[k] - x - 1))));
            out.push_back(std::move(c));
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace quivane::GridTable
